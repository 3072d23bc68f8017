// The output room: everything the commands print and how. Text, JSON, CSV
// and SVG (files_text, files_json, files_csv, json_output, runs_text,
// runs_json, svg_writer), the
// one writer of the JSON file object (file_object.h) and the byte ranges
// every output cuts the same way (file_facts.h), paths as a terminal shows
// them (shown_path.h; text/ escapes them, walk/node_paths.h puts them
// together), the ordered parallel writer of `files`
// (ordered_file_writer.h), the report's health (health_text.h,
// health_json.h), `free`'s runs (free_output.h), problems on stderr (problem_lines.h,
// walk_errors.h), the progress bar and output files written beside their
// place (replaced_file.h). Nothing here reads a volume or decides a finding.
//
// Where the commands' output goes: a stream that remembers the first write
// that failed and why, writes nothing after it, and tells at the end whether
// everything reached its reader. Standard output is one; every command
// prints through it, and main finishes it.
#pragma once

#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>

namespace fatextents::tool {

class OutputStream {
 public:
  // Writes to file, which stays the caller's to close.
  explicit OutputStream(std::FILE* file) : file_(file) {}

  // Writes text, or nothing once a write has failed.
  void Write(std::string_view text);

  // No write has failed so far. A command that writes as it goes may stop
  // once this is false: nobody reads what comes next.
  bool ok() const { return error_ == 0; }

  // The reader of the pipe went away (EPIPE): the output was cut short on
  // purpose, as `| head` does, which is no failure of the command.
  bool ReaderGone() const { return error_ == EPIPE; }

  // Flushes what is buffered. False when a write failed for any reason but a
  // closed pipe, with the reason ("No space left on device") in *reason when
  // reason is not null.
  bool Flush(std::string* reason = nullptr);

 private:
  void Failed(int error);

  std::FILE* file_;
  int error_ = 0;  // errno of the first failed write; 0 while all went well
};

// The command's standard output: stdout. Nothing else writes to it.
OutputStream& StandardOutput();

// Called first in main. SIGPIPE is ignored, so that a write to a closed pipe
// fails with EPIPE instead of killing the process. A closed descriptor 1 is
// taken by /dev/null opened read-only, so that every write to standard
// output fails and is reported, and no file the command opens becomes its
// output by chance; a closed descriptor 2 by /dev/null for writing.
void PrepareStandardStreams();

// Called last in main: flushes standard output. False, after one line on
// stderr, when a write to it failed for any reason but a closed pipe; the
// command then exits with its "output cannot be written" status.
bool FinishStandardOutput();

}  // namespace fatextents::tool

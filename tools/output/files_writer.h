// The output of `fatextents files`, written as the walk goes: one record per
// file or directory handed to a writer (text, JSON or CSV) that prints it at
// once, so that what the command holds for its output is one record, not
// the volume's.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "disk/volume_choice.h"
#include "model/file_record.h"
#include "model/volume_model.h"
#include "output/file_facts.h"
#include "output/files_appender.h"

namespace fatextents::tool {

// A problem found on the way, for the document's errors (JSON) or stderr.
struct FilesError {
  std::string message;  // UTF-8
  std::string path;     // UTF-8; empty when it concerns no path
};

// Puts the output together in strings that the command writes in order.
// File may be called from several threads at once, each with a string of its
// own; the rest is called in the order of the output, from one thread.
class FilesWriter {
 public:
  virtual ~FilesWriter() = default;
  // Before the first record: volume is VOLUME as given, fileSystem its
  // file system's name (file_system_name.h).
  virtual void Begin(const std::string& volume, const VolumeLocation& location,
                     const std::string& fileSystem, OutputText* out) const = 0;
  // One record; first for the first of the output.
  virtual void File(const FileRecord& record, bool first, OutputText* out) const = 0;
  // After the last record; anyFiles when there was one.
  virtual void EndFiles(bool anyFiles, OutputText* out) const = 0;
  // Then once for each problem found: the JSON document lists them, the
  // other forms leave them to stderr.
  virtual void Error(const FilesError& error, bool first, OutputText* out) const = 0;
  // Last: anyErrors when Error was called.
  virtual void End(bool anyErrors, OutputText* out) const = 0;
};

// The text form: a block per entry, each name escaped for a terminal.
std::unique_ptr<FilesWriter> MakeFilesTextWriter(const RangeLayout& layout);
// One JSON document, its "files" written an object a line as they come.
std::unique_ptr<FilesWriter> MakeFilesJsonWriter(const RangeLayout& layout);
// CSV (RFC 4180): a header row, then a row per run; an entry without
// clusters gets one row with empty run fields.
std::unique_ptr<FilesWriter> MakeFilesCsvWriter(const RangeLayout& layout);

}  // namespace fatextents::tool

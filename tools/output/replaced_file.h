// An output file written whole or not at all: the text goes into a new file
// beside it (same directory, so the rename stays on one file system),
// which replaces it by a rename once every byte is written and closed. A
// run that fails or is cut short leaves neither a half-written file nor the
// temporary one (a crash may leave the latter: ".NAME.XXXXXX.tmp").
#pragma once

#include <cstdio>
#include <string>

namespace fatextents::tool {

class ReplacedFile {
 public:
  ReplacedFile() = default;
  // Removes the temporary file unless Commit renamed it.
  ~ReplacedFile();
  ReplacedFile(const ReplacedFile&) = delete;
  ReplacedFile& operator=(const ReplacedFile&) = delete;

  // Creates the temporary file for path: O_EXCL under a fresh name, with
  // the mode of a new file (0666 less the umask). A symlink at path is
  // followed, so that the file it leads to is replaced and the link stays.
  // Where path names something other than a regular file (/dev/null, a
  // FIFO, a terminal), that is opened for writing as it is, with no
  // temporary file. False, with the reason in *reason, when nothing can be
  // written there.
  bool Create(const std::string& path, std::string* reason);

  // Where to write, once Create succeeded.
  std::FILE* file() const { return file_; }

  // Flushes and closes the file, and renames the temporary file onto the
  // path. False, with the reason in *reason, when a write, the close or the
  // rename failed; the temporary file is then removed and the path left as
  // it was.
  bool Commit(std::string* reason);

  // The file that Create opened, by its name: the temporary one, or the
  // path itself when there is none.
  const std::string& openedPath() const { return temporary_.empty() ? target_ : temporary_; }

 private:
  void Discard();

  std::string target_;     // what the temporary file is renamed onto
  std::string temporary_;  // empty when writing to target_ itself
  std::FILE* file_ = nullptr;
};

}  // namespace fatextents::tool

// What the user names as VOLUME, opened read-only: an image file or a block
// device, and nothing that cannot hold a volume.
#pragma once

#include <memory>
#include <string>

#include "bytesource/fd_byte_source.h"
#include "disk/partition_table.h"

namespace fatextents::tool {

class DiskFile {
 public:
  DiskFile() = default;
  ~DiskFile();
  DiskFile(const DiskFile&) = delete;
  DiskFile& operator=(const DiskFile&) = delete;

  // Opens path read-only. What cannot hold a volume is refused at once, each
  // with words of its own: a directory, a FIFO or socket, a character device
  // (a disk is a block device here), an empty file, a file shorter than a
  // boot sector. The kind is looked at before the open, so that no device
  // of another kind is opened, and again after it, through the descriptor;
  // the open does not wait (O_NONBLOCK), so that a FIFO put in the path's
  // place meanwhile cannot hang it. False, with one line in *error that
  // names the path, when it cannot be used.
  bool Open(const std::string& path, std::string* error);

  // The size, and the logical sector size of a block device (512 for a
  // file).
  const DiskShape& shape() const { return shape_; }
  // The whole of it, read with pread.
  fatview::ByteSource& source() { return *source_; }
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
  DiskShape shape_;
  std::unique_ptr<bytesource::FdByteSource> source_;
};

}  // namespace fatextents::tool

// Opening VOLUME and refusing what is neither an image file nor a disk.
#include "walk/disk_file.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "bytesource/read_only_open.h"
#include "disk/content_kind.h"
#include "disk/mbr.h"

namespace fatextents::tool {
namespace {

// Why a file of this mode cannot hold a volume; null when it may.
const char* RefusedKind(mode_t mode) {
  if (S_ISDIR(mode)) {
    return "is a directory, not an image file or a block device";
  }
  if (S_ISFIFO(mode)) {
    return "is a FIFO (named pipe), not an image file or a block device: a volume is read at "
           "offsets of its own choosing, which a pipe cannot give";
  }
  if (S_ISSOCK(mode)) {
    return "is a socket, not an image file or a block device";
  }
  if (S_ISCHR(mode)) {
    return "is a character device, not a disk (disks are block devices: /dev/sdb, /dev/mmcblk0)";
  }
  // Tested by negation, so a kind not named above is refused too; only regular files and block
  // devices reach the null below.
  if (!S_ISREG(mode) && !S_ISBLK(mode)) {
    return "is not an image file or a block device";
  }
  return nullptr;
}

}  // namespace

DiskFile::~DiskFile() {
  // Still -1 when no open succeeded. An Open that fails after its open call leaves the descriptor
  // here to be closed.
  if (fd_ >= 0) {
    close(fd_);
  }
}

bool DiskFile::Open(const std::string& path, std::string* error) {
  struct stat st {};
  // stat follows symbolic links, so a link to a disk is judged as the disk.
  if (stat(path.c_str(), &st) != 0) {
    *error = path + ": cannot open: " + std::strerror(errno);
    return false;
  }
  if (const char* refused = RefusedKind(st.st_mode); refused != nullptr) {
    *error = path + ": " + refused;
    return false;
  }
  fd_ = OpenForReading(path.c_str(), O_NONBLOCK | O_NOCTTY);
  if (fd_ < 0) {
    *error = path + ": cannot open: " + std::strerror(errno);
    return false;
  }
  // Overwrites what stat found by path: the kind and size used from here on belong to the file
  // actually opened.
  if (fstat(fd_, &st) != 0) {
    *error = path + ": cannot open: " + std::strerror(errno);
    return false;
  }
  if (const char* refused = RefusedKind(st.st_mode); refused != nullptr) {
    *error = path + ": " + refused;
    return false;
  }
  // Blocking again: a file or a disk never waits on its own, but reads need
  // not know that.
  const int flags = fcntl(fd_, F_GETFL);
  if (flags >= 0) {
    (void)fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
  }

  // Back to the defaults first, since the sector size below is set only when a block device
  // reports a usable one.
  shape_ = DiskShape{};
  if (S_ISBLK(st.st_mode)) {
    // st_size does not give a block device's size, so the end offset does. Moving the file
    // position is harmless, as pread takes its own offset.
    const off_t end = lseek(fd_, 0, SEEK_END);
    if (end < 0) {
      *error = path + ": cannot find the size of the device: " + std::strerror(errno);
      return false;
    }
    shape_.bytes = static_cast<std::uint64_t>(end);
    int sectorBytes = 0;
    // A failed query or a size outside 512 to 4096 is no error: the default sector size stays.
    if (ioctl(fd_, BLKSSZGET, &sectorBytes) == 0 && sectorBytes >= 512 && sectorBytes <= 4096) {
      shape_.sectorBytes = static_cast<std::uint32_t>(sectorBytes);
    }
    if (shape_.bytes == 0) {
      *error = path + ": is a block device of 0 bytes (no medium in the drive?)";
      return false;
    }
  } else {
    shape_.bytes = static_cast<std::uint64_t>(st.st_size);
    if (shape_.bytes == 0) {
      *error = path + ": is an empty file";
      return false;
    }
  }
  if (shape_.bytes < kMbrBytes) {
    *error = path + ": is " + std::to_string(shape_.bytes) +
             (shape_.bytes == 1 ? " byte" : " bytes") + " long, shorter than a boot sector (" +
             std::to_string(kMbrBytes) + " bytes)";
    // Compressed data may well be this short: said when its magic says so.
    bytesource::FdByteSource whole(fd_);
    // Unknown content and zeros add nothing to the message, which then ends at the length.
    const ContentKind kind = ReadContentKind(whole, shape_.bytes);
    if (kind != ContentKind::kUnknown && kind != ContentKind::kZeros) {
      *error += ": " + ContentText(kind, shape_.bytes, shape_.bytes);
    }
    return false;
  }
  // Set last, once every check has passed: source() dereferences it unchecked, so it may be called
  // only after Open has returned true.
  source_ = std::make_unique<bytesource::FdByteSource>(fd_);
  return true;
}

}  // namespace fatextents::tool

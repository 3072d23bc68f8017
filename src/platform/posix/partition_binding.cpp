// BindDriveLetterPartition: a drive letter bound to a partition of a whole
// disk, found by the partition table reader the command uses.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <exception>
#include <string>

#include "core/debug_trace.h"
#include "core/host_texts.h"
#include "disk/volume_choice.h"
#include "fatextents.h"
#include "platform/posix/fd_byte_source.h"
#include "platform/posix/read_only_open.h"

namespace fatextents {
namespace {

// A descriptor closed when it goes.
struct Descriptor {
  explicit Descriptor(int descriptor) : fd(descriptor) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd >= 0) {
      ::close(fd);
    }
  }
  int fd;
};

// The size and sector size of an image file or a block device; false, with
// *error, for anything else (a FIFO, a socket, a terminal) or an empty one.
bool ShapeOf(int fd, tool::DiskShape* shape, std::string* error) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    *error = "cannot be examined";
    return false;
  }
  if (S_ISBLK(st.st_mode)) {
    const off_t end = ::lseek(fd, 0, SEEK_END);
    int sectorBytes = 0;
    if (end <= 0) {
      *error = "a block device whose size cannot be had";
      return false;
    }
    shape->bytes = static_cast<std::uint64_t>(end);
    if (::ioctl(fd, BLKSSZGET, &sectorBytes) == 0 && sectorBytes >= 512 && sectorBytes <= 4096) {
      shape->sectorBytes = static_cast<std::uint32_t>(sectorBytes);
    }
    return true;
  }
  if (!S_ISREG(st.st_mode) || st.st_size <= 0) {
    *error = "neither a disk image nor a block device";
    return false;
  }
  shape->bytes = static_cast<std::uint64_t>(st.st_size);
  return true;
}

// Where the FAT volume of the request lies on the disk; false, with *error.
bool LocateVolume(const char* devicePath, unsigned partition, tool::VolumeLocation* location,
                  std::string* error) {
  // Not blocking: a FIFO opens at once, and is refused by its kind.
  const Descriptor disk(OpenForReading(devicePath, O_NONBLOCK | O_NOCTTY));
  if (disk.fd < 0) {
    *error = "cannot be opened";
    return false;
  }
  tool::DiskShape shape;
  if (!ShapeOf(disk.fd, &shape, error)) {
    return false;
  }
  fatview::FdByteSource source(disk.fd);
  tool::VolumeRequest request;
  if (partition != 0) {
    request.partition = partition;
  }
  return tool::ChooseVolume(source, shape, request, location, error);
}

}  // namespace
}  // namespace fatextents

extern "C" FATEXTENTS_API int BindDriveLetterPartition(char driveLetter, const char* devicePath,
                                                       unsigned partition) {
  if (devicePath == nullptr) {
    return BindDriveLetter(driveLetter, nullptr);
  }
  try {
    fatextents::tool::VolumeLocation location;
    std::string error;
    if (!fatextents::LocateVolume(devicePath, partition, &location, &error)) {
      error = std::string("BindDriveLetterPartition - ") + devicePath + ": " + error;
      fatextents::DebugTrace::Error(error.c_str(), -1);
      return 0;
    }
    return BindDriveLetterRange(driveLetter, devicePath, location.offset, location.length);
  } catch (const std::exception&) {
    fatextents::DebugTrace::Error(fatextents::HostText::kBindDriveLetterPartitionOutOfMemory, -1);
    return 0;
  }
}

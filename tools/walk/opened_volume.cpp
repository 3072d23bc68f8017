// Opening a volume read-only and checking that it is one the commands read.
#include "walk/opened_volume.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace fatextents::tool {

fatview::CodePage OpenedVolume::DefaultCodePage() {
  fatview::CodePage page;
  // Left unloaded (number 0) on a system without it: every byte from 0x80
  // then decodes to U+FFFD.
  (void)fatview::CodePage::Load(850, &page);
  return page;
}

OpenedVolume::~OpenedVolume() {
  if (fd_ >= 0) {
    close(fd_);
  }
}

bool OpenedVolume::Open(const std::string& path, std::string* error) {
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg)
  fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) {
    *error = path + ": cannot open: " + std::strerror(errno);
    return false;
  }
  source_ = std::make_unique<fatview::FdByteSource>(fd_);
  std::string reason;
  if (!volume_.Open(*source_, &reason)) {
    if (volume_.lastFailure() == fatview::Failure::kRead) {
      *error = path + ": cannot read the boot sector: " + reason;
    } else {
      *error = path + ": not a FAT16/FAT32 volume: " + reason;
    }
    return false;
  }
  if (volume_.geometry().type == fatview::FatType::kFat12) {
    *error = path + ": FAT12 not supported (only FAT16 and FAT32 volumes)";
    return false;
  }
  return true;
}

}  // namespace fatextents::tool

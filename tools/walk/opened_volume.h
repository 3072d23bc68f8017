// An image file or block device opened read-only for the commands, the FAT
// volume found in it (the whole of it, a partition, or the bytes from an
// offset), its boot sector checked, with the FAT view over it, or the exFAT
// reader over an exFAT volume.
#pragma once

#include <memory>
#include <string>

#include "bytesource/fd_byte_source.h"
#include "disk/volume_choice.h"
#include "exfat/volume.h"
#include "fatview/byte_source.h"
#include "fatview/code_page.h"
#include "fatview/volume.h"
#include "walk/disk_file.h"

namespace fatextents::tool {

class OpenedVolume {
 public:
  OpenedVolume() = default;
  OpenedVolume(const OpenedVolume&) = delete;
  OpenedVolume& operator=(const OpenedVolume&) = delete;

  // Opens path (DiskFile::Open), finds the volume the request asks for
  // (ChooseVolume) and reads its geometry. False, with *error, when any of
  // that fails: a line that names the path (and the partition or offset)
  // and the reason (cannot open, not a FAT volume, an exFAT or NTFS
  // volume, a damaged partition table, ...),
  // followed by the partition list when no partition could be chosen on
  // its own.
  bool Open(const std::string& path, const VolumeRequest& request, std::string* error);
  // The whole of path when it is a FAT volume, else its one FAT partition.
  bool Open(const std::string& path, std::string* error) { return Open(path, {}, error); }

  // An exFAT volume: opened by the exFAT reader (exFat()), the FAT view
  // left closed.
  bool isExFat() const { return isExFat_; }
  exfat::Volume& exFat() { return *exFat_; }

  fatview::Volume& view() { return volume_; }
  // The volume's bytes, byte 0 its boot sector, read straight from the disk
  // through a window that ends where the volume does.
  fatview::ByteSource& source() { return *window_; }
  // Where the volume lies in what path names: every byte offset that the
  // commands print adds location().offset.
  const VolumeLocation& location() const { return location_; }

  // The OEM code page of the volume's 8.3 names: 850 until told otherwise.
  const fatview::CodePage& codePage() const { return codePage_; }
  // False, the page unchanged, when the system cannot convert that one.
  // The default page is only built when a name needs it (the command's
  // option checks a page that is given).
  bool UseCodePage(unsigned number) {
    if (number == kDefaultCodePage) {
      codePage_ = DefaultCodePage();
      return true;
    }
    return fatview::CodePage::Load(number, &codePage_);
  }

 private:
  DiskFile disk_;
  VolumeLocation location_;
  std::unique_ptr<bytesource::FdByteSource> window_;
  fatview::Volume volume_;
  // Made only for an exFAT volume: its up-case table alone is 128 KiB to
  // fill, which a FAT volume's command need not pay for.
  std::unique_ptr<exfat::Volume> exFat_;
  bool isExFat_ = false;
  fatview::CodePage codePage_ = DefaultCodePage();

  static constexpr unsigned kDefaultCodePage = 850;
  // Built when a name first needs it; on a system without it every byte
  // from 0x80 then decodes to U+FFFD.
  static fatview::CodePage DefaultCodePage() {
    return fatview::CodePage::Deferred(kDefaultCodePage);
  }
};

}  // namespace fatextents::tool

// An image file or block device opened read-only for the commands, its boot
// sector checked, with the FAT view over it and the geometry as the model
// keeps it.
#pragma once

#include <memory>
#include <string>

#include "fatview/byte_source.h"
#include "fatview/code_page.h"
#include "fatview/volume.h"
#include "model/volume_model.h"
#include "platform/posix/fd_byte_source.h"

namespace fatextents::tool {

// An image file or block device opened read-only, its boot sector checked.
class OpenedVolume {
 public:
  OpenedVolume() = default;
  ~OpenedVolume();
  OpenedVolume(const OpenedVolume&) = delete;
  OpenedVolume& operator=(const OpenedVolume&) = delete;

  // Opens path and reads its geometry. False, with one line in *error that
  // names the volume and the reason (cannot open, not a FAT16/FAT32 volume,
  // FAT12 not supported), otherwise.
  bool Open(const std::string& path, std::string* error);

  fatview::Volume& view() { return volume_; }
  // The volume's bytes, read straight from it.
  fatview::ByteSource& source() { return *source_; }

  // The OEM code page of the volume's 8.3 names: 850 until told otherwise.
  const fatview::CodePage& codePage() const { return codePage_; }
  // False, the page unchanged, when the system cannot convert that one.
  bool UseCodePage(unsigned number) { return fatview::CodePage::Load(number, &codePage_); }

 private:
  int fd_ = -1;
  std::unique_ptr<fatview::FdByteSource> source_;
  fatview::Volume volume_;
  fatview::CodePage codePage_ = DefaultCodePage();

  static fatview::CodePage DefaultCodePage();
};

}  // namespace fatextents::tool

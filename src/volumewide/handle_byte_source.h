// src/volumewide: questions about the whole open volume at once (its facts
// and health, its free and bad clusters, every entry with its runs), asked
// by the exports in src/api. Below api, above volume, files and fatview: the
// reads go through the library's own volume handle and the platform seam.
//
// This file: the open volume as a fatview::ByteSource.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fatview/byte_source.h"
#include "platform/platform.h"

namespace fatextents {

// Reads the volume behind hVolume with the platform's seek and read: byte 0
// is the boot sector. A read that delivers fewer bytes than asked fails.
class HandleByteSource final : public fatview::ByteSource {
 public:
  explicit HandleByteSource(VolumeHandle hVolume) : hVolume_(hVolume) {}
  bool ReadAt(std::uint64_t offset, void* buffer, std::size_t length) override;

  // Reads up to length bytes at offset and stores how many came in
  // *delivered; false when the seek or a read failed.
  bool ReadSome(std::uint64_t offset, void* buffer, std::size_t length, std::size_t* delivered);

 private:
  VolumeHandle hVolume_;
};

}  // namespace fatextents

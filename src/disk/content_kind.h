// What an input holds when it is no FAT volume and no partition table: told
// by the magic bytes other formats keep at fixed places (compressed data,
// the disk images of virtual machines, other file systems, an encrypted
// volume), or all zeros, so that a message can name it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "fatview/byte_source.h"

namespace fatextents::tool {

enum class ContentKind {
  kUnknown,
  kGzip,
  kXz,
  kZstd,
  kBzip2,
  kExt2,
  kExt3,
  kExt4,
  kIso9660,
  kQcow2,
  kVhd,       // a dynamic or differencing VHD: its footer's copy at byte 0
  kFixedVhd,  // the raw disk, then the footer in the last 512 bytes
  kVhdx,
  kVmdk,            // a sparse extent
  kVmdkDescriptor,  // the text that names a VMDK's extents
  kLuks,
  kZeros,
};

// The bytes of the start RecogniseContent looks at: ISO 9660's first volume
// descriptor lies at byte 32768, behind a system area of 32 KiB.
inline constexpr std::size_t kContentHeadBytes = 65536;
// The footer of a fixed-size VHD: the last bytes of the file.
inline constexpr std::size_t kVhdFooterBytes = 512;

// What head (the first headBytes bytes of the input, fewer than
// kContentHeadBytes only when the input is shorter) and tail (its last
// kVhdFooterBytes, or null) hold. kZeros when every byte of head is zero.
ContentKind RecogniseContent(const std::uint8_t* head, std::size_t headBytes,
                             const std::uint8_t* tail);

// RecogniseContent on what source (bytes long) holds; kUnknown when it
// cannot be read. Reads the head and the last kVhdFooterBytes.
ContentKind ReadContentKind(fatview::ByteSource& source, std::uint64_t bytes);

// What the input is and what to do with it, in words for a user ("gzip-
// compressed data: decompress it first (...)"); for kZeros, seenBytes of
// the input's bytes were looked at. Empty for kUnknown.
std::string ContentText(ContentKind kind, std::uint64_t seenBytes, std::uint64_t bytes);

// The one place the commands ask what a non-FAT input is: "not a FAT16/FAT32
// volume: " and ContentText of what source (bytes long) holds, or empty
// when it is nothing ReadContentKind knows.
std::string NotFatContentText(fatview::ByteSource& source, std::uint64_t bytes);

}  // namespace fatextents::tool

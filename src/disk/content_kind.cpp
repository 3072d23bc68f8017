// Naming what a non-FAT input holds by its magic bytes.
#include "disk/content_kind.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace fatextents::tool {
namespace {

bool HasAt(const std::uint8_t* bytes, std::size_t size, std::size_t at, const char* magic,
           std::size_t length) {
  return at + length <= size && std::memcmp(bytes + at, magic, length) == 0;
}

std::uint32_t LoadLe32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// The ext2/3/4 superblock lies 1024 bytes in; s_magic (0xEF53) 0x38 into
// it. Which of the three by the features it asks for: a journal makes ext3;
// any incompatible feature past ext3's five (extents, 64-bit, flex_bg ...)
// or read-only one past ext2's three (huge files, group descriptor
// checksums, metadata checksums ...) makes ext4.
constexpr std::size_t kExtSuperblock = 1024;
constexpr std::size_t kExtMagic = 0x38;
constexpr std::size_t kExtFeatureCompat = 0x5C;
constexpr std::size_t kExtFeatureIncompat = 0x60;
constexpr std::size_t kExtFeatureRoCompat = 0x64;
constexpr std::uint32_t kExtCompatHasJournal = 0x4;
constexpr std::uint32_t kExtIncompatOfExt3 = 0x1F;
constexpr std::uint32_t kExtRoCompatOfExt2 = 0x7;

ContentKind ExtKind(const std::uint8_t* head, std::size_t size) {
  const std::uint8_t* sb = head + kExtSuperblock;
  if (kExtSuperblock + kExtFeatureRoCompat + 4 > size || sb[kExtMagic] != 0x53 ||
      sb[kExtMagic + 1] != 0xEF) {
    return ContentKind::kUnknown;
  }
  if ((LoadLe32(sb + kExtFeatureIncompat) & ~kExtIncompatOfExt3) != 0 ||
      (LoadLe32(sb + kExtFeatureRoCompat) & ~kExtRoCompatOfExt2) != 0) {
    return ContentKind::kExt4;
  }
  return (LoadLe32(sb + kExtFeatureCompat) & kExtCompatHasJournal) != 0 ? ContentKind::kExt3
                                                                        : ContentKind::kExt2;
}

// A VHD footer: the cookie "conectix", and at byte 60 the disk type (big
// endian): 2 fixed, 3 dynamic, 4 differencing.
constexpr std::size_t kVhdDiskType = 60;
constexpr std::uint8_t kVhdFixed = 2;

bool IsVhdFooter(const std::uint8_t* footer, std::size_t size) {
  return HasAt(footer, size, 0, "conectix", 8);
}

}  // namespace

ContentKind RecogniseContent(const std::uint8_t* head, std::size_t headBytes,
                             const std::uint8_t* tail) {
  const std::size_t n = headBytes;
  // Compressed data: the magic of each format's first header.
  if (HasAt(head, n, 0, "\x1F\x8B\x08", 3)) {
    return ContentKind::kGzip;
  }
  if (HasAt(head, n, 0,
            "\xFD"
            "7zXZ\x00",
            6)) {
    return ContentKind::kXz;
  }
  if (HasAt(head, n, 0, "\x28\xB5\x2F\xFD", 4)) {
    return ContentKind::kZstd;
  }
  if (HasAt(head, n, 0, "BZh", 3) && n > 3 && head[3] >= '1' && head[3] <= '9') {
    return ContentKind::kBzip2;
  }
  // Disk images of virtual machines and an encrypted volume: a header at
  // byte 0.
  if (HasAt(head, n, 0, "QFI\xFB", 4)) {
    return ContentKind::kQcow2;
  }
  if (IsVhdFooter(head, n)) {
    return ContentKind::kVhd;
  }
  if (HasAt(head, n, 0, "vhdxfile", 8)) {
    return ContentKind::kVhdx;
  }
  if (HasAt(head, n, 0, "KDMV", 4)) {
    return ContentKind::kVmdk;
  }
  if (HasAt(head, n, 0, "# Disk DescriptorFile", 21)) {
    return ContentKind::kVmdkDescriptor;
  }
  if (HasAt(head, n, 0, "LUKS\xBA\xBE", 6)) {
    return ContentKind::kLuks;
  }
  // File systems whose first sectors a FAT reader does not look at: ext's
  // superblock at byte 1024, ISO 9660's first volume descriptor at 32768
  // ("CD001" from its second byte).
  if (const ContentKind ext = ExtKind(head, n); ext != ContentKind::kUnknown) {
    return ext;
  }
  if (HasAt(head, n, 32769, "CD001", 5)) {
    return ContentKind::kIso9660;
  }
  // A fixed-size VHD is the raw disk with the footer after it.
  if (tail != nullptr && IsVhdFooter(tail, kVhdFooterBytes) &&
      tail[kVhdDiskType + 3] == kVhdFixed) {
    return ContentKind::kFixedVhd;
  }
  if (n > 0 && std::all_of(head, head + n, [](std::uint8_t b) { return b == 0; })) {
    return ContentKind::kZeros;
  }
  return ContentKind::kUnknown;
}

ContentKind ReadContentKind(fatview::ByteSource& source, std::uint64_t bytes) {
  std::vector<std::uint8_t> head(
      static_cast<std::size_t>(std::min<std::uint64_t>(bytes, kContentHeadBytes)));
  if (head.empty() || !source.ReadAt(0, head.data(), head.size())) {
    return ContentKind::kUnknown;
  }
  std::uint8_t tail[kVhdFooterBytes];
  const bool hasTail =
      bytes >= 2 * kVhdFooterBytes && source.ReadAt(bytes - kVhdFooterBytes, tail, sizeof tail);
  return RecogniseContent(head.data(), head.size(), hasTail ? tail : nullptr);
}

std::string ContentText(ContentKind kind, std::uint64_t seenBytes, std::uint64_t bytes) {
  constexpr const char* kConvert =
      ": convert it to a raw image first (qemu-img convert -O raw FILE FILE.img) and open that";
  switch (kind) {
    case ContentKind::kGzip:
      return "gzip-compressed data: decompress it first (gzip -dk FILE.gz writes FILE beside it) "
             "and open that";
    case ContentKind::kXz:
      return "xz-compressed data: decompress it first (xz -dk FILE.xz writes FILE beside it) and "
             "open that";
    case ContentKind::kZstd:
      return "zstd-compressed data: decompress it first (zstd -d FILE.zst writes FILE beside it) "
             "and open that";
    case ContentKind::kBzip2:
      return "bzip2-compressed data: decompress it first (bzip2 -dk FILE.bz2 writes FILE beside "
             "it) and open that";
    case ContentKind::kExt2:
      return "an ext2 file system";
    case ContentKind::kExt3:
      return "an ext3 file system";
    case ContentKind::kExt4:
      return "an ext4 file system";
    case ContentKind::kIso9660:
      return "an ISO 9660 file system (a CD or DVD image)";
    case ContentKind::kQcow2:
      return std::string("a qcow2 disk image") + kConvert;
    case ContentKind::kVhd:
      return std::string("a dynamic VHD disk image") + kConvert;
    case ContentKind::kFixedVhd:
      return "a fixed-size VHD disk image, whose disk (all but its last 512 bytes) holds no "
             "FAT16/FAT32 volume and no partition table";
    case ContentKind::kVhdx:
      return std::string("a VHDX disk image") + kConvert;
    case ContentKind::kVmdk:
      return std::string("a VMDK disk image (a sparse extent)") + kConvert;
    case ContentKind::kVmdkDescriptor:
      return "a VMDK descriptor, the text that names the files that hold the disk: open the disk "
             "converted to a raw image (qemu-img convert -O raw FILE FILE.img)";
    case ContentKind::kLuks:
      return "a LUKS-encrypted volume: open it first (cryptsetup open --readonly FILE NAME) and "
             "give /dev/mapper/NAME";
    case ContentKind::kZeros:
      return (seenBytes >= bytes
                  ? "all zeros, all " + std::to_string(bytes) + " bytes of it"
                  : "all zeros in its first " + std::to_string(seenBytes) + " bytes") +
             " (a blank or wiped image: no boot sector and no partition table)";
    case ContentKind::kUnknown:
      break;
  }
  return {};
}

std::string NotFatContentText(fatview::ByteSource& source, std::uint64_t bytes) {
  const ContentKind kind = ReadContentKind(source, bytes);
  if (kind == ContentKind::kUnknown) {
    return {};
  }
  return "not a FAT16/FAT32 volume: " +
         ContentText(kind, std::min<std::uint64_t>(bytes, kContentHeadBytes), bytes);
}

}  // namespace fatextents::tool

// exFAT on disk: the boot sector's fields, the FAT's marks, the directory
// entry types and the fields of each entry, by byte offset, named after the
// on-disk fields; the limits the format sets.
#pragma once

#include <cstdint>

namespace fatextents::exfat {

// The boot region: sectors 0-11, the main region; 12-23 its backup.
inline constexpr std::uint32_t kBootRegionSectors = 12;
inline constexpr std::uint32_t kBootChecksumSector = 11;  // covers sectors 0-10
inline constexpr std::uint32_t kBackupBootSector = 12;

// Main boot sector fields, by byte offset.
inline constexpr std::uint32_t kJumpBoot = 0;        // 3 bytes: EB 76 90
inline constexpr std::uint32_t kFileSystemName = 3;  // 8 bytes: "EXFAT   "
inline constexpr std::uint32_t kMustBeZero = 11;     // 53 bytes of zero
inline constexpr std::uint32_t kMustBeZeroBytes = 53;
inline constexpr std::uint32_t kPartitionOffset = 64;              // 8
inline constexpr std::uint32_t kVolumeLength = 72;                 // 8, sectors
inline constexpr std::uint32_t kFatOffset = 80;                    // 4, sectors
inline constexpr std::uint32_t kFatLength = 84;                    // 4, sectors
inline constexpr std::uint32_t kClusterHeapOffset = 88;            // 4, sectors
inline constexpr std::uint32_t kClusterCount = 92;                 // 4
inline constexpr std::uint32_t kFirstClusterOfRootDirectory = 96;  // 4
inline constexpr std::uint32_t kVolumeSerialNumber = 100;          // 4
inline constexpr std::uint32_t kFileSystemRevision = 104;          // 2: major high, minor low
inline constexpr std::uint32_t kVolumeFlags = 106;                 // 2
inline constexpr std::uint32_t kBytesPerSectorShift = 108;         // 1
inline constexpr std::uint32_t kSectorsPerClusterShift = 109;      // 1
inline constexpr std::uint32_t kNumberOfFats = 110;                // 1
inline constexpr std::uint32_t kDriveSelect = 111;                 // 1
inline constexpr std::uint32_t kPercentInUse = 112;                // 1
inline constexpr std::uint32_t kBootSignature = 510;               // 2: 55 AA

// VolumeFlags bits.
inline constexpr std::uint16_t kActiveFat = 0x0001;
inline constexpr std::uint16_t kVolumeDirty = 0x0002;
inline constexpr std::uint16_t kMediaFailure = 0x0004;

inline constexpr std::uint8_t kPercentInUseUnknown = 0xFF;

// Limits.
inline constexpr std::uint32_t kMinBytesPerSectorShift = 9;
inline constexpr std::uint32_t kMaxBytesPerSectorShift = 12;
inline constexpr std::uint32_t kMaxClusterShift = 25;  // BytesPerSectorShift + SPC shift: 32 MiB
inline constexpr std::uint32_t kMaxClusterCount = 0xFFFFFFF5u;  // 2^32 - 11
inline constexpr std::uint32_t kMinFatOffset = 24;

// FAT entries: 32 bits, all of them; there is no free mark (the bitmap
// says what is allocated).
inline constexpr std::uint32_t kFatEntryBytes = 4;
inline constexpr std::uint32_t kFatBadCluster = 0xFFFFFFF7u;
inline constexpr std::uint32_t kFatEndOfChain = 0xFFFFFFFFu;

// Directory entries: 32 bytes. EntryType's bits.
inline constexpr std::uint32_t kEntryBytes = 32;
inline constexpr std::uint8_t kTypeInUse = 0x80;
inline constexpr std::uint8_t kTypeCategorySecondary = 0x40;
inline constexpr std::uint8_t kTypeImportanceBenign = 0x20;
inline constexpr std::uint8_t kEntryEndOfDirectory = 0x00;
inline constexpr std::uint8_t kEntryInvalid = 0x80;  // in use with type code 0: never valid

// Entry types (InUse set).
inline constexpr std::uint8_t kTypeAllocationBitmap = 0x81;
inline constexpr std::uint8_t kTypeUpcaseTable = 0x82;
inline constexpr std::uint8_t kTypeVolumeLabel = 0x83;
inline constexpr std::uint8_t kTypeFile = 0x85;
inline constexpr std::uint8_t kTypeVolumeGuid = 0xA0;
inline constexpr std::uint8_t kTypeStreamExtension = 0xC0;
inline constexpr std::uint8_t kTypeFileName = 0xC1;

// Fields every entry has.
inline constexpr std::uint32_t kEntryType = 0;
inline constexpr std::uint32_t kEntryFirstCluster = 20;  // 4
inline constexpr std::uint32_t kEntryDataLength = 24;    // 8

// Primary entries.
inline constexpr std::uint32_t kSecondaryCount = 1;  // 1
inline constexpr std::uint32_t kSetChecksum = 2;     // 2
// Secondary entries.
inline constexpr std::uint32_t kGeneralSecondaryFlags = 1;  // 1
inline constexpr std::uint8_t kFlagAllocationPossible = 0x01;
inline constexpr std::uint8_t kFlagNoFatChain = 0x02;

// Allocation Bitmap entry.
inline constexpr std::uint32_t kBitmapFlags = 1;  // bit 0: 0 the first bitmap, 1 the second
// Up-case Table entry.
inline constexpr std::uint32_t kTableChecksum = 4;  // 4
// Volume Label entry.
inline constexpr std::uint32_t kCharacterCount = 1;   // 1, 0..11
inline constexpr std::uint32_t kVolumeLabelText = 2;  // 22 bytes, UTF-16
inline constexpr std::uint32_t kMaxLabelUnits = 11;

// File entry.
inline constexpr std::uint32_t kFileAttributes = 4;  // 2
inline constexpr std::uint32_t kCreateTimestamp = 8;
inline constexpr std::uint32_t kLastModifiedTimestamp = 12;
inline constexpr std::uint32_t kLastAccessedTimestamp = 16;
inline constexpr std::uint32_t kCreate10msIncrement = 20;
inline constexpr std::uint32_t kLastModified10msIncrement = 21;
inline constexpr std::uint32_t kCreateUtcOffset = 22;
inline constexpr std::uint32_t kLastModifiedUtcOffset = 23;
inline constexpr std::uint32_t kLastAccessedUtcOffset = 24;
inline constexpr std::uint32_t kMinFileSecondaries = 2;
inline constexpr std::uint32_t kMaxFileSecondaries = 18;
// FileAttributes bits.
inline constexpr std::uint16_t kAttrReadOnly = 0x0001;
inline constexpr std::uint16_t kAttrHidden = 0x0002;
inline constexpr std::uint16_t kAttrSystem = 0x0004;
inline constexpr std::uint16_t kAttrDirectory = 0x0010;
inline constexpr std::uint16_t kAttrArchive = 0x0020;

// Stream Extension entry.
inline constexpr std::uint32_t kNameLength = 3;       // 1, 1..255
inline constexpr std::uint32_t kNameHash = 4;         // 2
inline constexpr std::uint32_t kValidDataLength = 8;  // 8
// File Name entry: 15 UTF-16 units from byte 2.
inline constexpr std::uint32_t kFileName = 2;
inline constexpr std::uint32_t kNameUnitsPerEntry = 15;
inline constexpr std::uint32_t kMaxNameUnits = 255;

// A directory holds at most 256 MiB of entries.
inline constexpr std::uint64_t kMaxDirectoryBytes = std::uint64_t{256} << 20;

}  // namespace fatextents::exfat

// A read-only view of a FAT12, FAT16 or FAT32 volume, independent of the
// library's own record: the system's view of a volume on a platform that has
// no FAT driver of its own. The short-path service resolves host paths with
// it, and the command-line tool walks whole volumes with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace fatextents::fatview {

// Random access to the bytes of a volume, byte 0 being the boot sector.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads exactly length bytes at offset. False on an error or a short read.
  virtual bool ReadAt(std::uint64_t offset, void* buffer, std::size_t length) = 0;
};

// A ByteSource over a file descriptor the caller owns (pread).
class FdByteSource final : public ByteSource {
 public:
  explicit FdByteSource(int fd) : fd_(fd) {}
  bool ReadAt(std::uint64_t offset, void* buffer, std::size_t length) override;

 private:
  int fd_;
};

// A ByteSource over bytes in memory the caller owns.
class MemoryByteSource final : public ByteSource {
 public:
  MemoryByteSource(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool ReadAt(std::uint64_t offset, void* buffer, std::size_t length) override;

 private:
  const std::uint8_t* data_;
  std::size_t size_;
};

// FAT entries that the caller holds in memory: a whole-volume walk that reads
// and decodes the FAT itself.
class FatEntries {
 public:
  virtual ~FatEntries() = default;
  // The entry of a cluster, FAT32 entries without their top four bits.
  // False when there is none here; the view then reads it from the volume.
  virtual bool Entry(std::uint32_t cluster, std::uint32_t* value) = 0;
};

enum class FatType { kFat12, kFat16, kFat32 };

// Why the last failing call of a Volume failed.
enum class Failure {
  kNone,
  kRead,     // the byte source refused a read
  kFormat,   // the boot sector holds no usable FAT BPB
  kCorrupt,  // a broken or circular chain, a FAT entry outside the FAT
};

// The geometry of a volume, the FAT type taken from the cluster count as the
// FAT format defines it (below 4085 FAT12, below 65525 FAT16, else FAT32).
struct Geometry {
  FatType type = FatType::kFat16;
  std::uint32_t bytesPerSector = 0;
  std::uint32_t sectorsPerCluster = 0;
  std::uint32_t reservedSectors = 0;
  std::uint32_t numFats = 0;
  std::uint32_t sectorsPerFat = 0;
  std::uint32_t rootEntryCount = 0;  // FAT12/16
  std::uint32_t rootDirSector = 0;   // FAT12/16: first sector of the root region
  std::uint32_t rootDirSectors = 0;  // FAT12/16: sectors of the root region, rounded up
  std::uint32_t firstDataSector = 0;
  std::uint32_t totalSectors = 0;
  std::uint32_t clusterCount = 0;  // data clusters; valid clusters are 2 .. clusterCount + 1
  std::uint32_t rootCluster = 0;   // FAT32

  std::uint32_t ClusterBytes() const { return bytesPerSector * sectorsPerCluster; }
  std::uint64_t ClusterOffset(std::uint32_t cluster) const;
  bool IsValidCluster(std::uint32_t cluster) const {
    return cluster >= 2 && cluster - 2 < clusterCount;
  }
};

// One live directory entry (neither free nor a long-name part nor the end).
struct DirEntry {
  std::uint8_t name[11] = {};  // DIR_Name as stored; a first byte 0x05 read back as 0xE5
  std::string shortName;       // "NAME.EXT" / "NAME" as the entry holds it, no padding
  std::string longName;        // UTF-8 from the VFAT long-name entries; empty when none
  std::uint8_t attributes = 0;
  std::uint8_t ntCaseFlags = 0;    // DIR_NTRes: 0x08 name in lower case, 0x10 extension
  std::uint32_t firstCluster = 0;  // FAT32: HI:LO; FAT12/16: LO
  std::uint32_t fileSize = 0;
  bool IsDirectory() const { return (attributes & 0x10) != 0; }
  bool IsVolumeLabel() const { return (attributes & 0x08) != 0; }
  bool IsDotEntry() const { return name[0] == '.'; }
  // The long name when there is one, else the short name.
  const std::string& DisplayName() const { return longName.empty() ? shortName : longName; }
  // The short name with DIR_NTRes's lower-case flags applied to a to z: how a
  // system shows an entry that has no long name ("readme.txt").
  std::string CaseFlaggedShortName() const;
};

class Volume {
 public:
  // Reads the boot sector and works out the geometry. False, with a reason in
  // *error, when the sector cannot be read or holds no usable FAT BPB.
  bool Open(ByteSource& source, std::string* error);

  const Geometry& geometry() const { return geometry_; }

  // The kind of the last failure of Open, LoadFat, NextCluster, ListDirectory
  // or ReadCluster; kNone after a success.
  Failure lastFailure() const { return failure_; }

  // Reads the whole first FAT into memory (the tool's whole-volume walk).
  // Without it, NextCluster reads the FAT sector it needs from the volume.
  bool LoadFat(std::string* error);
  bool FatLoaded() const { return !fat_.empty(); }

  // Takes FAT entries from entries (which must outlive their use) before
  // it reads them from the volume; nullptr stops.
  void UseFatEntries(FatEntries* entries) { entries_ = entries; }

  // The FAT entry of a cluster (12, 16 or the low 28 bits). False when the
  // entry lies outside the FAT or cannot be read.
  bool NextCluster(std::uint32_t cluster, std::uint32_t* next);

  // Calls visit for every live entry of a directory, the root when
  // firstCluster is 0 (on FAT32 too), in on-disk order, stopping at the
  // end-of-directory mark. visit returns false to stop early. False, with a
  // reason in *error, when a cluster cannot be read or the chain is broken or
  // runs in a circle.
  bool ListDirectory(std::uint32_t firstCluster, const std::function<bool(const DirEntry&)>& visit,
                     std::string* error);

  // Reads one whole cluster into buffer (ClusterBytes() bytes).
  bool ReadCluster(std::uint32_t cluster, std::uint8_t* buffer);

 private:
  ByteSource* source_ = nullptr;
  Geometry geometry_;
  std::vector<std::uint8_t> fat_;
  FatEntries* entries_ = nullptr;        // UseFatEntries
  std::vector<std::uint8_t> fatSector_;  // one-sector cache when the FAT is not loaded
  std::uint32_t fatSectorNumber_ = 0xFFFFFFFFu;
  Failure failure_ = Failure::kNone;

  bool LoadFatBytes(std::uint64_t offset, std::uint8_t* out, std::size_t count);
  bool CheckDirectoryChain(std::uint32_t first, std::string* error);
  bool Fail(Failure failure, std::string* error, const char* text);
};

// The checksum over an 11-byte DIR_Name that every VFAT long-name entry of
// that short entry repeats in LDIR_Chksum.
std::uint8_t ShortNameChecksum(const std::uint8_t* name11);

// Case-insensitive match of one host path component (UTF-8) against an entry:
// by its long name or by its short name.
bool NameMatches(const DirEntry& entry, const std::string& component);

// Resolves a host path ("C:\My Documents\Long File Name.txt", forward slashes
// allowed) on a volume and writes its 8.3 form ("C:\MYDOCU~1\LONGFI~1.TXT")
// with GetShortPathNameA's contract: the length without the terminator when it
// fits in size characters, else the size needed (nothing written); 0 on
// failure with *lastError set (2 file not found, 3 path not found, ...).
std::uint32_t ShortPathOnVolume(ByteSource& source, const char* longPath, char* shortPath,
                                std::uint32_t size, std::uint32_t* lastError);

}  // namespace fatextents::fatview

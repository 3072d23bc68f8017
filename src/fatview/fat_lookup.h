// The FAT view's lookup of FAT entries: from entries the caller holds in
// memory when it has them, else from the volume's first FAT, read a block of
// sectors at a time and kept, so that a lookup reads each FAT sector at most
// once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "fatview/byte_source.h"
#include "fatview/failure.h"
#include "fatview/geometry.h"
#include "ondisk/fat_entry.h"

namespace fatextents::fatview {

// FAT entries that the caller holds in memory, such as a copy of the whole
// FAT that a whole-volume walk reads and decodes itself: the view's lookups
// then cost no read. The copy may fill while the view is in use.
class FatEntries {
 public:
  virtual ~FatEntries() = default;
  // The entry of a cluster, FAT32 entries without their top four bits.
  // False when there is none here; the view then reads it from the volume.
  virtual bool Entry(std::uint32_t cluster, std::uint32_t* value) = 0;
};

class FatLookup {
 public:
  // Looks up entries of the volume of geometry g in source, the entry width
  // chosen here once; forgets the kept sectors and the caller's entries.
  // source null: no volume, every lookup fails with kFormat.
  void Reset(ByteSource* source, const Geometry& g);

  // Takes entries from entries (which must outlive their use) before it
  // reads them from the volume; nullptr stops.
  void UseEntries(FatEntries* entries) { entries_ = entries; }

  // The entry of a cluster (12, 16 or the low 28 bits) in *next. Returns
  // kNone; kCorrupt, *next unchanged, when the entry lies outside the FAT
  // (nothing is read then); kRead when its FAT sector cannot be read (and
  // that sector is not kept). The FAT is read in blocks of kFatBlockBytes
  // (a sector at least), the block of the entry's sector with one read, and
  // each block read is kept until Reset, up to kMaxKeptFatBytes of them;
  // past that the kept ones are dropped and the keeping starts again, so
  // that a lookup on a long, scattered chain holds bounded memory and may
  // read a block again.
  Failure Next(std::uint32_t cluster, std::uint32_t* next);

  // The FAT16 or FAT32 entries from cluster's to the end of its FAT sector,
  // as the lookup keeps them: *bytes at cluster's entry, *count entries of
  // the FAT's width. A walk along a run reads them in place, one lookup a
  // sector rather than one an entry. Valid until the next call on this
  // object. kFormat (nothing set) on FAT12, whose entries may straddle a
  // sector, and while the caller's entries are in use; else as Next.
  Failure Entries(std::uint32_t cluster, const std::uint8_t** bytes, std::uint32_t* count);

  // The FAT bytes read together: one page, which costs a read no more than
  // one sector of it does.
  static constexpr std::uint32_t kFatBlockBytes = 4096;
  // The most bytes of FAT blocks kept at once.
  static constexpr std::size_t kMaxKeptFatBytes = std::size_t{1} << 20;

 private:
  Failure LoadBytes(std::uint64_t offset, std::uint8_t* out, std::uint32_t count);
  // Drops the kept blocks.
  void Forget();
  const std::uint8_t* Sector(std::uint32_t fatSector, Failure* failure);

  ByteSource* source_ = nullptr;
  const FatFormat* format_ = &kFat16Format;
  std::uint32_t bytesPerSector_ = 0;
  std::uint32_t reservedSectors_ = 0;
  std::uint32_t sectorsPerFat_ = 0;
  FatEntries* entries_ = nullptr;
  // The FAT blocks read since Reset, by their number from the FAT's start,
  // and the last sector read alone.
  std::unordered_map<std::uint32_t, std::vector<std::uint8_t>> kept_;
  // The kept block looked up last, where the next lookup most often lands.
  static constexpr std::uint32_t kNoBlock = UINT32_MAX;
  std::uint32_t lastBlock_ = kNoBlock;
  const std::uint8_t* lastBlockData_ = nullptr;
  std::vector<std::uint8_t> alone_;
};

}  // namespace fatextents::fatview

// Hostile volumes, built on CraftedVolume.
#include "support/hostile_volumes.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "support/crafted_volume.h"
#include "support/image_builder.h"

namespace fatextents::testing {

namespace {

// An 11-byte DIR_Name: prefix and a number of digits filling the 8-byte
// name, then the extension.
std::string NumberedName(char prefix, std::uint32_t number, const char* extension) {
  // Eleven characters and the terminator fit with room to spare. The modulo keeps the number to
  // seven digits, so the extension starts at byte 8 for any input: 'F', 12 and "BIN" give
  // "F0000012BIN". An empty extension is padded to three spaces.
  char name[16];
  (void)std::snprintf(name, sizeof name, "%c%07u%-3s", prefix, number % 10000000u, extension);
  return std::string(name, 11);
}

// Links an inclusive run: each cluster points to its successor and `to` holds the end mark. With
// from equal to to the loop does nothing and a chain of one cluster is left.
void LinkRun(CraftedVolume& volume, std::uint32_t from, std::uint32_t to) {
  for (std::uint32_t c = from; c < to; ++c) {
    volume.SetFat(c, c + 1);
  }
  volume.SetFat(to, kEndOfChain);
}

}  // namespace

std::vector<std::uint8_t> FilesIntoOneChain(std::uint32_t files, std::uint32_t clusters) {
  CraftedGeometry geometry;
  geometry.clusters = clusters;
  // Rounds up to a multiple of 16 entries, which is one 512-byte sector of 32-byte slots: 100
  // files get 112. Above 65,520 the rounding would reach 65,536, which the 16-bit field would turn
  // into 0, so the largest 16-bit value is taken instead.
  geometry.rootEntries =
      static_cast<std::uint16_t>(files > 65520 ? 65535 : ((files + 15) / 16) * 16);
  geometry.clustersHeld = 0;
  CraftedVolume volume = CraftedVolume::Fat16(geometry);
  // Cluster numbers begin at 2, so the last of `clusters` clusters is clusters + 1.
  LinkRun(volume, 2, clusters + 1);
  // Needs at least one file. 1,000 files on 65,524 clusters give a step of 65, so file 1 starts at
  // cluster 67. With more files than clusters the step stays at 1 and the modulo below wraps, so
  // several files share a start.
  const std::uint32_t step = clusters / files > 0 ? clusters / files : 1;
  for (std::uint32_t i = 0; i < files; ++i) {
    const std::uint32_t first = 2 + (i * step) % clusters;
    // Counts the clusters from first to the end of the chain, both included: 65,524 for cluster 2,
    // 65,459 for cluster 67. The size made from it fills those clusters exactly, so size and chain
    // agree.
    const std::uint32_t rest = clusters + 2 - first;
    const RawEntry entry = ShortEntry(NumberedName('F', i, "BIN").c_str(), kAttrArchive, first,
                                      rest * volume.ClusterBytes());
    std::memcpy(volume.EntrySlot(kRoot, i), entry.data(), entry.size());
  }
  // A member of a local object is not moved implicitly on return; without std::move the whole
  // image would be copied.
  return std::move(volume.bytes);
}

std::vector<std::uint8_t> DeletedEntriesClaimingTheVolume(std::uint32_t files) {
  CraftedGeometry geometry;
  geometry.clusters = 65524;
  geometry.rootEntries =
      static_cast<std::uint16_t>(files > 65520 ? 65535 : ((files + 15) / 16) * 16);
  geometry.clustersHeld = 0;
  CraftedVolume volume = CraftedVolume::Fat16(geometry);
  // Marks the odd clusters 3 to 65,525, each a chain of its own, and leaves cluster 2 alone
  // because the deleted entries start there.
  for (std::uint32_t c = 3; c < geometry.clusters + 2; c += 2) {
    volume.SetFat(c, kEndOfChain);
  }
  for (std::uint32_t i = 0; i < files; ++i) {
    // The largest size the field can hold. It exceeds the volume even with 64 KiB clusters, where
    // 65,524 of them make 4,294,180,864 bytes.
    RawEntry entry = ShortEntry(NumberedName('D', i, "BIN").c_str(), kAttrArchive, 2, 0xFFFFFFFFu);
    // Overwrites only the 'D' of the name, so the first cluster and the size stay readable in the
    // deleted entry.
    entry[0] = 0xE5;  // deleted
    std::memcpy(volume.EntrySlot(kRoot, i), entry.data(), entry.size());
  }
  return std::move(volume.bytes);
}

std::vector<std::uint8_t> FilesSharingOneLongChain(std::uint32_t files, std::uint32_t clusters) {
  CraftedGeometry geometry;
  geometry.clusters = clusters;
  // At four bytes an entry the FAT is nearly the whole image, and a second copy would about double
  // it.
  geometry.numFats = 1;
  // The root's clusters, 2 and 3: room for 32 entries of 32 bytes.
  geometry.clustersHeld = 2;
  CraftedVolume volume = CraftedVolume::Fat32(geometry);
  // Must come before WriteEntries, which reads this link to get from cluster 2 to cluster 3 after
  // 16 entries.
  volume.Chain({2, 3});
  LinkRun(volume, 4, clusters + 1);
  // The shared chain has clusters - 2 members, as the root takes two. With 1,002 clusters and 10
  // files the step is 100, and the files start at 4, 104, and so on up to 904.
  const std::uint32_t step = (clusters - 2) / files > 0 ? (clusters - 2) / files : 1;
  std::vector<RawEntry> entries;
  for (std::uint32_t i = 0; i < files; ++i) {
    const std::uint32_t first = 4 + (i * step) % (clusters - 2);
    // The size is the same for each file, however much of the chain follows its start; it is not
    // fitted to the chain as in FilesIntoOneChain.
    entries.push_back(ShortEntry(NumberedName('S', i, "BIN").c_str(), kAttrArchive, first, 4096));
  }
  // A 33rd file would need a third root cluster, and WriteEntries throws when it meets the end
  // mark of cluster 3.
  WriteEntries(volume, kRoot, 0, entries);
  return std::move(volume.bytes);
}

std::vector<std::uint8_t> DirectoryPointingIntoItself(std::uint32_t clusters) {
  CraftedGeometry geometry;
  geometry.clusters = 4100;  // FAT16 by its cluster count
  // The directory's own clusters are the data written below, so they must be held; the remaining
  // clusters exist only in the FAT.
  geometry.clustersHeld = clusters;
  CraftedVolume volume = CraftedVolume::Fat16(geometry);
  LinkRun(volume, 2, clusters + 1);
  WriteEntries(volume, kRoot, 0, {ShortEntry("LOOP       ", kAttrDirectory, 2)});
  // Fills every slot, so no zero entry ends the directory early and only the end of its chain
  // stops a reader. Four clusters of 512 bytes give 64 entries, 16 of them for each starting
  // cluster.
  const std::uint32_t entries = clusters * volume.ClusterBytes() / 32;
  std::vector<RawEntry> inside;
  for (std::uint32_t i = 0; i < entries; ++i) {
    inside.push_back(
        ShortEntry(NumberedName('D', i, "").c_str(), kAttrDirectory, 2 + i % clusters));
  }
  WriteEntries(volume, 2, 0, inside);
  return std::move(volume.bytes);
}

std::vector<std::uint8_t> ManyEmptyFiles(std::uint32_t directories, std::uint32_t files) {
  constexpr std::uint32_t kEntriesPerCluster = 512 / 32;
  // Adds the two dot entries and rounds up to whole clusters: 30 files make 32 entries in 2
  // clusters, 31 files make 33 entries in 3.
  const std::uint32_t clustersEach = (files + 2 + kEntriesPerCluster - 1) / kEntriesPerCluster;
  CraftedGeometry geometry;
  // The floor of 4,100 keeps a small tree above the 4,085 clusters below which a volume counts as
  // FAT12.
  geometry.clusters =
      directories * clustersEach + 16 > 4100 ? directories * clustersEach + 16 : 4100;
  geometry.clustersHeld = directories * clustersEach;
  CraftedVolume volume = CraftedVolume::Fat16(geometry);
  std::vector<RawEntry> root;
  for (std::uint32_t d = 0; d < directories; ++d) {
    // Directories lie back to back: with two clusters each, directory 3 has clusters 8 and 9.
    // LinkRun has to link them before WriteEntries follows the chain.
    const std::uint32_t first = 2 + d * clustersEach;
    LinkRun(volume, first, first + clustersEach - 1);
    root.push_back(ShortEntry(NumberedName('D', d, "   ").c_str(), kAttrDirectory, first));
    // The parent is the root, which a ".." entry names as cluster 0.
    std::vector<RawEntry> entries = {ShortEntry(".          ", kAttrDirectory, first),
                                     ShortEntry("..         ", kAttrDirectory, 0)};
    for (std::uint32_t f = 0; f < files; ++f) {
      // An empty file owns no cluster, so both its first cluster and its size are 0.
      entries.push_back(ShortEntry(NumberedName('E', f, "TXT").c_str(), kAttrArchive, 0, 0));
    }
    WriteEntries(volume, first, 0, entries);
  }
  WriteEntries(volume, kRoot, 0, root);
  return std::move(volume.bytes);
}

std::vector<std::uint8_t> DeepTree(std::uint32_t levels, DeepDamage damage,
                                   std::uint32_t nameLength) {
  // Each level's directory takes two clusters of 512 bytes: its dot entries,
  // up to 20 long-name entries and the short entry of the next level, and
  // the damaged file.
  CraftedGeometry geometry;
  geometry.clusters = 2 * levels + 16 > 4100 ? 2 * levels + 16 : 4100;
  geometry.clustersHeld = 2 * levels;
  CraftedVolume volume = CraftedVolume::Fat16(geometry);
  // Level 0 has clusters 2 and 3, level 3 has 8 and 9; two clusters a level is also what
  // clustersHeld counts on.
  auto levelCluster = [](std::uint32_t level) { return 2 + 2 * level; };
  // Builds the entries that name one level's directory, for writing into its parent. The level
  // number overwrites the start of the filler and is cut off if nameLength is shorter.
  auto named = [&](std::uint32_t level) {
    std::u16string name(nameLength, u'n');
    const std::string digits = "Level " + std::to_string(level) + " ";
    for (std::size_t i = 0; i < digits.size() && i < name.size(); ++i) {
      name[i] = static_cast<char16_t>(digits[i]);
    }
    // The long-name entries carry a checksum of the short name, so this literal and the one in the
    // short entry must stay the same. Levels can share it because each lies in a different
    // directory.
    std::vector<RawEntry> entries = LongNameEntries(name, "DEEPDI~1   ");
    entries.push_back(ShortEntry("DEEPDI~1   ", kAttrDirectory, levelCluster(level)));
    return entries;
  };
  WriteEntries(volume, kRoot, 0, named(0));
  for (std::uint32_t level = 0; level < levels; ++level) {
    const std::uint32_t first = levelCluster(level);
    volume.Chain({first, first + 1});
    std::vector<RawEntry> entries = {
        ShortEntry(".          ", kAttrDirectory, first),
        ShortEntry("..         ", kAttrDirectory, level == 0 ? 0 : levelCluster(level - 1))};
    // The deepest directory has no child; its dot entries and the damaged entry are all it holds.
    if (level + 1 < levels) {
      const std::vector<RawEntry> next = named(level + 1);
      entries.insert(entries.end(), next.begin(), next.end());
    }
    if (damage == DeepDamage::kSizeMismatch) {
      // First cluster 0 with a size of two clusters is the mismatch; no chain is made for it.
      entries.push_back(ShortEntry("DAMAGED TXT", kAttrArchive, 0, 2 * volume.ClusterBytes()));
    } else {
      entries.push_back(ShortEntry("BACK       ", kAttrDirectory, first));
    }
    WriteEntries(volume, first, 0, entries);
  }
  return std::move(volume.bytes);
}

std::vector<std::uint8_t> HugeSystemArea() {
  // The FAT32 layout, whose BPB_FATSz32 may name a FAT of up to 2^32 - 1
  // sectors: 255 of 16,777,215 sectors put cluster 2 past 4.28 billion
  // sectors.
  constexpr std::uint32_t kClusters = 65524;
  constexpr std::uint32_t kFats = 255;
  constexpr std::uint32_t kSectorsPerFat = 16777215;
  // Comes to 4,278,189,857, and with the 65,524 clusters added to 4,278,255,381, which still fits
  // the 32-bit total sector count.
  constexpr std::uint32_t kFirstData = 32 + kFats * kSectorsPerFat;
  // The sectors the entries really need: 65,526 entries of 4 bytes round up to 512 sectors. Only
  // these and the 32 reserved ones are allocated, whatever the boot sector claims.
  constexpr std::uint32_t kFatSectors = ((kClusters + 2) * 4 + 511) / 512;
  std::vector<std::uint8_t> bytes((32 + kFatSectors) * std::size_t{512}, 0);
  std::uint8_t* bs = bytes.data();
  bs[0] = 0xEB;
  bs[1] = 0x58;
  bs[2] = 0x90;
  std::memcpy(bs + 3, "CRAFTED ", 8);
  StoreLe16(bs + 11, 512);
  bs[13] = 1;
  StoreLe16(bs + 14, 32);
  bs[16] = kFats;
  StoreLe32(bs + 32, kFirstData + kClusters);  // BPB_TotSec32
  bs[21] = 0xF8;
  StoreLe32(bs + 36, kSectorsPerFat);  // BPB_FATSz16 is 0: BPB_FATSz32
  StoreLe32(bs + 44, 2);               // BPB_RootClus
  std::memcpy(bs + 82, "FAT32   ", 8);
  bs[510] = 0x55;
  bs[511] = 0xAA;
  std::uint8_t* fat = bs + 32 * 512;
  StoreLe32(fat, 0x0FFFFFF8);
  StoreLe32(fat + 4, 0x0FFFFFFF);
  StoreLe32(fat + 8, 0x0FFFFFFF);  // the root directory: cluster 2 alone
  // A chain in use, so the map has more than free cells.
  for (std::uint32_t c = 3; c < 100; ++c) {
    StoreLe32(fat + 4 * c, c + 1 < 100 ? c + 1 : 0x0FFFFFFF);
  }
  return bytes;
}

}  // namespace fatextents::testing

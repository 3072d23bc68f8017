// The exFAT reader on volumes crafted byte by byte: a sound one read whole,
// then each kind of damage, and hostile input that must stay bounded.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "exfat/crafted_exfat.h"
#include "exfat/directory.h"
#include "exfat/volume.h"
#include "fatview/byte_source.h"
#include "ondisk/exfat_fields.h"

namespace fatextents::exfat {

// GoogleTest finds this by argument-dependent lookup when a comparison of runs fails, so it has to
// stay in ClusterRun's own namespace; inside the anonymous namespace below it would not be found.
// A run of three clusters from 5 prints as <5+3>.
void PrintTo(const ClusterRun& run, std::ostream* os) {
  *os << "<" << run.start << "+" << run.count << ">";
}

namespace {

using testing::CraftedExfat;

// What one pass over a root directory gives: the entries in the order the callback received them,
// the notes on the directory as a whole, and whether the listing call succeeded. Damage in a set
// goes with its entry's problems and damage to the directory with notes, so ok can be true for a
// damaged volume.
struct Listing {
  std::vector<FileEntry> files;
  DirectoryNotes notes;
  bool ok = false;
};

Listing ListRoot(Volume& volume) {
  Listing out;
  std::string error;
  // Returning true from the callback keeps the listing going, so files ends up with each set the
  // reader reports, unusable ones included. The error text stays local; a caller sees just ok.
  out.ok = volume.ListDirectory(
      volume.Root(),
      [&](const FileEntry& e) {
        out.files.push_back(e);
        return true;
      },
      &out.notes, &error);
  return out;
}

// Points the caller's source at the crafted bytes and opens the volume on it. Callers pass in a
// source they own, first built empty as (nullptr, 0), because the volume goes on to list
// directories after this returns; crafted and source have to live as long as those reads. Bytes
// changed after a call are put to the test by calling again, as the PercentInUse loop does.
bool OpenCrafted(const CraftedExfat& crafted, fatview::MemoryByteSource* source, Volume* volume,
                 std::string* error) {
  *source = fatview::MemoryByteSource(crafted.bytes.data(), crafted.bytes.size());
  return volume->Open(*source, error);
}

// Gives a braced list its type inside EXPECT_EQ. The parentheses of the call also matter: the
// preprocessor splits macro arguments at commas inside bare braces, but not at those inside
// parentheses.
std::vector<ClusterRun> Runs(std::initializer_list<ClusterRun> runs) { return runs; }

TEST(ExfatCrafted, SoundVolumeReadsWhole) {
  CraftedExfat v;
  // 1,500 bytes need three clusters of 512, and the gap between 6 and 9 makes the chain two runs,
  // <5+2> and <9+1>. A reader that took the file as contiguous would give <5+3> instead.
  v.Chain({5, 6, 9});
  v.Allocate(20);  // a NoFatChain file's clusters are in the bitmap only
  v.Allocate(21);
  v.AddFile({.name = u"Chained.bin", .firstCluster = 5, .dataLength = 1500});
  // The name has 37 units and a File Name entry holds 15, so it takes three of them and the set
  // five entries. Valid data length 600 is below data length 1,024, which is allowed and must
  // raise no problem.
  v.AddFile({.name = u"a name of more than fifteen units.txt",
             .firstCluster = 20,
             .dataLength = 1024,
             .validDataLength = 600,
             .noFatChain = true});
  // No first cluster and no length: the stream of an empty file. The checks at the end want no
  // runs for it and no problem either.
  v.AddFile({.name = u"empty"});
  v.Seal();
  fatview::MemoryByteSource source(nullptr, 0);
  Volume volume;
  std::string error;
  ASSERT_TRUE(OpenCrafted(v, &source, &volume, &error)) << error;
  EXPECT_TRUE(volume.problems().empty());
  EXPECT_EQ(volume.boot().ClusterBytes(), 512u);
  EXPECT_EQ(volume.boot().clusterCount, CraftedExfat::kClusterCount);
  EXPECT_FALSE(volume.boot().usedBackup);
  EXPECT_EQ(volume.rootClusters().runs, Runs({{4, 1}}));
  // The bitmap, the up-case table and the root take clusters 2 to 4, the chained file 5, 6 and 9,
  // the contiguous one 20 and 21: eight in all, which is the count expected below. Cluster 7 lies
  // in the gap of the chain and must be free.
  for (std::uint32_t c : {2u, 3u, 4u, 5u, 6u, 9u, 20u, 21u}) {
    EXPECT_TRUE(volume.bitmap().IsAllocated(c)) << c;
  }
  EXPECT_FALSE(volume.bitmap().IsAllocated(7));
  EXPECT_EQ(volume.bitmap().CountAllocated(), 8u);
  EXPECT_EQ(volume.upcase().Upcase(u'q'), u'Q');
  // The brace is the code unit right after z, so this catches a table expanded one unit too far.
  EXPECT_EQ(volume.upcase().Upcase(u'{'), u'{');

  Listing root = ListRoot(volume);
  ASSERT_TRUE(root.ok);
  EXPECT_TRUE(root.notes.endSeen);
  EXPECT_TRUE(root.notes.problems.empty());
  ASSERT_EQ(root.files.size(), 3u);
  const FileEntry& chained = root.files[0];
  EXPECT_EQ(chained.name, "Chained.bin");
  EXPECT_TRUE(chained.problems.empty());
  // Entry indexes count from the start of the directory, and slots 0 and 1 hold the bitmap and
  // up-case entries, so the first File entry is number 2.
  EXPECT_EQ(chained.entryIndex, 2u);
  EXPECT_EQ(chained.times.lastModified, 0x5E236184u);
  // The top bit of an exFAT UTC offset says that the offset is valid and the low seven bits hold
  // it in quarter hours, so 0x80 is a valid offset of zero, not a missing one.
  EXPECT_EQ(chained.times.createUtcOffset, 0x80);
  StreamClusters clusters = volume.ClustersOf(chained);
  EXPECT_EQ(clusters.runs, Runs({{5, 2}, {9, 1}}));
  EXPECT_TRUE(clusters.problems.empty());

  const FileEntry& contiguous = root.files[1];
  EXPECT_EQ(contiguous.name, "a name of more than fifteen units.txt");
  EXPECT_TRUE(contiguous.noFatChain);
  EXPECT_EQ(contiguous.validDataLength, 600u);
  EXPECT_TRUE(contiguous.problems.empty());
  // 1,024 bytes from cluster 20 are two clusters. Nothing was written to the FAT for them, so the
  // run has to come from the length alone; the 600 valid bytes would still touch both clusters.
  EXPECT_EQ(volume.ClustersOf(contiguous).runs, Runs({{20, 2}}));

  EXPECT_EQ(root.files[2].firstCluster, 0u);
  EXPECT_TRUE(volume.ClustersOf(root.files[2]).runs.empty());
  EXPECT_TRUE(volume.ClustersOf(root.files[2]).problems.empty());
}

// Damages the main region in two ways, one that leaves its fields readable and one that does not,
// and wants the backup used both times with the main region's failure kept. Seal is not called
// after either change, since it would give the damaged sector a right checksum and copy it over
// the backup.
TEST(ExfatCrafted, BackupBootRegionStandsInForADamagedMain) {
  CraftedExfat v;
  v.Sector(0)[kVolumeSerialNumber] ^= 1;  // after Seal: main checksum now wrong
  fatview::MemoryByteSource source(nullptr, 0);
  Volume volume;
  std::string error;
  ASSERT_TRUE(OpenCrafted(v, &source, &volume, &error)) << error;
  EXPECT_TRUE(volume.boot().usedBackup);
  EXPECT_EQ(volume.boot().mainFailure, "boot checksum wrong");
  EXPECT_TRUE(volume.problems().Has(Problem::kMainBootRegionDamaged));
  EXPECT_EQ(volume.boot().volumeSerialNumber, 0x12345678u);  // the backup's

  // The main region unreadable as exFAT at all (its sector shift out of
  // range): the backup is still found, at sector 12 of 512 bytes.
  CraftedExfat w;
  w.Sector(0)[kBytesPerSectorShift] = 0;
  // Opens a second image through the same volume object, so Open has to replace what the first
  // image left behind, mainFailure included.
  ASSERT_TRUE(OpenCrafted(w, &source, &volume, &error)) << error;
  EXPECT_TRUE(volume.boot().usedBackup);
  EXPECT_EQ(volume.boot().mainFailure, "BytesPerSectorShift outside 9..12");
}

// One changed byte in each region, sector 12 being the first of the backup. Neither change makes a
// field invalid, so both fail by checksum, and the text must name the main region first and the
// backup second.
TEST(ExfatCrafted, BothBootRegionsBadFailsWithBothReasons) {
  CraftedExfat v;
  v.Sector(0)[kVolumeSerialNumber] ^= 1;
  v.Sector(12)[kDriveSelect] ^= 1;
  fatview::MemoryByteSource source(nullptr, 0);
  Volume volume;
  std::string error;
  ASSERT_FALSE(OpenCrafted(v, &source, &volume, &error));
  EXPECT_EQ(error,
            "main boot region: boot checksum wrong; backup boot region: boot checksum wrong");
}

// Each field out of the range the format allows, in both regions with
// their checksums right: the reason names the field.
TEST(ExfatCrafted, BootFieldOutOfRangeIsRefusedWithItsReason) {
  // One bad boot field: the reason the reader must give, the field's byte offset in the boot
  // sector, how many bytes to overwrite, and the value to put there.
  struct Case {
    const char* reason;
    std::uint32_t offset;
    std::uint32_t width;
    std::uint64_t value;
  };
  // Limits follow from the crafted layout. The FAT ends at sector 24 + 16 = 40, so a heap at 39
  // overlaps it. The heap holds 2048 - 40 = 2,008 clusters, so 2,009 runs past the volume and
  // 2,007 falls short. The FAT needs 2,010 entries of 4 bytes, or 8,040 bytes; 15 sectors hold
  // 7,680. Cluster numbers run from 2 to 2009, hence roots 1 and 2010. A sector shift of 9 plus a
  // cluster shift of 17 gives 2^26 bytes, twice the 32 MiB limit.
  const Case cases[] = {
      {"no boot signature 55 AA", kBootSignature, 1, 0x54},
      {"JumpBoot is not EB 76 90", kJumpBoot, 1, 0xE9},
      {"FileSystemName is not EXFAT", kFileSystemName, 1, 'F'},
      {"MustBeZero holds a byte that is not zero", kMustBeZero + 52, 1, 1},
      {"BytesPerSectorShift outside 9..12", kBytesPerSectorShift, 1, 13},
      {"SectorsPerClusterShift makes clusters larger than 32 MiB", kSectorsPerClusterShift, 1, 17},
      {"NumberOfFats is neither 1 nor 2", kNumberOfFats, 1, 3},
      {"VolumeLength below 1 MiB", kVolumeLength, 8, 2047},
      {"FatOffset below 24", kFatOffset, 4, 23},
      {"FatLength is 0", kFatLength, 4, 0},
      {"ClusterHeapOffset inside the FATs", kClusterHeapOffset, 4, 39},
      {"ClusterHeapOffset past VolumeLength", kClusterHeapOffset, 4, 4096},
      {"ClusterCount runs the heap past VolumeLength", kClusterCount, 4, 2009},
      {"ClusterCount is not what the heap holds", kClusterCount, 4, 2007},
      {"FatLength too short for ClusterCount", kFatLength, 4, 15},
      {"FirstClusterOfRootDirectory outside the heap", kFirstClusterOfRootDirectory, 4, 1},
      {"FirstClusterOfRootDirectory outside the heap", kFirstClusterOfRootDirectory, 4, 2010},
      {"FileSystemRevision outside 1.00..99.99", kFileSystemRevision, 2, 0x0064},
      {"FileSystemRevision outside 1.00..99.99", kFileSystemRevision, 2, 0x0164},
      {"ActiveFat names a second FAT that does not exist", kVolumeFlags, 2, kActiveFat},
      {"PercentInUse above 100", kPercentInUse, 1, 101},
  };
  for (const Case& c : cases) {
    CraftedExfat v;
    // Boot fields are little-endian, so the low byte goes first. The one-byte cases on longer
    // fields change just the byte at that offset: the signature's 0x55 becomes 0x54 while its 0xAA
    // stays.
    for (std::uint32_t i = 0; i < c.width; ++i) {
      v.Sector(0)[c.offset + i] = static_cast<std::uint8_t>(c.value >> (8 * i));
    }
    // Sealing after the change gives the bad field a right checksum and carries it to the backup.
    // Without it the reader would stop at the checksum in the main region and open the volume from
    // the sound backup.
    v.Seal();
    fatview::MemoryByteSource source(nullptr, 0);
    Volume volume;
    std::string error;
    EXPECT_FALSE(OpenCrafted(v, &source, &volume, &error)) << c.reason;
    // The whole text is compared, so the reader's order of checks counts. Some values break more
    // than one rule: a FatLength of 0 is also too short for the clusters, and three FATs of 16
    // sectors would also reach past the heap's start. The reason listed in the table is the one
    // that must come first.
    EXPECT_EQ(error,
              std::string("main boot region: ") + c.reason + "; backup boot region: " + c.reason)
        << c.offset;
  }
}

// The boot checksum leaves VolumeFlags and PercentInUse out: a driver sets
// the dirty bit without rewriting it.
TEST(ExfatCrafted, VolumeFlagsChangeWithoutTouchingTheChecksum) {
  CraftedExfat v;
  // Changed in the main region alone and not sealed again. If the reader put either field into the
  // sum, the main region would fail and usedBackup would be true.
  v.Sector(0)[kVolumeFlags] = kVolumeDirty | kMediaFailure;
  v.Sector(0)[kPercentInUse] = 42;
  fatview::MemoryByteSource source(nullptr, 0);
  Volume volume;
  std::string error;
  ASSERT_TRUE(OpenCrafted(v, &source, &volume, &error)) << error;
  EXPECT_FALSE(volume.boot().usedBackup);
  EXPECT_TRUE(volume.boot().VolumeDirty());
  EXPECT_TRUE(volume.boot().MediaFailure());
  EXPECT_EQ(volume.boot().percentInUse, 42);
  // 3 clusters of 2,008 are in use: 0 % rounded down, 1 % up, not 42 %.
  EXPECT_TRUE(volume.problems().Has(Problem::kPercentInUseWrong));
  // 3 of 2,008 is about 0.15 %, so rounding down to 0 and up to 1 are both accepted. 0xFF is the
  // format's mark for a percentage that is not available, so it cannot be called wrong.
  for (const std::uint8_t sound : {0, 1, 0xFF}) {
    v.Sector(0)[kPercentInUse] = sound;
    ASSERT_TRUE(OpenCrafted(v, &source, &volume, &error)) << error;
    // The braces turn the byte into an int; streamed as it is, it would print as a character.
    EXPECT_FALSE(volume.problems().Has(Problem::kPercentInUseWrong)) << int{sound};
  }
}

// One way to damage a set. The damage is a plain function pointer, so the lambdas in the table can
// capture nothing and work through the volume and the File entry's slot they are given. usable is
// what the reader must say of the damaged entry, apart from the problem it reports.
struct SetCase {
  const char* name;
  void (*damage)(CraftedExfat& v, std::size_t slot);
  Problem expected;
  bool usable;
};

// A set damaged in one way, followed by a sound one that must still be
// listed whatever the damage did to the first.
TEST(ExfatCrafted, DamagedSetIsReportedAndItsNeighbourKept) {
  // The damaged set has its File entry at slot, its Stream Extension at slot + 1 and its one File
  // Name entry at slot + 2; the neighbour starts at slot + 3. Most cases work the set checksum out
  // again after the change, so that the fault under test is not hidden behind a bad checksum.
  const SetCase cases[] = {
      {"set shorter than its SecondaryCount: a deleted slot",
       [](CraftedExfat& v, std::size_t slot) {
         v.RootSlot(slot)[kSecondaryCount] = 3;
         v.FixSetChecksum(slot);
         v.RootSlot(slot + 2)[0] = 0x41;  // the File Name entry, deleted
       },
       Problem::kSetCutShort, true},
      {"set shorter than its SecondaryCount: the next primary comes",
       [](CraftedExfat& v, std::size_t slot) {
         // The set has two secondaries, so a count of 4 makes the reader expect a third where the
         // neighbour's File entry stands. It must stop there and take that entry as the start of a
         // new set, not swallow it.
         v.RootSlot(slot)[kSecondaryCount] = 4;
         v.FixSetChecksum(slot);
       },
       Problem::kSetCutShort, true},
      {"name longer than its entries",
       [](CraftedExfat& v, std::size_t slot) {
         // One File Name entry holds 15 units at most, so a length of 20 cannot be met, though the
         // real name has just nine.
         v.RootSlot(slot + 1)[kNameLength] = 20;
         v.FixSetChecksum(slot);
       },
       Problem::kNameLongerThanEntries, true},
      {"bad set checksum",
       [](CraftedExfat& v, std::size_t slot) { v.RootSlot(slot + 2)[kFileName] ^= 0x20; },
       Problem::kBadSetChecksum, true},
      {"bad name hash",
       [](CraftedExfat& v, std::size_t slot) {
         v.RootSlot(slot + 1)[kNameHash] ^= 1;
         v.FixSetChecksum(slot);
       },
       Problem::kBadNameHash, true},
      {"valid data length past data length",
       [](CraftedExfat& v, std::size_t slot) {
         // Byte 4 of a little-endian 64-bit length is worth 2^32, so this puts the valid length 4
         // GiB above a data length of 10.
         v.RootSlot(slot + 1)[kValidDataLength + 4] = 1;
         v.FixSetChecksum(slot);
       },
       Problem::kValidDataLengthPastDataLength, true},
      {"no stream extension first",
       [](CraftedExfat& v, std::size_t slot) {
         // The first secondary must be the Stream Extension, which holds the first cluster and the
         // lengths. Without it there is nothing to find the data by, hence usable is false here.
         v.RootSlot(slot + 1)[0] = 0xE0;  // a benign vendor entry in its place
         v.FixSetChecksum(slot);
       },
       Problem::kNoStreamExtension, false},
      {"secondary count of 1",
       [](CraftedExfat& v, std::size_t slot) {
         // A File set needs at least two secondaries, a Stream Extension and one File Name entry,
         // so 1 is below the range. The name entry is still in its slot, outside the count.
         v.RootSlot(slot)[kSecondaryCount] = 1;
         v.FixSetChecksum(slot);
       },
       Problem::kSecondaryCountOutOfRange, true},
      {"forbidden unit in name",
       [](CraftedExfat& v, std::size_t slot) {
         v.RootSlot(slot + 2)[kFileName] = '*';
         // The hash is not worked out for the changed name, so a hash problem may come along with
         // the forbidden unit. The check below asks whether the expected problem is among those
         // reported, not whether it is alone.
         v.RootSlot(slot + 1)[kNameHash] = 0;
         v.FixSetChecksum(slot);
       },
       Problem::kForbiddenNameUnit, true},
      {"first cluster past the heap",
       [](CraftedExfat& v, std::size_t slot) {
         // Sets the third byte of the cluster number, which turns 5 into 0x100005, far above the
         // last cluster, 2009.
         v.RootSlot(slot + 1)[kEntryFirstCluster + 2] = 0x10;
         v.FixSetChecksum(slot);
       },
       Problem::kFirstClusterOutOfRange, true},
  };
  for (const SetCase& c : cases) {
    CraftedExfat v;
    v.Chain({5});
    v.Chain({6});
    const std::size_t slot = v.AddFile({.name = u"first.txt", .firstCluster = 5, .dataLength = 10});
    v.AddFile({.name = u"second.txt", .firstCluster = 6, .dataLength = 10});
    c.damage(v, slot);
    fatview::MemoryByteSource source(nullptr, 0);
    Volume volume;
    std::string error;
    ASSERT_TRUE(OpenCrafted(v, &source, &volume, &error)) << c.name << ": " << error;
    Listing root = ListRoot(volume);
    ASSERT_TRUE(root.ok) << c.name;
    // Both sets are reported in each case, the unusable one too, so the neighbour is always the
    // second entry. Its empty problems and its own run show that nothing leaked over from the
    // first.
    ASSERT_EQ(root.files.size(), 2u) << c.name;
    EXPECT_TRUE(root.files[0].problems.Has(c.expected)) << c.name;
    EXPECT_EQ(root.files[0].usable, c.usable) << c.name;
    EXPECT_EQ(root.files[1].name, "second.txt") << c.name;
    EXPECT_TRUE(root.files[1].problems.empty()) << c.name;
    EXPECT_EQ(volume.ClustersOf(root.files[1]).runs, Runs({{6, 1}})) << c.name;
  }
}

// The bitmap's 64 bits from any cluster are its bits one at a time, up to
// and past the end of a heap that ends within a byte, and its count theirs.
TEST(ExfatBitmap, SixtyFourBitsFromAnyClusterAreEachClustersBit) {
  // 40 bytes are more than the 301 clusters need: they end five bits into byte 37, so its upper
  // three bits and the two bytes after it are filler that must never show up as allocated
  // clusters.
  std::vector<std::uint8_t> bytes(40);
  // A fixed seed gives the same bits on each run, so a failure can be repeated. The byte is taken
  // from bit 16 up because the low bits of such a generator repeat after short periods.
  std::uint32_t state = 27;
  for (std::uint8_t& byte : bytes) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<std::uint8_t>(state >> 16);
  }
  AllocationBitmap bitmap;
  const std::uint32_t clusterCount = 8 * 37 + 5;  // bits past it are dropped
  bitmap.Assign(bytes, clusterCount);
  std::uint64_t count = 0;
  for (std::uint32_t c = 2; c < clusterCount + 2; ++c) {
    count += bitmap.IsAllocated(c) ? 1 : 0;
  }
  EXPECT_EQ(bitmap.CountAllocated(), count);
  // Starts at each cluster in turn, so windows begin at all eight bit positions; one that begins
  // within a byte spreads over nine bytes. The last cluster is 302 and first goes on to 370, so
  // later windows hang over the end and then lie wholly past it, where each bit must be 0.
  for (std::uint32_t first = 2; first < clusterCount + 70; ++first) {
    const std::uint64_t bits = bitmap.Bits64(first);
    for (std::uint32_t j = 0; j < 64; ++j) {
      ASSERT_EQ((bits >> j) & 1u, bitmap.IsAllocated(first + j) ? 1u : 0u) << first << "+" << j;
    }
  }
}

// A directory of many sets, whose checksums and name hashes are worked out
// side by side: a bad one is told on its own set and no other, whatever its
// neighbours' lengths.
TEST(ExfatCrafted, DamageAmongManySetsIsToldOnItsOwnSet) {
  CraftedExfat v;
  // The clusters lie next to each other, so slot 16 of the root is the first slot of cluster 5 and
  // slots can be counted straight through. The 30 sets take 115 entries, which with the two before
  // them stay below 128 and leave room for an end entry.
  v.Chain({4, 5, 6, 7, 8, 9, 10, 11});  // the root: 128 slots
  constexpr std::size_t kFiles = 30;
  std::vector<std::size_t> slots;
  for (std::size_t i = 0; i < kFiles; ++i) {
    // 1 to 40 units, some of them up-cased by the table: 3 to 5 entries a set.
    std::u16string name(1 + (i * 7) % 40, u'a');
    for (std::size_t k = 0; k < name.size(); ++k) {
      // Every third unit is outside a to z, so the crafted table leaves it as it is, while the
      // letters between are up-cased. Adding i shifts the letters from one name to the next.
      name[k] = static_cast<char16_t>(k % 3 == 0 ? u'\u00E9' : u'a' + (i + k) % 26);
    }
    slots.push_back(v.AddFile({.name = name}));
  }
  const std::size_t badHash = 6;
  const std::size_t badChecksum = 19;
  const std::size_t badBoth = 29;
  // Hash damage has to come before checksum damage. The set that gets both is made consistent
  // again here; done the other way round, FixSetChecksum would cover the later change and that set
  // would show a bad hash alone.
  for (const std::size_t f : {badHash, badBoth}) {
    v.RootSlot(slots[f] + 1)[kNameHash] ^= 0x40;
    v.FixSetChecksum(slots[f]);
  }
  for (const std::size_t f : {badChecksum, badBoth}) {
    v.RootSlot(slots[f] + 1)[kEntryDataLength] ^= 1;
  }
  fatview::MemoryByteSource source(nullptr, 0);
  Volume volume;
  std::string error;
  ASSERT_TRUE(OpenCrafted(v, &source, &volume, &error)) << error;
  Listing root = ListRoot(volume);
  ASSERT_TRUE(root.ok);
  ASSERT_EQ(root.files.size(), kFiles);
  for (std::size_t i = 0; i < kFiles; ++i) {
    // Compared for equality in all 30 sets, so a problem told on a neighbour fails as surely as
    // one that is missed.
    EXPECT_EQ(root.files[i].problems.Has(Problem::kBadNameHash), i == badHash || i == badBoth) << i;
    EXPECT_EQ(root.files[i].problems.Has(Problem::kBadSetChecksum),
              i == badChecksum || i == badBoth)
        << i;
  }
}

TEST(ExfatCrafted, NameLongerThanItsEntriesKeepsWhatTheEntriesHold) {
  CraftedExfat v;
  // The name is exactly 15 units and fills its one entry. Claiming 40 units would take three
  // entries, so the reader must keep the 15 it has, without inventing the rest.
  const std::size_t slot = v.AddFile({.name = u"fifteen-units.x"});
  v.RootSlot(slot + 1)[kNameLength] = 40;
  v.FixSetChecksum(slot);
  fatview::MemoryByteSource source(nullptr, 0);
  Volume volume;
  std::string error;
  ASSERT_TRUE(OpenCrafted(v, &source, &volume, &error)) << error;
  Listing root = ListRoot(volume);
  ASSERT_EQ(root.files.size(), 1u);
  EXPECT_EQ(root.files[0].name, "fifteen-units.x");
  EXPECT_TRUE(root.files[0].problems.Has(Problem::kNameLongerThanEntries));
}

TEST(ExfatCrafted, SetCutByTheEndEntryEndsTheListing) {
  CraftedExfat v;
  const std::size_t slot = v.AddFile({.name = u"cut"});
  // The set has two secondaries of the five claimed, and the slot after them still has type 0,
  // which ends the directory. The end entry must both cut the set short and stop the listing, and
  // the name already read must survive.
  v.RootSlot(slot)[kSecondaryCount] = 5;
  v.FixSetChecksum(slot);
  fatview::MemoryByteSource source(nullptr, 0);
  Volume volume;
  std::string error;
  ASSERT_TRUE(OpenCrafted(v, &source, &volume, &error)) << error;
  Listing root = ListRoot(volume);
  ASSERT_EQ(root.files.size(), 1u);
  EXPECT_TRUE(root.files[0].problems.Has(Problem::kSetCutShort));
  EXPECT_EQ(root.files[0].name, "cut");
  EXPECT_TRUE(root.notes.endSeen);
  EXPECT_EQ(root.notes.entriesRead, slot + 4);  // the set's three, then the end entry
}

TEST(ExfatCrafted, SecondariesAreSortedByImportance) {
  CraftedExfat v;
  const std::size_t benign = v.AddFile({.name = u"vendor"});
  // A Vendor Extension after the name: ignored, but inside the checksum.
  v.RootSlot(benign)[kSecondaryCount] = 3;
  // In a secondary entry's type, bit 0x20 marks it as benign, and a reader may pass over a benign
  // entry it does not know. 0xE0 has the bit set; 0xC5 further down has it clear, which makes that
  // entry critical and its whole set unusable.
  v.RootSlot(benign + 3)[0] = 0xE0;
  v.FixSetChecksum(benign);
  // The first set now takes four slots, one more than AddFile wrote, so another AddFile on this
  // volume would land on the vendor entry. The second set is therefore built in a scratch volume
  // and copied in behind it.
  std::size_t critical = benign + 4;
  // Lay the second set by hand after the first: an unknown critical
  // secondary (0xC5) makes it unreadable.
  {
    CraftedExfat scratch;
    const std::size_t s = scratch.AddFile({.name = u"crit"});
    for (std::size_t i = 0; i < 3; ++i) {
      std::copy_n(scratch.RootSlot(s + i), 32, v.RootSlot(critical + i));
    }
    v.RootSlot(critical)[kSecondaryCount] = 3;
    v.RootSlot(critical + 3)[0] = 0xC5;
    v.FixSetChecksum(critical);
  }
  fatview::MemoryByteSource source(nullptr, 0);
  Volume volume;
  std::string error;
  ASSERT_TRUE(OpenCrafted(v, &source, &volume, &error)) << error;
  Listing root = ListRoot(volume);
  ASSERT_EQ(root.files.size(), 2u);
  EXPECT_EQ(root.files[0].name, "vendor");
  EXPECT_TRUE(root.files[0].problems.empty());
  EXPECT_TRUE(root.files[0].usable);
  EXPECT_FALSE(root.files[1].usable);
  EXPECT_TRUE(root.files[1].problems.Has(Problem::kUnknownCriticalSecondary));
}

TEST(ExfatCrafted, DeletedSetsAreSkipped) {
  CraftedExfat v;
  const std::size_t gone = v.AddFile({.name = u"gone"});
  v.AddFile({.name = u"kept"});
  for (std::size_t i = 0; i < 3; ++i) {
    // Clears the in-use bit of all three entries, as deleting a file does. The checksum is left
    // alone, since the entries no longer form a set to check, and the leftover secondaries must
    // not be called orphans.
    v.RootSlot(gone + i)[0] &= 0x7F;  // 0x85 -> 0x05, 0xC0 -> 0x40, 0xC1 -> 0x41
  }
  fatview::MemoryByteSource source(nullptr, 0);
  Volume volume;
  std::string error;
  ASSERT_TRUE(OpenCrafted(v, &source, &volume, &error)) << error;
  Listing root = ListRoot(volume);
  ASSERT_EQ(root.files.size(), 1u);
  EXPECT_EQ(root.files[0].name, "kept");
  EXPECT_TRUE(root.notes.problems.empty());
}

TEST(ExfatCrafted, LoneSurrogateIsEscapedAndItsUnitsKept) {
  CraftedExfat v;
  // 0xD800 is a high surrogate with no low one after it, so the name is not valid UTF-16 and has
  // no exact UTF-8 form.
  const std::u16string name = {u'a', static_cast<char16_t>(0xD800), u'b'};
  v.AddFile({.name = name});
  fatview::MemoryByteSource source(nullptr, 0);
  Volume volume;
  std::string error;
  ASSERT_TRUE(OpenCrafted(v, &source, &volume, &error)) << error;
  Listing root = ListRoot(volume);
  ASSERT_EQ(root.files.size(), 1u);
  // The three bytes are U+FFFD in UTF-8, standing in for the lone surrogate. The literal is split
  // because b is a hex digit and would otherwise be read as part of the last escape. Since the
  // text has lost the unit, nameUnits must still hold 0xD800.
  EXPECT_EQ(root.files[0].name,
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_TRUE(root.files[0].nameLossy);
  EXPECT_EQ(root.files[0].nameUnits, (std::vector<std::uint16_t>{u'a', 0xD800, u'b'}));
  EXPECT_TRUE(root.files[0].problems.empty());
}

// Told it needs no ASCII name's units, the listing leaves those empty and
// keeps every other name's, with each name's text the same either way.
TEST(ExfatCrafted, AsciiNameUnitsLeftOutOnlyWhenAsked) {
  CraftedExfat v;
  const std::u16string lossy = {u'a', static_cast<char16_t>(0xD800), u'b'};
  const std::u16string names[] = {u"plain name that takes two entries.txt", u"caf\u00e9", lossy};
  for (const std::u16string& name : names) {
    v.AddFile({.name = name});
  }
  fatview::MemoryByteSource source(nullptr, 0);
  Volume volume;
  std::string error;
  ASSERT_TRUE(OpenCrafted(v, &source, &volume, &error)) << error;
  for (const bool asciiUnits : {true, false}) {
    std::vector<FileEntry> files;
    DirectoryNotes notes;
    // Calls the free function with the parts of the opened volume, because this is where the
    // asciiNameUnits option is passed.
    ASSERT_TRUE(ListDirectory(source, volume.boot(), volume.fat(), volume.upcase(), volume.Root(),
                              [&](const FileEntry& e) {
                                files.push_back(e);
                                return true;
                              },
                              &notes, &error, {.asciiNameUnits = asciiUnits}));
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[0].name, "plain name that takes two entries.txt");
    EXPECT_EQ(files[0].nameUnits.size(), asciiUnits ? 37u : 0u);
    EXPECT_EQ(files[1].name, "caf\xC3\xA9");
    // This name converts to UTF-8 without loss, yet it keeps its units under both settings: the
    // option goes by whether a name is ASCII, not by whether it is lossy.
    EXPECT_EQ(files[1].nameUnits, (std::vector<std::uint16_t>{u'c', u'a', u'f', 0x00E9}));
    EXPECT_EQ(files[2].nameUnits, (std::vector<std::uint16_t>{u'a', 0xD800, u'b'}));
    for (const FileEntry& file : files) {
      EXPECT_TRUE(file.problems.empty()) << file.name;
    }
  }
}

TEST(ExfatCrafted, BitmapShorterThanTheHeapLeavesTheRestFree) {
  CraftedExfat v;
  // A full bitmap takes 2,008 / 8 = 251 bytes. At 100 bytes it covers clusters 2 to 801. Cluster
  // 900 has its bit in byte 112, still set in the bitmap's cluster but past the stated length, so
  // the reader must take it as free.
  v.RootSlot(0)[kEntryDataLength] = 100;  // 800 clusters of 2008
  v.RootSlot(0)[kEntryDataLength + 1] = 0;
  v.Allocate(900);
  fatview::MemoryByteSource source(nullptr, 0);
  Volume volume;
  std::string error;
  ASSERT_TRUE(OpenCrafted(v, &source, &volume, &error)) << error;
  EXPECT_TRUE(volume.problems().Has(Problem::kBitmapShorterThanHeap));
  EXPECT_EQ(volume.bitmap().coveredClusters(), 800u);
  EXPECT_TRUE(volume.bitmap().IsAllocated(4));
  EXPECT_FALSE(volume.bitmap().IsAllocated(900));
}

TEST(ExfatCrafted, UpcaseTableChecksumIsChecked) {
  CraftedExfat v;
  // Changes the stored checksum and leaves the table whole. The volume must still open, with the
  // mismatch reported as a problem and not as a failure.
  v.RootSlot(1)[kTableChecksum] ^= 1;
  fatview::MemoryByteSource source(nullptr, 0);
  Volume volume;
  std::string error;
  ASSERT_TRUE(OpenCrafted(v, &source, &volume, &error)) << error;
  EXPECT_TRUE(volume.problems().Has(Problem::kUpcaseBadChecksum));
}

// Each chain starts at cluster 5 and breaks in its own way. The runs must hold the clusters
// reached before the break, and stopValue the FAT entry that stopped the walk, or 0 where the
// chain ended properly but disagrees with the length.
TEST(ExfatCrafted, BrokenChainsStopAndSayWhy) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> fat;  // cluster, entry
    std::uint64_t dataLength;
    std::vector<ClusterRun> runs;
    Problem expected;
    std::uint32_t stopValue;
  };
  const Case cases[] = {
      {"loop back to the first",
       {{5, 6}, {6, 7}, {7, 5}},
       512 * 3,
       {{5, 3}},
       Problem::kChainLoop,
       5},
      {"cluster pointing at itself", {{5, 5}}, 512, {{5, 1}}, Problem::kChainLoop, 5},
      {"loop later in the chain",
       {{5, 9}, {9, 10}, {10, 11}, {11, 9}},
       512 * 4,
       {{5, 1}, {9, 3}},
       Problem::kChainLoop,
       9},
      {"bad cluster",
       {{5, 6}, {6, 0xFFFFFFF7}},
       512 * 3,
       {{5, 2}},
       Problem::kChainBadCluster,
       0xFFFFFFF7},
      {"entry 0 is damage, not free", {{5, 0}}, 512 * 2, {{5, 1}}, Problem::kChainOutOfRange, 0},
      {"entry past the last cluster",
       {{5, 2010}},
       512 * 2,
       {{5, 1}},
       Problem::kChainOutOfRange,
       2010},
      {"FAT32 end mark is not exFAT's",
       {{5, 0x0FFFFFFF}},
       512 * 2,
       {{5, 1}},
       Problem::kChainOutOfRange,
       0x0FFFFFFF},
      {"chain longer than its length",
       {{5, 6}, {6, 0xFFFFFFFF}},
       512,
       {{5, 2}},
       Problem::kChainLengthMismatch,
       0},
      {"chain shorter than its length",
       {{5, 0xFFFFFFFF}},
       513,
       {{5, 1}},
       Problem::kChainLengthMismatch,
       0},
  };
  for (const Case& c : cases) {
    CraftedExfat v;
    for (const auto& [cluster, value] : c.fat) {
      v.SetFat(cluster, value);
    }
    fatview::MemoryByteSource source(nullptr, 0);
    Volume volume;
    std::string error;
    ASSERT_TRUE(OpenCrafted(v, &source, &volume, &error)) << error;
    // The entry is filled in by hand and never written to the directory, so the result depends on
    // the FAT and the length alone.
    FileEntry entry;
    entry.firstCluster = 5;
    entry.dataLength = c.dataLength;
    StreamClusters clusters = volume.ClustersOf(entry);
    EXPECT_EQ(clusters.runs, c.runs) << c.name;
    EXPECT_TRUE(clusters.problems.Has(c.expected)) << c.name;
    EXPECT_EQ(clusters.stopValue, c.stopValue) << c.name;
  }
}

TEST(ExfatCrafted, ContiguousStreamReadsNoFatHoweverLong) {
  CraftedExfat v;
  fatview::MemoryByteSource source(nullptr, 0);
  Volume volume;
  std::string error;
  ASSERT_TRUE(OpenCrafted(v, &source, &volume, &error)) << error;
  // Taken after opening, so that any FAT blocks read by then do not count. The same number at the
  // end shows that none of the streams touched the FAT.
  const std::uint64_t blocksBefore = volume.fat().blocksRead();
  struct Case {
    const char* name;
    std::uint32_t first;
    std::uint64_t dataLength;
    ClusterRun run;
    bool pastTheEnd;
  };
  // The last cluster is 2009, so a run from 2005 is cut to 5 of the 10 clusters asked for, and one
  // from 100 to 1,910. With UINT64_MAX, rounding up by adding 511 first would wrap round to 510
  // and give no clusters at all.
  const Case cases[] = {
      {"the whole heap", 2, std::uint64_t{2008} * 512, {2, 2008}, false},
      {"runs past the last cluster", 2005, 10 * 512, {2005, 5}, true},
      {"a length of exabytes", 100, UINT64_MAX, {100, 1910}, true},
  };
  for (const Case& c : cases) {
    FileEntry entry;
    entry.firstCluster = c.first;
    entry.dataLength = c.dataLength;
    entry.noFatChain = true;
    StreamClusters clusters = volume.ClustersOf(entry);
    ASSERT_EQ(clusters.runs.size(), 1u) << c.name;
    EXPECT_EQ(clusters.runs[0], c.run) << c.name;
    EXPECT_EQ(clusters.problems.Has(Problem::kRunPastLastCluster), c.pastTheEnd) << c.name;
  }
  EXPECT_EQ(volume.fat().blocksRead(), blocksBefore);
}

// Hostile directories: the listing ends, bounded, whatever the entries say.
TEST(ExfatCrafted, RootChainLoopIsListedOnce) {
  CraftedExfat v;
  v.SetFat(4, 7);
  v.SetFat(7, 4);
  // Fill both clusters with sets so that the listing never meets an end
  // entry.
  for (std::size_t slot = 2; slot + 3 <= 16; slot += 3) {
    v.AddFile({.name = u"x"});
  }
  v.RootSlot(14)[0] = 0x01;  // unused, not the end
  v.RootSlot(15)[0] = 0x01;
  // Copied once the first cluster is complete, so both hold the same sets and the listing finds no
  // end entry in either. Two clusters of 16 entries are the 32 read; following the loop again
  // would raise that number.
  std::copy_n(v.Cluster(4), 512, v.Cluster(7));
  fatview::MemoryByteSource source(nullptr, 0);
  Volume volume;
  std::string error;
  ASSERT_TRUE(OpenCrafted(v, &source, &volume, &error)) << error;
  Listing root = ListRoot(volume);
  ASSERT_TRUE(root.ok);
  EXPECT_TRUE(root.notes.problems.Has(Problem::kChainLoop));
  EXPECT_EQ(root.notes.clusters.runs, Runs({{4, 1}, {7, 1}}));
  EXPECT_EQ(root.notes.entriesRead, 32u);
  EXPECT_EQ(root.files.size(), 8u);  // 4 sets a cluster, 2 clusters
}

TEST(ExfatCrafted, SecondaryCountOf255KeepsEighteen) {
  CraftedExfat v;
  v.Chain({5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23});
  // A directory of 19 clusters (304 slots) full of one File entry with 255
  // secondaries, all name entries.
  std::uint8_t* e = v.Cluster(5);
  e[0] = 0x85;
  e[1] = 255;
  e[32] = 0xC0;
  e[32 + kNameLength] = 255;
  for (std::size_t i = 2; i < 19 * 16; ++i) {
    e[i * 32] = 0xC1;
    e[i * 32 + 2] = 'n';
  }
  const std::size_t slot = v.AddFile(
      {.name = u"dir", .attributes = kAttrDirectory, .firstCluster = 5, .dataLength = 19 * 512});
  (void)slot;
  fatview::MemoryByteSource source(nullptr, 0);
  Volume volume;
  std::string error;
  ASSERT_TRUE(OpenCrafted(v, &source, &volume, &error)) << error;
  Listing root = ListRoot(volume);
  ASSERT_EQ(root.files.size(), 1u);
  DirectoryNotes notes;
  std::vector<FileEntry> files;
  ASSERT_TRUE(volume.ListDirectory(
      Volume::DirectoryOf(root.files[0]),
      [&](const FileEntry& f) {
        files.push_back(f);
        return true;
      },
      &notes, &error));
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(files[0].problems.Has(Problem::kSecondaryCountOutOfRange));
  EXPECT_FALSE(files[0].problems.Has(Problem::kSetCutShort));  // all 255 are there
  // A File set may have at most 18 secondaries: the Stream Extension and 17 name entries of 15
  // units, which is just the 255 units claimed. The rest are counted as read but not kept, so a
  // large count cannot make the name grow.
  EXPECT_EQ(files[0].nameUnits.size(), 255u);                  // 17 name entries of the 18 kept
  EXPECT_EQ(notes.entriesRead, 304u);
  EXPECT_TRUE(notes.problems.Has(Problem::kOrphanSecondary));  // the 48 after the set
  EXPECT_FALSE(notes.endSeen);
  EXPECT_TRUE(notes.problems.Has(Problem::kNoEndOfDirectory));
}

}  // namespace
}  // namespace fatextents::exfat

namespace fatextents::exfat {
namespace {

// With two FATs (TexFAT) and ActiveFat set, chains come from the second.
TEST(ExfatFatReader, ActiveFatPicksTheSecondCopy) {
  std::vector<std::uint8_t> bytes(64 * 512, 0);
  BootRegion boot;
  boot.bytesPerSectorShift = 9;
  boot.fatOffset = 24;
  // One sector holds 128 entries, enough for the 102 that 100 clusters need, and puts the second
  // FAT right behind the first, at sector 25.
  boot.fatLength = 1;
  boot.numberOfFats = 2;
  boot.clusterCount = 100;
  boot.clusterHeapOffset = 32;
  auto put = [&](std::uint32_t sector, std::uint32_t cluster, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
      bytes[sector * 512 + cluster * 4 + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
  };
  put(24, 5, 6);  // the first FAT: 5 -> 6 -> end
  put(24, 6, kFatEndOfChain);
  put(25, 5, 9);  // the second: 5 -> 9 -> end
  put(25, 9, kFatEndOfChain);
  fatview::MemoryByteSource source(bytes.data(), bytes.size());
  for (const bool second : {false, true}) {
    // The two FATs agree on nothing after cluster 5, so the runs tell which was read: <5+2> from
    // the first, <5+1> and <9+1> from the second. The reader is made anew and reset in each pass,
    // after the flag has been set in boot.
    boot.volumeFlags = second ? kActiveFat : 0;
    FatReader fat;
    fat.Reset(&source, boot);
    const StreamClusters clusters = ChainClusters(fat, boot, 5, kChainLength);
    EXPECT_EQ(clusters.runs, second ? Runs({{5, 1}, {9, 1}}) : Runs({{5, 2}}));
    EXPECT_TRUE(clusters.problems.empty());
  }
}

TEST(ExfatCrafted, SubdirectoryListsItsFilesAndFlagsRootEntries) {
  CraftedExfat v;
  // Cluster 6, between the two, belongs to the inner file, so a listing that ran on past cluster 5
  // without following the chain would read file data as entries.
  v.Chain({5, 7});  // the subdirectory, two clusters apart
  v.Chain({6});
  v.AddFile({.name = u"Sub",
             .attributes = kAttrDirectory,
             .firstCluster = 5,
             .dataLength = 2 * CraftedExfat::kClusterBytes});
  // In the subdirectory: a bitmap entry (root only), then, across its two
  // clusters, a file whose set starts in the last slot of the first.
  std::uint8_t* first = v.Cluster(5);
  first[0] = 0x81;
  CraftedExfat scratch;
  // The set is built in a scratch volume's root and its entries moved here. The checksum covers
  // the entries' bytes and not their place, so it stays right although the set is now split
  // between two clusters.
  const std::size_t s = scratch.AddFile({.name = u"inner.bin", .firstCluster = 6, .dataLength = 9});
  // The File entry goes to slot 15, the last of cluster 5; the Stream Extension and File Name
  // entry, 64 bytes, open cluster 7. The reader has to carry a half-read set over the cluster
  // boundary.
  std::copy_n(scratch.RootSlot(s), 32, first + 15 * 32);
  std::copy_n(scratch.RootSlot(s + 1), 64, v.Cluster(7));
  // Slots 1 to 14 would otherwise have type 0, and the listing would end at slot 1 before it came
  // to the file. Deleted entries are passed over but still count, so the file's entryIndex is 15.
  for (std::size_t slot = 1; slot < 15; ++slot) {
    first[slot * 32] = 0x05;  // deleted File entries
  }
  fatview::MemoryByteSource source(nullptr, 0);
  Volume volume;
  std::string error;
  ASSERT_TRUE(OpenCrafted(v, &source, &volume, &error)) << error;
  Listing root = ListRoot(volume);
  ASSERT_EQ(root.files.size(), 1u);
  ASSERT_TRUE(root.files[0].IsDirectory());
  EXPECT_TRUE(root.files[0].problems.empty());
  DirectoryNotes notes;
  std::vector<FileEntry> files;
  ASSERT_TRUE(volume.ListDirectory(
      Volume::DirectoryOf(root.files[0]),
      [&](const FileEntry& f) {
        files.push_back(f);
        return true;
      },
      &notes, &error))
      << error;
  EXPECT_EQ(notes.clusters.runs, Runs({{5, 1}, {7, 1}}));
  EXPECT_TRUE(notes.problems.Has(Problem::kRootEntryOutsideRoot));
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].name, "inner.bin");
  EXPECT_EQ(files[0].entryIndex, 15u);
  EXPECT_TRUE(files[0].problems.empty());
  EXPECT_EQ(volume.ClustersOf(files[0]).runs, Runs({{6, 1}}));
}

}  // namespace
}  // namespace fatextents::exfat

// The read-only volume view: boot sector checks, FAT entries of every width,
// the one-sector FAT cache, directory chains and VFAT long-name assembly.
#include "platform/posix/fat_view.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "support/crafted_volume.h"
#include "support/image_builder.h"
#include "support/mtools_image.h"

namespace fatextents::fatview {
namespace {

using testing::CraftedVolume;
using testing::kAttrArchive;
using testing::kAttrDirectory;
using testing::kRoot;
using testing::LongNameEntries;
using testing::RawEntry;
using testing::ShortEntry;
using testing::WriteEntries;

// A source that records every read it serves and can refuse reads at or
// beyond an offset.
class RecordingSource final : public ByteSource {
 public:
  explicit RecordingSource(const std::vector<std::uint8_t>& bytes)
      : inner_(bytes.data(), bytes.size()) {}
  // The read is recorded before it is judged, so refused reads are in the list too. That lets a
  // test count the attempts and not just the successes.
  bool ReadAt(std::uint64_t offset, void* buffer, std::size_t length) override {
    reads.push_back({offset, length});
    // The end of the read decides, not its start. A read that stops exactly at failFrom is served,
    // and one that crosses it by a byte is refused whole, with nothing copied. Tests therefore set
    // failFrom to the start of a cluster plus 1 to lose that cluster and keep the one before it.
    if (offset + length > failFrom) {
      return false;
    }
    return inner_.ReadAt(offset, buffer, length);
  }
  struct Read {
    std::uint64_t offset;
    std::size_t length;
  };
  // In the order of the calls, and starting with those of Volume::Open. Tests that count reads
  // clear the list after Open.
  std::vector<Read> reads;
  // Can be changed between calls: 0 refuses any read of at least one byte, and the default lets
  // the reads of these tests through to the memory.
  std::uint64_t failFrom = UINT64_MAX;

 private:
  MemoryByteSource inner_;
};

// FAT16 by the cluster count, the smallest crafted volume that is.
CraftedVolume SmallFat16() { return CraftedVolume::Fat16({.clusters = 4100}); }

// What the listing tests compare of an entry. An empty longName means that the reader gave no long
// name, which is how a dropped sequence shows.
struct Listed {
  std::string shortName;
  std::string longName;
  bool operator==(const Listed&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Listed. It makes a failed comparison print names.
void PrintTo(const Listed& listed, std::ostream* os) {
  *os << "{" << listed.shortName << ", " << listed.longName << "}";
}

// Collects the entries in the order of the visits. Cluster 0 stands for the root directory, on
// FAT32 as well. When the listing fails, *ok is false and the result still holds what was visited
// before the failure, so callers check both.
std::vector<Listed> ListAll(Volume& volume, std::uint32_t cluster, bool* ok,
                            std::string* error = nullptr) {
  std::vector<Listed> out;
  *ok = volume.ListDirectory(
      cluster,
      [&](const DirEntry& e) {
        out.push_back({e.shortName, e.longName});
        return true;
      },
      error);
  return out;
}

// ---- boot sector ---------------------------------------------------------

TEST(FatViewOpen, FatTypeFollowsTheClusterCountNotTheFormatterLabel) {
  // The crafted "FAT16" layout with few clusters is FAT12 by the count.
  struct Case {
    const char* name;
    std::uint32_t clusters;
    // Picks the builder and with it the layout of the boot sector. Cases on both sides of a limit
    // share one layout, so a reader that went by the layout would fail one of them.
    bool fat32Layout;
    FatType expected;
  };
  // The two pairs sit on the limits themselves: 4084 and 4085 clusters part FAT12 from FAT16,
  // 65524 and 65525 part FAT16 from FAT32. A comparison that is off by one fails here.
  const Case cases[] = {
      {"4084 clusters is FAT12", 4084, false, FatType::kFat12},
      {"4085 clusters is FAT16", 4085, false, FatType::kFat16},
      {"65524 clusters is FAT16 even in a FAT32 layout", 65524, true, FatType::kFat16},
      {"65525 clusters is FAT32", 65525, true, FatType::kFat32},
  };
  for (const Case& c : cases) {
    CraftedVolume crafted = c.fat32Layout ? CraftedVolume::Fat32({.clusters = c.clusters})
                                          : CraftedVolume::Fat16({.clusters = c.clusters});
    MemoryByteSource source(crafted.bytes.data(), crafted.bytes.size());
    Volume volume;
    std::string error;
    ASSERT_TRUE(volume.Open(source, &error)) << c.name << ": " << error;
    EXPECT_EQ(volume.geometry().type, c.expected) << c.name;
    EXPECT_EQ(volume.geometry().clusterCount, c.clusters) << c.name;
    // The count depends on where the data region starts, so a wrong start could hide behind a
    // right type. The builder's own figure is the check.
    EXPECT_EQ(volume.geometry().firstDataSector, crafted.firstDataSector) << c.name;
  }
}

// Each case overwrites one field of a volume that is otherwise well formed, so the refusal can be
// put down to that field. The failure has to be kFormat, because the sector was read without
// trouble and its contents are at fault.
TEST(FatViewOpen, RefusesBootSectorsWithoutAUsableBpb) {
  struct Case {
    const char* name;
    std::size_t offset;
    // Written as they lie on the volume, low byte first: {0x80, 0x01} is 0x0180 = 384, and {0x10,
    // 0x00} at offset 19 claims a volume of 16 sectors.
    std::vector<std::uint8_t> bytes;
  };
  const Case cases[] = {
      {"bytes per sector 0", 11, {0, 0}},
      {"bytes per sector 384 is no power of two", 11, {0x80, 0x01}},
      {"bytes per sector 8192 too large", 11, {0x00, 0x20}},
      {"sectors per cluster 3", 13, {3}},
      {"sectors per cluster 0", 13, {0}},
      {"cluster of 128 KiB", 13, {0x80}},  // 128 sectors of 1024 bytes
      {"no reserved sector", 14, {0, 0}},
      {"no FAT", 16, {0}},
      {"FAT size 0", 22, {0, 0}},
      {"FATs fill the volume", 19, {0x10, 0x00}},
      {"FAT32 root cluster outside the data region", 44, {0xFF, 0xFF, 0xFF, 0x0F}},
  };
  for (const Case& c : cases) {
    // Offset 44 is the root cluster field in the FAT32 layout alone, so this case needs a FAT32
    // volume. The others use FAT16 with 1024-byte sectors: 0x80 sectors per cluster then make 128
    // KiB, where 512-byte sectors would make 64 KiB.
    const bool fat32Case = c.offset == 44;
    CraftedVolume crafted = fat32Case
                                ? CraftedVolume::Fat32({.clusters = 65600})
                                : CraftedVolume::Fat16({.clusters = 4100, .bytesPerSector = 1024});
    std::copy(c.bytes.begin(), c.bytes.end(), crafted.bytes.data() + c.offset);
    MemoryByteSource source(crafted.bytes.data(), crafted.bytes.size());
    Volume volume;
    std::string error;
    EXPECT_FALSE(volume.Open(source, &error)) << c.name;
    EXPECT_EQ(volume.lastFailure(), Failure::kFormat) << c.name;
    EXPECT_FALSE(error.empty()) << c.name;
  }
}

// 300 bytes hold no whole 512-byte sector, so opening fails in the read. The failure must be kRead
// and not kFormat, although the zeros would make no valid boot sector either: callers can tell a
// source that cannot be read from one that holds something else.
TEST(FatViewOpen, AShortOrUnreadableSourceIsAReadFailure) {
  const std::vector<std::uint8_t> bytes(300, 0);
  MemoryByteSource source(bytes.data(), bytes.size());
  Volume volume;
  std::string error;
  EXPECT_FALSE(volume.Open(source, &error));
  EXPECT_EQ(volume.lastFailure(), Failure::kRead);
}

// ---- FAT entries -----------------------------------------------------------

TEST(FatViewFat, NextClusterReadsOneFatSectorAndCachesIt) {
  // Gives the links 5 to 6, 6 to 300 and 300 to 7. A 512-byte sector holds 256 two-byte entries,
  // so entries 5 and 6 share the first FAT sector, and entry 300 lies at byte 600, which is byte
  // 88 of the second.
  CraftedVolume crafted = SmallFat16();
  crafted.Chain({5, 6, 300, 7});  // 300 lies in the FAT's second sector
  RecordingSource source(crafted.bytes);
  Volume volume;
  ASSERT_TRUE(volume.Open(source, nullptr));
  // Drops the reads made by Open, so that the counts below are those of NextCluster.
  source.reads.clear();
  std::uint32_t next = 0;
  ASSERT_TRUE(volume.NextCluster(5, &next));
  EXPECT_EQ(next, 6u);
  ASSERT_TRUE(volume.NextCluster(6, &next));
  EXPECT_EQ(next, 300u);
  ASSERT_EQ(source.reads.size(), 1u) << "two entries of one sector, one read";
  EXPECT_EQ(source.reads[0].offset, 512u * crafted.fatStartSector);
  EXPECT_EQ(source.reads[0].length, 512u);
  ASSERT_TRUE(volume.NextCluster(300, &next));
  EXPECT_EQ(next, 7u);
  ASSERT_EQ(source.reads.size(), 2u);
  EXPECT_EQ(source.reads[1].offset, 512u * (crafted.fatStartSector + 1));
}

// An index past the end of the FAT would otherwise fetch bytes of whatever follows it and return
// them as a cluster number. The refusal has to come before any read, and as kCorrupt, since the
// index comes from the volume's data and the source is in order.
TEST(FatViewFat, EntriesBeyondTheFatAreRefusedNotRead) {
  CraftedVolume crafted = SmallFat16();
  RecordingSource source(crafted.bytes);
  Volume volume;
  ASSERT_TRUE(volume.Open(source, nullptr));
  // The unloaded round has to come first: the same volume serves both, and the loaded FAT stays in
  // place once LoadFat has run. Both paths need their own bound, one for the sector to read and
  // one for the table in memory.
  for (const bool loaded : {false, true}) {
    if (loaded) {
      ASSERT_TRUE(volume.LoadFat(nullptr));
    }
    source.reads.clear();
    std::uint32_t next = 12345;
    // With 256 two-byte entries to a sector, this is the first index behind the FAT, so a check
    // that is off by one lets it through. The index on the next line is so large that its byte
    // offset does not fit in 32 bits.
    EXPECT_FALSE(volume.NextCluster(crafted.sectorsPerFat * 256, &next)) << loaded;
    EXPECT_FALSE(volume.NextCluster(0xFFFFFFFFu, &next)) << loaded;
    // A refused call leaves the output as it was, so the caller's last good value survives.
    EXPECT_EQ(next, 12345u);
    EXPECT_EQ(volume.lastFailure(), Failure::kCorrupt);
    EXPECT_TRUE(source.reads.empty());
  }
}

// If the cache noted the sector number before the read had succeeded, the second call would take
// the old buffer for the sector and return a wrong link. Asking for the same entry again, once
// reads work, shows that the sector is fetched anew.
TEST(FatViewFat, AFailedFatSectorReadIsReportedAndNotCached) {
  CraftedVolume crafted = SmallFat16();
  crafted.Chain({5, 6});
  RecordingSource source(crafted.bytes);
  Volume volume;
  ASSERT_TRUE(volume.Open(source, nullptr));
  source.failFrom = 0;
  std::uint32_t next = 0;
  EXPECT_FALSE(volume.NextCluster(5, &next));
  EXPECT_EQ(volume.lastFailure(), Failure::kRead);
  source.failFrom = UINT64_MAX;
  ASSERT_TRUE(volume.NextCluster(5, &next));
  EXPECT_EQ(next, 6u);
}

TEST(FatViewFat, LoadFatOfAClaimedHugeFatFailsAtTheFirstSliceBeyondTheSource) {
  CraftedVolume crafted = CraftedVolume::Fat32({.clusters = 65600});
  // 64 KiB keep the boot sector and the start of the FAT. The two fields changed below agree with
  // each other, so Open accepts the volume although the source holds next to nothing of it.
  std::vector<std::uint8_t> head(crafted.bytes.begin(), crafted.bytes.begin() + 65536);
  testing::StoreLe32(head.data() + 32, 0x0FF00000);  // BPB_TotSec32: 128 GiB
  testing::StoreLe32(head.data() + 36, 0x00200000);  // BPB_FATSz32: a FAT of 1 GiB
  RecordingSource source(head);
  Volume volume;
  ASSERT_TRUE(volume.Open(source, nullptr));
  source.reads.clear();
  std::string error;
  EXPECT_FALSE(volume.LoadFat(&error));
  EXPECT_EQ(volume.lastFailure(), Failure::kRead);
  EXPECT_FALSE(volume.FatLoaded());
  // The first slice already runs past the 64 KiB and is refused, and loading stops there. A second
  // read would mean that it went on after a failure.
  ASSERT_EQ(source.reads.size(), 1u);
  // At most 1 MiB is asked for at once, against the 1 GiB the boot sector claims, so a false size
  // field costs little memory before the read fails.
  EXPECT_LE(source.reads[0].length, 1u << 20) << "read in slices, not reserved whole";
}

// Every file's and directory's chain, walked with NextCluster from the FAT
// sectors and from the loaded FAT, equals what mshowfat reports: FAT12 with
// entries that straddle sectors, FAT16 and FAT32.
TEST(FatViewFat, ChainsOfRealImagesEqualMshowfat) {
  const testing::MtoolsOptions images[] = {
      {.fatBits = 12, .sizeKiB = 1440},
      {.fatBits = 16, .sizeKiB = 8192},
      {.fatBits = 32, .sizeKiB = 40000},
  };
  for (const testing::MtoolsOptions& options : images) {
    SCOPED_TRACE("FAT" + std::to_string(options.fatBits));
    testing::MtoolsImage image(options);
    ASSERT_TRUE(image.ok()) << image.error();
    ASSERT_TRUE(image.Mkdir("/dir"));
    // Small files, every other one deleted, then large ones into the gaps.
    for (int i = 0; i < 24; ++i) {
      ASSERT_TRUE(image.Write("/dir/small" + std::to_string(i), std::string(1500, 'a')));
    }
    // Leaves twelve gaps between the remaining files. The 300000-byte file written next can be
    // spread over them, which gives chains with jumps instead of one straight run.
    for (int i = 0; i < 24; i += 2) {
      ASSERT_TRUE(image.Delete("/dir/small" + std::to_string(i)));
    }
    ASSERT_TRUE(image.Write("/big one.bin", std::string(300000, 'b')));
    ASSERT_TRUE(image.Write("/empty", ""));

    std::vector<testing::MtoolsEntry> tree;
    ASSERT_TRUE(image.ListTree(&tree));
    // The directory, the 12 small files that are left, the big file and the empty one: 1 + 12 + 1
    // + 1 = 15.
    ASSERT_EQ(tree.size(), 15u);
    const int fd = image.OpenReadOnly();
    ASSERT_GE(fd, 0);
    FdByteSource source(fd);
    for (const bool loaded : {false, true}) {
      Volume volume;
      ASSERT_TRUE(volume.Open(source, nullptr));
      EXPECT_EQ(volume.geometry().type, options.fatBits == 12   ? FatType::kFat12
                                        : options.fatBits == 16 ? FatType::kFat16
                                                                : FatType::kFat32);
      if (loaded) {
        ASSERT_TRUE(volume.LoadFat(nullptr));
      }
      // The first clusters, from the directory listing.
      std::map<std::string, std::uint32_t> first;
      // A work list that grows while it is walked: the root comes first, as cluster 0, and each
      // directory found is added at the end. This reaches the whole tree without recursion.
      std::vector<std::pair<std::string, std::uint32_t>> dirs = {{"", 0}};
      for (std::size_t d = 0; d < dirs.size(); ++d) {
        // The pair is copied, not referenced. The visitor below appends to dirs, which may move
        // its elements and would leave a reference dangling in the middle of the listing.
        const auto [dirPath, dirCluster] = dirs[d];
        ASSERT_TRUE(volume.ListDirectory(
            dirCluster,
            [&, dirPath = dirPath](const DirEntry& e) {
              // The dot entries lead back to the directory itself and to its parent, so following
              // them would keep this loop from ending. A volume label names no file and has no
              // chain to compare.
              if (e.IsDotEntry() || (e.IsVolumeLabel() && !e.IsDirectory())) return true;
              // The key has to be spelled as in the mtools tree, where entry.longPath is looked up
              // below. An entry without a long name goes by its short name with the case flags
              // applied.
              const std::string path =
                  dirPath + "/" + (e.longName.empty() ? e.CaseFlaggedShortName() : e.longName);
              first[path] = e.firstCluster;
              if (e.IsDirectory()) dirs.emplace_back(path, e.firstCluster);
              return true;
            },
            nullptr));
      }
      for (const testing::MtoolsEntry& entry : tree) {
        ASSERT_EQ(first.count(entry.longPath), 1u) << entry.longPath;
        std::vector<testing::MtoolsRun> expected;
        ASSERT_TRUE(image.ShowFat(entry.longPath, &expected)) << image.error();
        std::vector<testing::MtoolsRun> runs;
        std::uint32_t cluster = first[entry.longPath];
        // The end mark is no valid cluster and ends the loop, as does the 0 of a file without
        // clusters, whose list of runs stays empty. The bound on steps turns a circular chain into
        // a failed test instead of a hang, since a sound chain has no more links than the volume
        // has clusters.
        for (std::uint32_t steps = 0; volume.geometry().IsValidCluster(cluster); ++steps) {
          ASSERT_LT(steps, volume.geometry().clusterCount);
          // Clusters that follow one another are joined into one run, as in the expected list: 5,
          // 6, 7, 20 become {5, 3} and {20, 1}.
          if (!runs.empty() && runs.back().start + runs.back().count == cluster) {
            ++runs.back().count;
          } else {
            runs.push_back({cluster, 1});
          }
          ASSERT_TRUE(volume.NextCluster(cluster, &cluster));
        }
        EXPECT_EQ(runs, expected) << entry.longPath << (loaded ? " (FAT loaded)" : "");
      }
    }
    ::close(fd);
  }
}

// ---- long names ------------------------------------------------------------

struct LongNameCase {
  const char* name;
  std::vector<RawEntry> entries;
  // The whole listing in order, not just the entry of interest, so a wrongly added or lost entry
  // fails the case too.
  std::vector<Listed> expected;
};

// The first list is taken by value and extended, so the shared pieces stay unchanged for the cases
// that follow.
std::vector<RawEntry> Join(std::vector<RawEntry> a, const std::vector<RawEntry>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Each case is a row of raw directory slots and the listing it must give. The damaged ones keep
// the short entry and lose just the long name, because a broken long name must not hide the file.
std::vector<LongNameCase> LongNameCases() {
  const char* kShort = "LONGFI~1TXT";
  // 18 UTF-16 units need two pieces of up to 13. They come in the order of the disk, last part
  // first: pieces[0] carries the 0x40 mark and the end of the name, pieces[1] its first 13 units.
  const auto pieces = LongNameEntries(u"Long File Name.txt", kShort);  // two pieces
  const RawEntry file = ShortEntry(kShort, kAttrArchive, 0);
  const RawEntry other = ShortEntry("OTHER   TXT", kAttrArchive, 0);
  std::vector<LongNameCase> cases;

  cases.push_back({"intact sequence gives the long name",
                   Join(pieces, {file}),
                   {{"LONGFI~1.TXT", "Long File Name.txt"}}});
  {
    auto e = pieces;
    // Byte 13 holds the checksum of the short name. Flipping one bit is sure to make it differ
    // from the other piece and from the short entry.
    e[1][13] ^= 0x01;
    cases.push_back({"one piece with another checksum drops the long name",
                     Join(e, {file}),
                     {{"LONGFI~1.TXT", ""}}});
  }
  // Here the pieces agree with each other and just the short entry is another one, as after a
  // rename by a system without long names. The checksum rotates and adds for each byte, so two
  // names that differ in a single character cannot have the same sum.
  cases.push_back({"checksum of another short name drops the long name",
                   Join(pieces, {ShortEntry("LONGFI~2TXT", kAttrArchive, 0)}),
                   {{"LONGFI~2.TXT", ""}}});
  // The piece with ordinal 1 arrives when no sequence is open. The marked piece then opens one
  // that still waits for ordinal 1 when the short entry comes.
  cases.push_back({"ordinals out of order drop the long name",
                   {pieces[1], pieces[0], file},
                   {{"LONGFI~1.TXT", ""}}});
  cases.push_back({"missing last piece (no 0x40) drops the long name",
                   {pieces[1], file},
                   {{"LONGFI~1.TXT", ""}}});
  {
    // 32 units make three pieces of 13, 13 and 6. Leaving out three[1] makes ordinal 1 follow
    // ordinal 3, while the mark and the checksums are still right, so the gap in the ordinals is
    // what must be noticed.
    const auto three = LongNameEntries(u"A rather long name of thirty.txt", kShort);
    cases.push_back({"missing middle piece drops the long name",
                     {three[0], three[2], file},
                     {{"LONGFI~1.TXT", ""}}});
    cases.push_back({"three pieces in order assemble",
                     Join(three, {file}),
                     {{"LONGFI~1.TXT", "A rather long name of thirty.txt"}}});
  }
  {
    auto e = pieces;
    e.push_back(ShortEntry("\xE5THER   TXT", kAttrArchive, 0));  // a free entry
    cases.push_back({"free entry between pieces and short entry drops the long name",
                     Join(e, {file}),
                     {{"LONGFI~1.TXT", ""}}});
  }
  {
    auto e = pieces;
    // 0xE5 replaces the ordinal byte, and the 0x40 mark goes with it. The checksum still fits the
    // live short entry, so a reader that went by the checksum alone would bring the deleted name
    // back.
    e[0][0] = 0xE5;
    e[1][0] = 0xE5;
    cases.push_back({"deleted pieces give no long name", Join(e, {file}), {{"LONGFI~1.TXT", ""}}});
  }
  // The slots are the marked piece, the marked piece again, the piece with ordinal 1 and the file.
  // The second mark has to start afresh instead of counting as an ordinal out of order.
  cases.push_back({"orphaned pieces before another entry are dropped, the next sequence kept",
                   Join(Join({pieces[0]}, pieces), {file}),
                   {{"LONGFI~1.TXT", "Long File Name.txt"}}});
  // The collected name has to be cleared after a short entry has used it.
  cases.push_back({"pieces used once do not carry over to the next short entry",
                   Join(pieces, {file, other}),
                   {{"LONGFI~1.TXT", "Long File Name.txt"}, {"OTHER.TXT", ""}}});
  // U+1F600 is stored as the two units D83D DE00. Encoding them one at a time would give two
  // 3-byte sequences, which is not valid UTF-8.
  cases.push_back({"surrogate pair decodes to one 4-byte UTF-8 character",
                   Join(LongNameEntries(u"\U0001F600 smile.txt", "_SMILE~1TXT"),
                        {ShortEntry("_SMILE~1TXT", kAttrArchive, 0)}),
                   {{"_SMILE~1.TXT", "\xF0\x9F\x98\x80 smile.txt"}}});
  // A unit of a pair without its partner is replaced by EF BF BD, and the rest of the name is
  // kept: the z after it must still come out.
  cases.push_back({"lone surrogate decodes to U+FFFD",
                   Join(LongNameEntries(u"a\xD800z", "AZ~1       "),
                        {ShortEntry("AZ~1       ", kAttrArchive, 0)}),
                   {{"AZ~1", "a\xEF\xBF\xBDz"}}});
  // The byte 0x90 of the short name is passed on as stored, while the long name becomes UTF-8. In
  // the expected text the literal is split before the d, which would otherwise be read as one more
  // hex digit of the escape.
  cases.push_back({"Latin-1 and beyond decode from UTF-16",
                   Join(LongNameEntries(u"Café Noël Łódź.jpg", "CAF\x90NO~1JPG"),
                        {ShortEntry("CAF\x90NO~1JPG", kAttrArchive, 0)}),
                   {{"CAF\x90NO~1.JPG",
                     "Caf\xC3\xA9 No\xC3\xABl \xC5\x81\xC3\xB3"
                     "d\xC5\xBA.jpg"}}});
  // A name that fills its piece leaves no room for a zero unit, so assembly has to stop at the end
  // of the piece as well as at a terminator.
  cases.push_back({"name of exactly 13 units has no terminator",
                   Join(LongNameEntries(u"Thirteen.char", "THIRTE~1CHA"),
                        {ShortEntry("THIRTE~1CHA", kAttrArchive, 0)}),
                   {{"THIRTE~1.CHA", "Thirteen.char"}}});
  // The sum has to be taken before 0x05 is turned into 0xE5. Done the other way round it would not
  // match the pieces, and the long name would be lost.
  cases.push_back({"first byte 0x05 reads as 0xE5, checksum over the stored 0x05",
                   Join(LongNameEntries(u"\x00E5gal.txt", "\x05GAL    TXT"),
                        {ShortEntry("\x05GAL    TXT", kAttrArchive, 0)}),
                   {{"\xE5GAL.TXT", "\xC3\xA5gal.txt"}}});
  cases.push_back({"end mark 0x00 stops the listing",
                   {ShortEntry("FIRST      ", kAttrArchive, 0), RawEntry{},
                    ShortEntry("HIDDEN  TXT", kAttrArchive, 0)},
                   {{"FIRST", ""}}});
  cases.push_back(
      {"free entries are skipped, the listing goes on",
       {ShortEntry("\xE5IRST      ", kAttrArchive, 0), ShortEntry("SECOND     ", kAttrArchive, 0)},
       {{"SECOND", ""}}});
  {
    auto e = pieces;
    // The ordinals and checksums are left correct, so the type byte alone has to cause the drop.
    e[0][12] = 1;  // LDIR_Type must be 0
    cases.push_back({"piece with a non-zero type drops the long name",
                     Join(e, {file}),
                     {{"LONGFI~1.TXT", ""}}});
  }
  return cases;
}

TEST(FatViewLongNames, AssemblyRules) {
  for (const LongNameCase& c : LongNameCases()) {
    CraftedVolume crafted = SmallFat16();
    // The entries go to the start of the root, and each case gets a volume of its own, so no slots
    // are left over from the case before.
    WriteEntries(crafted, kRoot, 0, c.entries);
    MemoryByteSource source(crafted.bytes.data(), crafted.bytes.size());
    Volume volume;
    ASSERT_TRUE(volume.Open(source, nullptr));
    bool ok = false;
    EXPECT_EQ(ListAll(volume, 0, &ok), c.expected) << c.name;
    // A sequence that does not fit is not an error of the volume: the listing succeeds in these
    // cases too.
    EXPECT_TRUE(ok) << c.name;
  }
}

TEST(FatViewLongNames, ShortEntryFieldsAreDecoded) {
  CraftedVolume crafted = CraftedVolume::Fat32({.clusters = 65600});
  // The literal is split after \x05 because A, B and C are hex digits and would be read as part of
  // the escape.
  WriteEntries(crafted, kRoot, 0,
               {ShortEntry("\x05"
                           "ABC    TXT",
                           kAttrArchive, 0x00012345, 777),
                ShortEntry("SUBDIR     ", kAttrDirectory, 9)});
  MemoryByteSource source(crafted.bytes.data(), crafted.bytes.size());
  Volume volume;
  ASSERT_TRUE(volume.Open(source, nullptr));
  ASSERT_EQ(volume.geometry().type, FatType::kFat32);
  std::vector<DirEntry> seen;
  // The comma expression returns true after the push, which tells the listing to go on.
  ASSERT_TRUE(volume.ListDirectory(
      0, [&](const DirEntry& e) { return seen.push_back(e), true; }, nullptr));
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].name[0], 0xE5);
  EXPECT_EQ(seen[0].shortName,
            "\xE5"
            "ABC.TXT");
  // The number is joined from two 16-bit halves, 0x0001 and 0x2345. Without the high half it would
  // read as 0x2345.
  EXPECT_EQ(seen[0].firstCluster, 0x00012345u) << "FAT32 joins DIR_FstClusHI";
  EXPECT_EQ(seen[0].fileSize, 777u);
  EXPECT_FALSE(seen[0].IsDirectory());
  EXPECT_TRUE(seen[1].IsDirectory());
  EXPECT_EQ(seen[1].shortName, "SUBDIR");
}

// ---- directory chains ------------------------------------------------------

TEST(FatViewDirectory, ALongNameSpanningTwoClustersOfAChainAssembles) {
  // A cluster of this volume holds 16 entries of 32 bytes. The chain jumps forward and then back,
  // so reading on from cluster 10 in disk order would miss the second piece.
  CraftedVolume crafted = SmallFat16();
  crafted.Chain({10, 40, 11});
  std::vector<RawEntry> entries;
  for (int i = 0; i < 15; ++i) {
    // Counting from 10 keeps the number at two digits, so each name has exactly the 11 characters
    // of a short entry.
    const std::string name = "FILE" + std::to_string(10 + i) + "  TXT";
    entries.push_back(ShortEntry(name.c_str(), kAttrArchive, 0));
  }
  // Slot 15 of cluster 10 and slot 0 of cluster 40 hold the two pieces.
  const auto pieces = LongNameEntries(u"Long File Name.txt", "LONGFI~1TXT");
  entries.insert(entries.end(), pieces.begin(), pieces.end());
  entries.push_back(ShortEntry("LONGFI~1TXT", kAttrArchive, 0));
  // The long name and its short entry end at slot 1 of cluster 40. 14 of these 16 entries fill
  // slots 2 to 15, and the last two go to cluster 11.
  for (int i = 0; i < 16; ++i) {  // fills cluster 40, then the first of cluster 11
    const std::string name = "LATE" + std::to_string(10 + i) + "  TXT";
    entries.push_back(ShortEntry(name.c_str(), kAttrArchive, 0));
  }
  WriteEntries(crafted, 10, 0, entries);
  MemoryByteSource source(crafted.bytes.data(), crafted.bytes.size());
  Volume volume;
  ASSERT_TRUE(volume.Open(source, nullptr));
  bool ok = false;
  const std::vector<Listed> listed = ListAll(volume, 10, &ok);
  ASSERT_TRUE(ok);
  // 15 + 1 + 16: the two pieces belong to the entry they name and are not listed themselves.
  ASSERT_EQ(listed.size(), 32u);
  EXPECT_EQ(listed[15], (Listed{"LONGFI~1.TXT", "Long File Name.txt"}));
  EXPECT_EQ(listed[31].shortName, "LATE25.TXT") << "third cluster of the chain is read";
}

// Damage of each kind has to end the listing with kCorrupt and a message that tells loops, broken
// links and bad first clusters apart.
TEST(FatViewDirectory, BrokenAndCircularChainsFailWithAReason) {
  struct Case {
    const char* name;
    std::vector<std::uint32_t> chain;
    // The value stored in the FAT entry of the last cluster of the chain, in place of an end mark.
    // Pointing it back into the chain closes a loop.
    std::uint32_t end;
    std::uint32_t start;
    const char* reason;
  };
  // With 4100 clusters the valid numbers run from 2 to 4101, so 4102 is the first one beyond the
  // volume and 1 the last one before it.
  const Case cases[] = {
      {"chain back to its start", {10, 11, 12}, 10, 10, "cluster chain loop"},
      {"chain into its own middle", {10, 11, 12}, 11, 10, "cluster chain loop"},
      {"cluster pointing at itself", {10}, 10, 10, "cluster chain loop"},
      {"free entry inside the chain", {10, 11}, 0, 10, "broken"},
      {"bad-cluster mark inside the chain", {10, 11}, 0xFFF7, 10, "broken"},
      {"next cluster beyond the volume", {10}, 4102, 10, "broken"},
      {"first cluster beyond the volume", {}, 0, 4102, "outside the data region"},
      {"first cluster 1", {}, 0, 1, "outside the data region"},
  };
  for (const Case& c : cases) {
    CraftedVolume crafted = SmallFat16();
    crafted.Chain(c.chain, c.end);
    for (std::uint32_t cluster : c.chain) {  // full clusters: no end mark stops the walk
      for (std::size_t slot = 0; slot < 16; ++slot) {
        WriteEntries(crafted, cluster, slot, {ShortEntry("FILLER  TXT", kAttrArchive, 0)});
      }
    }
    MemoryByteSource source(crafted.bytes.data(), crafted.bytes.size());
    Volume volume;
    ASSERT_TRUE(volume.Open(source, nullptr));
    // Starts as true, so the check below fails if the listing does not report its failure.
    bool ok = true;
    std::string error;
    const std::vector<Listed> listed = ListAll(volume, c.start, &ok, &error);
    EXPECT_FALSE(ok) << c.name;
    EXPECT_EQ(volume.lastFailure(), Failure::kCorrupt) << c.name;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
    // For broken links the entries before the break may already have been visited, so an empty
    // list is asked for with loops alone.
    if (std::string(c.reason) == "cluster chain loop") {
      EXPECT_TRUE(listed.empty()) << c.name << ": a circle is found before any entry is visited";
    }
  }
}

TEST(FatViewDirectory, UnreadableClusterIsAReadFailure) {
  CraftedVolume crafted = SmallFat16();
  crafted.Chain({10, 11});
  for (std::size_t slot = 0; slot < 16; ++slot) {  // a full cluster 10 leads on to 11
    WriteEntries(crafted, 10, slot, {ShortEntry("FILLER  TXT", kAttrArchive, 0)});
  }
  RecordingSource source(crafted.bytes);
  Volume volume;
  ASSERT_TRUE(volume.Open(source, nullptr));
  // Cluster 10 ends exactly where cluster 11 starts, so a read of cluster 10 by itself is still
  // served. A read that covers both is refused, and so is one of cluster 11 alone.
  source.failFrom = crafted.ClusterOffset(11) + 1;
  bool ok = true;
  std::string error;
  ListAll(volume, 10, &ok, &error);
  EXPECT_FALSE(ok);
  EXPECT_EQ(volume.lastFailure(), Failure::kRead);
}

// A bad link counts when the walk needs the next cluster, not before. The slot after the one entry
// holds the end mark, so the listing is complete and succeeds. The full clusters of the
// broken-chain test above are what make the same link fail there.
TEST(FatViewDirectory, ABrokenLinkBehindTheEndMarkIsNeverReached) {
  CraftedVolume crafted = SmallFat16();
  crafted.SetFat(10, 0);  // free: the chain breaks right after cluster 10
  WriteEntries(crafted, 10, 0, {ShortEntry("ONLY    TXT", kAttrArchive, 0)});
  MemoryByteSource source(crafted.bytes.data(), crafted.bytes.size());
  Volume volume;
  ASSERT_TRUE(volume.Open(source, nullptr));
  bool ok = false;
  EXPECT_EQ(ListAll(volume, 10, &ok), (std::vector<Listed>{{"ONLY.TXT", ""}}));
  EXPECT_TRUE(ok);
}

// Consecutive clusters of a directory come in one read; when that read
// fails, the clusters are read one by one, so that an unreadable cluster
// behind the end of the entries fails nothing, as before.
TEST(FatViewDirectory, ConsecutiveClustersAreReadTogether) {
  // Three clusters in a row and then a jump: the first read can take 10 to 12 together, and 20
  // would need another one, which the end mark in cluster 11 makes unnecessary.
  CraftedVolume crafted = SmallFat16();
  crafted.Chain({10, 11, 12, 20});
  // Cluster 10 full, 4 entries in 11, then the end.
  const std::vector<testing::RawEntry> entries(20, ShortEntry("FILLER  TXT", kAttrArchive, 0));
  WriteEntries(crafted, 10, 0, entries);
  RecordingSource source(crafted.bytes);
  Volume volume;
  ASSERT_TRUE(volume.Open(source, nullptr));
  source.reads.clear();
  bool ok = false;
  EXPECT_EQ(ListAll(volume, 10, &ok).size(), 20u);
  EXPECT_TRUE(ok);
  std::vector<std::pair<std::uint64_t, std::size_t>> clusterReads;
  for (const RecordingSource::Read& r : source.reads) {
    // Cluster 2 is the first of the data region. The FAT sectors lie before it, so the reads for
    // the chain are left out of the comparison.
    if (r.offset >= crafted.ClusterOffset(2)) {
      clusterReads.emplace_back(r.offset, r.length);
    }
  }
  EXPECT_EQ(clusterReads, (std::vector<std::pair<std::uint64_t, std::size_t>>{
                              {crafted.ClusterOffset(10), 3 * crafted.ClusterBytes()}}));

  // The joint read of 10 to 12 now crosses the limit and is refused. Read singly, 10 and 11 end at
  // or before the start of cluster 12 and are served, and the end mark in 11 stops the walk before
  // 12 is asked for.
  source.failFrom = crafted.ClusterOffset(12) + 1;  // 12 and 20 cannot be read
  EXPECT_EQ(ListAll(volume, 10, &ok).size(), 20u);
  EXPECT_TRUE(ok);
}

// FAT entries from the caller are taken before the volume's: the chain they
// give is followed, and no FAT sector is read.
TEST(FatViewDirectory, ChainsFollowTheCallersFatEntries) {
  CraftedVolume crafted = SmallFat16();
  crafted.Chain({10});  // on the volume: 10 alone
  // Cluster 10 full, one entry in 30.
  const std::vector<testing::RawEntry> entries(17, ShortEntry("FILLER  TXT", kAttrArchive, 0));
  // The link to 30 is there just while the entries are written, so that the 17th lands in cluster
  // 30. Then 10 becomes the end of its chain again, and the volume's FAT and the caller's entries
  // disagree.
  crafted.Chain({10, 30});
  WriteEntries(crafted, 10, 0, entries);
  crafted.Chain({10});
  class Entries final : public FatEntries {
   public:
    // Gives the chain 10, 30, end: 0xFFFF is an end mark on FAT16. The result is true for these
    // two clusters and false for others.
    bool Entry(std::uint32_t cluster, std::uint32_t* value) override {
      *value = cluster == 10 ? 30u : 0xFFFFu;
      return cluster == 10 || cluster == 30;
    }
  } given;
  RecordingSource source(crafted.bytes);
  Volume volume;
  ASSERT_TRUE(volume.Open(source, nullptr));
  // The object is handed over by pointer. It is declared before the volume and so outlives it.
  volume.UseFatEntries(&given);
  source.reads.clear();
  bool ok = false;
  EXPECT_EQ(ListAll(volume, 10, &ok).size(), 17u);
  EXPECT_TRUE(ok);
  for (const RecordingSource::Read& r : source.reads) {
    // The FAT lies below the first data cluster, so an offset from there on cannot be a FAT
    // sector.
    EXPECT_GE(r.offset, crafted.ClusterOffset(2)) << "a FAT read at " << r.offset;
  }
  // A null pointer takes the caller's entries away. The 17th file then disappears, which shows
  // that it was reached through them.
  volume.UseFatEntries(nullptr);
  EXPECT_EQ(ListAll(volume, 10, &ok).size(), 16u);  // the volume's own chain again
}

// Stopping early is the visitor's choice and no failure, so ListDirectory still returns true. The
// count shows that the second entry was not offered.
TEST(FatViewDirectory, VisitReturningFalseStopsTheWalk) {
  CraftedVolume crafted = SmallFat16();
  WriteEntries(
      crafted, kRoot, 0,
      {ShortEntry("ONE        ", kAttrArchive, 0), ShortEntry("TWO        ", kAttrArchive, 0)});
  MemoryByteSource source(crafted.bytes.data(), crafted.bytes.size());
  Volume volume;
  ASSERT_TRUE(volume.Open(source, nullptr));
  int visits = 0;
  EXPECT_TRUE(volume.ListDirectory(
      0, [&](const DirEntry&) { return ++visits, false; }, nullptr));
  EXPECT_EQ(visits, 1);
}

TEST(FatViewDirectory, RootRegionEndsAtItsEntryCountInsideAPartialSector) {
  // 20 root entries: the second sector of the region is partly beyond them.
  CraftedVolume crafted = CraftedVolume::Fat16({.clusters = 4100, .rootEntries = 20});
  // 20 entries take 640 bytes: one full sector of 16 entries and 4 more in the second. The slots
  // are all used, so no end mark can stop the listing and the entry count has to.
  std::vector<RawEntry> entries;
  for (int i = 0; i < 20; ++i) {
    const std::string name = "ROOT" + std::to_string(10 + i) + "  TXT";
    entries.push_back(ShortEntry(name.c_str(), kAttrArchive, 0));
  }
  WriteEntries(crafted, kRoot, 0, entries);
  // What follows the 20th entry in that sector is not directory.
  std::uint8_t* after = crafted.EntrySlot(kRoot, 19) + 32;
  // Looks like a real file on purpose. A reader that took the whole second sector would list it as
  // a 21st entry.
  const RawEntry stray = ShortEntry("STRAY   TXT", kAttrArchive, 0);
  std::copy(stray.begin(), stray.end(), after);
  MemoryByteSource source(crafted.bytes.data(), crafted.bytes.size());
  Volume volume;
  ASSERT_TRUE(volume.Open(source, nullptr));
  bool ok = false;
  const std::vector<Listed> listed = ListAll(volume, 0, &ok);
  ASSERT_TRUE(ok);
  ASSERT_EQ(listed.size(), 20u);
  EXPECT_EQ(listed.back().shortName, "ROOT29.TXT");
}

}  // namespace
}  // namespace fatextents::fatview

// The FAT view's decoding of directory entries: VFAT long-name assembly and
// the fields of short entries.
#include "fatview/long_name.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fatview/dir_entry.h"
#include "fatview/volume.h"
#include "support/crafted_volume.h"
#include "support/image_builder.h"
#include "view_test_support.h"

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

// Lays out root directories from raw 32-byte entries, writes them into a crafted volume, opens it
// through the view and compares what the listing hands out. The table from LongNameCases drives
// AssemblyRules, which gives each row a fresh volume and writes from slot 0 of its root, so no row
// sees another's leftovers. Many rows damage a valid sequence in one place and expect the short
// name to survive with an empty long name. The two tests after it look at single DirEntry fields:
// the stored UTF-16 units of a name that does not decode whole, and the numbers and attributes of
// short entries.
struct LongNameCase {
  const char* name;
  std::vector<RawEntry> entries;
  // Short and long name in listing order; an empty long name means that the entry has none or that
  // its pieces were dropped.
  std::vector<Listed> expected;
};

// Takes the first list by value, so the pieces shared by many rows stay intact for the rows that
// follow.
std::vector<RawEntry> Join(std::vector<RawEntry> a, const std::vector<RawEntry>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<LongNameCase> LongNameCases() {
  const char* kShort = "LONGFI~1TXT";
  // Pieces stand in disk order, last part first: the 18 units split into 13 and 5, so pieces[0]
  // carries the final five and the 0x40 mark, pieces[1] the first 13.
  const auto pieces = LongNameEntries(u"Long File Name.txt", kShort);  // two pieces
  const RawEntry file = ShortEntry(kShort, kAttrArchive, 0);
  const RawEntry other = ShortEntry("OTHER   TXT", kAttrArchive, 0);
  std::vector<LongNameCase> cases;

  cases.push_back({"intact sequence gives the long name",
                   Join(pieces, {file}),
                   {{"LONGFI~1.TXT", "Long File Name.txt"}}});
  {
    auto e = pieces;
    // Byte 13 holds the checksum of the 11-byte short name. Only the second piece is changed, so
    // comparing just the first piece's checksum would wrongly keep the name.
    e[1][13] ^= 0x01;
    cases.push_back({"one piece with another checksum drops the long name",
                     Join(e, {file}),
                     {{"LONGFI~1.TXT", ""}}});
  }
  // The pieces are whole and in order, but their checksum was taken over LONGFI~1TXT, so an entry
  // named LONGFI~2 must not inherit them.
  cases.push_back({"checksum of another short name drops the long name",
                   Join(pieces, {ShortEntry("LONGFI~2TXT", kAttrArchive, 0)}),
                   {{"LONGFI~2.TXT", ""}}});
  cases.push_back({"ordinals out of order drop the long name",
                   {pieces[1], pieces[0], file},
                   {{"LONGFI~1.TXT", ""}}});
  cases.push_back({"missing last piece (no 0x40) drops the long name",
                   {pieces[1], file},
                   {{"LONGFI~1.TXT", ""}}});
  {
    // 32 units need three pieces, holding 6, 13 and 13 units in disk order; without three[1] the
    // ordinals jump from 3 to 1.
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
    // Deleting overwrites the first byte, which is where a piece keeps its ordinal and the 0x40
    // mark.
    e[0][0] = 0xE5;
    e[1][0] = 0xE5;
    cases.push_back({"deleted pieces give no long name", Join(e, {file}), {{"LONGFI~1.TXT", ""}}});
  }
  // The stray piece leaves a sequence waiting for ordinal 1. The next piece carries 0x40 again,
  // which has to start a new sequence instead of spoiling it.
  cases.push_back({"orphaned pieces before another entry are dropped, the next sequence kept",
                   Join(Join({pieces[0]}, pieces), {file}),
                   {{"LONGFI~1.TXT", "Long File Name.txt"}}});
  cases.push_back({"pieces used once do not carry over to the next short entry",
                   Join(pieces, {file, other}),
                   {{"LONGFI~1.TXT", "Long File Name.txt"}, {"OTHER.TXT", ""}}});
  cases.push_back({"surrogate pair decodes to one 4-byte UTF-8 character",
                   Join(LongNameEntries(u"\U0001F600 smile.txt", "_SMILE~1TXT"),
                        {ShortEntry("_SMILE~1TXT", kAttrArchive, 0)}),
                   {{"_SMILE~1.TXT", "\xF0\x9F\x98\x80 smile.txt"}}});
  cases.push_back({"lone surrogate decodes to U+FFFD",
                   Join(LongNameEntries(u"a\xD800z", "AZ~1       "),
                        {ShortEntry("AZ~1       ", kAttrArchive, 0)}),
                   {{"AZ~1", "a\xEF\xBF\xBDz"}}});
  // The expected literal is split before the d because d is a hex digit and would otherwise become
  // part of the escape \xB3.
  cases.push_back({"Latin-1 and beyond decode from UTF-16",
                   Join(LongNameEntries(u"Café Noël Łódź.jpg", "CAF\x90NO~1JPG"),
                        {ShortEntry("CAF\x90NO~1JPG", kAttrArchive, 0)}),
                   {{"CAF\x90NO~1.JPG",
                     "Caf\xC3\xA9 No\xC3\xABl \xC5\x81\xC3\xB3"
                     "d\xC5\xBA.jpg"}}});
  // ASCII is taken eight units at a time: names that end on a batch's edge,
  // and characters past ASCII at its first unit and its last.
  cases.push_back({"ASCII names of one and two whole batches",
                   Join(Join(LongNameEntries(u"Eight.ab", "EIGHT~1 AB "),
                             {ShortEntry("EIGHT~1 AB ", kAttrArchive, 0)}),
                        Join(LongNameEntries(u"Sixteen chars.ab", "SIXTEE~1AB "),
                             {ShortEntry("SIXTEE~1AB ", kAttrArchive, 0)})),
                   {{"EIGHT~1.AB", "Eight.ab"}, {"SIXTEE~1.AB", "Sixteen chars.ab"}}});
  // Counting from 0, é is unit 8, the first of the second batch, and 0x80 is unit 7, the last of
  // the first. 0x7F stays one byte while 0x80 becomes two, C2 80.
  cases.push_back({"past ASCII at the start of a batch and at its end",
                   Join(Join(LongNameEntries(u"Abcdefgh\u00E9ij \x7F", "ABCDEF~1   "),
                             {ShortEntry("ABCDEF~1   ", kAttrArchive, 0)}),
                        Join(LongNameEntries(u"Abcdefg\x80", "ABCDEF~2   "),
                             {ShortEntry("ABCDEF~2   ", kAttrArchive, 0)})),
                   {{"ABCDEF~1", "Abcdefgh\xC3\xA9ij \x7F"}, {"ABCDEF~2", "Abcdefg\xC2\x80"}}});
  cases.push_back({"name of exactly 13 units has no terminator",
                   Join(LongNameEntries(u"Thirteen.char", "THIRTE~1CHA"),
                        {ShortEntry("THIRTE~1CHA", kAttrArchive, 0)}),
                   {{"THIRTE~1.CHA", "Thirteen.char"}}});
  // A stored 0xE5 would mark the slot free, hence the 0x05. Summing the translated byte instead of
  // the stored one would give another checksum and lose the long name.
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
    WriteEntries(crafted, kRoot, 0, c.entries);
    MemoryByteSource source(crafted.bytes.data(), crafted.bytes.size());
    Volume volume;
    ASSERT_TRUE(volume.Open(source, nullptr));
    bool ok = false;
    EXPECT_EQ(ListAll(volume, 0, &ok), c.expected) << c.name;
    // Dropping a long name is not a failure: the listing must still report success.
    EXPECT_TRUE(ok) << c.name;
  }
}

TEST(FatViewLongNames, ANameThatLostUnitsHandsThemOutAsStored) {
  CraftedVolume crafted = SmallFat16();
  WriteEntries(crafted, kRoot, 0,
               Join(Join(LongNameEntries(u"a\xD800z\xDC00", "AZ~1       "),
                         {ShortEntry("AZ~1       ", kAttrArchive, 0)}),
                    Join(LongNameEntries(u"\U0001F600 ok", "OK~1       "),
                         {ShortEntry("OK~1       ", kAttrArchive, 0)})));
  MemoryByteSource source(crafted.bytes.data(), crafted.bytes.size());
  Volume volume;
  ASSERT_TRUE(volume.Open(source, nullptr));
  std::vector<std::vector<std::uint16_t>> units;
  ASSERT_TRUE(volume.ListDirectory(
      0,
      [&](const DirEntry& e) {
        units.emplace_back(e.lossyLongNameUnits.begin(), e.lossyLongNameUnits.end());
        return true;
      },
      nullptr));
  ASSERT_EQ(units.size(), 2u);
  // D800 is followed by z and DC00 preceded by it, so neither has a partner. Both decode to
  // U+FFFD, and only the stored units still tell them apart.
  EXPECT_EQ(units[0], (std::vector<std::uint16_t>{'a', 0xD800, 'z', 0xDC00}))
      << "lone surrogates: every unit up to the terminator";
  EXPECT_TRUE(units[1].empty()) << "a surrogate pair loses nothing";
}

TEST(FatViewLongNames, ShortEntryFieldsAreDecoded) {
  // FAT type follows from the cluster count: 65600 lies above 65524, the most that FAT16 can have.
  CraftedVolume crafted = CraftedVolume::Fat32({.clusters = 65600});
  // The name literal is split after \x05 because A, B and C are hex digits. Cluster 0x12345 is
  // 74565, beyond the volume's 65600 clusters; the listing passes it on as stored without
  // following it.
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
  ASSERT_TRUE(volume.ListDirectory(
      0, [&](const DirEntry& e) { return seen.push_back(e), true; }, nullptr));
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].name[0], 0xE5);
  EXPECT_EQ(seen[0].shortName,
            "\xE5"
            "ABC.TXT");
  EXPECT_EQ(seen[0].firstCluster, 0x00012345u) << "FAT32 joins DIR_FstClusHI";
  EXPECT_EQ(seen[0].fileSize, 777u);
  EXPECT_FALSE(seen[0].IsDirectory());
  EXPECT_TRUE(seen[1].IsDirectory());
  EXPECT_EQ(seen[1].shortName, "SUBDIR");
}

}  // namespace
}  // namespace fatextents::fatview

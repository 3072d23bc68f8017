// Attributes and FAT times as `files` shows them, and the clusters a deleted
// entry would take: every field at the edges of its range, the calendar's
// leap years (2000 is one, 2100 is not), and a FAT of free and used runs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/contiguous_clusters.h"
#include "output/entry_stamps_text.h"

namespace fatextents::tool {
namespace {

// Checks the text put out for a directory entry's dates, times and attributes, and the cluster
// runs worked out for a deleted entry from its first cluster and size. Date and Time pack fields
// into FAT's 16-bit words without a range check, so month 13 or hour 24 reaches the writers as a
// volume could store it. Shown turns what a writer leaves in a buffer into a string to compare.
// The cluster tests fill a small FAT by hand, then check the runs, the flag and the remainder that
// Append gives back.
constexpr std::uint16_t Date(unsigned year, unsigned month, unsigned day) {
  return static_cast<std::uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}
// The last field counts steps of two seconds, so 28 stands for 56 s and 30 is the first invalid
// value. Hours have five bits and minutes six, which leaves room for 24 and 60.
constexpr std::uint16_t Time(unsigned hours, unsigned minutes, unsigned twoSeconds) {
  return static_cast<std::uint16_t>((hours << 11) | (minutes << 5) | twoSeconds);
}

// A writer returns the position just past its last character, and the difference from the start is
// the length. No terminating NUL is relied on, and a writer that returns its start gives the empty
// string.
std::string Shown(char* (*put)(char*, const EntryStamps&), const EntryStamps& stamps) {
  char text[kStampTextBytes];
  return std::string(text, static_cast<std::size_t>(put(text, stamps) - text));
}

struct TimeCase {
  const char* what;
  std::uint16_t date;
  std::uint16_t time;
  // In hundredths of a second, 0 to 199, added to the two-second time: 23:59:58 with 199 shows as
  // 23:59:59.99.
  std::uint8_t tenth;
  std::string modified;  // DIR_WrtDate/Time holding date and time
  std::string created;   // DIR_CrtDate/Time/TimeTenth holding all three
};

TEST(EntryStampsTest, TimesToTheirResolutionAndInvalidOnesAsStored) {
  // The hex words in the invalid cases follow from the packing: 29 February 2100 is 120 << 9 | 2
  // << 5 | 29 = 0xf05d. Only a date, time and tenth that are all zero count as not stored; one
  // non-zero part without a valid date is invalid.
  const std::vector<TimeCase> cases = {
      {"a time as stored", Date(2024, 5, 1), Time(12, 34, 28), 0, "2024-05-01T12:34:56",
       "2024-05-01T12:34:56.00"},
      {"the tenth adds up to 1.99 s", Date(2024, 5, 1), Time(23, 59, 29), 199,
       "2024-05-01T23:59:58", "2024-05-01T23:59:59.99"},
      {"the tenth past a second", Date(1980, 1, 1), Time(0, 0, 0), 150, "1980-01-01T00:00:00",
       "1980-01-01T00:00:01.50"},
      {"the last year a date holds", Date(2107, 12, 31), Time(0, 0, 0), 0, "2107-12-31T00:00:00",
       "2107-12-31T00:00:00.00"},
      {"29 February of a leap year", Date(2024, 2, 29), Time(1, 2, 3), 0, "2024-02-29T01:02:06",
       "2024-02-29T01:02:06.00"},
      {"29 February 2000", Date(2000, 2, 29), Time(1, 2, 3), 0, "2000-02-29T01:02:06",
       "2000-02-29T01:02:06.00"},
      {"nothing stored", 0, 0, 0, "", ""},
      {"29 February 2100, no leap year", Date(2100, 2, 29), 0, 0,
       "invalid: date 0xf05d time 0x0000", "invalid: date 0xf05d time 0x0000 tenth 0x00"},
      {"29 February 2023", Date(2023, 2, 29), 0, 0, "invalid: date 0x565d time 0x0000",
       "invalid: date 0x565d time 0x0000 tenth 0x00"},
      {"31 April", Date(2024, 4, 31), 0, 0, "invalid: date 0x589f time 0x0000",
       "invalid: date 0x589f time 0x0000 tenth 0x00"},
      {"month 13", Date(2024, 13, 1), 0, 0, "invalid: date 0x59a1 time 0x0000",
       "invalid: date 0x59a1 time 0x0000 tenth 0x00"},
      {"day 0", Date(2024, 5, 0), 0, 0, "invalid: date 0x58a0 time 0x0000",
       "invalid: date 0x58a0 time 0x0000 tenth 0x00"},
      {"a time without a date", 0, Time(10, 0, 0), 0, "invalid: date 0x0000 time 0x5000",
       "invalid: date 0x0000 time 0x5000 tenth 0x00"},
      {"24 o'clock", Date(2024, 5, 1), Time(24, 0, 0), 0, "invalid: date 0x58a1 time 0xc000",
       "invalid: date 0x58a1 time 0xc000 tenth 0x00"},
      {"minute 60", Date(2024, 5, 1), Time(0, 60, 0), 0, "invalid: date 0x58a1 time 0x0780",
       "invalid: date 0x58a1 time 0x0780 tenth 0x00"},
      {"second 60", Date(2024, 5, 1), Time(0, 0, 30), 0, "invalid: date 0x58a1 time 0x001e",
       "invalid: date 0x58a1 time 0x001e tenth 0x00"},
      {"a tenth of 200 spoils the creation time alone", Date(2024, 5, 1), Time(0, 0, 0), 200,
       "2024-05-01T00:00:00", "invalid: date 0x58a1 time 0x0000 tenth 0xc8"},
      {"a tenth alone", 0, 0, 7, "", "invalid: date 0x0000 time 0x0000 tenth 0x07"},
  };
  for (const TimeCase& c : cases) {
    SCOPED_TRACE(c.what);
    EntryStamps stamps;
    // Both stamps get the same date and time, so the tenth alone can make one valid and the other
    // not.
    stamps.modifiedDate = stamps.createdDate = c.date;
    stamps.modifiedTime = stamps.createdTime = c.time;
    stamps.createdTenth = c.tenth;
    EXPECT_EQ(Shown(PutModified, stamps), c.modified);
    EXPECT_EQ(Shown(PutCreated, stamps), c.created);
  }
}

TEST(EntryStampsTest, TheAccessDateIsADateOnly) {
  EntryStamps stamps;
  stamps.modifiedTime = Time(12, 0, 0);  // not part of it
  // Relies on a new EntryStamps having a zero access date, which shows as nothing.
  EXPECT_EQ(Shown(PutAccessed, stamps), "");
  stamps.accessedDate = Date(2024, 12, 31);
  EXPECT_EQ(Shown(PutAccessed, stamps), "2024-12-31");
  // Month 0 is as invalid as month 13: 44 << 9 | 31 = 0x581f.
  stamps.accessedDate = Date(2024, 0, 31);
  EXPECT_EQ(Shown(PutAccessed, stamps), "invalid: date 0x581f");
}

// Letters stand in bit order from the lowest, with a dash for a clear bit: 0x23 is bits 0, 1 and
// 5, hence R, H and A.
TEST(EntryStampsTest, AttributesAsLetters) {
  const std::vector<std::pair<std::uint8_t, std::string>> cases = {
      {0x00, "------"}, {0x20, "-----A"}, {0x10, "----D-"}, {0x23, "RH---A"},
      {0x3F, "RHSVDA"}, {0xC4, "--S---"},  // the top two bits show in the byte only
  };
  for (const auto& [attributes, letters] : cases) {
    char text[kStampTextBytes];
    // The unary plus in the message promotes the byte to int, so a failure prints a number and not
    // a character.
    EXPECT_EQ(
        std::string(text, static_cast<std::size_t>(PutAttributeLetters(text, attributes) - text)),
        letters)
        << +attributes;
  }
}

// A volume of 20 clusters (2 .. 21) of 512 bytes, free where the FAT says 0.
struct ContiguousCase {
  const char* what;
  std::uint32_t first;
  // A directory takes one cluster though its size is 0, where a file of size 0 takes none.
  bool directory;
  std::uint32_t size;
  std::vector<ClusterRun> runs;
  // What Append returns: whether the first cluster is free. It is false too when no cluster is
  // taken.
  bool firstFree;
};

TEST(ContiguousClustersTest, RunsFreeAndInUseByTurnsUpToTheVolumesEnd) {
  fatview::Geometry layout;
  layout.bytesPerSector = 512;
  layout.sectorsPerCluster = 1;
  layout.clusterCount = 20;
  // Indexed by cluster number, so 20 clusters need 22 entries; 0 and 1 belong to no cluster, and
  // 21 is the last.
  ClusterArray<std::uint32_t> fat(22);
  // In use: 2-4, 8, 12-13; the rest free.
  for (const std::uint32_t c : {2u, 3u, 4u, 8u, 12u, 13u}) {
    fat[c] = 0xFFFF;
  }
  // Sizes round up to whole clusters: 3 * 512 + 1 bytes from cluster 3 take four, 3-4 in use and
  // 5-6 free. A run ends where the state changes, even though the clusters go on without a gap.
  const std::vector<ContiguousCase> cases = {
      {"all free", 5, false, 1536, {{5, 3}}, true},
      {"free, in use, free", 6, false, 5 * 512, {{6, 2}, {8, 1}, {9, 2}}, true},
      {"in use first", 3, false, 3 * 512 + 1, {{3, 2}, {5, 2}}, false},
      {"a part of a cluster takes it whole", 9, false, 1, {{9, 1}}, true},
      {"cut at the last cluster", 20, false, 10 * 512, {{20, 2}}, true},
      {"a directory takes its first cluster", 12, true, 0, {{12, 1}}, false},
      {"an empty file takes none", 5, false, 0, {}, false},
      {"a first cluster that is none", 22, false, 512, {}, false},
      {"cluster 1 is none", 1, false, 512, {}, false},
  };
  ContiguousClusters contiguous(layout, fat);
  for (const ContiguousCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<ClusterRun> runs = {{99, 1}};  // appended to, not replaced
    // Starts non-zero to show that Append sets it even when it takes nothing. Clusters beyond the
    // volume's end are not counted in it: ten asked for from cluster 20 give two and leave 0.
    std::uint32_t left = 7;
    EXPECT_EQ(contiguous.Append(c.first, c.directory, c.size, &runs, &left), c.firstFree);
    runs.erase(runs.begin());
    EXPECT_EQ(runs, c.runs);
    EXPECT_EQ(left, 0u);
  }
}

// Every other cluster in use: a deleted entry that claims them all gets
// kMaxRuns runs, and the count of the clusters past them.
TEST(ContiguousClustersTest, TheRunsOfAnEntryAreBounded) {
  fatview::Geometry layout;
  layout.bytesPerSector = 512;
  layout.sectorsPerCluster = 1;
  layout.clusterCount = 1000;
  ClusterArray<std::uint32_t> fat(1002);
  // Odd clusters 3 to 1001 are in use and even ones free, so no two neighbours share a state and
  // each cluster is a run of its own.
  for (std::uint32_t c = 3; c < 1002; c += 2) {
    fat[c] = 0xFFFF;
  }
  ContiguousClusters contiguous(layout, fat);
  std::vector<ClusterRun> runs;
  std::uint32_t left = 0;
  // The largest size a 32-bit field holds asks for 8,388,608 clusters, which the volume's end cuts
  // to 1,000.
  EXPECT_TRUE(contiguous.Append(2, false, 0xFFFFFFFFu, &runs, &left));
  // Stops the test on a wrong count, as back() on an empty vector is undefined.
  ASSERT_EQ(runs.size(), ContiguousClusters::kMaxRuns);
  // With one cluster a run, the runs start at 2, 3, 4 and so on; a bound of 64 would put the last
  // at 65 and leave 936.
  EXPECT_EQ(runs.back(), (ClusterRun{2 + ContiguousClusters::kMaxRuns - 1, 1}));
  EXPECT_EQ(left, 1000 - ContiguousClusters::kMaxRuns);
}

}  // namespace
}  // namespace fatextents::tool

// FindRunEdges and FindRunEdgesOfTwo: spans of every shape, 2- and 4-byte
// entries, taken in pieces of any size, against a walk entry by entry, for
// every kernel.
#include "fatruns/run_edges.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace fatextents::testing {
namespace {

struct SpanCase {
  const char* name;
  // Bytes per entry in the packed span: 2 for FAT16, 4 for FAT32.
  std::size_t width;
  // An entry belongs to a run when (entry & keep) == value. FAT32 cases keep the low 28 bits, so
  // differing top bits do not split a run.
  std::uint32_t keep;
  std::uint32_t value;
  std::uint32_t other;  // the second value of FindRunEdgesOfTwo
  // Entry c of a span of entries 0 .. count - 1 (clusters from 2).
  std::function<std::vector<std::uint32_t>(std::mt19937&)> make;
};

// Without it GoogleTest would print the parameter as raw bytes, the std::function included.
void PrintTo(const SpanCase& c, std::ostream* os) { *os << c.name; }

// Stretches of one kind, their lengths around and far past the 64-entry
// blocks, of the values given in turn at random.
std::vector<std::uint32_t> Stretches(std::mt19937& random, const std::vector<std::uint32_t>& kinds,
                                     std::size_t count) {
  // Lengths one below, at and one above 64 and 128 put edges on both sides of a block boundary.
  // 700 and 5000 give blocks without an edge.
  static constexpr std::uint32_t kLengths[] = {1, 2, 3, 63, 64, 65, 127, 128, 129, 700, 5000};
  std::vector<std::uint32_t> entries;
  while (entries.size() < count) {
    // Half the stretches take a length from the table, the others are 1 to 8 entries long, so that
    // many edges fall into one block.
    const std::uint32_t length =
        random() % 2 == 0 ? kLengths[random() % std::size(kLengths)] : 1 + random() % 8;
    // The same kind may be drawn twice in a row. The two stretches then form one run, and no edge
    // may be reported between them.
    const std::uint32_t kind = kinds[random() % kinds.size()];
    for (std::uint32_t i = 0; i < length && entries.size() < count; ++i) {
      entries.push_back(kind);
    }
  }
  return entries;
}

constexpr std::uint32_t kBad32 = 0x0FFFFFF7u;

const SpanCase kCases[] = {
    {"Fat32FreeAmongUsedAndBad", 4, 0x0FFFFFFFu, 0, kBad32,
     [](std::mt19937& r) {
       return Stretches(r, {0, 7, kBad32}, 40000);
     }},
    {"Fat32BadAmongFreeAndUsed", 4, 0x0FFFFFFFu, kBad32, 0,
     [](std::mt19937& r) {
       return Stretches(r, {0, 7, kBad32}, 40000);
     }},
    {"Fat32TopBitsLeftOutOfEveryEntry", 4, 0x0FFFFFFFu, 0, kBad32,
     [](std::mt19937& r) {
       std::vector<std::uint32_t> e = Stretches(r, {0, 7, kBad32}, 40000);
       for (std::uint32_t& word : e) {
         // Random top bits on each entry. They vanish under the mask, so the edges are those of
         // the plain values.
         word |= static_cast<std::uint32_t>(r() % 16) << 28;
       }
       return e;
     }},
    {"Fat32TopBitsLeftOutOfBadMarks", 4, 0x0FFFFFFFu, kBad32, 0,
     [](std::mt19937& r) {
       std::vector<std::uint32_t> e = Stretches(r, {0, 7, kBad32}, 40000);
       for (std::uint32_t& word : e) {
         word |= static_cast<std::uint32_t>(r() % 16) << 28;
       }
       return e;
     }},
    {"EveryBitKeptTopBitsMakeAnEntryUsed", 4, ~std::uint32_t{0}, 0, 0x10000000u,
     [](std::mt19937& r) {
       // Under a 28-bit mask these three values would all be 0. With every bit kept they are three
       // different kinds, and just the plain 0 counts as free.
       return Stretches(r, {0, 0xF0000000u, 0x10000000u}, 40000);
     }},
    {"Fat32EveryEntryFree", 4, 0x0FFFFFFFu, 0, kBad32,
     [](std::mt19937&) { return std::vector<std::uint32_t>(20000, 0); }},
    {"Fat32NoEntryFree", 4, 0x0FFFFFFFu, 0, 9,
     [](std::mt19937&) { return std::vector<std::uint32_t>(20000, 9); }},
    {"Fat32Alternating", 4, 0x0FFFFFFFu, 0, 3,
     [](std::mt19937&) {
       std::vector<std::uint32_t> e(5000);
       for (std::size_t i = 0; i < e.size(); ++i) {
         // A change at every entry gives as many edges as there are entries, the most the output
         // can be asked to hold.
         e[i] = i % 2 == 0 ? 0u : 3u;
       }
       return e;
     }},
    {"Fat16FreeAmongUsedAndBad", 2, 0xFFFFu, 0, 0xFFF7u,
     [](std::mt19937& r) {
       return Stretches(r, {0, 7, 0xFFF7u}, 40000);
     }},
    {"Fat16BadAmongFreeAndUsed", 2, 0xFFFFu, 0xFFF7u, 0,
     [](std::mt19937& r) {
       return Stretches(r, {0, 7, 0xFFF7u}, 40000);
     }},
    {"Fat16EveryEntryFree", 2, 0xFFFFu, 0, 0xFFF7u,
     [](std::mt19937&) { return std::vector<std::uint32_t>(20000, 0); }},
};

class RunEdgesTest : public ::testing::TestWithParam<SpanCase> {
 protected:
  // The kernel is set for the whole process. Setting it back here also covers a test that an
  // ASSERT ended early.
  void TearDown() override { UseRunKernel(RunKernel::kWidest); }
};

TEST_P(RunEdgesTest, PiecesOfAnySizeGiveTheEdgesOfAWalkWithEveryKernel) {
  const SpanCase& c = GetParam();
  std::mt19937 random(7);  // NOLINT(cert-msc32-c,cert-msc51-cpp): the same spans every run
  const std::vector<std::uint32_t> entries = c.make(random);
  std::vector<std::uint8_t> bytes(entries.size() * c.width);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    for (std::size_t k = 0; k < c.width; ++k) {
      // Low byte first, the order of FAT entries on the volume.
      bytes[i * c.width + k] = static_cast<std::uint8_t>(entries[i] >> (8 * k));
    }
  }
  constexpr std::uint32_t kFirst = 2;
  const auto walk = [&](std::uint32_t value) {
    std::vector<std::uint32_t> ends;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      // An even number of ends means outside a run, an odd one inside, and an edge is added when
      // an entry disagrees with that. With value 0 the entries 0, 0, 7, 0 give 2, 4, 5: one run
      // from 2 up to but not including 4, and one from 5 that is still open, which leaves the
      // count odd.
      if (((entries[i] & c.keep) == value) != (ends.size() % 2 == 1)) {
        ends.push_back(kFirst + static_cast<std::uint32_t>(i));
      }
    }
    return ends;
  };
  const std::vector<std::uint32_t> want = walk(c.value);
  const std::vector<std::uint32_t> wantOther = walk(c.other);

  const RunEdgeScan scan{c.width, c.keep, c.value};
  constexpr std::uint32_t kUntouched = 0xDEADBEEFu;
  for (const RunKernel kernel : {RunKernel::kWidest, RunKernel::kAvx2, RunKernel::kPortable}) {
    SCOPED_TRACE(static_cast<int>(kernel));
    UseRunKernel(kernel);
    // Pieces of one entry to several thousand, starting anywhere in a block.
    for (const std::size_t most : {std::size_t{1}, std::size_t{100}, std::size_t{9000}}) {
      // Filled with a marker. The space is the final number of edges, the room for one piece, and
      // 64 more entries in which a write too far would show.
      std::vector<std::uint32_t> edges(want.size() + RunEdgeRoom(most) + 64, kUntouched);
      std::size_t count = 0;
      for (std::size_t at = 0; at < entries.size();) {
        const std::size_t n = std::min<std::size_t>(1 + random() % most, entries.size() - at);
        // The count goes in and comes back, and the earlier edges stay in the buffer, so a run cut
        // by the end of a piece carries on in the next one and gives no edge at the cut.
        count = FindRunEdges(bytes.data() + at * c.width, scan,
                             kFirst + static_cast<std::uint32_t>(at), n, edges.data(), count);
        // Checked after each piece, because a count that is too high would push the next call's
        // writes past the space set aside.
        ASSERT_LE(count, want.size());
        at += n;
      }
      // Nothing written past the room the call was given.
      EXPECT_EQ(edges[want.size() + RunEdgeRoom(most)], kUntouched);
      edges.resize(count);
      EXPECT_EQ(edges, want) << "pieces of at most " << most;

      // Both values in one pass: each list as if found alone.
      std::vector<std::uint32_t> both(want.size() + RunEdgeRoom(most) + 64, kUntouched);
      std::vector<std::uint32_t> other(wantOther.size() + RunEdgeRoom(most) + 64, kUntouched);
      // Each list keeps its own count, since one value may be inside a run while the other is not.
      RunEdgeList runs{both.data(), 0};
      RunEdgeList otherRuns{other.data(), 0};
      for (std::size_t at = 0; at < entries.size();) {
        const std::size_t n = std::min<std::size_t>(1 + random() % most, entries.size() - at);
        FindRunEdgesOfTwo(bytes.data() + at * c.width, scan, c.other,
                          kFirst + static_cast<std::uint32_t>(at), n, &runs, &otherRuns);
        ASSERT_LE(runs.count, want.size());
        ASSERT_LE(otherRuns.count, wantOther.size());
        at += n;
      }
      EXPECT_EQ(both[want.size() + RunEdgeRoom(most)], kUntouched);
      EXPECT_EQ(other[wantOther.size() + RunEdgeRoom(most)], kUntouched);
      both.resize(runs.count);
      other.resize(otherRuns.count);
      EXPECT_EQ(both, want) << "both at once, pieces of at most " << most;
      EXPECT_EQ(other, wantOther) << "both at once, pieces of at most " << most;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Spans, RunEdgesTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SpanCase>& p) {
                           // GoogleTest accepts letters, digits and underscores in these names, so
                           // a case name may hold no spaces, and no two may be the same.
                           return std::string(p.param.name);
                         });

}  // namespace
}  // namespace fatextents::testing

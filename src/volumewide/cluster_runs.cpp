// Runs of free or bad clusters: one pass over the FAT copy finds them, and
// the list is allocated at their size.
#include "volumewide/cluster_runs.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <type_traits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/debug_trace.h"
#include "core/host_texts.h"
#include "core/vol_data.h"
#include "ondisk/fat_entry.h"
#include "volume/fat_table.h"

namespace fatextents {
namespace {

// Entries looked at together: a block where none or all of them hold the
// value is passed with one vectorised count.
constexpr std::uint32_t kBlock = 64;

// Where the processor has wider vectors than every one of its kind, the
// block counts below are built for them too and the wider chosen when the
// library loads (docs/performance.md, "free runs").
#if defined(__x86_64__) && defined(__linux__) && defined(__GNUC__)
#define FATEXTENTS_WIDER_VECTORS [[gnu::target_clones("avx2", "default")]]
#else
#define FATEXTENTS_WIDER_VECTORS
#endif

// Of the blocks of kBlock entries of Word at fat (little-endian words, as
// the FAT stores them), the number at the start in which every entry
// (masked) is value (holding) or none is. Each block's count is a few
// vector compares, the words loaded where they lie.
template <typename Word, Word kMask>
std::size_t UniformBlocks(const std::uint8_t* fat, std::size_t blocks, Word value, bool holding) {
  const std::uint32_t want = holding ? kBlock : 0;
  for (std::size_t b = 0; b < blocks; ++b) {
    const std::uint8_t* block = fat + b * kBlock * sizeof(Word);
    std::uint32_t matches = 0;
    for (std::size_t i = 0; i < kBlock; ++i) {
      Word word;
      std::memcpy(&word, block + i * sizeof(Word), sizeof(Word));
      matches += static_cast<std::uint32_t>(static_cast<Word>(word & kMask) == value);
    }
    if (matches != want) {
      return b;
    }
  }
  return blocks;
}

FATEXTENTS_WIDER_VECTORS std::size_t UniformBlocks32(const std::uint8_t* fat, std::size_t blocks,
                                                     std::uint32_t value, bool holding) {
  return UniformBlocks<std::uint32_t, kFat32EntryMask>(fat, blocks, value, holding);
}

FATEXTENTS_WIDER_VECTORS std::size_t UniformBlocks16(const std::uint8_t* fat, std::size_t blocks,
                                                     std::uint32_t value, bool holding) {
  return UniformBlocks<std::uint16_t, 0xFFFFu>(fat, blocks, static_cast<std::uint16_t>(value),
                                               holding);
}

// The clusters from cluster on, up to end, passed a block at a time while
// every entry of a block is value (holding) or none is: a multiple of
// kBlock. Big-endian hosts pass none this way and decode one by one.
template <typename Entries>
std::uint32_t PassUniform(const Entries& entryOf, std::uint32_t cluster, std::uint32_t end,
                          std::uint32_t value, bool holding) {
  if constexpr (std::endian::native == std::endian::little) {
    const std::uint8_t* fat = entryOf.pFat + std::size_t{cluster} * Entries::kSpan;
    const std::size_t blocks = (end - cluster) / kBlock;
    const std::size_t passed = Entries::kSpan == 4 ? UniformBlocks32(fat, blocks, value, holding)
                                                   : UniformBlocks16(fat, blocks, value, holding);
    return static_cast<std::uint32_t>(passed * kBlock);
  } else {
    return 0;
  }
}

// A bit for each of the kBlock entries from first, set where the entry is
// value: a compare and a gather of its sign bits for each vector of
// entries where there are such vectors.
template <typename Entries>
std::uint64_t MatchMask(const Entries& entryOf, std::uint32_t first, std::uint32_t value) {
  std::uint64_t mask = 0;
#if defined(__SSE2__)
  if constexpr (std::endian::native == std::endian::little) {
    const std::uint8_t* fat = entryOf.pFat + std::size_t{first} * Entries::kSpan;
    if constexpr (Entries::kSpan == 4) {
      const __m128i keep = _mm_set1_epi32(static_cast<int>(kFat32EntryMask));
      const __m128i wanted = _mm_set1_epi32(static_cast<int>(value));
      for (std::size_t i = 0; i < kBlock; i += 4) {
        const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(fat + 4 * i));
        const __m128i equal = _mm_cmpeq_epi32(_mm_and_si128(words, keep), wanted);
        mask |= static_cast<std::uint64_t>(_mm_movemask_ps(_mm_castsi128_ps(equal))) << i;
      }
    } else {
      const __m128i wanted = _mm_set1_epi16(static_cast<short>(value));
      for (std::size_t i = 0; i < kBlock; i += 16) {
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(fat + 2 * i));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(fat + 2 * i + 16));
        const __m128i equal =
            _mm_packs_epi16(_mm_cmpeq_epi16(low, wanted), _mm_cmpeq_epi16(high, wanted));
        mask |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(equal)))
                << i;
      }
    }
    return mask;
  }
#endif
  for (std::uint32_t i = 0; i < kBlock; ++i) {
    mask |= static_cast<std::uint64_t>(entryOf(first + i) == value ? 1u : 0u) << i;
  }
  return mask;
}

// The runs of clusters 2 .. ClusterLimit - 1 whose entry is value, in one
// pass over the FAT copy.
template <typename Entries>
class RunFinder {
 public:
  RunFinder(const Entries& entryOf, std::uint32_t value) : entryOf_(entryOf), value_(value) {}

  // Clusters from cluster up to end (at most ClusterLimit), after those
  // taken before: blocks where nothing changes passed whole, a block where
  // something does read as a mask whose changes give the runs' ends.
  void Take(std::uint32_t cluster, std::uint32_t end) {
    while (cluster < end) {
      if (end - cluster >= kBlock) {
        const std::uint64_t mask = MatchMask(entryOf_, cluster, value_);
        cluster += kBlock;
        if (mask == (inRun_ ? ~std::uint64_t{0} : 0)) {
          // Likely the start of a stretch where nothing changes.
          cluster += PassUniform(entryOf_, cluster, end, value_, inRun_);
        } else {
          TakeChanges(cluster - kBlock, mask);
        }
        continue;
      }
      for (; cluster < end; ++cluster) {
        if ((entryOf_(cluster) == value_) != inRun_) {
          Change(cluster);
        }
      }
    }
  }

  // The block from first whose entries hold value where mask has a bit.
  void TakeChanges(std::uint32_t first, std::uint64_t mask) {
    // A bit for each entry that differs from the one before it.
    std::uint64_t changes = mask ^ ((mask << 1) | (inRun_ ? 1u : 0u));
    while (changes != 0) {
      Change(first + static_cast<std::uint32_t>(std::countr_zero(changes)));
      changes &= changes - 1;
    }
  }

  // A run starts or ends at cluster.
  void Change(std::uint32_t cluster) {
    if (inRun_) {
      runs_.push_back(FILE_LIST_ENTRY{start_, cluster - start_});
    } else {
      start_ = cluster;
    }
    inRun_ = !inRun_;
  }

  // The runs, once every cluster up to limit was taken.
  std::vector<FILE_LIST_ENTRY>& Finish(std::uint32_t limit) {
    if (inRun_) {
      runs_.push_back(FILE_LIST_ENTRY{start_, limit - start_});
      inRun_ = false;
    }
    return runs_;
  }

 private:
  Entries entryOf_;
  std::uint32_t value_;
  bool inRun_ = false;
  std::uint32_t start_ = 0;
  std::vector<FILE_LIST_ENTRY> runs_;
};

template <typename Entries>
int BuildWith(std::uint32_t value, FILE_LIST_HEADER** pList) {
  if (ReadInvalidFAT(nullptr) == 0) {
    DebugTrace::Error(fatextents::HostText::kBuildClusterStateListReadInvalidFATFailed, -1);
    return 0;
  }
  // The copy holds FatEntryCount entries; ClusterLimit never passes it.
  const std::uint32_t limit = VolData.ClusterLimit;
  RunFinder<Entries> finder(Entries{VolData.pFatBuffer}, value);
  finder.Take(2, limit);
  const std::vector<FILE_LIST_ENTRY>& runs = finder.Finish(limit);
  const std::size_t bytes = sizeof(FILE_LIST_HEADER) + sizeof(FILE_LIST_ENTRY) * runs.size();
  auto* pHeader = static_cast<FILE_LIST_HEADER*>(Platform().AllocList(bytes));
  if (pHeader == nullptr) {
    DebugTrace::Error(fatextents::HostText::kBuildClusterStateListOperatorNew, -1);
    return 0;
  }
  pHeader->Reserved = 0;
  pHeader->EntryCount = static_cast<std::uint32_t>(runs.size());
  auto* pEntries = reinterpret_cast<FILE_LIST_ENTRY*>(pHeader + 1);
  std::copy(runs.begin(), runs.end(), pEntries);
  *pList = pHeader;
  return 1;
}

}  // namespace

int BuildClusterStateList(ClusterState state, FILE_LIST_HEADER** pList) {
  if (VolData.IsFAT32 != 0) {
    return BuildWith<Fat32Entries>(state == ClusterState::kFree ? 0 : Fat32Entries::kBadMark,
                                   pList);
  }
  return BuildWith<Fat16Entries>(state == ClusterState::kFree ? 0 : Fat16Entries::kBadMark, pList);
}

}  // namespace fatextents

// Runs of free or bad clusters: the FAT is read in pieces and each looked
// at while it is still in the processor's cache; the ends of the runs are
// gathered in the list that is handed out, turned into runs in place.
#include "volumewide/cluster_runs.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__linux__) && defined(__GNUC__)
#include <immintrin.h>
#define FATEXTENTS_X86_VECTORS 1
#endif

#include "core/debug_trace.h"
#include "core/host_texts.h"
#include "core/vol_data.h"
#include "ondisk/fat_entry.h"
#include "volume/fat_table.h"

namespace fatextents {
namespace {

// Entries looked at together: a bit each in one mask.
constexpr std::uint32_t kBlock = 64;

// Blocks looked at between two checks of the room left for ends.
constexpr std::size_t kBlocksAtOnce = 256;

// The FAT is read in pieces of this size: a piece read whole and then
// looked at again would come from memory a second time.
constexpr std::size_t kPieceBytes = std::size_t{256} << 10;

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

// The ends of runs in a block from first whose entries hold value where
// mask has a bit, stored from edges[count] on; a run is open before the
// block when count is odd. Returns the new count. The ends are stored
// eight at a time, so that the loop's end is seldom mispredicted: up to
// kBlock words from edges[count] may be written.
inline std::size_t StoreEdges(std::uint64_t mask, std::uint32_t first, std::uint32_t* edges,
                              std::size_t count) {
  // A bit for each entry that differs from the one before it.
  std::uint64_t changes = mask ^ ((mask << 1) | (count & 1u));
  const auto stored = static_cast<std::size_t>(std::popcount(changes));
  std::uint32_t* out = edges + count;
  do {
    for (int k = 0; k < 8; ++k) {
      // Past the last change: 64, written where the next ends will go.
      out[k] = first + static_cast<std::uint32_t>(std::countr_zero(changes));
      changes &= changes - 1;
    }
    out += 8;
  } while (changes != 0);
  return count + stored;
}

// The ends of runs in the given number of whole blocks from first, a
// block's mask at a time.
template <typename Entries>
std::size_t BlockEdges(const Entries& entryOf, std::uint32_t first, std::size_t blocks,
                       std::uint32_t value, std::uint32_t* edges, std::size_t count) {
  for (std::size_t b = 0; b < blocks; ++b) {
    const std::uint32_t at = first + static_cast<std::uint32_t>(b * kBlock);
    count = StoreEdges(MatchMask(entryOf, at, value), at, edges, count);
  }
  return count;
}

#if defined(FATEXTENTS_X86_VECTORS)
// FAT32 where the processor has AVX2: a block's mask from eight compares,
// and after a block where nothing changes the blocks that follow it passed
// while every entry (holding) or none is value, one vector test a block.
[[gnu::target("avx2")]] std::size_t Fat32BlockEdgesAvx2(const std::uint8_t* fat,
                                                        std::uint32_t first, std::size_t blocks,
                                                        std::uint32_t value, std::uint32_t* edges,
                                                        std::size_t count) {
  const __m256i keep = _mm256_set1_epi32(static_cast<int>(kFat32EntryMask));
  const __m256i wanted = _mm256_set1_epi32(static_cast<int>(value));
  // The vectors of a block.
  const auto* vectors = reinterpret_cast<const __m256i*>(fat);
  for (std::size_t b = 0; b < blocks;) {
    std::uint64_t mask = 0;
    for (int i = 0; i < 8; ++i) {
      const __m256i equal = _mm256_cmpeq_epi32(
          _mm256_and_si256(_mm256_loadu_si256(vectors + b * 8 + i), keep), wanted);
      mask |= static_cast<std::uint64_t>(
                  static_cast<std::uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(equal))))
              << (8 * i);
    }
    count = StoreEdges(mask, first + static_cast<std::uint32_t>(b * kBlock), edges, count);
    ++b;
    if (mask == ~std::uint64_t{0}) {
      // Every entry value: the bits outside the mask aside, nothing differs.
      for (; b < blocks; ++b) {
        __m256i differs = _mm256_xor_si256(_mm256_loadu_si256(vectors + b * 8), wanted);
        for (int i = 1; i < 8; ++i) {
          differs = _mm256_or_si256(
              differs, _mm256_xor_si256(_mm256_loadu_si256(vectors + b * 8 + i), wanted));
        }
        if (_mm256_testz_si256(differs, keep) == 0) {
          break;
        }
      }
    } else if (mask == 0) {
      for (; b < blocks; ++b) {
        __m256i equal =
            _mm256_cmpeq_epi32(_mm256_and_si256(_mm256_loadu_si256(vectors + b * 8), keep), wanted);
        for (int i = 1; i < 8; ++i) {
          equal = _mm256_or_si256(
              equal, _mm256_cmpeq_epi32(
                         _mm256_and_si256(_mm256_loadu_si256(vectors + b * 8 + i), keep), wanted));
        }
        if (_mm256_testz_si256(equal, equal) == 0) {
          break;
        }
      }
    }
  }
  return count;
}

// The same with AVX-512: a block is four vectors, and a compare gives the
// bits of sixteen entries at once.
[[gnu::target("avx512f")]] std::size_t Fat32BlockEdgesAvx512(
    const std::uint8_t* fat, std::uint32_t first, std::size_t blocks, std::uint32_t value,
    std::uint32_t* edges, std::size_t count) {
  const __m512i keep = _mm512_set1_epi32(static_cast<int>(kFat32EntryMask));
  const __m512i wanted = _mm512_set1_epi32(static_cast<int>(value));
  const auto* vectors = reinterpret_cast<const __m512i*>(fat);
  // Sixteen cluster numbers a vector, as the compiler's vectors of words
  // (added to a number lane by lane) and as the intrinsics' type.
  using Lanes = std::uint32_t __attribute__((vector_size(64)));
  const Lanes iota = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  // Blocks in a row, up to this one, where nothing changed.
  std::uint32_t calm = 0;
  for (std::size_t b = 0; b < blocks;) {
    std::uint64_t mask = 0;
    for (int i = 0; i < 4; ++i) {
      const __m512i words = _mm512_and_si512(_mm512_loadu_si512(vectors + b * 4 + i), keep);
      mask |= static_cast<std::uint64_t>(_mm512_cmpeq_epi32_mask(words, wanted)) << (16 * i);
    }
    // The changes' cluster numbers packed sixteen entries at a time and
    // stored whole: up to sixteen words past the new count are written.
    const std::size_t before = count;
    const std::uint64_t changes = mask ^ ((mask << 1) | (count & 1u));
    const Lanes base = iota + (first + static_cast<std::uint32_t>(b * kBlock));
    for (int i = 0; i < 4; ++i) {
      const auto part = static_cast<__mmask16>(changes >> (16 * i));
      const Lanes lanes = base + static_cast<std::uint32_t>(16 * i);
      const __m512i at = _mm512_loadu_si512(&lanes);
      _mm512_storeu_si512(edges + count, _mm512_maskz_compress_epi32(part, at));
      count += static_cast<std::size_t>(std::popcount(static_cast<std::uint32_t>(part)));
    }
    ++b;
    calm = (calm + 1) * static_cast<std::uint32_t>(count == before);
    if (calm < 2) {
      continue;
    }
    calm = 0;
    if (mask == ~std::uint64_t{0}) {
      for (; b < blocks; ++b) {
        __m512i differs = _mm512_xor_si512(_mm512_loadu_si512(vectors + b * 4), wanted);
        for (int i = 1; i < 4; ++i) {
          differs = _mm512_or_si512(
              differs, _mm512_xor_si512(_mm512_loadu_si512(vectors + b * 4 + i), wanted));
        }
        if (_mm512_test_epi32_mask(differs, keep) != 0) {
          break;
        }
      }
    } else if (mask == 0) {
      for (; b < blocks; ++b) {
        __mmask16 equal = 0;
        for (int i = 0; i < 4; ++i) {
          const __m512i words = _mm512_and_si512(_mm512_loadu_si512(vectors + b * 4 + i), keep);
          equal = static_cast<__mmask16>(equal | _mm512_cmpeq_epi32_mask(words, wanted));
        }
        if (equal != 0) {
          break;
        }
      }
    }
  }
  return count;
}

const bool kHaveAvx2 = __builtin_cpu_supports("avx2") != 0;
const bool kHaveAvx512 = __builtin_cpu_supports("avx512f") != 0;
#endif

RunKernel gKernel = RunKernel::kWidest;

// The runs of clusters 2 .. ClusterLimit - 1 whose entry is value: the
// clusters where they start and end gathered, in order, in a list block
// that becomes the runs once every cluster was taken.
template <typename Entries>
class RunFinder {
 public:
  RunFinder(const Entries& entryOf, std::uint32_t value) : entryOf_(entryOf), value_(value) {}
  RunFinder(const RunFinder&) = delete;
  RunFinder& operator=(const RunFinder&) = delete;
  ~RunFinder() { Platform().FreeList(pHeader_); }

  // Clusters from cluster up to end (at most ClusterLimit), after those
  // taken before. False when the block for the ends could not grow.
  bool Take(std::uint32_t cluster, std::uint32_t end) {
    while (end - cluster >= kBlock) {
      const std::size_t blocks = std::min<std::size_t>((end - cluster) / kBlock, kBlocksAtOnce);
      if (!Room(blocks * kBlock + 16)) {
        return false;
      }
      count_ = Edges(cluster, blocks);
      cluster += static_cast<std::uint32_t>(blocks * kBlock);
    }
    if (!Room(end - cluster)) {
      return false;
    }
    for (; cluster < end; ++cluster) {
      if ((entryOf_(cluster) == value_) != ((count_ & 1u) != 0)) {
        edges_[count_++] = cluster;
      }
    }
    return true;
  }

  // The runs as a list, once every cluster up to limit was taken; null
  // when there was no room for it.
  FILE_LIST_HEADER* Finish(std::uint32_t limit) {
    if ((count_ & 1u) != 0) {
      if (!Room(1)) {
        return nullptr;
      }
      edges_[count_++] = limit;
    }
    if (pHeader_ == nullptr && !Room(0)) {
      return nullptr;
    }
    // Start and end to start and length, in place: the pairs are the records.
    for (std::size_t i = 0; i < count_; i += 2) {
      edges_[i + 1] -= edges_[i];
    }
    static_assert(sizeof(FILE_LIST_ENTRY) == 2 * sizeof(std::uint32_t));
    pHeader_->Reserved = 0;
    pHeader_->EntryCount = static_cast<std::uint32_t>(count_ / 2);
    FILE_LIST_HEADER* pList = pHeader_;
    pHeader_ = nullptr;
    return pList;
  }

 private:
  std::size_t Edges(std::uint32_t first, std::size_t blocks) {
#if defined(FATEXTENTS_X86_VECTORS)
    if constexpr (Entries::kSpan == 4 && std::endian::native == std::endian::little) {
      if (kHaveAvx512 && gKernel == RunKernel::kWidest) {
        return Fat32BlockEdgesAvx512(entryOf_.pFat + std::size_t{first} * 4, first, blocks, value_,
                                     edges_, count_);
      }
      if (kHaveAvx2 && gKernel != RunKernel::kPortable) {
        return Fat32BlockEdgesAvx2(entryOf_.pFat + std::size_t{first} * 4, first, blocks, value_,
                                   edges_, count_);
      }
    }
#endif
    return BlockEdges(entryOf_, first, blocks, value_, edges_, count_);
  }

  // Room for more ends after those there: the block grown to twice its
  // size or more through the platform's lists.
  bool Room(std::size_t more) {
    if (pHeader_ != nullptr && capacity_ - count_ >= more) {
      return true;
    }
    const std::size_t capacity = std::max({capacity_ * 2, count_ + more, std::size_t{4096}});
    auto* pHeader = static_cast<FILE_LIST_HEADER*>(
        Platform().AllocList(sizeof(FILE_LIST_HEADER) + capacity * sizeof(std::uint32_t)));
    if (pHeader == nullptr) {
      return false;
    }
    auto* edges = reinterpret_cast<std::uint32_t*>(pHeader + 1);
    if (count_ != 0) {
      std::memcpy(edges, edges_, count_ * sizeof(std::uint32_t));
    }
    Platform().FreeList(pHeader_);
    pHeader_ = pHeader;
    edges_ = edges;
    capacity_ = capacity;
    return true;
  }

  Entries entryOf_;
  std::uint32_t value_;
  FILE_LIST_HEADER* pHeader_ = nullptr;
  std::uint32_t* edges_ = nullptr;
  std::size_t count_ = 0;
  std::size_t capacity_ = 0;
};

// The clusters of the FAT read so far taken by a RunFinder: every whole
// block of entries up to the end of what was read; the last entries once
// it is all read.
template <typename Entries>
struct PieceTaker {
  RunFinder<Entries>* finder;
  std::uint32_t limit;
  std::uint32_t next = 2;
  bool failed = false;

  static void Take(void* context, std::size_t bytesRead) {
    auto& self = *static_cast<PieceTaker*>(context);
    const std::size_t entries = bytesRead / Entries::kSpan;
    if (self.failed || entries <= self.next) {
      return;
    }
    const std::uint32_t end =
        entries >= self.limit
            ? self.limit
            : self.next + static_cast<std::uint32_t>((entries - self.next) / kBlock * kBlock);
    if (end > self.next) {
      self.failed = !self.finder->Take(self.next, end);
      self.next = end;
    }
  }
};

template <typename Entries>
int BuildWith(std::uint32_t value, FILE_LIST_HEADER** pList) {
  // The copy holds FatEntryCount entries; ClusterLimit never passes it.
  const std::uint32_t limit = VolData.ClusterLimit;
  RunFinder<Entries> finder(Entries{VolData.pFatBuffer}, value);
  PieceTaker<Entries> taker{&finder, limit};
  if (ReadFATInPieces(kPieceBytes, PieceTaker<Entries>::Take, &taker) == 0) {
    DebugTrace::Error(fatextents::HostText::kBuildClusterStateListReadInvalidFATFailed, -1);
    return 0;
  }
  FILE_LIST_HEADER* pHeader = nullptr;
  if (!taker.failed && finder.Take(taker.next, limit)) {
    pHeader = finder.Finish(limit);
  }
  if (pHeader == nullptr) {
    DebugTrace::Error(fatextents::HostText::kBuildClusterStateListOperatorNew, -1);
    return 0;
  }
  *pList = pHeader;
  return 1;
}

}  // namespace

void UseRunKernel(RunKernel kernel) { gKernel = kernel; }

int BuildClusterStateList(ClusterState state, FILE_LIST_HEADER** pList) {
  if (VolData.IsFAT32 != 0) {
    return BuildWith<Fat32Entries>(state == ClusterState::kFree ? 0 : Fat32Entries::kBadMark,
                                   pList);
  }
  return BuildWith<Fat16Entries>(state == ClusterState::kFree ? 0 : Fat16Entries::kBadMark, pList);
}

}  // namespace fatextents

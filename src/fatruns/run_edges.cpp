// The ends of runs of one value in a span of FAT entries: a block of 64
// entries becomes a mask with a bit each, and the changes in the mask are
// the ends; 4-byte entries with AVX-512 or AVX2 where the processor has
// them, the blocks after one where nothing changes passed one vector test
// at a time.
#include "fatruns/run_edges.h"

#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__linux__) && defined(__GNUC__)
#include <immintrin.h>

#include "cpu/vector_support.h"
#define FATEXTENTS_X86_VECTORS 1
#endif

#include "ondisk/byte_order.h"

namespace fatextents {
namespace {

constexpr std::uint32_t kBlock = kRunEdgeBlock;

// A bit for each of the kBlock entries from fat on, set where the entry's
// kept bits are value: a compare and a gather of its sign bits for each
// vector of entries where there are such vectors.
std::uint64_t MatchMask(const std::uint8_t* fat, const RunEdgeScan& scan) {
  std::uint64_t mask = 0;
#if defined(__SSE2__)
  if constexpr (std::endian::native == std::endian::little) {
    if (scan.width == 4) {
      const __m128i keep = _mm_set1_epi32(static_cast<int>(scan.keep));
      const __m128i wanted = _mm_set1_epi32(static_cast<int>(scan.value));
      for (std::size_t i = 0; i < kBlock; i += 4) {
        const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(fat + 4 * i));
        const __m128i equal = _mm_cmpeq_epi32(_mm_and_si128(words, keep), wanted);
        mask |= static_cast<std::uint64_t>(_mm_movemask_ps(_mm_castsi128_ps(equal))) << i;
      }
    } else {
      const __m128i wanted = _mm_set1_epi16(static_cast<short>(scan.value));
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
  for (std::size_t i = 0; i < kBlock; ++i) {
    const std::uint32_t entry =
        scan.width == 4 ? LoadLe32(fat + 4 * i) & scan.keep : LoadLe16(fat + 2 * i);
    mask |= static_cast<std::uint64_t>(entry == scan.value ? 1u : 0u) << i;
  }
  return mask;
}

// The ends of runs in a block from first whose entries hold the value where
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

// The runs of a second value looked for in the same pass, FindRunEdges's
// state for it.
struct SecondRuns {
  std::uint32_t value;
  std::uint32_t* edges;
  std::size_t count;
};

// The second value's ends in a block whose mask for it is mask: most blocks
// hold none and change nothing.
inline void StoreSecondEdges(std::uint64_t mask, std::uint32_t first, SecondRuns* second) {
  if ((mask ^ ((mask << 1) | (second->count & 1u))) != 0) {
    second->count = StoreEdges(mask, first, second->edges, second->count);
  }
}

// The ends of runs in the given number of whole blocks from first, a
// block's mask at a time; with kTwo, those of second's value too.
template <bool kTwo>
std::size_t BlockEdges(const std::uint8_t* fat, const RunEdgeScan& scan, std::uint32_t first,
                       std::size_t blocks, std::uint32_t* edges, std::size_t count,
                       SecondRuns* second) {
  for (std::size_t b = 0; b < blocks; ++b) {
    const std::uint32_t at = first + static_cast<std::uint32_t>(b * kBlock);
    const std::uint8_t* block = fat + b * kBlock * scan.width;
    count = StoreEdges(MatchMask(block, scan), at, edges, count);
    if constexpr (kTwo) {
      StoreSecondEdges(MatchMask(block, {scan.width, scan.keep, second->value}), at, second);
    }
  }
  return count;
}

#if defined(FATEXTENTS_X86_VECTORS)
// 4-byte entries where the processor has AVX2: a block's mask from eight
// compares, and after a block where nothing changes the blocks that follow
// it passed while every entry (holding) or none is value (nor second's
// value, with kTwo), one vector test a block.
template <bool kTwo>
[[gnu::target("avx2")]] std::size_t Wide4BlockEdgesAvx2(const std::uint8_t* fat,
                                                        const RunEdgeScan& scan,
                                                        std::uint32_t first, std::size_t blocks,
                                                        std::uint32_t* edges, std::size_t count,
                                                        SecondRuns* second) {
  const __m256i keep = _mm256_set1_epi32(static_cast<int>(scan.keep));
  const __m256i wanted = _mm256_set1_epi32(static_cast<int>(scan.value));
  const __m256i other = _mm256_set1_epi32(static_cast<int>(kTwo ? second->value : scan.value));
  // The vectors of a block.
  const auto* vectors = reinterpret_cast<const __m256i*>(fat);
  for (std::size_t b = 0; b < blocks;) {
    std::uint64_t mask = 0;
    std::uint64_t otherMask = 0;
    for (int i = 0; i < 8; ++i) {
      const __m256i words = _mm256_and_si256(_mm256_loadu_si256(vectors + b * 8 + i), keep);
      const __m256i equal = _mm256_cmpeq_epi32(words, wanted);
      mask |= static_cast<std::uint64_t>(
                  static_cast<std::uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(equal))))
              << (8 * i);
      if constexpr (kTwo) {
        const __m256i same = _mm256_cmpeq_epi32(words, other);
        otherMask |= static_cast<std::uint64_t>(
                         static_cast<std::uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(same))))
                     << (8 * i);
      }
    }
    const std::uint32_t at = first + static_cast<std::uint32_t>(b * kBlock);
    count = StoreEdges(mask, at, edges, count);
    ++b;
    if constexpr (kTwo) {
      const std::size_t before = second->count;
      StoreSecondEdges(otherMask, at, second);
      if (second->count != before || otherMask != 0) {
        continue;
      }
    }
    if (mask == ~std::uint64_t{0}) {
      // Every entry value: the bits outside keep aside, nothing differs.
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
        __m256i equal = _mm256_setzero_si256();
        for (int i = 0; i < 8; ++i) {
          const __m256i words = _mm256_and_si256(_mm256_loadu_si256(vectors + b * 8 + i), keep);
          equal = _mm256_or_si256(equal, _mm256_cmpeq_epi32(words, wanted));
          if constexpr (kTwo) {
            equal = _mm256_or_si256(equal, _mm256_cmpeq_epi32(words, other));
          }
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
template <bool kTwo>
[[gnu::target("avx512f")]] std::size_t Wide4BlockEdgesAvx512(
    const std::uint8_t* fat, const RunEdgeScan& scan, std::uint32_t first, std::size_t blocks,
    std::uint32_t* edges, std::size_t count, SecondRuns* second) {
  const __m512i keep = _mm512_set1_epi32(static_cast<int>(scan.keep));
  const __m512i wanted = _mm512_set1_epi32(static_cast<int>(scan.value));
  const __m512i other = _mm512_set1_epi32(static_cast<int>(kTwo ? second->value : scan.value));
  const auto* vectors = reinterpret_cast<const __m512i*>(fat);
  // Sixteen cluster numbers a vector, as the compiler's vectors of words
  // (added to a number lane by lane) and as the intrinsics' type.
  using Lanes = std::uint32_t __attribute__((vector_size(64)));
  const Lanes iota = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  // Blocks in a row, up to this one, where nothing changed.
  std::uint32_t calm = 0;
  for (std::size_t b = 0; b < blocks;) {
    std::uint64_t mask = 0;
    std::uint64_t otherMask = 0;
    for (int i = 0; i < 4; ++i) {
      const __m512i words = _mm512_and_si512(_mm512_loadu_si512(vectors + b * 4 + i), keep);
      mask |= static_cast<std::uint64_t>(_mm512_cmpeq_epi32_mask(words, wanted)) << (16 * i);
      if constexpr (kTwo) {
        otherMask |= static_cast<std::uint64_t>(_mm512_cmpeq_epi32_mask(words, other)) << (16 * i);
      }
    }
    // The changes' cluster numbers packed sixteen entries at a time and
    // stored whole: up to sixteen words past the new count are written.
    const std::size_t before = count;
    const std::uint64_t changes = mask ^ ((mask << 1) | (count & 1u));
    const std::uint32_t at = first + static_cast<std::uint32_t>(b * kBlock);
    const Lanes base = iota + at;
    for (int i = 0; i < 4; ++i) {
      const auto part = static_cast<__mmask16>(changes >> (16 * i));
      const Lanes lanes = base + static_cast<std::uint32_t>(16 * i);
      const __m512i cluster = _mm512_loadu_si512(&lanes);
      _mm512_storeu_si512(edges + count, _mm512_maskz_compress_epi32(part, cluster));
      count += static_cast<std::size_t>(std::popcount(static_cast<std::uint32_t>(part)));
    }
    ++b;
    bool still = count == before;
    if constexpr (kTwo) {
      const std::size_t otherBefore = second->count;
      StoreSecondEdges(otherMask, at, second);
      // Blocks all of the second value are not passed whole: they are rare.
      still = still && second->count == otherBefore && otherMask == 0;
    }
    calm = (calm + 1) * static_cast<std::uint32_t>(still);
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
          if constexpr (kTwo) {
            equal = static_cast<__mmask16>(equal | _mm512_cmpeq_epi32_mask(words, other));
          }
        }
        if (equal != 0) {
          break;
        }
      }
    }
  }
  return count;
}

#endif

RunKernel gKernel = RunKernel::kWidest;

template <bool kTwo>
std::size_t WholeBlockEdges(const std::uint8_t* fat, const RunEdgeScan& scan, std::uint32_t first,
                            std::size_t blocks, std::uint32_t* edges, std::size_t count,
                            SecondRuns* second) {
#if defined(FATEXTENTS_X86_VECTORS)
  if (scan.width == 4) {
    const VectorSupport& have = ProcessorVectors();
    if (have.avx512f && gKernel == RunKernel::kWidest) {
      return Wide4BlockEdgesAvx512<kTwo>(fat, scan, first, blocks, edges, count, second);
    }
    if (have.avx2 && gKernel != RunKernel::kPortable) {
      return Wide4BlockEdgesAvx2<kTwo>(fat, scan, first, blocks, edges, count, second);
    }
  }
#endif
  return BlockEdges<kTwo>(fat, scan, first, blocks, edges, count, second);
}

// An entry's kept bits.
std::uint32_t EntryAt(const std::uint8_t* entries, const RunEdgeScan& scan, std::size_t i) {
  const std::uint8_t* at = entries + i * scan.width;
  return scan.width == 4 ? LoadLe32(at) & scan.keep : LoadLe16(at);
}

template <bool kTwo>
std::size_t SpanEdges(const std::uint8_t* entries, const RunEdgeScan& scan, std::uint32_t first,
                      std::size_t count, std::uint32_t* edges, std::size_t edgeCount,
                      SecondRuns* second) {
  const std::size_t blocks = count / kBlock;
  if (blocks != 0) {
    edgeCount = WholeBlockEdges<kTwo>(entries, scan, first, blocks, edges, edgeCount, second);
  }
  // The entries after the last whole block, one at a time.
  for (std::size_t i = blocks * kBlock; i < count; ++i) {
    const std::uint32_t entry = EntryAt(entries, scan, i);
    const auto cluster = first + static_cast<std::uint32_t>(i);
    if ((entry == scan.value) != ((edgeCount & 1u) != 0)) {
      edges[edgeCount++] = cluster;
    }
    if constexpr (kTwo) {
      if ((entry == second->value) != ((second->count & 1u) != 0)) {
        second->edges[second->count++] = cluster;
      }
    }
  }
  return edgeCount;
}

}  // namespace

void UseRunKernel(RunKernel kernel) { gKernel = kernel; }

std::size_t FindRunEdges(const std::uint8_t* entries, const RunEdgeScan& scan, std::uint32_t first,
                         std::size_t count, std::uint32_t* edges, std::size_t edgeCount) {
  return SpanEdges<false>(entries, scan, first, count, edges, edgeCount, nullptr);
}

void FindRunEdgesOfTwo(const std::uint8_t* entries, const RunEdgeScan& scan,
                       std::uint32_t otherValue, std::uint32_t first, std::size_t count,
                       RunEdgeList* runs, RunEdgeList* otherRuns) {
  SecondRuns second{otherValue, otherRuns->edges, otherRuns->count};
  runs->count = SpanEdges<true>(entries, scan, first, count, runs->edges, runs->count, &second);
  otherRuns->count = second.count;
}

}  // namespace fatextents

// The strings' bytes are read in blocks of 16 (then one of 8) as rows, one
// row a string, and turned into lanes by three rounds of unpacking: the
// vector of a block's byte i holds byte i of every string in 16-bit lanes,
// and the step, rotate right by one and add, is lane-wise. What is past the
// strings' common length is each string's tail, summed alone.
#include "exfat/lane_sums.h"

#include <algorithm>

#include "exfat/checksums.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>

#include "cpu/vector_support.h"
#define FATEXTENTS_EXFAT_AVX2 1
#endif

namespace fatextents::exfat {
namespace {

constexpr std::size_t kBlock = 16;

#if defined(__SSE2__)
constexpr std::size_t kSse2Lanes = 8;

// Rows r[0..7] of 16 bytes as out[0..15]: lane k of out[i] is byte i of
// row k.
inline void Transpose(const __m128i* r, __m128i* out) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i t0 = _mm_unpacklo_epi8(r[0], r[1]);
  const __m128i t1 = _mm_unpackhi_epi8(r[0], r[1]);
  const __m128i t2 = _mm_unpacklo_epi8(r[2], r[3]);
  const __m128i t3 = _mm_unpackhi_epi8(r[2], r[3]);
  const __m128i t4 = _mm_unpacklo_epi8(r[4], r[5]);
  const __m128i t5 = _mm_unpackhi_epi8(r[4], r[5]);
  const __m128i t6 = _mm_unpacklo_epi8(r[6], r[7]);
  const __m128i t7 = _mm_unpackhi_epi8(r[6], r[7]);
  const __m128i u[8] = {_mm_unpacklo_epi16(t0, t2), _mm_unpackhi_epi16(t0, t2),
                        _mm_unpacklo_epi16(t1, t3), _mm_unpackhi_epi16(t1, t3),
                        _mm_unpacklo_epi16(t4, t6), _mm_unpackhi_epi16(t4, t6),
                        _mm_unpacklo_epi16(t5, t7), _mm_unpackhi_epi16(t5, t7)};
  for (std::size_t j = 0; j < 4; ++j) {
    // Bytes 4j .. 4j+3 of the eight rows, two indices a vector.
    const __m128i lo = _mm_unpacklo_epi32(u[j], u[j + 4]);
    const __m128i hi = _mm_unpackhi_epi32(u[j], u[j + 4]);
    out[4 * j] = _mm_unpacklo_epi8(lo, zero);
    out[4 * j + 1] = _mm_unpackhi_epi8(lo, zero);
    out[4 * j + 2] = _mm_unpacklo_epi8(hi, zero);
    out[4 * j + 3] = _mm_unpackhi_epi8(hi, zero);
  }
}

// Eight 16-bit lanes, as the compiler's vector type: its shifts and add are
// lane-wise.
using Lanes8 = std::uint16_t __attribute__((vector_size(16)));

inline __m128i Step(__m128i sum, __m128i bytes) {
  const auto s = reinterpret_cast<Lanes8>(sum);
  return reinterpret_cast<__m128i>(((s >> 1) | (s << 15)) + reinterpret_cast<Lanes8>(bytes));
}

// The eight rows' sums over their first common bytes, or the most of them
// that whole blocks of 16 and one of 8 cover: that count is returned.
std::size_t Sse2Lanes(const std::uint8_t* const* rows, std::size_t common, std::uint16_t* sums) {
  __m128i sum = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sums));
  __m128i r[kSse2Lanes];
  __m128i bytes[kBlock];
  std::size_t at = 0;
  for (; at + kBlock <= common; at += kBlock) {
    for (std::size_t k = 0; k < kSse2Lanes; ++k) {
      r[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k] + at));
    }
    Transpose(r, bytes);
    for (const __m128i& b : bytes) {
      sum = Step(sum, b);
    }
  }
  if (at + kBlock / 2 <= common) {
    for (std::size_t k = 0; k < kSse2Lanes; ++k) {
      r[k] = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(rows[k] + at));
    }
    Transpose(r, bytes);
    for (std::size_t i = 0; i < kBlock / 2; ++i) {
      sum = Step(sum, bytes[i]);
    }
    at += kBlock / 2;
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(sums), sum);
  return at;
}
#endif

#if defined(FATEXTENTS_EXFAT_AVX2)
// As Transpose, on 16 rows: row k in the low half of r[k], row k + 8 in
// its high half; lane k of out[i] is byte i of row k.
[[gnu::target("avx2")]] inline void Transpose16(const __m256i* r, __m256i* out) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i t0 = _mm256_unpacklo_epi8(r[0], r[1]);
  const __m256i t1 = _mm256_unpackhi_epi8(r[0], r[1]);
  const __m256i t2 = _mm256_unpacklo_epi8(r[2], r[3]);
  const __m256i t3 = _mm256_unpackhi_epi8(r[2], r[3]);
  const __m256i t4 = _mm256_unpacklo_epi8(r[4], r[5]);
  const __m256i t5 = _mm256_unpackhi_epi8(r[4], r[5]);
  const __m256i t6 = _mm256_unpacklo_epi8(r[6], r[7]);
  const __m256i t7 = _mm256_unpackhi_epi8(r[6], r[7]);
  const __m256i u[8] = {_mm256_unpacklo_epi16(t0, t2), _mm256_unpackhi_epi16(t0, t2),
                        _mm256_unpacklo_epi16(t1, t3), _mm256_unpackhi_epi16(t1, t3),
                        _mm256_unpacklo_epi16(t4, t6), _mm256_unpackhi_epi16(t4, t6),
                        _mm256_unpacklo_epi16(t5, t7), _mm256_unpackhi_epi16(t5, t7)};
  for (std::size_t j = 0; j < 4; ++j) {
    const __m256i lo = _mm256_unpacklo_epi32(u[j], u[j + 4]);
    const __m256i hi = _mm256_unpackhi_epi32(u[j], u[j + 4]);
    out[4 * j] = _mm256_unpacklo_epi8(lo, zero);
    out[4 * j + 1] = _mm256_unpackhi_epi8(lo, zero);
    out[4 * j + 2] = _mm256_unpacklo_epi8(hi, zero);
    out[4 * j + 3] = _mm256_unpackhi_epi8(hi, zero);
  }
}

using Lanes16 = std::uint16_t __attribute__((vector_size(32)));

[[gnu::target("avx2")]] inline __m256i Step16(__m256i sum, __m256i bytes) {
  const auto s = reinterpret_cast<Lanes16>(sum);
  return reinterpret_cast<__m256i>(((s >> 1) | (s << 15)) + reinterpret_cast<Lanes16>(bytes));
}

// Rows k and k + 8 of the 16 from rows, their 16 (Bytes 16) or 8 bytes
// from at, as one vector a row pair for Transpose16.
template <std::size_t Bytes>
[[gnu::target("avx2")]] inline void LoadRows16(const std::uint8_t* const* rows, std::size_t at,
                                               __m256i* r) {
  for (std::size_t k = 0; k < kSse2Lanes; ++k) {
    const auto* lo = reinterpret_cast<const __m128i*>(rows[k] + at);
    const auto* hi = reinterpret_cast<const __m128i*>(rows[k + kSse2Lanes] + at);
    if constexpr (Bytes == kBlock) {
      r[k] = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(lo)),
                                     _mm_loadu_si128(hi), 1);
    } else {
      r[k] = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadl_epi64(lo)),
                                     _mm_loadl_epi64(hi), 1);
    }
  }
}

// As Sse2Lanes, on Groups times 16 rows: each group of 16 a chain of its
// own in one register, the groups' steps taken in turn so that each one's
// step waits on none of the others'.
template <std::size_t Groups>
[[gnu::target("avx2")]] std::size_t Avx2Lanes(const std::uint8_t* const* rows, std::size_t common,
                                              std::uint16_t* sums) {
  constexpr std::size_t kRows = 2 * kSse2Lanes;
  // The vector's halves hold lanes 0-7 and 8-15, as Transpose16 leaves them.
  __m256i sum[Groups];
  for (std::size_t g = 0; g < Groups; ++g) {
    sum[g] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sums + g * kRows));
  }
  __m256i r[kSse2Lanes];
  __m256i bytes[Groups][kBlock];
  std::size_t at = 0;
  for (; at + kBlock <= common; at += kBlock) {
    for (std::size_t g = 0; g < Groups; ++g) {
      LoadRows16<kBlock>(rows + g * kRows, at, r);
      Transpose16(r, bytes[g]);
    }
    for (std::size_t i = 0; i < kBlock; ++i) {
      for (std::size_t g = 0; g < Groups; ++g) {
        sum[g] = Step16(sum[g], bytes[g][i]);
      }
    }
  }
  if (at + kBlock / 2 <= common) {
    for (std::size_t g = 0; g < Groups; ++g) {
      LoadRows16<kBlock / 2>(rows + g * kRows, at, r);
      Transpose16(r, bytes[g]);
    }
    for (std::size_t i = 0; i < kBlock / 2; ++i) {
      for (std::size_t g = 0; g < Groups; ++g) {
        sum[g] = Step16(sum[g], bytes[g][i]);
      }
    }
    at += kBlock / 2;
  }
  for (std::size_t g = 0; g < Groups; ++g) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(sums + g * kRows), sum[g]);
  }
  return at;
}

#endif

// Below this many strings one chain each is as quick as the lanes.
constexpr std::size_t kFewest = 3;

}  // namespace

void Ror16AddMany(const std::uint8_t* const* strings, const std::size_t* lengths, std::size_t count,
                  std::uint16_t* sums) {
  std::size_t at = 0;
#if defined(__SSE2__)
  if (count >= kFewest) {
    std::size_t common = lengths[0];
    for (std::size_t k = 1; k < count; ++k) {
      common = std::min(common, lengths[k]);
    }
    // Lanes past count repeat the first string, their sums unused.
    const std::uint8_t* rows[kSumLanes];
    std::uint16_t lanes[kSumLanes] = {};
    for (std::size_t k = 0; k < kSumLanes; ++k) {
      rows[k] = strings[k < count ? k : 0];
      lanes[k] = k < count ? sums[k] : 0;
    }
#if defined(FATEXTENTS_EXFAT_AVX2)
    const bool avx2 = ProcessorVectors().avx2;
    if (count > 2 * kSse2Lanes && avx2) {
      at = Avx2Lanes<2>(rows, common, lanes);
    } else if (count > kSse2Lanes && avx2) {
      at = Avx2Lanes<1>(rows, common, lanes);
    } else
#endif
    {
      for (std::size_t first = 0; first < count; first += kSse2Lanes) {
        at = Sse2Lanes(rows + first, common, lanes + first);
      }
    }
    std::copy(lanes, lanes + count, sums);
  }
#endif
  for (std::size_t k = 0; k < count; ++k) {
    std::uint16_t sum = sums[k];
    for (std::size_t i = at; i < lengths[k]; ++i) {
      sum = Ror16Add(sum, strings[k][i]);
    }
    sums[k] = sum;
  }
}

void SetChecksums(const std::span<const std::uint8_t>* sets, std::size_t count,
                  std::uint16_t* out) {
  // Bytes 0 and 1 go first, then the rest from byte 4: the checksum's own
  // bytes (2 and 3) are left out.
  const std::uint8_t* strings[kSumLanes];
  std::size_t lengths[kSumLanes];
  for (std::size_t k = 0; k < count; ++k) {
    const std::span<const std::uint8_t> set = sets[k];
    if (set.size() > kSetChecksum + 2) {
      out[k] = Ror16Add(Ror16Add(0, set[0]), set[1]);
      strings[k] = set.data() + kSetChecksum + 2;
      lengths[k] = set.size() - (kSetChecksum + 2);
    } else {
      out[k] = SetChecksum(set);
      strings[k] = set.data();
      lengths[k] = 0;
    }
  }
  Ror16AddMany(strings, lengths, count, out);
}

}  // namespace fatextents::exfat

// src/cpu: what the processor the code runs on can do, asked of it once,
// for the rooms that pick vector code at run time (src/fatruns,
// src/exfat). Nothing here reads a volume or calls the system.
//
// This file: whether AVX2 and AVX-512 may be used. The compiler's own check
// (__builtin_cpu_supports) asks the processor at every load of the library
// or the command, some fifteen cpuid instructions, each of which a virtual
// machine may trap at several microseconds; here they are asked at the
// first vector code that wants to know, and only the few it needs.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__)
#include <cpuid.h>

#include <cstdint>

namespace fatextents {

struct VectorSupport {
  bool avx2 = false;
  bool avx512f = false;
};

// CPUID leaf 1 says whether the system saves the vector registers (OSXSAVE)
// and whether AVX is there; XCR0 which registers the system saves; leaf 7
// whether AVX2 and AVX-512 Foundation are there.
inline VectorSupport AskVectorSupport() {
  VectorSupport support;
  unsigned a = 0;
  unsigned b = 0;
  unsigned c = 0;
  unsigned d = 0;
  if (__get_cpuid(1, &a, &b, &c, &d) == 0) {
    return support;
  }
  constexpr unsigned kOsxsave = 1u << 27;
  constexpr unsigned kAvx = 1u << 28;
  if ((c & kOsxsave) == 0 || (c & kAvx) == 0 || __get_cpuid_max(0, nullptr) < 7) {
    return support;
  }
  unsigned low = 0;
  unsigned high = 0;
  __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  const std::uint64_t saved = (std::uint64_t{high} << 32) | low;
  constexpr std::uint64_t kYmm = 0x6;   // SSE and AVX state
  constexpr std::uint64_t kZmm = 0xE6;  // and the opmask and both halves of the ZMM state
  if ((saved & kYmm) != kYmm) {
    return support;
  }
  __cpuid_count(7, 0, a, b, c, d);
  support.avx2 = (b & (1u << 5)) != 0;
  support.avx512f = (b & (1u << 16)) != 0 && (saved & kZmm) == kZmm;
  return support;
}

// Asked once in the process, at the first call.
inline const VectorSupport& ProcessorVectors() {
  static const VectorSupport support = AskVectorSupport();
  return support;
}

}  // namespace fatextents

#endif

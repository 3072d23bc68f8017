// The processor's vector support as asked once: what the compiler's own
// check says.
#include "cpu/vector_support.h"

#include <gtest/gtest.h>

namespace fatextents {
namespace {

#if defined(__x86_64__) && defined(__GNUC__)
TEST(VectorSupportTest, SaysWhatTheCompilersCheckSays) {
  const VectorSupport& have = ProcessorVectors();
  EXPECT_EQ(have.avx2, __builtin_cpu_supports("avx2") != 0);
  EXPECT_EQ(have.avx512f, __builtin_cpu_supports("avx512f") != 0);
  EXPECT_EQ(&have, &ProcessorVectors());
}
#endif

}  // namespace
}  // namespace fatextents

/*
 * Builds doubles straight from 64-bit patterns and checks how IsNaN and IsInfinity classify them,
 * covering both signs, quiet and signalling NaNs and the edges of the finite range. It also pins
 * the exact bits QuietNaN returns.
 */
#include "double_bits.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>

namespace {

TEST(DoubleBitsTest, ClassifiesByBitPattern) {
  using L = std::numeric_limits<double>;
  struct Case {
    uint64_t bits;
    bool nan, infinity;
  } cases[] = {
      {0xFFF8000000000000, true, false},  // QuietNaN
      {0x7FF8000000000000, true, false},  // positive quiet NaN
      {0x7FF0000000000001, true, false},  // signalling NaN
      {0xFFFFFFFFFFFFFFFF, true, false},
      {0x7FF0000000000000, false, true},  // +infinity
      {0xFFF0000000000000, false, true},  // -infinity
      {std::bit_cast<uint64_t>(L::max()), false, false},
      {std::bit_cast<uint64_t>(-L::max()), false, false},
      {std::bit_cast<uint64_t>(L::denorm_min()), false, false},
      {0, false, false},
      {0x8000000000000000, false, false},  // -0
      {std::bit_cast<uint64_t>(1.5), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "bits 0x" << c.bits);
    // The cast keeps the pattern as it is, so a signalling NaN is not built through arithmetic
    // that could quiet it.
    double value = std::bit_cast<double>(c.bits);
    EXPECT_EQ(IsNaN(value), c.nan);
    EXPECT_EQ(IsInfinity(value), c.infinity);
  }
}

TEST(DoubleBitsTest, QuietNaNHasTheSignBitSet) {
  // Compared as bits because a NaN never equals itself, so EXPECT_EQ on the doubles would fail
  // even for the right value.
  EXPECT_EQ(std::bit_cast<uint64_t>(QuietNaN()), 0xFFF8000000000000u);
  EXPECT_TRUE(IsNaN(QuietNaN()));
  EXPECT_FALSE(IsInfinity(QuietNaN()));
}

}  // namespace

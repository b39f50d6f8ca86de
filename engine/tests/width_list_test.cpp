// The widths of one font and size kept for a sum in reading order: every
// width comes back as it went in, in order, and the list holds a byte or two
// a width while the distinct widths allow it.

#include "width_list.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace {

uint64_t Bits(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

TEST(WidthListTest, GivesBackEveryWidthInOrderAndKeepsFewBytesAWidth) {
  struct Case {
    const char* name;
    size_t count;
    size_t distinct;        // widths cycle through this many values
    size_t maxBytesAWidth;  // what the list may hold, per width added
  } cases[] = {
      {"empty", 0, 1, 0},
      {"one width", 1, 1, 16},
      {"a body font: few glyph widths", 100000, 90, 2},
      {"exactly the one-byte codes", 50000, 256, 2},
      {"one past them: two-byte codes", 50000, 257, 4},
      {"exactly the two-byte codes", 200000, 65536, 8},
      {"too many distinct widths: kept as they are", 70000, 70000, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> added;
    CWidthList list;
    for (size_t i = 0; i < c.count; ++i) {
      // Widths with fractions a sum cannot reorder without changing its bits.
      const double width = 3.1 + static_cast<double>((i * 7919) % c.distinct) / 3.0;
      added.push_back(width);
      list.Add(width);
    }
    EXPECT_EQ(list.Size(), c.count);
    std::vector<double> given;
    list.ForEach([&](double width) { given.push_back(width); });
    ASSERT_EQ(given.size(), added.size());
    for (size_t i = 0; i < added.size(); ++i) {
      ASSERT_EQ(Bits(given[i]), Bits(added[i])) << "width " << i;
    }
    if (c.count > 0) {
      EXPECT_LE(list.BytesKept(), c.maxBytesAWidth * c.count + 8 * c.distinct);
    }
  }
}

// Widths are told apart by their bits: a zero of either sign, the largest
// and smallest values and one that is no number come back as they went in,
// also when the codes widen and when they give way to the widths themselves.
TEST(WidthListTest, KeepsTheBitsOfUnusualWidthsAcrossEveryChangeOfCodes) {
  const double unusual[] = {0.0, -0.0, std::numeric_limits<double>::denorm_min(),
                            std::numeric_limits<double>::max(),
                            std::numeric_limits<double>::quiet_NaN(), -1.5};
  CWidthList list;
  std::vector<double> added;
  for (size_t i = 0; i < 70000; ++i) {
    // The unusual widths between ever new ones: the list passes from one-byte
    // codes to two-byte codes to the widths as they are.
    const double width = (i % 2 == 0) ? unusual[(i / 2) % 6] : 1000.0 + static_cast<double>(i);
    added.push_back(width);
    list.Add(width);
    if (i == 300 || i == 69999) {
      SCOPED_TRACE(i);
      size_t at = 0;
      list.ForEach([&](double width) {
        ASSERT_EQ(Bits(width), Bits(added[at])) << "width " << at;
        ++at;
      });
      EXPECT_EQ(at, added.size());
    }
  }
}

}  // namespace

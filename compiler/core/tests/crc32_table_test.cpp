#include "crc32_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Reference values of the reflected CRC-32 polynomial started at 0 and not
// inverted at the end (computed independently; zlib's crc32 of the same data
// started from ~0 and inverted gives the complement of the value started from
// 0xFFFFFFFF, not these).
TEST(Crc32TableTest, KnownVectors) {
  struct Case {
    std::string data;
    uint32_t crc;
  } cases[] = {
      {"", 0},
      {"a", 0x3AB551CE},
      {"abc", 0xCA6598D0},
      {"123456789", 0x2DFD2D88},
      {"The quick brown fox jumps over the lazy dog", 0xB9C60808},
      {std::string(3, '\0'), 0},  // leading zero bytes leave a start of 0 alone
  };
  Crc32Table table;
  ASSERT_TRUE(table.BuildTable());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    EXPECT_EQ(table.Compute(c.data.data(), c.data.size()), c.crc);
  }
}

TEST(Crc32TableTest, TableEntriesAndAllByteValues) {
  std::vector<uint8_t> all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<uint8_t>(i);
  Crc32Table table;  // built on first use
  EXPECT_EQ(table.Compute(all.data(), all.size()), 0x2493092Bu);
  // A single byte b gives table entry b: entry 1 is the polynomial shifted
  // right 7 times into place, entry 128 the polynomial itself.
  const uint8_t one = 1, high = 128;
  EXPECT_EQ(table.Compute(&one, 1), 0x77073096u);
  EXPECT_EQ(table.Compute(&high, 1), 0xEDB88320u);
}

}  // namespace

#include "var_int.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(VarIntTest, WriteForwardPutsTheMostSignificantGroupFirst) {
  struct Case {
    uint32_t value;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {0, {0x80}},
      {0x7F, {0xFF}},
      {0x80, {0x01, 0x80}},
      {0x3FFF, {0x7F, 0xFF}},
      {0x4000, {0x01, 0x00, 0x80}},
      {0x10000000, {0x01, 0x00, 0x00, 0x00, 0x80}},
      {0xFFFFFFFF, {0x0F, 0x7F, 0x7F, 0x7F, 0xFF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "value 0x" << c.value);
    uint8_t out[8];
    ASSERT_EQ(WriteVarIntForward(c.value, out, sizeof out), c.bytes.size());
    EXPECT_EQ(std::vector<uint8_t>(out, out + c.bytes.size()), c.bytes);
    uint32_t back = 0;
    EXPECT_EQ(ReadVarIntForward(sizeof out, out, back), c.bytes.size());
    EXPECT_EQ(back, c.value);
  }
}

TEST(VarIntTest, WriteForwardNeedsTheWholeCapacity) {
  struct Case {
    uint32_t value, capacity, written;
  } cases[] = {
      {0xFFFFFFFF, 4, 0}, {0xFFFFFFFF, 5, 5}, {0x80, 1, 0}, {0x80, 2, 2}, {0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.value << " capacity " << c.capacity);
    uint8_t out[5] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(WriteVarIntForward(c.value, out, c.capacity), c.written);
    if (c.written == 0) {
      EXPECT_EQ(out[0], 0xEE);  // nothing written
    }
  }
}

TEST(VarIntTest, ReadForwardStopsAtTheMarkOrTheLimit) {
  struct Case {
    std::vector<uint8_t> bytes;
    uint32_t length;  // what the caller says is there
    uint32_t consumed, value;
  } cases[] = {
      {{0x01, 0x80}, 2, 2, 128},
      {{0x01, 0x80, 0x85}, 3, 2, 128},  // stops after the first marked byte
      {{0x85}, 0, 0, 0},
      {{0x01, 0x02}, 2, 2, 0x82},        // no mark: all bytes, value so far
      {{0x01, 0x02, 0x03}, 2, 2, 0x82},  // the length limits the read
      // Nine unmarked bytes: stops after eight; the early groups are shifted out.
      // 4 << 28 | 5 << 21 | 6 << 14 | 7 << 7 | 8 is what stays of bytes 1 to 8.
      {{1, 2, 3, 4, 5, 6, 7, 8, 9}, 9, 8, 0x40A18388},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "length " << c.length << " first " << int{c.bytes[0]});
    uint32_t value = 12345;
    EXPECT_EQ(ReadVarIntForward(c.length, c.bytes.data(), value), c.consumed);
    EXPECT_EQ(value, c.value);
  }
}

}  // namespace

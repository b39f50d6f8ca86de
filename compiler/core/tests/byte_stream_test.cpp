/*
 * Checks ByteStream's writing, reading and skipping, and the byte-order loads and stores. The
 * stream tests fill a fresh stream, then compare its bytes, its cursor and its Ok flag. Several
 * place data across the 32-byte page boundary or ask for more than is left. The byte-order tests
 * work on plain arrays at odd offsets as well as even ones.
 */
#include "byte_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "byte_order.h"

namespace {

std::vector<uint8_t> Bytes(const ByteStream& s) {
  std::vector<uint8_t> out(s.Count());
  s.ReadRange(0, s.Count(), out.data());
  return out;
}

// Seven bits go out per byte, lowest first. 0x12345678 splits into 0x78, 0x2C, 0x51, 0x11 and
// 0x01, and the last gets 0x80 added to become 0x81. The other cases sit on both sides of each
// change in length.
TEST(ByteStreamTest, WriteVarUIntLEPutsTheStopBitOnTheLastByte) {
  struct Case {
    uint32_t value;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {0, {0x80}},
      {0x7F, {0xFF}},
      {0x80, {0x00, 0x81}},
      {0x3FFF, {0x7F, 0xFF}},
      {0x4000, {0x00, 0x00, 0x81}},
      {0x1FFFFF, {0x7F, 0x7F, 0xFF}},
      {0x200000, {0x00, 0x00, 0x00, 0x81}},
      {0xFFFFFFF, {0x7F, 0x7F, 0x7F, 0xFF}},
      {0x10000000, {0x00, 0x00, 0x00, 0x00, 0x81}},
      {0xFFFFFFFF, {0x7F, 0x7F, 0x7F, 0x7F, 0x8F}},
      {0x12345678, {0x78, 0x2C, 0x51, 0x11, 0x81}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "value 0x" << c.value);
    ByteStream s;
    s.WriteVarUIntLE(c.value);
    EXPECT_EQ(Bytes(s), c.bytes);
    EXPECT_TRUE(s.Ok());
  }
}

TEST(ByteStreamTest, WritesAppendAcrossPages) {
  ByteStream s;
  EXPECT_EQ(s.PageSize(), 32u);
  EXPECT_EQ(s.ElemSize(), 1u);
  std::vector<uint8_t> expected;
  for (uint8_t i = 0; i < 30; ++i) expected.push_back(i);
  s.WriteBytes(expected.data(), 30);
  s.WriteUInt32(0x01020304);  // host order, bytes 30-33 over the page end
  // The expected bytes come from the same value in memory, so the test holds on little-endian and
  // big-endian hosts.
  const uint32_t host = 0x01020304;
  const uint8_t* raw = reinterpret_cast<const uint8_t*>(&host);
  expected.insert(expected.end(), raw, raw + 4);
  s.WriteBytes(nullptr, 0);
  EXPECT_EQ(Bytes(s), expected);
  EXPECT_TRUE(s.Ok());
}

TEST(ByteStreamTest, ReadUInt32BEReadsAWordStraddlingAPage) {
  ByteStream s;
  std::vector<uint8_t> data(40, 0);
  // With 32-byte pages, two bytes of the word lie on each side of the boundary.
  data[30] = 0xDE, data[31] = 0xAD, data[32] = 0xBE, data[33] = 0xEF;
  s.WriteBytes(data.data(), 40);
  ASSERT_TRUE(s.Skip(30));
  uint32_t value = 0;
  s.ReadUInt32BE(value);
  EXPECT_EQ(value, 0xDEADBEEFu);
  EXPECT_EQ(s.Cursor(), 34u);
  EXPECT_TRUE(s.Ok());
}

TEST(ByteStreamTest, ShortReadsClearOkAndMoveNothing) {
  ByteStream s;
  const uint8_t three[3] = {1, 2, 3};
  s.WriteBytes(three, 3);
  uint32_t value = 77;
  s.ReadUInt32BE(value);
  EXPECT_FALSE(s.Ok());
  EXPECT_EQ(s.Cursor(), 0u);
  // A failed read must leave the caller's variable untouched.
  EXPECT_EQ(value, 77u);

  uint8_t out[3] = {};
  s.ReadChecked(out, 3);  // fits, but ok stays cleared for good
  EXPECT_EQ(out[2], 3);
  EXPECT_EQ(s.Cursor(), 3u);
  EXPECT_FALSE(s.Ok());
}

TEST(ByteStreamTest, ReadCheckedAndSkipStopAtTheEnd) {
  struct Case {
    uint32_t skip;  // done first, from cursor 0
    uint32_t read;  // then read this many
    bool skipOk, readOk;
    uint32_t cursor;
  } cases[] = {
      {0, 8, true, true, 8},
      {4, 4, true, true, 8},
      {4, 5, true, false, 4},
      {9, 0, false, true, 0},  // a failed skip leaves ok alone
      {8, 0, true, true, 8},
      {8, 1, true, false, 8},
      // Regression: cursor + n wrapped in 32 bits and let huge counts pass.
      {4, 0xFFFFFFFE, true, false, 4},
      {0xFFFFFFFF, 0, false, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "skip " << c.skip << " read " << c.read);
    ByteStream s;
    const uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    s.WriteBytes(data, 8);
    EXPECT_EQ(s.Skip(c.skip), c.skipOk);
    // Oversized reads get an empty buffer, as they must fail before copying anything.
    std::vector<uint8_t> out(c.read <= 8 ? c.read : 0);
    s.ReadChecked(out.data(), c.read);
    EXPECT_EQ(s.Ok(), c.readOk);
    EXPECT_EQ(s.Cursor(), c.cursor);
    if (c.readOk && c.read > 0) {
      // The last byte copied must be the one just before the cursor, which shows that the read
      // began where the skip ended.
      EXPECT_EQ(out.back(), data[c.cursor - 1]);
    }
  }
  // The table skips from cursor 0, where 0xFFFFFFFF does not wrap. From 4 the 32-bit sum would be
  // 3, so this is the case that catches a wrapping check in Skip.
  ByteStream s;
  const uint8_t data[8] = {};
  s.WriteBytes(data, 8);
  ASSERT_TRUE(s.Skip(4));
  EXPECT_FALSE(s.Skip(0xFFFFFFFF));
  EXPECT_EQ(s.Cursor(), 4u);
}

// Of three neighbouring addresses at most one is 4-byte aligned, so unaligned loads happen
// wherever the array lies. The load at offset 2 ends exactly on the last byte.
TEST(ByteOrderTest, LoadsReadUnalignedBytesInEitherOrder) {
  const uint8_t bytes[6] = {0xFF, 0x12, 0x34, 0x56, 0x78, 0x9A};
  struct Case {
    int offset;
    uint32_t little, big;
  } cases[] = {
      {0, 0x563412FF, 0xFF123456},
      {1, 0x78563412, 0x12345678},
      {2, 0x9A785634, 0x3456789A},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    EXPECT_EQ(LoadUInt32(bytes + c.offset), c.little);
    EXPECT_EQ(LoadUInt32BigEndian(bytes + c.offset), c.big);
  }
}

TEST(ByteOrderTest, BigEndianStoresWriteWhatTheLoadsRead) {
  uint8_t bytes[7] = {};
  // The two stores fill bytes 1-4 and 5-6 without a gap; byte 0 must stay zero.
  StoreUInt32BigEndian(bytes + 1, 0x12345678);
  StoreUInt16BigEndian(bytes + 5, 0xABCD);
  const uint8_t expected[7] = {0x00, 0x12, 0x34, 0x56, 0x78, 0xAB, 0xCD};
  EXPECT_EQ(std::memcmp(bytes, expected, 7), 0);
  EXPECT_EQ(LoadUInt32BigEndian(bytes + 1), 0x12345678u);
  EXPECT_EQ(LoadUInt16BigEndian(bytes + 5), 0xABCD);
}

}  // namespace

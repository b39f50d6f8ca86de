/*
 * Checks the conversions between code points and UTF-8 or UTF-16, and the table that tells how
 * many trail bytes follow a lead byte in a code page. The UTF-8 functions are tested with
 * malformed input and with values up to 0x7FFFFFFF, far beyond Unicode, and are checked against
 * each other by a round trip. Tables of cases drive each test.
 */
#include "utf_coding.h"

#include <gtest/gtest.h>

#include <string>

#include "lead_byte_table.h"

TEST(Utf8, DecodeTable) {
  struct Case {
    std::string bytes;
    int taken;
    uint32_t code_point;
  };
  // Some literals are split before "A" because a hex escape would otherwise swallow it as another
  // digit.
  const Case kCases[] = {
      {"A", 1, 0x41},
      {"\xC3\xA9", 2, 0xE9},
      {"\xE2\x82\xAC", 3, 0x20AC},
      {"\xF0\x9F\x98\x80", 4, 0x1F600},
      {"\xF8\x88\x80\x80\x80", 5, 0x200000},
      {"\xFD\xBF\xBF\xBF\xBF\xBF", 6, 0x7FFFFFFF},
      {"\x80\xBF"
       "A",
       2, 0},  // leading continuation bytes are skipped as a whole
      {"\xFE"
       "A",
       1, 0},
      {"\xFF", 1, 0},
      {"\xE2\x82", 2, 0x02},  // cut: the bytes left, the lead byte's bits only
      // Following bytes are not checked; their low 7 bits are taken (a valid
      // continuation byte has bit 6 clear, so well-formed text is unaffected).
      {"\xC3\x41", 2, (0x03 << 6) | 0x41},
      {"", 0, 0},
  };
  for (const Case& c : kCases) {
    // A value no case expects, so a decoder that leaves the output untouched fails, even for empty
    // input, where 0 is required.
    uint32_t cp = 0xDEAD;
    int taken =
        DecodeUtf8Char(c.bytes.size(), reinterpret_cast<const uint8_t*>(c.bytes.data()), &cp);
    EXPECT_EQ(taken, c.taken) << testing::PrintToString(c.bytes);
    EXPECT_EQ(cp, c.code_point) << testing::PrintToString(c.bytes);
  }
}

// The points sit on both sides of each length change, such as 0x7FF (two bytes) and 0x800 (three).
// Both arrays are matched by index, so extend them together.
TEST(Utf8, EncodeAndLengthsAgree) {
  const uint32_t kPoints[] = {0,         0x7F,      0x80,      0x7FF,    0x800,
                              0xFFFF,    0x10000,   0x10FFFF,  0x1FFFFF, 0x200000,
                              0x3FFFFFF, 0x4000000, 0x7FFFFFFF};
  const int kLengths[] = {1, 1, 2, 2, 3, 3, 4, 4, 4, 5, 5, 6, 6};
  for (size_t i = 0; i < std::size(kPoints); ++i) {
    uint8_t out[8];
    int n = EncodeUtf8Char(kPoints[i], out);
    EXPECT_EQ(n, kLengths[i]) << std::hex << kPoints[i];
    EXPECT_EQ(Utf8EncodedLength(kPoints[i]), n);
    // Only the first byte is passed, so the lead byte alone must give the full length.
    EXPECT_EQ(Utf8SequenceLength(out[0]), n);
    uint32_t back;
    EXPECT_EQ(DecodeUtf8Char(n, out, &back), n);
    EXPECT_EQ(back, kPoints[i]);
  }
}

// The rows cover all 256 byte values. Continuation bytes and 0xFF count as 1, so a caller stepping
// by this length still moves forward.
TEST(Utf8, SequenceLengthOfEveryLeadByteRange) {
  struct Row {
    int first, last, length;
  };
  const Row kRows[] = {{0x00, 0x7F, 1}, {0x80, 0xBF, 1}, {0xC0, 0xDF, 2},
                       {0xE0, 0xEF, 3}, {0xF0, 0xF7, 4}, {0xF8, 0xFB, 5},
                       {0xFC, 0xFD, 6}, {0xFE, 0xFE, 7}, {0xFF, 0xFF, 1}};
  for (const Row& row : kRows)
    for (int b = row.first; b <= row.last; ++b) EXPECT_EQ(Utf8SequenceLength(b), row.length) << b;
}

TEST(Utf16, EncodeTable) {
  struct Case {
    uint32_t code_point;
    std::u16string units;
  };
  // For 0x1F600, subtracting 0x10000 leaves 0xF600; its upper ten bits, 0x3D, give D83D and its
  // lower ten, 0x200, give DE00.
  const Case kCases[] = {
      {0x41, u"A"},
      {0xFFFF, u"\xFFFF"},
      {0x10000, u"\xD800\xDC00"},
      {0x1F600, u"\xD83D\xDE00"},
      {0x10FFFF, u"\xDBFF\xDFFF"},
      {0x110000, u"\xFFFD"},  // no UTF-16 form
  };
  for (const Case& c : kCases) {
    char16_t out[2];
    int n = EncodeUtf16Char(c.code_point, out);
    // The units are not zero-terminated, so the returned count sets the string's length.
    EXPECT_EQ(std::u16string(out, n), c.units) << std::hex << c.code_point;
  }
}

TEST(LeadByteTable, TrailCountsPerCodePage) {
  struct Row {
    int32_t code_page;
    uint8_t byte;
    int trail;
  };
  const Row kRows[] = {
      {932, 0x80, 0},   {932, 0x81, 1},   {932, 0x9F, 1},   {932, 0xA0, 0},   {932, 0xE0, 1},
      {932, 0xFC, 1},   {932, 0xFD, 0},   {936, 0x81, 1},   {936, 0xFE, 1},   {936, 0xFF, 0},
      {949, 0x81, 1},   {950, 0xFE, 1},   {950, 0x80, 0},   {51932, 0xA1, 1}, {51932, 0x8E, 0},
      {65001, 0x7F, 0}, {65001, 0xBF, 0}, {65001, 0xC0, 1}, {65001, 0xE0, 2}, {65001, 0xFF, 3},
      {1252, 0x81, 0},  {-1, 0xE0, 0},
  };
  // One table serves all rows, so SetCodepage must replace the previous entries: 0x81 has one
  // trail byte under 932 and none under 1252.
  LeadByteTable table;
  for (const Row& row : kRows) {
    table.SetCodepage(row.code_page);
    EXPECT_EQ(table.TrailCount(row.byte), row.trail) << row.code_page << " " << int(row.byte);
  }
  table.SetCodepage(51932);
  EXPECT_EQ(table.flags, 0x90);
  // Switching back must also clear the flags that 51932 set.
  table.SetCodepage(932);
  EXPECT_EQ(table.flags, 0);
  EXPECT_EQ(table.code_page, 932);
}

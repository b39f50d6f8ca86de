/*
 * Checks how a glyph bitmap becomes text and back. GlyphCoverage unpacks bitmap rows to one byte
 * per pixel, EncodeGlyphText turns each byte into one UTF-8 character, and DecodeGlyphText
 * reverses that and refuses what the encoder cannot produce.
 */
#include "glyph_text.h"

#include <gtest/gtest.h>

namespace {

// Values 1 to 255 become the code point of the same number: 255 is C3 BF and 7 stays one byte. 0
// becomes U+0100 (C4 80), which keeps NUL out of the text.
TEST(GlyphText, EncodesCoverageAsOneCharacterPerPixel) {
  struct Case {
    const char* name;
    std::vector<uint8_t> coverage;
    std::string utf8;
  };
  const Case cases[] = {
      // 3 x 2 pixels 0, 255, 128 / 0, 0, 7.
      {"mixed", {0, 255, 128, 0, 0, 7}, "\xC4\x80\xC3\xBF\xC2\x80\xC4\x80\xC4\x80\x07"},
      {"ASCII range",
       {1, 65, 127},
       "\x01"
       "A\x7F"},
      {"empty", {}, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EncodeGlyphText(c.coverage), c.utf8) << c.name;
    std::vector<uint8_t> back;
    EXPECT_TRUE(DecodeGlyphText(c.utf8, &back)) << c.name;
    EXPECT_EQ(back, c.coverage) << c.name;
  }
}

TEST(GlyphText, EveryCoverageValueRoundTrips) {
  std::vector<uint8_t> all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<uint8_t>(i));
  std::string text = EncodeGlyphText(all);
  EXPECT_EQ(text.find('\0'), std::string::npos);
  std::vector<uint8_t> back;
  ASSERT_TRUE(DecodeGlyphText(text, &back));
  EXPECT_EQ(back, all);
}

TEST(GlyphText, RejectsTextsThatAreNoGlyph) {
  // U+0101, a three-byte character, a cut sequence, a lone continuation
  // byte, a NUL.
  const std::string bad[] = {"\xC4\x81", "\xE2\x82\xAC", "a\xC3", "\x80", std::string("a\0b", 3)};
  // U+0101 is just one above the highest code point in use.
  for (const std::string& text : bad) {
    std::vector<uint8_t> out;
    EXPECT_FALSE(DecodeGlyphText(text, &out)) << text;
  }
}

TEST(GlyphCoverage, OneBitRowsBecomeZeroOr255) {
  // 10 x 2 pixels, rows padded to 2 bytes: 1000000001 / 0110000000.
  const uint8_t bits[] = {0x80, 0x40, 0x60, 0x00};
  // The highest bit is the leftmost pixel. In the second byte 0x80 would be pixel 8, so 0x40 is
  // pixel 9; the other six bits are padding and must give no pixels.
  std::vector<uint8_t> expected = {255, 0,   0,   0, 0, 0, 0, 0, 0, 255,
                                   0,   255, 255, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(GlyphCoverage(bits, 10, 2, false), expected);
}

TEST(GlyphCoverage, AntialiasedBytesAreTakenAsTheyAre) {
  const uint8_t bytes[] = {0, 9, 200, 255};
  EXPECT_EQ(GlyphCoverage(bytes, 2, 2, true), std::vector<uint8_t>({0, 9, 200, 255}));
}

TEST(GlyphCoverage, NoBitmapGivesNothing) {
  const uint8_t b = 1;
  EXPECT_TRUE(GlyphCoverage(nullptr, 3, 3, true).empty());
  EXPECT_TRUE(GlyphCoverage(&b, 0, 3, true).empty());
  EXPECT_TRUE(GlyphCoverage(&b, 3, -1, false).empty());
}

}  // namespace

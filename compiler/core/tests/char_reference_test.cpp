/*
 * Table-driven checks of DecodeCharacterReference, which reads the character reference at the
 * start of a text and reports its code point and length in bytes. Accepted texts must give both
 * values, and refused ones give 0 for both. As "&#0;" also decodes to 0, the length is what tells
 * a refusal from a real NUL.
 */
#include "char_reference.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

struct Case {
  const char* text;
  uint32_t code_point;
  int length;
};

uint32_t Decode(const char* text, size_t count, int& length) {
  return DecodeCharacterReference(count, length, reinterpret_cast<const uint8_t*>(text));
}

TEST(CharReference, Accepted) {
  const Case cases[] = {
      {"&#x41;", 0x41, 6},
      {"&#X41;", 0x41, 6},
      {"&#65;", 65, 5},
      {"&#xe9;tail", 0xE9, 6},
      {"&#233;", 233, 6},
      {"&amp;", 38, 5},
      {"&apos;", 39, 6},
      {"&euro;x", 8364, 6},
      {"&diams;", 9830, 7},
      {"&#x10FFFF;", 0x10FFFF, 10},
      {"&#0;", 0, 4},
      {"&#0000000000065;", 65, 16},
      {"&#x4E2D;&#65;", 0x4E2D, 8},
  };
  for (const Case& c : cases) {
    // Neither outcome gives -1, so a call that leaves length untouched fails the check below.
    int length = -1;
    EXPECT_EQ(Decode(c.text, std::strlen(c.text), length), c.code_point) << c.text;
    EXPECT_EQ(length, c.length) << c.text;
  }
}

TEST(CharReference, Rejected) {
  const char* const cases[] = {
      "&#xG1;",
      "&#;",
      "&#x;",
      "&;",
      "&AMP;",
      "&amp",
      "amp;",
      "&#12a;",
      "&#x4E 2D;",
      "&nosuchname;",
      "&#x110000;",
      "&#1114112;",
      // Wrapping a 32-bit value must not turn a huge number into 'A'.
      "&#x100000041;",
      "&#4294967361;",
      // The semicolon lies 16 bytes after the ampersand: too far.
      "&#000000000000065;",
      "",
      "&",
      "&#",
  };
  for (const char* text : cases) {
    int length = -1;
    EXPECT_EQ(Decode(text, std::strlen(text), length), 0u) << text;
    EXPECT_EQ(length, 0) << text;
  }
}

TEST(CharReference, SemicolonMustLieInsideTheText) {
  // "&amp;" cut before its semicolon: the byte after the count is not read.
  int length = -1;
  EXPECT_EQ(Decode("&amp;", 4, length), 0u);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(Decode("&amp;", 5, length), 38u);
  EXPECT_EQ(length, 5);
  // A null text is refused even with a count of 5, and the 5 left in length by the call before
  // must go back to 0.
  EXPECT_EQ(DecodeCharacterReference(5, length, nullptr), 0u);
  EXPECT_EQ(length, 0);
}

}  // namespace

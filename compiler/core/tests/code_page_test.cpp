/*
 * Pins the conversions between UTF-16 and the code pages byte for byte, along with the UTF-8 check
 * and the kind and character size of each page. The converters return true when they deliver no
 * output, and take a size in bytes that they also write back. The helpers therefore call them
 * twice, first to measure and then to convert, and turn the result round so that true means
 * success. Results are compared as hexadecimal text, which keeps failures readable.
 */
#include "code_page.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  // The bytes are read as unsigned, since a negative char would index outside kDigits for values
  // from 0x80 up.
  for (unsigned char b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

// Each unit prints as four digits, with spaces between, so a surrogate pair shows as two entries:
// U+1F600 gives "D83D DE00".
std::string HexUnits(const std::u16string& units) {
  std::string out;
  char buffer[8];
  for (char16_t u : units) {
    snprintf(buffer, sizeof buffer, "%s%04X", out.empty() ? "" : " ", unsigned(u));
    out += buffer;
  }
  return out;
}

// Two-call protocol of the converters: measure, then convert.
bool ToUtf16(const std::string& bytes, int32_t code_page, std::u16string* out) {
  uint32_t size = 0;
  // Measuring returns true even when it works, because there is no buffer to fill. Only a size
  // still at 0 for a non-empty text means that the conversion failed.
  if (MultiByteToUtf16(uint32_t(bytes.size()), bytes.data(), code_page, nullptr, &size) &&
      size == 0 && !bytes.empty())
    return false;
  // The size counts bytes and a unit takes two, so it is halved here and again after the
  // conversion.
  out->assign(size / 2, u'\0');
  if (MultiByteToUtf16(uint32_t(bytes.size()), bytes.data(), code_page, out->data(), &size))
    return false;
  // The measured size can be too large: C3 A9 C3 A9 in 65001 measures 8 bytes but yields two
  // units. The second call writes the real size, 4, and the string is cut to it.
  out->resize(size / 2);
  return true;
}

// The same two steps in the other direction. The source length is passed in bytes, hence twice the
// number of units, and inexact may be null when the caller does not care about losses.
bool FromUtf16(const std::u16string& units, int32_t code_page, std::string* out,
               bool* inexact = nullptr) {
  uint32_t size = 0;
  if (Utf16ToMultiByte(&size, inexact, units.data(), uint32_t(units.size() * 2), code_page,
                       nullptr) &&
      size == 0 && !units.empty())
    return false;
  out->assign(size, '\0');
  if (Utf16ToMultiByte(&size, inexact, units.data(), uint32_t(units.size() * 2), code_page,
                       out->data()))
    return false;
  out->resize(size);
  return true;
}

// A text, a code page and the bytes it takes there (hexadecimal).
struct Case {
  int32_t code_page;
  std::u16string text;
  const char* bytes;
};

}  // namespace

TEST(CodePage, RoundTripsThroughSystemCodePages) {
  const Case kCases[] = {
      {932, u"日本語テキスト", "93fa967b8cea8365834c83588367"},
      // U+4E02 is a GBK extension character: lead byte 0x81
      {936, u"中文文本丂", "d6d0cec4cec4b1be8140"},
      {949, u"한국어 텍스트갂", "c7d1b1b9beee20c5d8bdbac6ae8141"},
      {950, u"繁體中文", "c163c5e9a4a4a4e5"},
      {1250, u"Příliš žluťoučký kůň", "50f8ed6c699a209e6c759d6f75e86bfd206bf9f2"},
      {1251, u"Привет мир", "cff0e8e2e5f220ece8f0"},
      {1252, u"café € œ", "636166e92080209c"},
      {1253, u"Καλημέρα", "cae1ebe7ecddf1e1"},
      {1254, u"Türkçe ğış", "54fc726be76520f0fdfe"},
      {1255, u"שלום", "f9ece5ed"},
      {1256, u"مرحبا", "e3d1cdc8c7"},
      {1257, u"Ąčęėįšųūž", "c0e8e6ebe1f0f8fbfe"},
      {1258, u"Tiếng Việt", "5469eaec6e67205669eaf274"},
      {20866, u"Привет", "f0d2c9d7c5d4"},
      // Regression: IBM EBCDIC was asked of iconv as "CP37", a name it does
      // not know (its name is CP037), so no text of code page 37 converted.
      {37, u"Hello, 1!", "c8859393966b40f15a"},
      {28592, u"Łódź żółć", "a3f364bc20bff3b3e6"},
      {51932, u"日本語①", "c6fccbdcb8ecada1"},
      {65001, u"é€😀", "c3a9e282acf09f9880"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.code_page);
    std::string expected = c.bytes;
    std::string bytes;
    // Starts as true, so the test also proves that a lossless conversion clears the flag.
    bool inexact = true;
    ASSERT_TRUE(FromUtf16(c.text, c.code_page, &bytes, &inexact));
    EXPECT_EQ(Hex(bytes), expected);
    EXPECT_FALSE(inexact);
    // The units must match, not just the look. In 1258 the letter ế leaves as two bytes, ea for
    // the base and ec for the tone mark, and decoding has to join them again.
    std::u16string back;
    ASSERT_TRUE(ToUtf16(bytes, c.code_page, &back));
    EXPECT_EQ(HexUnits(back), HexUnits(c.text));
  }
}

TEST(CodePage, Windows1252KeepsItsUndefinedBytes) {
  // iconv's CP1252 rejects 0x81, 0x8D, 0x8F, 0x90 and 0x9D; here they stand
  // for the C1 controls of the same number and survive a round trip.
  std::string all;
  // The first byte is a NUL, so the round trip also needs every step to go by length and not by a
  // terminator.
  for (int b = 0; b < 256; ++b) all += char(b);
  std::u16string units;
  ASSERT_TRUE(ToUtf16(all, 1252, &units));
  ASSERT_EQ(units.size(), 256u);
  for (int b : {0x81, 0x8D, 0x8F, 0x90, 0x9D}) EXPECT_EQ(units[b], char16_t(b)) << b;
  EXPECT_EQ(units[0x80], u'\u20AC');
  EXPECT_EQ(units[0x9F], u'\u0178');
  std::string back;
  bool inexact = true;
  ASSERT_TRUE(FromUtf16(units, 1252, &back, &inexact));
  EXPECT_EQ(back, all);
  EXPECT_FALSE(inexact);
  // Code page 0 is the ANSI code page, 1252 here.
  std::u16string ansi;
  ASSERT_TRUE(ToUtf16("\x80", 0, &ansi));
  EXPECT_EQ(ansi, u"\u20AC");
}

// A character the page cannot hold still converts, and only the flag tells of the loss. The
// substitute depends on the page: '?' in 1252, 1251 and 932, a space in 65020, and the low seven
// bits in 20105, where 0xE9 & 0x7F gives 0x69.
TEST(CodePage, CharactersWithoutAFormAreMarkedInexact) {
  const Case kCases[] = {
      {1252, u"a\u4E2Db", "613f62"},
      {1252, u"\U0001F600", "3f"},  // a surrogate pair is one
                                    // character
      {1251, u"a\u00E9", "613f"},
      {932, u"\u0E01", "3f"},
      {20105, u"\u00E9", "69"},
      {65020, u"\u4E2D", "20"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.code_page);
    std::string bytes;
    // Starts as false, the opposite of the round-trip test, so the call itself has to raise the
    // flag.
    bool inexact = false;
    ASSERT_TRUE(FromUtf16(c.text, c.code_page, &bytes, &inexact));
    EXPECT_EQ(Hex(bytes), c.bytes);
    EXPECT_TRUE(inexact);
  }
}

TEST(CodePage, UnknownCodePagesFailCleanly) {
  // 65002 is refused here although KindsAndCharacterSizes lists it as UTF-16: the converters do
  // not take it as a byte encoding.
  const int32_t kUnknown[] = {12345, 65002, -1, 1200, 99999};
  for (int32_t code_page : kUnknown) {
    SCOPED_TRACE(code_page);
    // Both buffers have room for "abc", so a failure cannot come from their size, and the filler
    // shows whether the first element was written.
    char16_t units[4] = {0x7777, 0x7777, 0x7777, 0x7777};
    uint32_t size = sizeof units;
    EXPECT_TRUE(MultiByteToUtf16(3, "abc", code_page, units, &size));
    EXPECT_EQ(units[0], 0x7777);  // nothing written
    char bytes[8] = "xxxxxxx";
    size = sizeof bytes;
    EXPECT_TRUE(Utf16ToMultiByte(&size, nullptr, u"abc", 6, code_page, bytes));
    EXPECT_EQ(bytes[0], 'x');
  }
}

TEST(CodePage, MeasuresWhenTheOutputIsTooSmall) {
  struct Case {
    int32_t code_page;
    std::string bytes;
    uint32_t needed;  // UTF-16 bytes
  };
  const Case kCases[] = {
      {20105, "abc", 6},               // own tables answer 2 bytes per source byte
      {65001, "\xC3\xA9\xC3\xA9", 8},  // even when fewer units come out
      {1252, "ab", 4},
      {932, "\x93\xFA\x96\x7B", 4},  // the system path answers the exact size
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.code_page);
    uint32_t size = 0;
    EXPECT_TRUE(
        MultiByteToUtf16(uint32_t(c.bytes.size()), c.bytes.data(), c.code_page, nullptr, &size));
    EXPECT_EQ(size, c.needed);
    char16_t small[1];
    // One byte is too little for even one unit, so the call can only measure, this time with a
    // buffer that is not null.
    size = 1;
    EXPECT_TRUE(
        MultiByteToUtf16(uint32_t(c.bytes.size()), c.bytes.data(), c.code_page, small, &size));
    EXPECT_EQ(size, c.needed);
  }
  // Empty input counts as converted even without a buffer, and the 99 must be replaced by 0.
  uint32_t size = 99;
  EXPECT_FALSE(MultiByteToUtf16(0, "", 932, nullptr, &size));
  EXPECT_EQ(size, 0u);
  size = 0;
  // The 6 input bytes are three units, U+00E9 and a surrogate pair. In UTF-8 they take 2 + 4 = 6
  // bytes.
  EXPECT_TRUE(Utf16ToMultiByte(&size, nullptr, u"\u00E9\U0001F600", 6, 65001, nullptr));
  EXPECT_EQ(size, 6u);
}

// The edge cases of the code-page layer, plus the per-code-
// page facts, as one table of {what, actual, expected}.
TEST(CodePage, EdgeCaseTable) {
  // A failed conversion becomes the word "failed", so it cannot pass for an empty result.
  auto to_utf16 = [](std::string bytes, int32_t code_page) {
    std::u16string units;
    return ToUtf16(bytes, code_page, &units) ? HexUnits(units) : std::string("failed");
  };
  auto from_utf16 = [](std::u16string units, int32_t code_page) {
    std::string bytes;
    bool inexact = false;
    if (!FromUtf16(units, code_page, &bytes, &inexact)) return std::string("failed");
    // The flag is added to the text, which lets one string comparison cover both the bytes and the
    // loss.
    return Hex(bytes) + (inexact ? " inexact" : "");
  };
  auto valid = [](std::string bytes) {
    return IsValidUtf8(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()) ? "valid"
                                                                                     : "invalid";
  };
  struct Row {
    const char* what;
    std::string actual;
    std::string expected;
  };
  // The 65020 rows show that encoding and decoding use different tables: U+2190 encodes to 81, but
  // 81 decodes to U+2191. IsValidUtf8 looks at the form only, so the overlong C0 80 and the
  // six-byte form pass. The decoder is lenient in its own way: it drops continuation bytes at the
  // start and still yields a unit for a sequence cut at the end.
  const Row kRows[] = {
      {"20105 keeps the low 7 bits", to_utf16("\xE9", 20105), "0069"},
      {"U+2190 into 65020", from_utf16(u"\u2190", 65020), "81"},
      {"0x81 from 65020", to_utf16("\x81", 65020), "2191"},
      {"65020 tables are not inverse", to_utf16("\x80\x84\x87\x88\x8E\x9E\x9F\xE9", 65020),
       "2190 201C 2002 2593 0152 0153 20AC 00E9"},
      {"65020 encodes its 13 rows",
       from_utf16(u"\u0152\u0153\u2002\u2011\u201C\u201D\u2022\u20AC\u2191\u2192\u2193\u2593",
                  65020),
       "8e9e882d8586879f82838489"},
      {"U+00E9 into 20105", from_utf16(u"\u00E9", 20105), "69 inexact"},
      {"ASCII into 20105 is exact", from_utf16(u"az", 20105), "617a"},
      {"C3 A9", valid("\xC3\xA9"), "valid"},
      {"A9 alone", valid("\xA9"), "invalid"},
      {"C3 at the very end", valid("a\xC3"), "invalid"},
      {"E2 82 41", valid("\xE2\x82\x41"), "invalid"},
      {"six-byte form", valid("\xFC\x84\x80\x80\x80\x80"), "valid"},
      {"FE", valid("a\xFE"), "invalid"},
      {"overlong C0 80 is not checked", valid("\xC0\x80"), "valid"},
      {"empty", valid(""), "valid"},
      {"UTF-8 leading continuation bytes dropped",
       to_utf16("\x80\x80"
                "a",
                65001),
       "0061"},
      {"UTF-8 above U+FFFF is a pair", to_utf16("\xF0\x9F\x98\x80", 65001), "D83D DE00"},
      {"UTF-8 cut at the end", to_utf16("a\xE2\x82", 65001), "0061 0082"},
      {"unpaired surrogate into UTF-8",
       from_utf16(u"\xD800"
                  "a",
                  65001),
       "efbfbd61"},
      {"undecodable 932 byte", to_utf16("a\xA0", 932), "0061 FFFD"},
  };
  for (const Row& row : kRows) {
    EXPECT_EQ(row.actual, row.expected) << row.what;
  }
}

// The maximum does not follow from the kind: 949 and 65000 are multi-byte yet answer 1, and so
// does 65002, whose units take two bytes. A caller must not read 1 as proof of a single-byte page.
TEST(CodePage, KindsAndCharacterSizes) {
  struct Row {
    int32_t code_page;
    EncodingKind kind;
    int max_bytes;
  };
  const Row kRows[] = {
      {932, kEncodingMultiByte, 2},    {936, kEncodingMultiByte, 2},
      {949, kEncodingMultiByte, 1},  // 949 answers 1, as it always has
      {950, kEncodingMultiByte, 2},    {50220, kEncodingMultiByte, 1},
      {51932, kEncodingMultiByte, 1},  {52936, kEncodingMultiByte, 1},
      {65000, kEncodingMultiByte, 1},  {65001, kEncodingMultiByte, 4},
      {65002, kEncodingUtf16, 1},      {-1, kEncodingNone, 1},
      {0, kEncodingSingleByte, 1},     {1252, kEncodingSingleByte, 1},
      {20105, kEncodingSingleByte, 1},
  };
  for (const Row& row : kRows) {
    EXPECT_EQ(CodepageToEncodingType(row.code_page), row.kind) << row.code_page;
    EXPECT_EQ(GetMaxCharBytes(row.code_page), row.max_bytes) << row.code_page;
  }
  EXPECT_EQ(Utf16CodePageId(), 65002);
}

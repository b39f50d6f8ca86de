#include "text_position_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "char_tables.h"
#include "code_page.h"
#include "utf_coding.h"

namespace {

std::string Hex(const uint8_t* bytes, size_t n) {
  std::string out;
  char buffer[4];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(buffer, sizeof buffer, "%02x", bytes[i]);
    out += buffer;
  }
  return out;
}

// Runs a conversion into a buffer with one target unit per source byte and
// returns the bytes written as hex ("fail" when it reported failure).
std::string Convert(const std::string& utf8, int32_t code_page,
                    TextPositionIndex* index = nullptr) {
  std::vector<uint8_t> dest(2 * utf8.size() + 2);
  uint32_t size = 12345;
  if (ConvertFromUtf8Indexed(&size, index, reinterpret_cast<const uint8_t*>(utf8.data()),
                             uint32_t(utf8.size()), code_page, dest.data())) {
    EXPECT_EQ(size, 0u);
    return "fail";
  }
  return Hex(dest.data(), size);
}

TEST(TextPositionIndex, ShiftForLength) {
  const struct {
    uint32_t n, shift;
  } kCases[] = {{0, 1},    {100, 1},     {128, 1},    {129, 2},         {512, 2},
                {513, 4},  {1000, 4},    {2048, 4},   {2049, 6},        {8192, 6},
                {8193, 8}, {100000, 10}, {70000, 10}, {0xFFFFFFFFu, 26}};
  for (const auto& c : kCases) {
    EXPECT_EQ(TextPositionIndex::ShiftForLength(c.n), c.shift) << c.n;
    // Never more than 128 pages.
    EXPECT_LE((uint64_t{c.n} + (uint64_t{1} << c.shift) - 1) >> c.shift, 128u) << c.n;
  }
}

TEST(ConvertFromUtf8Indexed, ConversionTable) {
  const struct {
    const char* utf8;
    int32_t code_page;
    const char* expected;  // hex of the bytes written
  } kCases[] = {
      {"a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", kCodePageUtf16, "6100e900ac203dd800de"},
      {"a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", kCodePageWindows1252, "61e98095"},
      {"a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", kCodePageUtf8, "61c3a9e282acf09f9880"},
      {"\xC4\x81\xE2\x80\x94", kCodePageWindows1252, "6197"},  // approximations: U+0101 a, U+2014
      {"\x80\xBF"
       "ab",
       kCodePageUtf16, "61006200"},  // leading continuation bytes skipped
      {"\x80\xBF"
       "ab",
       kCodePageUtf8, "6162"},
      {"a\x80"
       "b",
       kCodePageUtf16, "610080006200"},              // a stray one stands for itself
      {"a\xE2\x82", kCodePageUtf16, "61008200"},     // cut at the end: what is there
      {"\xF7\xBF\xBF\xBF", kCodePageUtf16, "fdff"},  // beyond U+10FFFF
      {"\xF7\xBF\xBF\xBF", kCodePageWindows1252, "95"},
      {"", kCodePageUtf16, ""},
      {"abc", 1250, "fail"},
      {"abc", kCodePageUtf16 + 1, "fail"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << Hex(reinterpret_cast<const uint8_t*>(c.utf8),
                                           std::char_traits<char>::length(c.utf8))
                                    << " cp " << c.code_page);
    EXPECT_EQ(Convert(c.utf8, c.code_page), c.expected);
    TextPositionIndex index(64);
    EXPECT_EQ(Convert(c.utf8, c.code_page, &index), c.expected);
  }
}

TEST(ConvertFromUtf8Indexed, IndexTooSmallForTheTextFails) {
  TextPositionIndex index(3);
  EXPECT_EQ(Convert("abcd", kCodePageUtf16, &index), "fail");
  EXPECT_EQ(Convert("abcd", kCodePageUtf8, &index), "fail");
  EXPECT_EQ(Convert("abc", kCodePageUtf16, &index), "610062006300");
}

TEST(CopyUtf8WithIndex, MeasuresWhenTheRoomIsSmall) {
  const uint8_t text[] = {0x80, 'a', 'b'};
  uint8_t dest[3];
  uint32_t size = 2;
  EXPECT_TRUE(CopyUtf8WithIndex(nullptr, text, 3, dest, &size));
  EXPECT_EQ(size, 3u);
  EXPECT_FALSE(CopyUtf8WithIndex(nullptr, text, 3, dest, &size));
  EXPECT_EQ(size, 2u);
  EXPECT_EQ(Hex(dest, 2), "6162");
}

TEST(TextPositionIndex, NullIndexAndInversion) {
  uint32_t out = 0;
  TextPositionIndex::MapOffset(true, nullptr, 77, &out);
  EXPECT_EQ(out, 77u);
  TextPositionIndex::MapOffset(false, nullptr, 78, &out);
  EXPECT_EQ(out, 78u);

  TextPositionIndex index(16);
  EXPECT_EQ(Convert("a\xE2\x82\xAC"
                    "b",
                    kCodePageUtf16, &index),
            "6100ac206200");
  TextPositionIndex::MapOffset(true, &index, 2, &out);  // target unit 2 ('b')
  EXPECT_EQ(out, 4u);
  TextPositionIndex::MapOffset(false, &index, 4, &out);
  EXPECT_EQ(out, 2u);
  index.inverted = true;
  TextPositionIndex::MapOffset(false, &index, 2, &out);
  EXPECT_EQ(out, 4u);
  TextPositionIndex::MapOffset(true, &index, 4, &out);
  EXPECT_EQ(out, 2u);
}

// A generated UTF-8 text with what each target form must make of it: the
// source offset where each target unit starts.
struct Generated {
  std::string bytes;
  std::vector<uint32_t> utf16_starts, cp1252_starts, copy_starts;
};

void AppendUtf8(uint32_t cp, std::string* out) {
  if (cp < 0x80) {
    *out += char(cp);
  } else if (cp < 0x800) {
    *out += char(0xC0 | cp >> 6);
    *out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *out += char(0xE0 | cp >> 12);
    *out += char(0x80 | ((cp >> 6) & 0x3F));
    *out += char(0x80 | (cp & 0x3F));
  } else {
    *out += char(0xF0 | cp >> 18);
    *out += char(0x80 | ((cp >> 12) & 0x3F));
    *out += char(0x80 | ((cp >> 6) & 0x3F));
    *out += char(0x80 | (cp & 0x3F));
  }
}

// Text of about `length` bytes: runs of one-, two-, three- and four-byte
// characters (long runs of three-byte ones, surrogate pairs), sometimes after
// stray leading continuation bytes and before a sequence cut by the end.
Generated Generate(std::mt19937* random, uint32_t length) {
  Generated g;
  std::uniform_int_distribution<int> pick(0, 99);
  if (pick(*random) < 30) {
    for (int i = pick(*random) % 3 + 1; i > 0; --i) g.bytes += char(0x80 + pick(*random) % 64);
  }
  const uint32_t skipped = uint32_t(g.bytes.size());
  while (g.bytes.size() < length) {
    int kind = pick(*random);
    int run = kind < 40 ? 1 : pick(*random) % 40 + 1;
    for (int r = 0; r < run && g.bytes.size() < length; ++r) {
      uint32_t cp = kind < 30   ? 0x20 + pick(*random)
                    : kind < 50 ? 0xA0 + pick(*random) * 7
                    : kind < 85 ? 0x4E00 + pick(*random) * 31
                                : 0x1F600 + pick(*random);
      uint32_t start = uint32_t(g.bytes.size());
      AppendUtf8(cp, &g.bytes);
      g.utf16_starts.push_back(start);
      if (cp > 0xFFFF) g.utf16_starts.push_back(start + 1);
      g.cp1252_starts.push_back(start);
    }
  }
  if (pick(*random) < 30) {  // a three-byte character cut after its second byte
    g.utf16_starts.push_back(uint32_t(g.bytes.size()));
    g.cp1252_starts.push_back(uint32_t(g.bytes.size()));
    g.bytes += "\xE4\xB8";
  }
  for (uint32_t i = skipped; i < g.bytes.size(); ++i) g.copy_starts.push_back(i);
  return g;
}

// Every source offset maps to the number of target units starting before it,
// every target offset to the source offset where its unit starts (the end of
// the text for the end), and offsets past either end map as the end.
void CheckMapping(const std::string& bytes, const std::vector<uint32_t>& starts,
                  int32_t code_page) {
  const uint32_t n = uint32_t(bytes.size());
  TextPositionIndex index(n);
  std::vector<uint8_t> dest(2 * n + 2);
  uint32_t size = 0;
  ASSERT_FALSE(ConvertFromUtf8Indexed(&size, &index, reinterpret_cast<const uint8_t*>(bytes.data()),
                                      n, code_page, dest.data()));
  const uint32_t units = uint32_t(starts.size());
  ASSERT_EQ(size, code_page == kCodePageUtf16 ? 2 * units : units);
  uint32_t before = 0;  // units starting before the source offset
  for (uint32_t x = 0; x <= n + 2; ++x) {
    while (before < units && starts[before] < x) ++before;
    uint32_t out = 0;
    TextPositionIndex::MapOffset(false, &index, x, &out);
    ASSERT_EQ(out, before) << "source offset " << x << " of " << n;
  }
  for (uint32_t y = 0; y <= units + 2; ++y) {
    uint32_t out = 0;
    TextPositionIndex::MapOffset(true, &index, y, &out);
    ASSERT_EQ(out, y < units ? starts[y] : n) << "target offset " << y << " of " << units;
  }
}

TEST(TextPositionIndex, MapOffsetPropertyOverGeneratedText) {
  std::mt19937 random(20261212);
  // Around the page sizes of the exponents 1, 2, 4 and 6, and past 64 KiB.
  const uint32_t kLengths[] = {0,   1,   2,   3,    7,    127,  128,  129,  130,  255,
                               511, 512, 513, 1000, 2047, 2049, 5000, 8193, 70000};
  for (uint32_t length : kLengths) {
    for (int round = 0; round < (length < 3000 ? 6 : 1); ++round) {
      Generated g = Generate(&random, length);
      SCOPED_TRACE(testing::Message() << "length " << g.bytes.size() << " round " << round);
      CheckMapping(g.bytes, g.utf16_starts, kCodePageUtf16);
      CheckMapping(g.bytes, g.cp1252_starts, kCodePageWindows1252);
      CheckMapping(g.bytes, g.copy_starts, kCodePageUtf8);
    }
  }
}

TEST(TextPositionIndex, ReusedIndexForgetsTheFormerText) {
  TextPositionIndex index(300);
  std::string long_text(300, 'x');
  Convert(long_text, kCodePageUtf16, &index);
  std::string text =
      "\xE4\xB8\xAD"
      "a";
  Convert(text, kCodePageUtf16, &index);
  uint32_t out = 0;
  TextPositionIndex::MapOffset(false, &index, 200, &out);
  EXPECT_EQ(out, 2u);  // past the end of the new text
  TextPositionIndex::MapOffset(true, &index, 1, &out);
  EXPECT_EQ(out, 3u);
}

// The conversion as it reads character by character: each character from
// its lead byte's trail count, cut by the end. Gives the hex of the target
// and the source offset where each target unit starts.
std::string ConvertByCharacter(const std::string& utf8, int32_t code_page,
                               std::vector<uint32_t>* starts) {
  const auto* src = reinterpret_cast<const uint8_t*>(utf8.data());
  const uint32_t n = uint32_t(utf8.size());
  std::vector<uint8_t> out;
  uint32_t i = 0;
  while (i < n && (src[i] & 0xC0) == 0x80) ++i;
  while (i < n) {
    const uint8_t lead = src[i];
    uint32_t trail = lead < 0xC0 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
    uint32_t cp = trail == 0 ? lead : lead & (0x3Fu >> trail);
    trail = std::min(trail, n - i - 1);
    for (uint32_t t = 1; t <= trail; ++t) cp = (cp << 6) | (src[i + t] & 0x3F);
    starts->push_back(i);
    if (code_page == kCodePageUtf16) {
      char16_t units[2];
      const int count = EncodeUtf16Char(cp, units);
      if (count == 2) starts->push_back(i + 1);
      for (int u = 0; u < count; ++u) {
        out.push_back(uint8_t(units[u]));
        out.push_back(uint8_t(units[u] >> 8));
      }
    } else {
      out.push_back(cp > 0xFFFF ? kCp1252Unmapped : UnicodeToCp1252Approx(uint16_t(cp)));
    }
    i += 1 + trail;
  }
  return Hex(out.data(), out.size());
}

// Plain ASCII runs are converted a run at a time: every text, runs of all
// lengths around the word size between broken and non-ASCII sequences,
// converts and maps offsets as reading it character by character does.
TEST(ConvertFromUtf8Indexed, AsciiRunsConvertAsCharacterByCharacter) {
  std::vector<std::string> texts = {
      "",
      std::string("\0\x01\x7F", 3),
      "\xE2"
      "ab",            // a lead byte takes ASCII as its trail bytes
      "abcdefgh\xC3",  // cut by the end after a whole word
      "\x80\x80"
      "abcdefghi",  // leading continuation bytes
      "a\xBF"
      "b\xFE\xFF"
      "c",                                                             // stray bytes between ASCII
      std::string(300, 'x') + "\xE4\xB8\xAD" + std::string(700, 'y'),  // across index pages
  };
  const std::string kBreaks[] = {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xE2\x82",
                                 "\x85"};
  for (int run = 0; run <= 17; ++run) {
    for (const std::string& b : kBreaks) {
      texts.push_back(std::string(run, 'a') + b + std::string(17 - run, 'z') + b);
    }
  }
  for (const std::string& text : texts) {
    SCOPED_TRACE(testing::Message()
                 << Hex(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    for (int32_t code_page : {kCodePageUtf16, kCodePageWindows1252}) {
      std::vector<uint32_t> starts;
      const std::string expected = ConvertByCharacter(text, code_page, &starts);
      EXPECT_EQ(Convert(text, code_page), expected) << "cp " << code_page;
      CheckMapping(text, starts, code_page);
    }
  }
}

}  // namespace

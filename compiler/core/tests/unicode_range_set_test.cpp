/*
 * Checks how a set records the Unicode ranges a text uses: a bit that one or more table rows
 * share, up to four sample characters per row, and a console report when a range is new.
 * Characters enter through AddCodePoint, or through AddText, which first decodes bytes and
 * character references. Results are read with HasBit, Sample and Serialize, whose block holds the
 * bits and then the samples. Bit 127 is expected in every set, even an empty or cleared one. Tests
 * that add characters hold a ConsoleCapture, because reports are printed while characters are
 * added.
 */
#include "unicode_range_set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "code_page.h"
#include "console_capture.h"

namespace {

// Searches the inclusive bounds of each row; -1 means the code point lies in no row. The result is
// passed to Sample as a row, so pick a covered character.
int RowOf(uint32_t cp) {
  for (int i = 0; i < UnicodeRangeSet::kRanges; ++i) {
    if (cp >= UnicodeRangeSet::kRangeTable[i].first && cp <= UnicodeRangeSet::kRangeTable[i].last)
      return i;
  }
  return -1;
}

// Bits come back in ascending order, so the lists compared with the result must be sorted too.
std::vector<int> SetBits(const UnicodeRangeSet& set) {
  std::vector<int> bits;
  for (int bit = 0; bit < 256; ++bit)
    if (set.HasBit(bit)) bits.push_back(bit);
  return bits;
}

TEST(UnicodeRangeSet, RangeTableIsSortedAndDisjoint) {
  for (int i = 1; i < UnicodeRangeSet::kRanges; ++i) {
    const auto& before = UnicodeRangeSet::kRangeTable[i - 1];
    const auto& row = UnicodeRangeSet::kRangeTable[i];
    EXPECT_LE(row.first, row.last) << row.name;
    // Strict, so neighbouring rows may touch but not share a code point, and a character matches
    // at most one row.
    EXPECT_LT(before.last, row.first) << row.name;
  }
  EXPECT_EQ(UnicodeRangeSet::kRangeTable[0].first, 0x20u);
  EXPECT_EQ(UnicodeRangeSet::kRangeTable[UnicodeRangeSet::kRanges - 1].last, 0x10FFFDu);
}

// Being covered by a row is not enough to set a bit: 0x20 lies in the first row and is still
// ignored. Punctuation is split between bits, so 0x2010 sets 31 but 0x2014 sets 141.
TEST(UnicodeRangeSet, CharactersSetTheBitOfTheirRange) {
  const struct {
    uint32_t cp;
    int bit;  // -1: ignored
  } kCases[] = {
      {'A', 0},        {0xE9, 1},    {0x2014, 141}, {0x2010, 31}, {0x2039, 141}, {0x203B, 31},
      {0x0416, 9},     {0x4E2D, 59}, {0x3042, 49},  {0xAC00, 56}, {0x1F600, -1}, {0x1D400, 163},
      {0x10FFFD, 224}, {0x20, -1},   {0x0A, -1},    {0xA0, -1},   {0xAD, -1},    {0x200B, -1},
      {0x202F, -1},    {0x7F, -1},   {0x0800, -1},  {0xFFFE, -1},
  };
  ConsoleCapture console;
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << std::hex << "U+" << c.cp);
    UnicodeRangeSet set;
    set.AddCodePoint(c.cp);
    std::vector<int> expected = {127};
    // The case's bit may fall on either side of 127, hence the sort: 'A' gives {0, 127}, 0x2014
    // gives {127, 141}.
    if (c.bit >= 0) {
      expected.push_back(c.bit);
      std::sort(expected.begin(), expected.end());
    }
    EXPECT_EQ(SetBits(set), expected);
  }
  console.Take();
}

// Reports go by bit, not by row: 0x201C has a row of its own but shares bit 141 with 0x2014, so
// only the span of the row met first is printed.
TEST(UnicodeRangeSet, ANewRangeIsReportedOnceNamingItsSpan) {
  ConsoleCapture console;
  UnicodeRangeSet set;
  set.AddCodePoint(0x2014);
  set.AddCodePoint(0x201C);  // another row of the same bit
  set.AddCodePoint(0x2014);
  EXPECT_EQ(set.last_info, 37);
  EXPECT_EQ(console.Take(),
            "Info(quirebuild): Found UNICODE range: General Punctuation - Windows 1252 "
            "[2013..2014]\n");
  set.AddCodePoint('z');
  // Take also empties the capture, so this compares only what was printed since the previous call.
  EXPECT_EQ(console.Take(), "Info(quirebuild): Found UNICODE range: Basic Latin [20..7E]\n");
  set.AddCodePoint(0x1D400);
  EXPECT_EQ(console.Take(),
            "Info(quirebuild): Found UNICODE range: Mathematical alphanumeric symbols "
            "[1D400..1D7FF]\n");
}

TEST(UnicodeRangeSet, KeepsTheLastFourDifferentSamples) {
  ConsoleCapture console;
  UnicodeRangeSet set;
  const int row = RowOf(0x0410);
  for (uint32_t cp : {0x0410u, 0x0411u, 0x0412u, 0x0411u, 0x0413u, 0x0414u}) set.AddCodePoint(cp);
  // The repeated 0x0411 took no slot; the fifth new letter replaced the first.
  EXPECT_EQ(set.Sample(row, 0), 0x0414u);
  EXPECT_EQ(set.Sample(row, 1), 0x0411u);
  EXPECT_EQ(set.Sample(row, 2), 0x0412u);
  EXPECT_EQ(set.Sample(row, 3), 0x0413u);
  // The slot to overwrite keeps advancing after the wrap: 0x0414 went to slot 0, so 0x0415 goes to
  // slot 1.
  set.AddCodePoint(0x0415);
  EXPECT_EQ(set.Sample(row, 1), 0x0415u);
}

TEST(UnicodeRangeSet, SerialisesBitsThenSamples) {
  ConsoleCapture console;
  UnicodeRangeSet set;
  uint32_t length = 0;
  const uint8_t* block = set.Serialize(&length);
  ASSERT_NE(block, nullptr);
  ASSERT_EQ(length, 32u);
  std::string empty(32, '\0');
  // Bit n sits in byte n / 8 under the mask 1 << (n % 8), so bit 127 is 0x80 in byte 15.
  empty[127 / 8] = char(0x80);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(block), 32), empty);

  set.AddCodePoint(0x4E2D);
  set.AddCodePoint('A');
  set.AddCodePoint('B');
  block = set.Serialize(&length);
  // Samples are written in seven-bit groups, highest first, with 0x80 marking the last byte. 'A'
  // (0x41) becomes C1; 0x4E2D splits into 01, 1C and 2D and becomes 01 1C AD.
  ASSERT_EQ(length, 32u + 1 + 1 + 3);
  EXPECT_EQ(block[0], 0x01);  // bit 0
  EXPECT_EQ(block[7], 0x08);  // bit 59
  EXPECT_EQ(block[15], 0x80);
  EXPECT_EQ(std::string(block + 32, block + length),
            "\xC1\xC2\x01\x1C\xAD");  // range order, then slot order

  set.Clear();
  block = set.Serialize(&length);
  EXPECT_EQ(length, 32u);
  EXPECT_EQ(SetBits(set), std::vector<int>{127});
}

TEST(UnicodeRangeSet, SerialisedBlockStopsWhenFull) {
  ConsoleCapture console;
  UnicodeRangeSet set;
  // The last four characters of every range: far more than the 488 bytes
  // after the bits can hold.
  for (const auto& range : UnicodeRangeSet::kRangeTable) {
    // The bound keeps a row of fewer than four characters from spilling into the row before it.
    for (uint32_t i = 0; i < 4 && range.last - i >= range.first; ++i)
      set.AddCodePoint(range.last - i);
  }
  uint32_t expected = 32, all = 32;
  bool full = false;
  for (int row = 0; row < UnicodeRangeSet::kRanges; ++row) {
    for (int slot = 0; slot < 4; ++slot) {
      uint32_t sample = set.Sample(row, slot);
      // Zero marks a slot that holds no sample.
      if (sample == 0) continue;
      uint32_t n = sample < 0x80 ? 1 : sample < 0x4000 ? 2 : 3;
      all += n;
      // Once one sample does not fit, writing ends for good: with two bytes left, a three-byte
      // sample stops it, and a later two-byte sample is not squeezed in.
      if (expected + n > UnicodeRangeSet::kBlockSize) full = true;
      if (!full) expected += n;
    }
  }
  // Proves that the samples overflow the block; otherwise the length check would pass without
  // reaching the cut-off.
  ASSERT_GT(all, UnicodeRangeSet::kBlockSize);
  uint32_t length = 0;
  const uint8_t* block = set.Serialize(&length);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(length, expected);
  console.Take();
}

// AddText returns true for a code page it does not accept, here 1251, and records no character
// from the text.
TEST(UnicodeRangeSet, AddTextReadsWindows1252AndUtf8WithReferences) {
  ConsoleCapture console;
  const struct {
    std::string text;
    int32_t code_page;
    bool result;
    std::vector<int> bits;
  } kCases[] = {
      {"a\x80", kCodePageWindows1252, false, {0, 33, 127}},             // 0x80 is the euro sign
      {"\x8A\xE9", kCodePageWindows1252, false, {1, 2, 127}},           // U+0160, U+00E9
      {"&#x4E2D;&eacute;", kCodePageWindows1252, false, {1, 59, 127}},  // references count whole
      {"&amp", kCodePageWindows1252, false, {0, 127}},                  // no reference: '&' itself
      {"\xD0\x96\xE2\x80\x94", kCodePageUtf8, false, {9, 127, 141}},
      {"\x80\x80"
       "&#8212;",
       kCodePageUtf8,
       false,
       {127, 141}},  // stray bytes ignored
      {"abc", 1251, true, {127}},
      {"", kCodePageUtf8, false, {127}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    UnicodeRangeSet set;
    EXPECT_EQ(set.AddText(reinterpret_cast<const uint8_t*>(c.text.data()), uint32_t(c.text.size()),
                          c.code_page),
              c.result);
    EXPECT_EQ(SetBits(set), c.bits);
  }
  console.Take();
  UnicodeRangeSet set;
  // The opening report is expected even with zero bytes and a refused code page.
  set.AddText(reinterpret_cast<const uint8_t*>("x"), 0, 1251);
  EXPECT_EQ(console.Take(), "Info(quirebuild): Computing UNICODE ranges used in the book\n");
  EXPECT_EQ(set.last_info, 36);
}

// AddText skips a character just added and looks in the last range first;
// what it records must stay what AddCodePoint records character by
// character: the same bits, samples (a run, a character coming back after
// four others have pushed it out) and reports.
TEST(UnicodeRangeSet, AddTextRecordsWhatAddCodePointRecords) {
  ConsoleCapture console;
  std::u16string units;
  for (char16_t c : std::u16string(u"aaab\u00E9\u00E9cdefa   \u4E2D\u4E2Da\u0416\u0416g\u2014"))
    units += c;
  // Switches range at every unit and cycles through seven and nine letters, more than the four
  // sample slots, so samples are constantly pushed out.
  for (int i = 0; i < 40; ++i) units += char16_t(u'a' + i % 7), units += char16_t(0x0430 + i % 9);
  // Runs of one character around a word's length, of an ignored one, and of
  // one that has left its range's samples since it was last seen.
  for (size_t run : {2, 7, 8, 9, 16, 33}) units += std::u16string(run, u'q') + u"r";
  units += std::u16string(20, u' ') + u"\u00E9" + std::u16string(11, u'\u00E9');
  units += u"stuvwxyz" + std::u16string(12, u'q') + u"&";
  std::string utf8;
  uint32_t size = 0;
  // The call without an output buffer yields only the size; the second one fills a buffer of that
  // size. The source length is given in bytes, hence the factor 2.
  Utf16ToMultiByte(&size, nullptr, units.data(), uint32_t(units.size() * 2), kCodePageUtf8,
                   nullptr);
  utf8.assign(size, '\0');
  ASSERT_FALSE(Utf16ToMultiByte(&size, nullptr, units.data(), uint32_t(units.size() * 2),
                                kCodePageUtf8, utf8.data()));
  // Added after the conversion as plain ASCII; the other set gets the same four characters as code
  // points.
  utf8 += "&#x4E2D;&#x4E2D;&amp;&amp;";
  UnicodeRangeSet whole, each;
  whole.AddText(reinterpret_cast<const uint8_t*>(utf8.data()), uint32_t(utf8.size()),
                kCodePageUtf8);
  const std::string whole_reports = console.Take();
  // AddCodePoint does not print the opening report, so an empty AddText supplies it and the two
  // outputs can match.
  each.AddText(nullptr, 0, kCodePageUtf8);
  // One unit is one code point here, because the text contains no surrogate pairs.
  for (char16_t c : units) each.AddCodePoint(c);
  for (uint32_t c : {0x4E2Du, 0x4E2Du, uint32_t('&'), uint32_t('&')}) each.AddCodePoint(c);
  EXPECT_EQ(console.Take(), whole_reports);
  uint32_t whole_length = 0, each_length = 0;
  const uint8_t* a = whole.Serialize(&whole_length);
  const uint8_t* b = each.Serialize(&each_length);
  ASSERT_EQ(whole_length, each_length);
  EXPECT_EQ(std::string(a, a + whole_length), std::string(b, b + each_length));
}

}  // namespace

/*
 * Finds out which Unicode ranges a text uses and keeps a few sample characters from each. AddText
 * decodes the text and passes each character that is not ignored to its table row, where AddToRow
 * sets the range's bit, reports the range the first time and stores the sample. Serialize then
 * packs the bits and samples into one block owned by the object. Bits and samples accumulate over
 * several texts until Clear. The value 0 marks an empty sample slot throughout, which works
 * because code point 0 is among the ignored ones.
 */
#include "unicode_range_set.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "byte_words.h"
#include "char_reference.h"
#include "code_page.h"
#include "reporter.h"
#include "utf_coding.h"
#include "var_int.h"

// clang-format off
const UnicodeRangeSet::Range UnicodeRangeSet::kRangeTable[kRanges] = {
    {0, 0x0020, 0x007E, "Basic Latin"},
    {1, 0x00A0, 0x00FF, "Latin-1 Supplement"},
    {2, 0x0100, 0x017F, "Latin Extended-A"},
    {3, 0x0180, 0x024F, "Latin Extended-B"},
    {4, 0x0250, 0x02AF, "IPA Extensions"},
    {5, 0x02B0, 0x02FF, "Spacing Modifier Letters"},
    {6, 0x0300, 0x036F, "Combining Diacritical Marks"},
    {7, 0x0370, 0x03FF, "Basic Greek"},
    {9, 0x0400, 0x04FF, "Cyrillic"},
    {10, 0x0530, 0x058F, "Armenian"},
    {11, 0x0590, 0x05FF, "Basic Hebrew"},
    {13, 0x0600, 0x06FF, "Basic Arabic"},
    {71, 0x0700, 0x074F, "Syriac"},
    {72, 0x0780, 0x07BF, "Thaana"},
    {15, 0x0900, 0x097F, "Devanagari"},
    {16, 0x0980, 0x09FF, "Bengali"},
    {17, 0x0A00, 0x0A7F, "Gurmukhi"},
    {18, 0x0A80, 0x0AFF, "Gujarati"},
    {19, 0x0B00, 0x0B7F, "Oriya"},
    {20, 0x0B80, 0x0BFF, "Tamil"},
    {21, 0x0C00, 0x0C7F, "Telugu"},
    {22, 0x0C80, 0x0CFF, "Kannada"},
    {23, 0x0D00, 0x0D7F, "Malayalam"},
    {73, 0x0D80, 0x0DFF, "Sinhala"},
    {24, 0x0E00, 0x0E7F, "Thai"},
    {25, 0x0E80, 0x0EFF, "Lao"},
    {70, 0x0F00, 0x0FCF, "Tibetan"},
    {74, 0x1000, 0x109F, "Myanmar"},
    {26, 0x10A0, 0x10FF, "Basic Georgian"},
    {28, 0x1100, 0x11FF, "Hangul Jamo"},
    {75, 0x1200, 0x12BF, "Ethiopic"},
    {76, 0x13A0, 0x13FF, "Cherokee"},
    {77, 0x1400, 0x14DF, "Canadian Aboriginal Syllabics"},
    {78, 0x1680, 0x169F, "Ogham"},
    {79, 0x16A0, 0x16FF, "Runic"},
    {80, 0x1780, 0x17FF, "Khmer"},
    {81, 0x1800, 0x18AF, "Mongolian"},
    {29, 0x1E00, 0x1EFF, "Latin Extended Additional"},
    {30, 0x1F00, 0x1FFF, "Greek Extended"},
    {31, 0x2000, 0x2012, "General Punctuation - other than Windows 1252"},
    {141, 0x2013, 0x2014, "General Punctuation - Windows 1252"},
    {31, 0x2015, 0x2017, "General Punctuation - other than Windows 1252"},
    {141, 0x2018, 0x201A, "General Punctuation - Windows 1252"},
    {31, 0x201B, 0x201B, "General Punctuation - other than Windows 1252"},
    {141, 0x201C, 0x201E, "General Punctuation - Windows 1252"},
    {31, 0x201F, 0x201F, "General Punctuation - other than Windows 1252"},
    {141, 0x2020, 0x2022, "General Punctuation - Windows 1252"},
    {31, 0x2023, 0x2025, "General Punctuation - other than Windows 1252"},
    {141, 0x2026, 0x2026, "General Punctuation - Windows 1252"},
    {31, 0x2027, 0x2029, "General Punctuation - other than Windows 1252"},
    {141, 0x2030, 0x2030, "General Punctuation - Windows 1252"},
    {31, 0x2031, 0x2038, "General Punctuation - other than Windows 1252"},
    {141, 0x2039, 0x203A, "General Punctuation - Windows 1252"},
    {31, 0x203B, 0x206F, "General Punctuation - other than Windows 1252"},
    {32, 0x2070, 0x209F, "Subscripts and Superscripts"},
    {33, 0x20A0, 0x20CF, "Currency Symbols"},
    {34, 0x20D0, 0x20FF, "Combining Diacritical Marks for Symbols"},
    {35, 0x2100, 0x214F, "Letter-like Symbols"},
    {36, 0x2150, 0x218F, "Number Forms"},
    {37, 0x2190, 0x21FF, "Arrows"},
    {38, 0x2200, 0x22FF, "Mathematical Operators"},
    {39, 0x2300, 0x23FF, "Miscellaneous Technical"},
    {40, 0x2400, 0x243F, "Control Pictures"},
    {41, 0x2440, 0x245F, "Optical Character Recognition"},
    {42, 0x2460, 0x24FF, "Enclosed Alphanumerics"},
    {43, 0x2500, 0x257F, "Box Drawing"},
    {44, 0x2580, 0x259F, "Block Elements"},
    {45, 0x25A0, 0x25FF, "Geometric Shapes"},
    {46, 0x2600, 0x26FF, "Miscellaneous Symbols"},
    {47, 0x2700, 0x27BF, "Dingbats"},
    {82, 0x2800, 0x28FF, "Braille"},
    {221, 0x2900, 0x297F, "Supplemental arrows B"},
    {222, 0x2A00, 0x2AFF, "Supplemental mathematical operators"},
    {223, 0x2B00, 0x2BFF, "Miscellaneous symbols and arrows"},
    {59, 0x2E80, 0x2EFF, "CJK Radicals Supplement"},
    {59, 0x2F00, 0x2FDF, "Kangxi Radicals"},
    {59, 0x2FF0, 0x2FFF, "Ideographic Description"},
    {48, 0x3000, 0x303F, "Chinese, Japanese, and Korean (CJK) Symbols and Punctuation"},
    {49, 0x3040, 0x309F, "Hiragana"},
    {50, 0x30A0, 0x30FF, "Katakana"},
    {51, 0x3100, 0x312F, "Bopomofo"},
    {52, 0x3130, 0x318F, "Hangul Compatibility Jamo"},
    {53, 0x3190, 0x319F, "CJK Miscellaneous"},
    {51, 0x31A0, 0x31BF, "Extended Bopomofo,"},
    {54, 0x3200, 0x32FF, "Enclosed CJK Letters and Months"},
    {55, 0x3300, 0x33FF, "CJK Compatibility"},
    {59, 0x3400, 0x4DBF, "CJK Unified Ideograph Extension A"},
    {59, 0x4E00, 0x9FFF, "CJK Unified Ideographs"},
    {83, 0xA000, 0xA48C, "Yi, Yi Radicals"},
    {56, 0xAC00, 0xD7A3, "Hangul"},
    {57, 0xD800, 0xDFFF, "Surrogates."},
    {60, 0xE000, 0xF8FF, "Private Use Area"},
    {61, 0xF900, 0xFAFF, "CJK Compatibility Ideographs"},
    {62, 0xFB00, 0xFB4F, "Alphabetic Presentation Forms"},
    {63, 0xFB50, 0xFDFF, "Arabic Presentation Forms-A"},
    {64, 0xFE20, 0xFE2F, "Combining Half Marks"},
    {65, 0xFE30, 0xFE4F, "CJK Compatibility Forms"},
    {66, 0xFE50, 0xFE6F, "Small Form Variants"},
    {67, 0xFE70, 0xFEFE, "Arabic Presentation Forms-B"},
    {68, 0xFF00, 0xFFEF, "Halfwidth and Fullwidth Forms"},
    {69, 0xFFF0, 0xFFFD, "Specials"},
    {128, 0x10000, 0x1007F, "Linear B syllabary"},
    {129, 0x10080, 0x100FF, "Linear B ideograms"},
    {130, 0x10100, 0x1013F, "Aegean numbers"},
    {131, 0x10140, 0x1018F, "Ancient greek numbers"},
    {132, 0x10300, 0x1032F, "Old Italic"},
    {133, 0x10330, 0x1034F, "Gothic"},
    {134, 0x10380, 0x1039F, "Ugaritic"},
    {135, 0x103A0, 0x103DF, "Old Persian"},
    {136, 0x10400, 0x1044F, "Deseret"},
    {137, 0x10450, 0x1047F, "Shavian"},
    {138, 0x10480, 0x104AF, "Osmanya"},
    {139, 0x10800, 0x1083F, "Cypriot syllabary"},
    {140, 0x10A00, 0x10A5F, "Kharatoshi"},
    {160, 0x1D000, 0x1D0FF, "Byzantine musical"},
    {161, 0x1D100, 0x1D1FF, "Western musical"},
    {162, 0x1D300, 0x1D35F, "Tai Xuan Jing symbols"},
    {163, 0x1D400, 0x1D7FF, "Mathematical alphanumeric symbols"},
    {176, 0x20000, 0x2A6DF, "CJK ideographs extension B"},
    {177, 0x2F800, 0x2FA1F, "Compatibility ideographs supplement"},
    {192, 0xF0000, 0xFFFFD, "Suppl. private use area A"},
    {224, 0x100000, 0x10FFFD, "Suppl. private use area B"},
};
// clang-format on

namespace {

// No table row carries this bit, so text cannot set it; Clear switches it on as the top bit of
// byte 15.
constexpr int kAlwaysSetBit = 127;
constexpr int32_t kInfoComputingRanges = 36;
constexpr int32_t kInfoFoundRange = 37;

bool IsIgnored(uint32_t cp) {
  // Ignored characters set no bit even when a row covers them: a text of spaces alone does not
  // count as Basic Latin. Code point 0 has to stay in this set, since a stored 0 would look like
  // an empty sample slot.
  return cp <= 0x20 || cp == 0xA0 || cp == 0xAD || (cp >= 0x2000 && cp <= 0x200F) ||
         (cp >= 0x2028 && cp <= 0x202F);
}

// Row of the range holding cp, or -1.
int FindRange(uint32_t cp) {
  // The binary search needs the table rows in ascending order without overlaps; a new row must go
  // in at its place by code point, not by bit number. Both ends of a row are inclusive, and a code
  // point in a gap, such as 0x7F between the first two rows, gives -1.
  int low = 0, high = UnicodeRangeSet::kRanges - 1;
  while (low <= high) {
    int mid = (low + high) / 2;
    const UnicodeRangeSet::Range& r = UnicodeRangeSet::kRangeTable[mid];
    if (cp < r.first) {
      high = mid - 1;
    } else if (cp > r.last) {
      low = mid + 1;
    } else {
      return mid;
    }
  }
  return -1;
}

void AppendHex(std::u16string* text, uint32_t value) {
  // A 32-bit value has at most 8 hexadecimal digits, so the buffer always holds them with the
  // terminator.
  char digits[16];
  std::snprintf(digits, sizeof digits, "%X", value);
  for (const char* d = digits; *d != '\0'; ++d) *text += static_cast<char16_t>(*d);
}

}  // namespace

void UnicodeRangeSet::Clear() {
  std::memset(bits_, 0, sizeof bits_);
  bits_[kAlwaysSetBit / 8] |= 1 << (kAlwaysSetBit % 8);
  std::memset(samples_, 0, sizeof samples_);
  std::memset(counters_, 0, sizeof counters_);
  // Frees the serialized block too, so a pointer obtained from Serialize is no longer valid after
  // this.
  block_.reset();
}

void UnicodeRangeSet::AddCodePoint(uint32_t code_point) {
  if (IsIgnored(code_point)) return;
  int row = FindRange(code_point);
  if (row >= 0) AddToRow(row, code_point);
}

// Expects a code point that has passed IsIgnored and lies in the given row; both callers check
// this first.
void UnicodeRangeSet::AddToRow(int row, uint32_t code_point) {
  const Range& range = kRangeTable[row];
  // The test is on the bit, not the row, and several rows can share a bit. U+2013 and U+2018 are
  // in different rows of bit 141, so whichever comes first is reported with its own limits and the
  // other adds only a sample.
  if (!HasBit(range.bit)) {
    // "Basic Latin [20..7E]"
    std::u16string text;
    // Widening each char gives correct UTF-16 only because the names in the table are plain ASCII.
    for (const char* c = range.name; *c != '\0'; ++c) text += static_cast<char16_t>(*c);
    text += u" [";
    AppendHex(&text, range.first);
    text += u"..";
    AppendHex(&text, range.last);
    text += u"]";
    int32_t slot = Reporter::RegisterWideText(text.data(), text.size(), kSlotKindText);
    Reporter::ReportInfo(kInfoFoundRange, this, slot);
    // Bit 141, for example, is bit 5 of byte 17. The highest bit in the table is 224, so bits_
    // needs at least 29 bytes.
    bits_[range.bit / 8] |= 1 << (range.bit % 8);
  }
  uint32_t* samples = samples_[row];
  for (int i = 0; i < kSamples; ++i)
    if (samples[i] == code_point) return;
  // The samples form a ring: the counter names the slot to write next and returns to 0 after the
  // last one, so a new character replaces the oldest once the row is full. Code points already
  // present are not stored again and do not move the counter.
  samples[counters_[row]] = code_point;
  counters_[row] = (counters_[row] + 1) % kSamples;
}

// The result is true for a code page other than Windows-1252 and UTF-8, where nothing is added,
// and false when the text was processed. Existing bits and samples are kept in both cases.
bool UnicodeRangeSet::AddText(const uint8_t* text, uint32_t length, int32_t code_page) {
  Reporter::ReportInfo(kInfoComputingRanges, this);
  if (code_page != kCodePageWindows1252 && code_page != kCodePageUtf8) return true;
  // AddCodePoint, with two short cuts for running text: the character just
  // added, added again, changes nothing (it is one of its range's samples
  // now), and the next character mostly lies in the same range as the last.
  uint32_t previous = 0;  // ignored: never skipped for
  int row = -1;
  auto add = [this, &previous, &row](uint32_t cp) {
    if (cp == previous || IsIgnored(cp)) return;
    previous = cp;
    // The row < 0 test must come first, since row is -1 at the start and after a character outside
    // the table, and would index before its beginning.
    if (row < 0 || cp < kRangeTable[row].first || cp > kRangeTable[row].last) row = FindRange(cp);
    if (row >= 0) AddToRow(row, cp);
  };
  uint32_t at = 0;
  while (at < length) {
    // Bytes below 0x80 but '&' are their own characters in both code pages:
    // the run most of a text is, without decoding.
    while (at < length && text[at] < 0x80 && text[at] != '&') {
      const uint8_t c = text[at++];
      add(c);
      // The same character again changes nothing: a run of it goes whole.
      if (at < length && text[at] == c) at += RunLength(text + at, length - at, c);
    }
    if (at == length) break;
    // The loop above stops at '&' because it may begin a character reference. When one is decoded,
    // the character it stands for is added and its whole length skipped; otherwise the '&' falls
    // through and is treated as an ordinary character, which also moves `at` past it.
    if (text[at] == '&') {
      int reference = 0;
      uint32_t cp = DecodeCharacterReference(length - at, reference, text + at);
      if (reference > 0) {
        add(cp);
        at += static_cast<uint32_t>(reference);
        continue;
      }
    }
    if (code_page == kCodePageWindows1252) {
      // The table is in Unicode code points, so the byte is converted before the lookup: 0x93
      // becomes U+201C and counts for bit 141, not as a control character.
      add(Cp1252ByteToUnicode(text[at]));
      ++at;
    } else {
      uint32_t cp = 0;
      int taken = DecodeUtf8Char(length - at, text + at, &cp);
      add(cp);  // 0 for skipped continuation bytes: ignored
      // Advances by at least one byte even if the decoder took none, or the loop would never end
      // on such input.
      at += taken > 0 ? static_cast<uint32_t>(taken) : 1;
    }
  }
  return false;
}

// Writes the range bits first and then the samples in table order as variable-length integers,
// without row numbers or counts, so a sample's range follows only from its value. The block
// belongs to the object and lasts until the next Serialize or Clear; callers must not free it. If
// it cannot be allocated, the result is null and the length 0.
const uint8_t* UnicodeRangeSet::Serialize(uint32_t* length) {
  *length = 0;
  block_.reset(new (std::nothrow) uint8_t[kBlockSize]);
  if (!block_) return nullptr;
  uint8_t* block = block_.get();
  // Clears the whole block, so the bytes beyond the returned length are not left uninitialized.
  std::memset(block, 0, kBlockSize);
  std::memcpy(block, bits_, kBitBytes);
  uint32_t used = kBitBytes;
  for (int row = 0; row < kRanges; ++row) {
    for (int slot = 0; slot < kSamples; ++slot) {
      uint32_t sample = samples_[row][slot];
      // Empty slots are left out rather than written as 0, so a row with few samples takes up less
      // of the block.
      if (sample == 0) continue;
      uint32_t n = WriteVarIntForward(sample, block + used, kBlockSize - used);
      // A result of 0 is taken to mean that the sample did not fit. Writing stops there for all
      // later rows as well, so when space runs out it is the ranges at the end of the table that
      // lose their samples, while their bits are already in the block.
      if (n == 0) {
        *length = used;  // full: the remaining samples are left out
        return block;
      }
      used += n;
    }
  }
  *length = used;
  return block;
}

/*
 * Turns the text of an HTML attribute into one 32-bit number. The entry point at the end trims
 * blanks, then picks a converter by attribute number, and what the number means depends on that
 * choice: a plain count, a small code for a keyword, a packed colour, or a magnitude with flags in
 * its top bits. Text that does not fit gives false and leaves the result unwritten.
 */
#include "html_attribute_value.h"

#include <initializer_list>
#include <utility>

#include "html_name_table.h"
#include "language_tags.h"
#include "scanner_chars.h"
#include "ternary_tree.h"

namespace {

// Keyword numbers of the core's attribute keyword table.
enum Keyword : int {
  // These numbers must match what LookupHtmlAttributeKeyword returns; a mismatch would map words
  // to wrong results without any error.
  kKeywordLastColour = 16,
  kKeywordLeft = 17,
  kKeywordCenter = 18,
  kKeywordRight = 19,
  kKeywordJustify = 20,
  kKeywordPoetry = 22,
  kKeywordTop = 23,
  kKeywordMiddle = 24,
  kKeywordBottom = 25,
  kKeywordBaseline = 26,
  kKeywordAbsMiddle = 27,
  kKeywordAbsBottom = 28,
  kKeywordTextTop = 29,
  kKeywordXml = 40,
  kKeywordMultipart = 41,
  kKeywordUrlEncoded = 42,
  kKeywordGet = 44,
  kKeywordPost = 45,
  kKeywordCircle = 46,
  kKeywordDefault = 49,
  kKeywordYes = 50,
};

// Red, green and blue of the colour keywords 1 to 16.
constexpr uint8_t kColours[kKeywordLastColour][3] = {
    {0, 0, 0},     {192, 192, 192}, {128, 128, 128}, {255, 255, 255}, {128, 0, 0},   {255, 0, 0},
    {128, 0, 128}, {255, 0, 255},   {0, 128, 0},     {0, 255, 0},     {128, 128, 0}, {255, 255, 0},
    {0, 0, 128},   {0, 0, 255},     {0, 128, 128},   {0, 255, 255},
};

// Keeps plain decimals non-negative once they are cast to int32_t.
constexpr uint32_t kMaxDecimal = 0x7FFFFFFF;
// Lengths stay within 28 bits because ConvertLength puts its unit flags and sign in the top four.
constexpr uint32_t kMaxLength = 0x0FFFFFFF;

bool IsBlank(char16_t c) { return c == u'\t' || c == u'\n' || c == u'\r' || c == u' '; }

// The whole text as a decimal of at most `max`.
bool ParseDecimal(const char16_t* text, uint32_t n, uint32_t max, uint32_t* value) {
  // Callers strip signs and units first, so this is what rejects a lone "+" or "%".
  if (n == 0) return false;
  uint64_t v = 0;
  for (uint32_t i = 0; i < n; ++i) {
    if (text[i] < u'0' || text[i] > u'9') return false;
    v = v * 10 + (text[i] - u'0');
    // Checking after each digit keeps v at or below max before the next multiplication, so digit
    // strings of any length cannot overflow 64 bits.
    if (v > max) return false;
  }
  *value = static_cast<uint32_t>(v);
  return true;
}

// Answers 0 for an unknown word. No MapKeyword table holds key 0, so unknown words fail there too.
int Keyword(const char16_t* text, uint32_t n) {
  int keyword = 0;
  return LookupHtmlAttributeKeyword(text, n, &keyword) ? keyword : 0;
}

// The keyword mapped through a table of {keyword, value} pairs.
bool MapKeyword(const char16_t* text, uint32_t n,
                std::initializer_list<std::pair<int, int32_t>> map, int32_t* result) {
  int keyword = Keyword(text, n);
  for (const auto& [key, value] : map) {
    if (key == keyword) {
      *result = value;
      return true;
    }
  }
  return false;
}

// Accepts #RGB, #RRGGBB or a colour keyword, and packs red into the lowest byte: "#FF8000" gives
// 255 + 128 * 256 + 0 = 33023.
bool ConvertColour(const char16_t* text, uint32_t n, int32_t* result) {
  if (n > 0 && text[0] == u'#' && (n == 4 || n == 7)) {
    int rgb[3];
    bool hex = true;
    for (int i = 0; i < 3 && hex; ++i) {
      if (n == 4) {
        int d = HexDigitValue(text[1 + i]);
        // Multiplying by 17 doubles the hex digit: A is 10 and becomes 170, which is 0xAA.
        rgb[i] = d * 17;
        hex = d >= 0;
      } else {
        int high = HexDigitValue(text[1 + 2 * i]);
        int low = HexDigitValue(text[2 + 2 * i]);
        rgb[i] = high * 16 + low;
        hex = high >= 0 && low >= 0;
      }
    }
    // A bad digit ends the loop with rgb only partly filled, so it is not used; the text then gets
    // its chance as a keyword.
    if (hex) {
      *result = rgb[0] + rgb[1] * 256 + rgb[2] * 65536;
      return true;
    }
  }
  int keyword = Keyword(text, n);
  if (keyword < 1 || keyword > kKeywordLastColour) return false;
  const uint8_t* c = kColours[keyword - 1];
  *result = c[0] + c[1] * 256 + c[2] * 65536;
  return true;
}

// Only the text is folded, and only A to Z, so the suffix must be given in lower case.
bool EndsWithFolded(const char16_t* text, uint32_t n, const char* suffix, uint32_t k) {
  if (n < k) return false;
  for (uint32_t i = 0; i < k; ++i) {
    char16_t c = text[n - k + i];
    if (c >= u'A' && c <= u'Z') c += u'a' - u'A';
    if (c != static_cast<char16_t>(suffix[i])) return false;
  }
  return true;
}

// The result is sign and magnitude, not two's complement: "-5%" gives 5 | 0x20000000 | 0x80000000
// = 0xA0000005. Blanks between number and unit are dropped, but a blank after the sign makes the
// parse fail.
bool ConvertLength(const char16_t* text, uint32_t n, int32_t* result) {
  uint32_t flags = 0;
  if (n > 0 && text[n - 1] == u'%') {
    flags = 0x20000000;
    --n;
  } else if (EndsWithFolded(text, n, "em", 2)) {
    flags = 0x10000000;
    n -= 2;
  } else if (EndsWithFolded(text, n, "pt", 2)) {
    // Points set no flag, so "12pt" and "12" both give 12.
    n -= 2;
  }
  while (n > 0 && IsBlank(text[n - 1])) --n;
  bool negative = n > 0 && text[0] == u'-';
  if (n > 0 && (text[0] == u'-' || text[0] == u'+')) {
    ++text;
    --n;
  }
  uint32_t magnitude;
  if (!ParseDecimal(text, n, kMaxLength, &magnitude)) return false;
  *result = static_cast<int32_t>(magnitude | flags | (negative ? 0x80000000u : 0));
  return true;
}

// A decimal, or with a leading sign the signed value's bits masked with
// `keep` and marked with `mark` (FILEPOS and the relative SIZE, TABINDEX).
bool ConvertSignedDecimal(const char16_t* text, uint32_t n, uint32_t keep, uint32_t mark,
                          int32_t* result) {
  uint32_t value;
  if (n > 0 && (text[0] == u'+' || text[0] == u'-')) {
    if (!ParseDecimal(text + 1, n - 1, kMaxDecimal, &value)) return false;
    // Unsigned subtraction wraps, giving the two's complement bits. For "-1" ConvertRelative keeps
    // 0xCFFFFFFF of them, while "+1" becomes 0x40000001.
    uint32_t signedValue = text[0] == u'-' ? 0u - value : value;
    *result = static_cast<int32_t>((signedValue & keep) | mark);
    return true;
  }
  if (!ParseDecimal(text, n, kMaxDecimal, &value)) return false;
  *result = static_cast<int32_t>(value);
  return true;
}

bool ConvertFilePosition(const char16_t* text, uint32_t n, int32_t* result) {
  uint32_t xs = 0;
  while (xs < n && text[xs] == u'X') ++xs;
  // Text made only of capital X gives -1; the length test keeps empty text out. A mix such as "X1"
  // goes on to the decimal parse and fails.
  if (n > 0 && xs == n) {
    *result = -1;
    return true;
  }
  return ConvertSignedDecimal(text, n, ~0u, 0x80000000u, result);
}

bool ConvertRelative(const char16_t* text, uint32_t n, int32_t* result) {
  return ConvertSignedDecimal(text, n, ~0x30000000u, 0x40000000u, result);
}

bool ConvertLanguage(const char16_t* text, uint32_t n, int32_t* result) {
  // Tags are short; a longer text is no tag of the table.
  char16_t lower[32];
  // Keeps the copy within the buffer. An overlong tag counts as converted, with result 0, rather
  // than as a failure.
  if (n > sizeof lower / sizeof lower[0]) {
    *result = 0;
    return true;
  }
  for (uint32_t i = 0; i < n; ++i) {
    lower[i] = text[i] >= u'A' && text[i] <= u'Z' ? text[i] + (u'a' - u'A') : text[i];
  }
  *result = LanguageTagToLcid(static_cast<int>(n), lower);
  return true;
}

bool ConvertAccessKey(const char16_t* text, uint32_t n, int32_t* result) {
  if (n == 1) {
    *result = text[0];
    return true;
  }
  // A surrogate pair is one character and is joined into its code point: D83D DE00 gives 0x10000 +
  // 0xF400 + 0x200 = 0x1F600.
  if (n == 2 && text[0] >= 0xD800 && text[0] <= 0xDBFF && text[1] >= 0xDC00 && text[1] <= 0xDFFF) {
    *result = 0x10000 + ((text[0] - 0xD800) << 10) + (text[1] - 0xDC00);
    return true;
  }
  return false;
}

}  // namespace

// Trimming here lets the converters test the first and last unit directly. Blank text reaches them
// with n at 0, so each must check n before it indexes.
bool ConvertHtmlAttributeValue(uint32_t attribute, const char16_t* text, uint32_t n,
                               int32_t* result) {
  while (n > 0 && IsBlank(text[0])) {
    ++text;
    --n;
  }
  while (n > 0 && IsBlank(text[n - 1])) --n;
  uint32_t value;
  switch (attribute) {
    case kHtmlSpan:
    case kHtmlRecIndex:
    case kHtmlBorder:
    case kHtmlCellSpacing:
    case kHtmlCellPadding:
    case kHtmlColSpan:
    case kHtmlRowSpan:
    case kHtmlMaxLength:
    case kHtmlHSpace:
    case kHtmlVSpace:
    case kHtmlLoRecIndex:
    case kHtmlHiRecIndex:
    case kHtmlDescent:
      if (!ParseDecimal(text, n, kMaxDecimal, &value)) return false;
      *result = static_cast<int32_t>(value);
      return true;
    case kHtmlAlign:
      return MapKeyword(text, n,
                        {{kKeywordLeft, 1},
                         {kKeywordRight, 2},
                         {kKeywordCenter, 3},
                         {kKeywordJustify, 4},
                         {kKeywordPoetry, 5}},
                        result);
    case kHtmlColor:
    case kHtmlBgColor:
    case kHtmlBorderColor:
      return ConvertColour(text, n, result);
    case kHtmlWidth:
    case kHtmlHeight:
    case kHtmlTopMargin:
    case kHtmlLeftMargin:
    case kHtmlRightMargin:
    case kHtmlBottomMargin:
      return ConvertLength(text, n, result);
    case kHtmlFilePos:
      return ConvertFilePosition(text, n, result);
    case kHtmlEncoding:
    case kHtmlEncType:
      return MapKeyword(
          text, n, {{kKeywordXml, 0}, {kKeywordUrlEncoded, 1}, {kKeywordMultipart, 2}}, result);
    case kHtmlVAlign:
      return MapKeyword(text, n,
                        {{kKeywordTop, 0},
                         {kKeywordMiddle, 1},
                         {kKeywordBottom, 2},
                         {kKeywordBaseline, 3},
                         {kKeywordTextTop, 4},
                         {kKeywordAbsMiddle, 9},
                         {kKeywordAbsBottom, 10}},
                        result);
    case kHtmlTvxPageRole:
      // Uses the same codes as vertical alignment for top and bottom, but refuses the other words.
      return MapKeyword(text, n, {{kKeywordTop, 0}, {kKeywordBottom, 2}}, result);
    case kHtmlLang:
      return ConvertLanguage(text, n, result);
    case kHtmlShape: {
      int keyword = Keyword(text, n);
      // The four keywords from 46 to 49 are accepted but all give 0, so the result does not tell
      // shapes apart.
      if (keyword < kKeywordCircle || keyword > kKeywordDefault) return false;
      *result = 0;
      return true;
    }
    case kHtmlMethod:
      return MapKeyword(text, n, {{kKeywordGet, 1}, {kKeywordPost, 0}}, result);
    // Presence alone counts: the text is not looked at, so even an empty value gives 1.
    case kHtmlInline:
    case kHtmlChecked:
    case kHtmlDisabled:
    case kHtmlReadOnly:
    case kHtmlMultiple:
    case kHtmlTvxNu:
    case kHtmlSelected:
      *result = 1;
      return true;
    case kHtmlAccessKey:
      return ConvertAccessKey(text, n, result);
    case kHtmlSize:
    case kHtmlTabIndex:
      return ConvertRelative(text, n, result);
    // Only "yes" converts; any other word gives false, not 0.
    case kHtmlTvxAutoSubmit:
    case kHtmlTvxPersistent:
      return MapKeyword(text, n, {{kKeywordYes, 1}}, result);
    case kHtmlInputRestrict: {
      int keyword = Keyword(text, n);
      // The keyword's own number is the result, so any word the table knows is accepted here.
      if (keyword == 0) return false;
      *result = keyword;
      return true;
    }
    // Attributes without a numeric form answer false, just as unreadable text does.
    default:
      return false;
  }
}

/*
 * Reads a CSS length as a number with a unit and turns CSS size values into the text of HTML size
 * attributes. ParseCssLength folds absolute units into pixels and ex into em, so later code meets
 * only pixels, em, percent or a bare number. CssValueToHtmlSize tries the keywords of the
 * requested kind first, parses what is left, and then formats the number by kind. Text that cannot
 * be used gives an empty string. No state is kept between calls.
 */
#include "css_length.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

bool IsScanSpace(char16_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsDigit(char16_t c) { return c >= '0' && c <= '9'; }

// The text as UTF-16 units (the wide form the number is read from).
std::u16string WideUnits(const String& text) {
  // The conversion works on a copy, so the caller's text keeps its encoding. If it fails, the
  // empty result has no digits and ParseCssLength returns false.
  String wide(text);
  wide.mute = true;
  if (!wide.IsUtf16() && !wide.ConvertToUtf16()) return std::u16string();
  return std::u16string(reinterpret_cast<const char16_t*>(wide.data()), wide.length() / 2);
}

// The literal must be lower case, since only A to Z of the word are folded. Both must end
// together: "p" does not match "px".
bool EqualsIgnoringCase(const std::u16string& word, const char* literal) {
  size_t i = 0;
  for (; i < word.size() && literal[i] != 0; ++i) {
    char16_t c = word[i] >= 'A' && word[i] <= 'Z' ? word[i] + 32 : word[i];
    if (c != static_cast<unsigned char>(literal[i])) return false;
  }
  return i == word.size() && literal[i] == 0;
}

}  // namespace

// Only the first word after the number counts as the unit: "10px solid" gives 10 pixels, but "10
// solid" fails. On false, *unit is unchanged, while *number may already be overwritten.
bool ParseCssLength(const String& text, float* number, CssUnit* unit) {
  std::u16string units = WideUnits(text);
  size_t at = 0;
  while (at < units.size() && IsScanSpace(units[at])) ++at;

  // The number, in the shape "%f" reads: sign, digits, fraction, exponent.
  std::string digits;
  if (at < units.size() && (units[at] == '+' || units[at] == '-')) digits += char(units[at++]);
  size_t mantissa_digits = 0;
  while (at < units.size() && IsDigit(units[at])) digits += char(units[at++]), ++mantissa_digits;
  if (at < units.size() && units[at] == '.') {
    digits += '.';
    for (++at; at < units.size() && IsDigit(units[at]); ++at) digits += char(units[at]);
    // Counts the digits after the point, so ".5" and "5." both pass with one digit, while "."
    // alone or a lone sign is refused.
    mantissa_digits += digits.size() - digits.find('.') - 1;
  }
  if (mantissa_digits == 0) return false;
  // An exponent counts only with digits: "2em" is 2 and the unit "em" (a
  // reader that took the 'e' in would leave "m", which counts as em too).
  if (at < units.size() && (units[at] == 'e' || units[at] == 'E')) {
    // A separate index looks ahead, so `at` stays on the 'e' unless a digit follows. "1e2px" reads
    // as 100 pixels.
    size_t e = at + 1;
    if (e < units.size() && (units[e] == '+' || units[e] == '-')) ++e;
    if (e < units.size() && IsDigit(units[e])) {
      digits += 'e';
      for (size_t i = at + 1; i < e; ++i) digits += char(units[i]);
      for (at = e; at < units.size() && IsDigit(units[at]); ++at) digits += char(units[at]);
    }
  }
  float value = static_cast<float>(std::strtod(digits.c_str(), nullptr));
  if (!std::isfinite(value)) return false;

  while (at < units.size() && IsScanSpace(units[at])) ++at;
  size_t word_end = at;
  while (word_end < units.size() && !IsScanSpace(units[word_end])) ++word_end;
  std::u16string word = units.substr(at, word_end - at);
  if (word.empty()) {
    *number = value;
    *unit = CssUnit::kNone;
    return true;
  }

  static const struct {
    const char* word;
    CssUnit unit;
    float factor;
  } kUnits[] = {
      {"px", CssUnit::kPixels, 1.0f},
      {"pt", CssUnit::kPixels, 4.0f / 3.0f},
      {"pc", CssUnit::kPixels, 16.0f},
      {"in", CssUnit::kPixels, 96.0f},
      {"cm", CssUnit::kPixels, 96.0f / 2.54f},
      {"mm", CssUnit::kPixels, 96.0f / 25.4f},
      {"em", CssUnit::kEm, 1.0f},
      {"m", CssUnit::kEm, 1.0f},
      {"ex", CssUnit::kEm, 0.5f},
      {"x", CssUnit::kEm, 0.5f},
      {"%", CssUnit::kPercent, 1.0f},
  };
  for (const auto& u : kUnits) {
    if (!EqualsIgnoringCase(word, u.word)) continue;
    *number = value * u.factor;
    // A finite number can still overflow through its factor, as 1e38 does when multiplied by 96
    // for "in".
    if (!std::isfinite(*number)) return false;
    *unit = u.unit;
    return true;
  }
  return false;
}

namespace {

// Each bound belongs to the larger size: 12pt is 16 px and gives "3", while 17 px gives "4".
const char16_t* FontSizeFromPixels(float px) {
  if (px < 11.5f) return u"1";
  if (px < 14.5f) return u"2";
  if (px < 17.0f) return u"3";
  if (px < 21.0f) return u"4";
  if (px < 28.0f) return u"5";
  if (px < 40.0f) return u"6";
  return u"7";
}

// Empty for the normal size (0.88 to 1.14 em inclusive).
const char16_t* FontSizeFromEm(float em) {
  if (em < 0.52f) return u"-3";
  if (em < 0.67f) return u"-2";
  if (em < 0.88f) return u"-1";
  if (em > 1.93f) return u"+3";
  if (em > 1.48f) return u"+2";
  if (em > 1.14f) return u"+1";
  return u"";
}

// '-' for a negative number, then the magnitude rounded half up, then the
// unit's suffix.
void AppendRounded(String& out, float number, const char16_t* suffix) {
  if (number < 0) {
    out.AppendWide(u"-");
    number = -number;
  }
  char buffer[64];
  // Truncating first keeps "%.0f" from rounding a second time: 2.4 becomes 2.9 and prints 2, while
  // 2.5 becomes 3. The largest float has 39 digits, which fit the buffer.
  std::snprintf(buffer, sizeof buffer, "%.0f", std::trunc(static_cast<double>(number + 0.5f)));
  for (const char* p = buffer; *p != 0; ++p) out.AppendChar(static_cast<unsigned char>(*p));
  out.AppendWide(suffix);
}

}  // namespace

String CssValueToHtmlSize(const String& text, CssSizeKind kind) {
  String out(u"");
  static const struct {
    const char16_t* keyword;
    const char16_t* size;
  } kFontKeywords[] = {
      {u"xx-large", u"7"}, {u"x-large", u"6"}, {u"large", u"5"},
      {u"medium", u"4"},   {u"small", u"3"},   {u"x-small", u"2"},
      {u"xx-small", u"1"}, {u"larger", u"+1"}, {u"smaller", u"-1"},
  };
  if (kind == CssSizeKind::kFontSize) {
    for (const auto& k : kFontKeywords) {
      if (text.EqualsWide(k.keyword)) {
        out.AppendWide(k.size);
        out.SelectAll();
        return out;
      }
    }
  }
  // The three width keywords all become "1", as does any positive width below.
  if (kind == CssSizeKind::kBorderWidth &&
      (text.EqualsWide(u"thin") || text.EqualsWide(u"medium") || text.EqualsWide(u"thick"))) {
    out.AppendWide(u"1");
    out.SelectAll();
    return out;
  }

  float number;
  CssUnit unit;
  if (!ParseCssLength(text, &number, &unit)) return out;
  switch (kind) {
    case CssSizeKind::kFontSize:
      if (unit == CssUnit::kNone || unit == CssUnit::kPixels)
        out.AppendWide(FontSizeFromPixels(number));
      else
        out.AppendWide(FontSizeFromEm(unit == CssUnit::kPercent ? number / 100.0f : number));
      break;
    case CssSizeKind::kBorderWidth:
      // A percentage is no border width and leaves the result empty.
      if (unit != CssUnit::kPercent) out.AppendWide(number > 0 ? u"1" : u"0");
      break;
    case CssSizeKind::kLength:
      AppendRounded(out, number,
                    unit == CssUnit::kEm        ? u"em"
                    : unit == CssUnit::kPercent ? u"%"
                                                : u"");
      break;
    case CssSizeKind::kLengthOrPercentage:
      if (unit == CssUnit::kNone || unit == CssUnit::kEm) {
        // A bare number or em counts as a multiple of 100%: "1.5" becomes "150%". Pixels keep
        // their number without a suffix.
        number *= 100.0f;
        unit = CssUnit::kPercent;
        if (!std::isfinite(number)) break;  // beyond a float: no usable length
      }
      AppendRounded(out, number, unit == CssUnit::kPercent ? u"%" : u"");
      break;
  }
  out.SelectAll();
  return out;
}

/*
 * Writes doubles as decimal text and reads them back. AppendNumberText settles NaN, zero,
 * infinities and 32-bit integers first, then scales the rest to 16 integer digits, rounds away the
 * last one and lays the digits out according to the decimal exponent h. TextToNumber cleans up its
 * own slice of the text and leaves the literal to ParseRealText.
 */
#include "number_text.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "script_number.h"

namespace {

// Units of the longest text: '-', 16 digits, '.', "e-", three digits; or
// "0." with five zeros and 16 digits.
constexpr uint32_t kReserve = 40;

// Moves the leading digit of x to the 10^15 place: 0.00123 with h = -3 is multiplied by 10^18 and
// gives 1.23e15.
long double ScaleOf(double x, int h) { return x * powl(10.0L, static_cast<long double>(15 - h)); }

// Writes v as exactly `width` decimal digits.
void PutDigits(uint64_t v, int width, char16_t* out) {
  // Filling from the right pads with zeros in front, which the lower half of the digits needs: 42
  // in width 8 gives 00000042.
  for (int i = width - 1; i >= 0; --i) {
    out[i] = static_cast<char16_t>(u'0' + v % 10);
    v /= 10;
  }
}

}  // namespace

bool AppendNumberText(double x, TextSlice& out) {
  if (std::isnan(x)) return out.AppendUnits(3, u"NaN");
  // This also catches -0, which is therefore written without a sign.
  if (x == 0) return out.AppendUnits(1, u"0");
  char16_t text[kReserve];
  uint32_t n = 0;
  if (x < 0) {
    text[n++] = u'-';
    x = -x;
  }
  if (std::isinf(x)) {
    return out.AppendUnits(n, text) && out.AppendUnits(8, u"Infinity");
  }
  // The bound keeps the cast to uint32_t in range; larger integers take the digit path below.
  if (x <= 4294967295.0 && x == std::trunc(x)) {
    return out.AppendUnits(n, text) && out.AppendUnsigned(static_cast<uint32_t>(x));
  }
  // The scaled value must have 16 integer digits whatever log10 gave.
  int h = static_cast<int>(std::floor(std::log10(x)));
  // Each correction scales x afresh instead of multiplying s by ten, so rounding errors do not add
  // up, and h stays in step with s.
  long double s = ScaleOf(x, h);
  while (s >= 1e16L) s = ScaleOf(x, ++h);
  while (s < 1e15L) s = ScaleOf(x, --h);
  // m takes the upper 8 digits and o the lower 8.
  uint64_t m = static_cast<uint64_t>(truncl(s / 1e8L));
  uint64_t o = static_cast<uint64_t>(truncl(s - static_cast<long double>(m) * 1e8L));
  uint64_t last = o % 10;
  // Rounds to a multiple of ten. An o of 99999996 becomes 100000000, which is carried into m as 1,
  // leaving o at 0.
  o = last < 5 ? o - last : o + 10 - last;
  if (o >= 100000000) {
    m += o / 100000000;
    o %= 100000000;
  }
  if (m >= 100000000) {  // 9.999999999999998 rounds up to 10
    m = 10000000;
    ++h;
  }
  char16_t digits[16];
  PutDigits(m, 8, digits);
  PutDigits(o, 8, digits + 8);

  auto put = [&](const char16_t* units, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) text[n++] = units[i];
  };
  if (h >= 16 && h <= 21) {
    put(digits, 16);
    for (int i = 0; i < h - 15; ++i) text[n++] = u'0';
    return out.AppendUnits(n, text);
  }
  // The other forms trim the digits' trailing zeros (the 16th is always 0).
  uint32_t kept = 16;
  while (kept > 1 && digits[kept - 1] == u'0') --kept;
  if (h >= 0 && h <= 15) {
    uint32_t whole = static_cast<uint32_t>(h) + 1;
    // Zeros before the point are written even if trimmed from kept: 5e9 has kept 1 but whole 10.
    // 1234.5 has whole 4 and kept 5, so ".5" follows.
    put(digits, whole);
    if (kept > whole) {
      text[n++] = u'.';
      put(digits + whole, kept - whole);
    }
  } else if (h >= -6 && h <= -1) {
    put(u"0.", 2);
    // For 0.00123, h is -3, so two zeros go between "0." and "123".
    for (int i = 0; i < -h - 1; ++i) text[n++] = u'0';
    put(digits, kept);
  } else {
    put(digits, 1);
    if (kept > 1) {
      text[n++] = u'.';
      put(digits + 1, kept - 1);
    }
    text[n++] = u'e';
    if (h < 0) text[n++] = u'-';
    char16_t exponent[4];
    int e = h < 0 ? -h : h;
    int width = e >= 100 ? 3 : e >= 10 ? 2 : 1;
    PutDigits(static_cast<uint64_t>(e), width, exponent);
    put(exponent, static_cast<uint32_t>(width));
  }
  return out.AppendUnits(n, text);
}

double TextToNumber(const TextSlice& text) {
  TextSlice rest = text;
  rest.TrimWhitespace(true);
  if (rest.Length() == 0) return 0;
  bool negative = false;
  if (rest.Data()[0] == u'-' || rest.Data()[0] == u'+') {
    negative = rest.Data()[0] == u'-';
    rest.EraseRange(0, 1);
    // Erasing the sign can bring white space to the front, so the text is trimmed again.
    rest.TrimWhitespace(false);
    if (rest.Length() == 0) return 0;
  }
  // ReplaceUnit makes the text the slice's own: the caller's stays.
  if (!rest.ReplaceUnit(-1, u',', u'.')) return std::numeric_limits<double>::quiet_NaN();
  double value = 0;
  if (!ParseRealText(rest.Data(), rest.Length(), &value)) {
    return -std::numeric_limits<double>::quiet_NaN();
  }
  return negative ? -value : value;
}

#include "script_number.h"

#include <locale.h>
#include <stdlib.h>

#include <bit>
#include <cmath>
#include <memory>
#include <new>

#include "checked_alloc.h"

namespace {

// The value of a digit (0-9, then letters either case); 99 for any other
// unit.
uint32_t DigitValue(char16_t unit) {
  if (unit >= '0' && unit <= '9') return unit - '0';
  if (unit >= 'a' && unit <= 'z') return unit - 'a' + 10;
  if (unit >= 'A' && unit <= 'Z') return unit - 'A' + 10;
  return 99;
}

bool IsDecimalDigit(char16_t unit) { return unit >= '0' && unit <= '9'; }

// Digits of the radix that always fit 31 bits: radix^digits <= 2^31.
uint32_t ShortDigits(uint32_t radix) {
  uint32_t digits = 0;
  for (uint64_t power = radix; power <= (uint64_t{1} << 31); power *= radix) ++digits;
  return digits;
}

// strtod in the C locale, so the decimal point is always '.'. `text` holds
// only digits, '.', 'e', 'E' and signs.
double StrtodC(const char* text) {
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return c_locale != nullptr ? strtod_l(text, nullptr, c_locale) : strtod(text, nullptr);
}

// The n units (ASCII, checked by the caller) as a C string into *out.
bool ToAscii(const char16_t* units, uint32_t n, std::unique_ptr<char[]>* out) {
  out->reset(AllocateArray<char>(uint64_t{n} + 1));
  if (*out == nullptr) return false;
  for (uint32_t i = 0; i < n; ++i) (*out)[i] = static_cast<char>(units[i]);
  (*out)[n] = 0;
  return true;
}

// Digits of a power-of-two radix, read bit by bit: the first 64 significant
// bits, a sticky bit for any later one, rounded once to 53 bits (half to
// even), so the result is the nearest double.
double PowerOfTwoDigits(const char16_t* digits, uint32_t n, uint32_t radix) {
  const uint32_t bits = std::countr_zero(radix);
  uint64_t mantissa = 0;
  uint32_t used = 0;
  int64_t exponent = 0;
  bool sticky = false;
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t digit = DigitValue(digits[i]);
    for (uint32_t b = bits; b-- > 0;) {
      uint32_t bit = (digit >> b) & 1;
      if (used == 0 && bit == 0) continue;
      if (used < 64) {
        mantissa = (mantissa << 1) | bit;
        ++used;
      } else {
        ++exponent;
        sticky = sticky || bit != 0;
      }
    }
  }
  if (used > 53) {
    const uint32_t shift = used - 53;
    const uint64_t rest = mantissa & ((uint64_t{1} << shift) - 1);
    const uint64_t half = uint64_t{1} << (shift - 1);
    mantissa >>= shift;
    exponent += shift;
    if (rest > half || (rest == half && (sticky || (mantissa & 1) != 0))) ++mantissa;
  }
  // Past 2^1024 ldexp gives Infinity; keep the exponent in an int's range.
  if (exponent > 4096) return HUGE_VAL;
  return std::ldexp(static_cast<double>(mantissa), static_cast<int>(exponent));
}

// Any other radix: chunks of the short digit count from the right, each an
// integer times a running scale. A zero chunk adds nothing, so a scale that
// has run to Infinity never meets 0 (which would give NaN).
double ChunkedDigits(const char16_t* digits, uint32_t n, uint32_t radix) {
  const uint32_t chunk = ShortDigits(radix);
  double chunkScale = 1;
  for (uint32_t i = 0; i < chunk; ++i) chunkScale *= radix;
  double value = 0;
  double scale = 1;
  for (uint32_t end = n; end > 0;) {
    uint32_t start = end > chunk ? end - chunk : 0;
    uint32_t part = 0;
    for (uint32_t i = start; i < end; ++i) part = part * radix + DigitValue(digits[i]);
    if (part != 0) value += part * scale;
    scale *= chunkScale;
    end = start;
  }
  return value;
}

}  // namespace

bool IsIntegerMarker(double value) { return std::bit_cast<uint64_t>(value) == kIntegerMarkerBits; }

bool ParseIntegerText(uint32_t length, uint32_t radix, const char16_t* units, int32_t* integer,
                      double* real) {
  const bool hexPrefix = length >= 2 && units[0] == '0' && (units[1] == 'x' || units[1] == 'X');
  if (radix == 0)
    radix = hexPrefix ? 16 : units != nullptr && length > 0 && units[0] == '0' ? 8 : 10;
  if (radix < 2 || radix > 36) return false;
  if (radix == 16 && hexPrefix) {
    units += 2;
    length -= 2;
  }
  if (length == 0) return false;
  for (uint32_t i = 0; i < length; ++i) {
    if (DigitValue(units[i]) >= radix) return false;
  }
  while (length > 0 && units[0] == '0') {
    ++units;
    --length;
  }

  if (length <= ShortDigits(radix)) {
    uint32_t value = 0;
    for (uint32_t i = 0; i < length; ++i) value = value * radix + DigitValue(units[i]);
    *integer = static_cast<int32_t>(value);
    *real = std::bit_cast<double>(kIntegerMarkerBits);
    return true;
  }
  if (radix == 10) {
    std::unique_ptr<char[]> text;
    if (!ToAscii(units, length, &text)) return false;
    *real = StrtodC(text.get());
  } else if (std::has_single_bit(radix)) {
    *real = PowerOfTwoDigits(units, length, radix);
  } else {
    *real = ChunkedDigits(units, length, radix);
  }
  return true;
}

bool ParseDecimalNumber(uint32_t length, const char16_t* units, double* value) {
  int32_t integer;
  if (!ParseIntegerText(length, 10, units, &integer, value)) return false;
  if (IsIntegerMarker(*value)) *value = integer;
  return true;
}

bool ParseRealText(const char16_t* units, uint32_t length, double* real) {
  uint32_t at = 0;
  while (at < length && IsDecimalDigit(units[at])) ++at;
  uint32_t digits = at;
  if (at < length && units[at] == '.') {
    ++at;
    uint32_t fraction = at;
    while (at < length && IsDecimalDigit(units[at])) ++at;
    digits += at - fraction;
  }
  if (digits == 0) return false;
  if (at < length && (units[at] == 'e' || units[at] == 'E')) {
    ++at;
    if (at < length && (units[at] == '+' || units[at] == '-')) ++at;
    uint32_t first = at;
    uint64_t exponent = 0;
    for (; at < length && IsDecimalDigit(units[at]); ++at) {
      exponent = exponent * 10 + (units[at] - '0');
      if (exponent >= (uint64_t{1} << 31)) return false;  // the exponent must fit an integer
    }
    if (at == first) return false;
  }
  if (at != length) return false;
  std::unique_ptr<char[]> text;
  if (!ToAscii(units, length, &text)) return false;
  *real = StrtodC(text.get());
  return true;
}

bool ScanNumberExtent(uint32_t* radix, const char16_t** text, uint32_t* length, bool real) {
  const char16_t* units = *text;
  uint32_t n = *length;
  while (n > 0 && (units[0] == '\t' || units[0] == '\n' || units[0] == '\r' || units[0] == ' ' ||
                   units[0] == 0xA0)) {
    ++units;
    --n;
  }
  *text = units;
  uint32_t at = 0;
  if (at < n && (units[at] == '-' || units[at] == '+')) ++at;
  uint32_t digits = 0;
  if (real) {
    *radix = 10;
    for (; at < n && IsDecimalDigit(units[at]); ++at) ++digits;
    if (at < n && units[at] == '.') {
      ++at;
      for (; at < n && IsDecimalDigit(units[at]); ++at) ++digits;
    }
    if (digits > 0 && at < n && (units[at] == 'e' || units[at] == 'E')) {
      uint32_t mark = at + 1;
      if (mark < n && (units[mark] == '-' || units[mark] == '+')) ++mark;
      if (mark < n && IsDecimalDigit(units[mark])) {
        at = mark;
        while (at < n && IsDecimalDigit(units[at])) ++at;
      }
    }
  } else {
    const bool hexPrefix =
        at + 1 < n && units[at] == '0' && (units[at + 1] == 'x' || units[at + 1] == 'X');
    if (*radix == 0) *radix = hexPrefix ? 16 : at < n && units[at] == '0' ? 8 : 10;
    if (*radix == 16 && hexPrefix) at += 2;
    for (; at < n && DigitValue(units[at]) < *radix; ++at) ++digits;
  }
  *length = digits > 0 ? at : 0;
  return digits > 0;
}

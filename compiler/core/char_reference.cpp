#include "char_reference.h"

#include "html_entity_table.h"
#include "scanner_chars.h"

namespace {

constexpr uint32_t kMaxCodePoint = 0x10FFFF;

// The number of the digits in [begin, end) in the base, or -1 when the run is
// empty, holds a non-digit or exceeds the Unicode range (checked at every
// step, so no digit count can wrap the value round to a small code point).
int64_t ParseNumber(const uint8_t* begin, const uint8_t* end, int base) {
  if (begin == end) return -1;
  int64_t value = 0;
  for (const uint8_t* p = begin; p != end; ++p) {
    int digit = HexDigitValue(*p);
    if (digit < 0 || digit >= base) return -1;
    value = value * base + digit;
    if (value > kMaxCodePoint) return -1;
  }
  return value;
}

}  // namespace

uint32_t DecodeCharacterReference(size_t count, int& length, const uint8_t* bytes) {
  length = 0;
  if (bytes == nullptr || count < 3 || bytes[0] != '&') return 0;
  size_t limit = count - 1 < kMaxCharReferenceSpan ? count - 1 : kMaxCharReferenceSpan;
  size_t semicolon = 0;
  for (size_t i = 1; i <= limit; ++i) {
    if (bytes[i] == ';') {
      semicolon = i;
      break;
    }
  }
  if (semicolon == 0) return 0;
  const uint8_t* body = bytes + 1;
  const uint8_t* end = bytes + semicolon;
  int64_t value = -1;
  if (body[0] == '#') {
    if (body + 1 < end && (body[1] == 'x' || body[1] == 'X')) {
      value = ParseNumber(body + 2, end, 16);
    } else {
      value = ParseNumber(body + 1, end, 10);
    }
  } else {
    int row =
        FindHtmlEntityByName(reinterpret_cast<const char*>(body), static_cast<int>(end - body));
    if (row != 0) value = kHtmlEntities[row].code_point;
  }
  if (value < 0) return 0;
  length = static_cast<int>(semicolon + 1);
  return static_cast<uint32_t>(value);
}

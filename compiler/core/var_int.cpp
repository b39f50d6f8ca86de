/*
 * Codes integers as 7-bit groups whose end is marked in the data itself, so no length is stored.
 */
#include "var_int.h"

#include <algorithm>

uint32_t WriteVarIntForward(uint32_t value, uint8_t* target, uint32_t capacity) {
  uint32_t n = 1;
  while (n < 5 && (value >> (7 * n)) != 0) ++n;
  if (capacity < n) return 0;
  for (uint32_t i = 0; i < n; ++i) target[i] = (value >> (7 * (n - 1 - i))) & 0x7F;
  target[n - 1] |= 0x80;
  return n;
}

uint32_t ReadVarIntForward(uint32_t length, const uint8_t* bytes, uint32_t& value) {
  const uint32_t limit = std::min<uint32_t>(length, 8);
  value = 0;
  uint32_t i = 0;
  while (i < limit) {
    uint8_t byte = bytes[i++];
    // Each group goes below the earlier ones: 01 80 gives 1, then 0x80.
    value = value << 7 | (byte & 0x7F);
    if (byte & 0x80) break;
  }
  return i;
}

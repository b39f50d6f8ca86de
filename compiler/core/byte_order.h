// Reading 32-bit numbers out of byte buffers. Book records store every number
// big-endian; a few Windows-born structures are little-endian. These read
// byte by byte, so the buffer needs no alignment and the host order does not
// matter.
#pragma once

#include <cstdint>

// Four bytes, least significant first.
inline uint32_t LoadUInt32(const uint8_t* bytes) {
  return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
         uint32_t{bytes[3]} << 24;
}

// Four bytes, most significant first.
inline uint32_t LoadUInt32BigEndian(const uint8_t* bytes) {
  return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 |
         uint32_t{bytes[3]};
}

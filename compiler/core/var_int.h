// Forward variable-length integers, the form used by the inflection rules and
// the font signature: 7-bit groups, most significant first, bit 0x80 marking
// the LAST byte. (ByteStream::WriteVarUIntLE writes the opposite order.)
#pragma once

#include <cstdint>

// Writes `value` (1 to 5 bytes) into `target` and returns the byte count; 0 and
// nothing written when `capacity` is smaller. 0 -> 80, 0x80 -> 01 80,
// 0xFFFFFFFF -> 0F 7F 7F 7F FF.
uint32_t WriteVarIntForward(uint32_t value, uint8_t* target, uint32_t capacity);

// Reads one number from at most min(length, 8) bytes and returns the bytes
// consumed, up to and including the first byte with bit 0x80. Without such a
// byte it consumes all it read and `value` holds what was accumulated; groups
// beyond 32 bits are shifted out. Length 0 gives 0 with value 0.
uint32_t ReadVarIntForward(uint32_t length, const uint8_t* bytes, uint32_t& value);

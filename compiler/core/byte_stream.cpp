/*
 * Appends bytes at the end of paged storage and reads them back at a cursor, checking the whole
 * length before copying.
 */
#include "byte_stream.h"

#include "byte_order.h"

void ByteStream::WriteBytes(const void* bytes, uint32_t n) {
  // A total beyond 32 bits is an allocation that cannot succeed.
  if (uint64_t{count_} + n > UINT32_MAX || !Reserve(count_ + n)) {
    ok_ = 0;
    return;
  }
  WriteRange(count_, n, bytes);
}

void ByteStream::WriteUInt32(uint32_t value) { WriteBytes(&value, 4); }

void ByteStream::WriteVarUIntLE(uint32_t value) {
  // Five groups of 7 bits cover all 32 bits.
  uint8_t bytes[5];
  uint32_t n = 0;
  do {
    bytes[n++] = value & 0x7F;
    value >>= 7;
  } while (value != 0);
  // Marks the final group: 300 gives 2C, then 02, stored as 2C 82.
  bytes[n - 1] |= 0x80;
  WriteBytes(bytes, n);
}

void ByteStream::ReadChecked(void* target, uint32_t n) {
  if (!Remains(n)) {
    ok_ = 0;
    return;
  }
  ReadRange(cursor_, n, target);
  cursor_ += n;
}

bool ByteStream::Skip(uint32_t n) {
  // Unlike the reads, this leaves the ok flag alone.
  if (!Remains(n)) return false;
  cursor_ += n;
  return true;
}

void ByteStream::ReadUInt32BE(uint32_t& value) {
  if (!Remains(4)) {
    ok_ = 0;
    return;
  }
  uint8_t bytes[4];
  ReadRange(cursor_, 4, bytes);
  value = LoadUInt32BigEndian(bytes);
  cursor_ += 4;
}

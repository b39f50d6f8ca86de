// ByteStream: a growable byte buffer with a read cursor, in which the script
// engine writes and reads compiled code. Bytes are appended at the end (the
// storage's count); reads start at the cursor.
//
// Failure: nothing throws or reports. Every write that cannot grow the buffer
// and every read past the end clears the ok flag, which is never set again, so
// a caller may run a whole sequence and test Ok() once at the end. A failed
// operation writes or reads nothing. Not thread-safe.
#pragma once

#include <cstdint>

#include "raw_storage.h"

class ByteStream : public RawStorage {
 public:
  // Empty, cursor 0, ok. Bytes live in 32-byte pages.
  ByteStream() : RawStorage(5, 1) {}

  // Appends n bytes; on failure clears ok and writes nothing.
  void WriteBytes(const void* bytes, uint32_t n);

  // Appends the four bytes of `value` as they lie in memory. Callers that want
  // big-endian output swap the value first.
  void WriteUInt32(uint32_t value);

  // Appends `value` as 1 to 5 bytes: 7-bit groups, least significant first,
  // bit 0x80 set on the last byte only (0 -> 80, 0x80 -> 00 81).
  void WriteVarUIntLE(uint32_t value);

  // Copies n bytes from the cursor into `target` and advances the cursor; when
  // fewer than n bytes remain, clears ok and reads nothing.
  void ReadChecked(void* target, uint32_t n);

  // Advances the cursor by n; false (and nothing changed, ok kept) when fewer
  // than n bytes remain.
  bool Skip(uint32_t n);

  // Reads a big-endian 32-bit word at the cursor (it may straddle two pages)
  // and advances by 4. When fewer than 4 bytes remain, clears ok and leaves
  // the cursor and `value` unchanged.
  void ReadUInt32BE(uint32_t& value);

  uint32_t Cursor() const { return cursor_; }
  bool Ok() const { return ok_ != 0; }

 private:
  bool Remains(uint32_t n) const { return uint64_t{cursor_} + n <= count_; }

  uint32_t cursor_ = 0;
  uint8_t ok_ = 1;
};

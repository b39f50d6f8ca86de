// UTF-8 and UTF-16 coding helpers.
//
// UTF-8 here means the forms of RFC 2279: up to six bytes and code points up
// to 31 bits, because texts walked by String and written into books were
// produced by coders that allowed them. Nothing below validates; IsValidUtf8
// (code_page.h) does. All functions are pure and thread-safe.
#ifndef COMPILER_CORE_UTF_CODING_H_
#define COMPILER_CORE_UTF_CODING_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "byte_words.h"

// Bytes of the UTF-8 form that starts with `lead`: 1 for 0x00-0x7F and for the
// continuation bytes 0x80-0xBF, 2 for 0xC0-0xDF, 3 for 0xE0-0xEF, 4 for
// 0xF0-0xF7, 5 for 0xF8-0xFB, 6 for 0xFC-0xFD, 7 for 0xFE and 1 for 0xFF.
// (0xFE answering 7 is kept: the String walker steps by it.)
int Utf8SequenceLength(uint8_t lead);

// Bytes EncodeUtf8Char writes: 1 below 0x80, 2 below 0x800, 3 up to 0xFFFF,
// 4 up to 0x1FFFFF, 5 up to 0x3FFFFFF, 6 above.
int Utf8EncodedLength(uint32_t code_point);

// Decodes one sequence from the `count` bytes at `bytes` and returns the bytes
// it takes (0 only when count is 0). Continuation bytes at the start are
// skipped as a whole: their count is returned with code point 0. A lead byte
// 0xFE or 0xFF takes one byte and gives 0. A sequence longer than the bytes
// left takes them all and gives the lead byte's bits only. Otherwise each
// following byte adds its low 7 bits below the bits so far, shifted by 6;
// following bytes are not checked, so malformed input decodes to something
// but never reads past `count`.
int DecodeUtf8Char(size_t count, const uint8_t* bytes, uint32_t* code_point);

// Writes the code point as UTF-8 (up to six bytes) and returns the count.
int EncodeUtf8Char(uint32_t code_point, uint8_t* out);

// Writes one unit (returns 1) up to U+FFFF, else a surrogate pair, high unit
// first (returns 2). Code points above U+10FFFF have no UTF-16 form and are
// written as U+FFFD (returns 1).
int EncodeUtf16Char(uint32_t code_point, char16_t* out);

// Bytes below 0x80 at the start of the `count` bytes at `bytes`: the plain
// ASCII run the per-character loops of the codecs pass over a word at a time,
// since such a run is most of nearly every text and often all of it.
inline size_t AsciiRunLength(const uint8_t* bytes, size_t count) {
  size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    if ((LoadWord(bytes + i) & kHighBits) != 0) break;
  }
  while (i < count && bytes[i] < 0x80) ++i;
  return i;
}

#endif  // COMPILER_CORE_UTF_CODING_H_

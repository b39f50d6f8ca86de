// Eight bytes at a time: the helpers of the loops that pass over long runs of
// text (a page's text runs and attribute values, a run of one byte in the
// compressor). Each gives exactly what its byte-by-byte loop gives; words
// are read unaligned, and never past the `n` bytes a caller names.
#ifndef COMPILER_CORE_BYTE_WORDS_H_
#define COMPILER_CORE_BYTE_WORDS_H_

#include <bit>
#include <cstdint>
#include <cstring>

// The first byte of a word is its lowest: what finds the first differing
// byte from the lowest set bit.
static_assert(std::endian::native == std::endian::little);

constexpr uint64_t kEveryByte = 0x0101010101010101ull;
constexpr uint64_t kHighBits = 0x8080808080808080ull;

inline uint64_t LoadWord(const uint8_t* bytes) {
  uint64_t word;
  std::memcpy(&word, bytes, 8);
  return word;
}

// The high bit of each byte of the word that is zero, and of no other.
inline uint64_t ZeroBytes(uint64_t word) {
  return ~(((word & ~kHighBits) + ~kHighBits) | word | ~kHighBits);
}

// Whether some byte of the word is c.
inline bool HasByte(uint64_t word, uint8_t c) {
  const uint64_t x = word ^ (kEveryByte * c);
  return ((x - kEveryByte) & ~x & kHighBits) != 0;
}

// How many bytes of the word are c: one bit a byte found, summed into the
// top byte by the multiplication (the baseline x86-64 has no popcount
// instruction; the library's is a call).
inline int CountByte(uint64_t word, uint8_t c) {
  const uint64_t found = ZeroBytes(word ^ (kEveryByte * c)) >> 7;
  return static_cast<int>((found * kEveryByte) >> 56);
}

// How many of the n bytes from `bytes` are c, before the first that is not.
inline uint32_t RunLength(const uint8_t* bytes, uint32_t n, uint8_t c) {
  const uint64_t run = kEveryByte * c;
  uint32_t k = 0;
  for (; k + 8 <= n; k += 8) {
    const uint64_t diff = LoadWord(bytes + k) ^ run;
    if (diff != 0) return k + static_cast<uint32_t>(std::countr_zero(diff)) / 8;
  }
  while (k < n && bytes[k] == c) ++k;
  return k;
}

// How many of the n bytes from `a` equal those from `b`, before the first
// that differs.
inline uint32_t CommonLength(const uint8_t* a, const uint8_t* b, uint32_t n) {
  uint32_t k = 0;
  for (; k + 8 <= n; k += 8) {
    const uint64_t diff = LoadWord(a + k) ^ LoadWord(b + k);
    if (diff != 0) return k + static_cast<uint32_t>(std::countr_zero(diff)) / 8;
  }
  while (k < n && a[k] == b[k]) ++k;
  return k;
}

#endif  // COMPILER_CORE_BYTE_WORDS_H_

// PalmDOC compression of text records: an LZ77 variant whose output bytes
// mean
//   0x00, 0x09-0x7F  the byte itself
//   0x01-0x08        n: the next n bytes are literals
//   0x80-0xBF        with the next byte, 10dddddd dddddlll: copy lll + 3
//                    bytes from d bytes back (d 1..2047, length 3..10)
//   0xC0-0xFF        a space followed by the byte XOR 0x80 (0x40-0x7F)
//
// The encoder is exact: the same text always gives the same bytes, those of
// the greedy first pass below followed by merging escaped literals.
//   - At each position the longest match of 3 to 10 bytes is taken, at the
//     lowest position of the 2,047 bytes before it; it may run on past the
//     current position. A match may not reach the last byte of the input
//     (that byte always follows as a literal).
//   - Otherwise the byte is a literal: a space is held back and merged with
//     a following 0x40-0x7F byte; bytes 0x01-0x08 and 0x80-0xFF are escaped
//     as 0x01 c, and up to eight escapes in a row share one count byte.
// It finds those matches through hash chains over 3-byte prefixes instead of
// searching the window byte by byte, passing over a candidate on the one
// byte it would have to add and over the inside of a run of one byte
// (indentation puts hundreds of them on one chain), and takes at once the
// steps through a run of one byte that fills the whole window, whose matches
// are known; the tests hold it to the byte-by-byte search. Thread-safe:
// each call has its own tables.
#ifndef COMPILER_OUTPUT_PALM_DOC_H_
#define COMPILER_OUTPUT_PALM_DOC_H_

#include <cstdint>
#include <memory>

// The match tables of the encoder, kept between records so that a book's
// records reuse one allocation.
class PalmDocEncoder {
 public:
  PalmDocEncoder() = default;
  PalmDocEncoder(const PalmDocEncoder&) = delete;
  PalmDocEncoder& operator=(const PalmDocEncoder&) = delete;

  // Compresses `length` bytes into `output`, which needs room for 2 * length
  // bytes, and returns the output length. 0 for an empty input, and also
  // when the tables for a longer input cannot be allocated.
  uint32_t Compress(uint8_t* output, uint32_t length, const uint8_t* input);

 private:
  static constexpr int kHashBits = 12;

  bool Reserve(uint32_t length);

  std::unique_ptr<int32_t[]> head_;  // oldest position of each chain, -1 none
  std::unique_ptr<int32_t[]> tail_;  // newest position of each chain
  std::unique_ptr<int32_t[]> next_;  // next newer position with the same hash
  uint32_t capacity_ = 0;            // positions next_ holds
};

// One record with a fresh encoder: what PalmDocEncoder::Compress returns.
uint32_t CompressPalmDoc(uint8_t* output, uint32_t length, const uint8_t* input);

// Decodes a PalmDOC record into `output` (room for `capacity` bytes) and
// sets *length. False when the record is broken (a literal run or a copy cut
// short, a copy reaching before the start) or decodes to more than
// `capacity` bytes; *length then counts what was decoded.
bool DecompressPalmDoc(const uint8_t* input, uint32_t inputLength, uint8_t* output,
                       uint32_t capacity, uint32_t* length);

#endif  // COMPILER_OUTPUT_PALM_DOC_H_

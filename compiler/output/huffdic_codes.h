// The records of huffdic compression and the canonical codes behind them.
//
// A used dictionary entry is a symbol: the entries are listed by uses,
// rarest first (stable), and symbol = entries - 1 - position, so symbol 0
// is the most used entry. Codes are canonical: lengths never increase along
// the list, the longest codes take 0, 1, 2... and each shorter length starts
// at half the next value, so the all-zero code is always the longest.
//
// HUFF record, 2,584 bytes (big-endian unless said):
//   0     "HUFF"          4   header length 24
//   8     24: table 1     12  1048: table 2
//   16    1304: table 3   20  2328: table 4
//   24    table 1: 256 words by the first 8 bits of a code: bits 0-4 a code
//         length L, bit 7 terminal (every code starting with these 8 bits is L
//         bits long), bits 8-31 the maximum code of L (terminal words only)
//   1048  table 2: 32 pairs (minimum code, maximum code) for lengths 1-32
//   1304  table 3: table 1 little-endian     2328  table 4: table 2 little-endian
// The "maximum code" of a length is its first code + (entries - 1 - the
// position of that code's entry), so that symbol = maximum - code. A length
// without codes between the shortest and the longest holds the running
// canonical value as both numbers, so that a decoder that lengthens a code
// while it is below the minimum passes over it (with 0, 0 a code below it
// would stop there with a wrong symbol).
//
// CDIC record (big-endian):
//   0     "CDIC"    4   header length 16
//   8     number of entries in the whole dictionary
//   12    b: 2^b entries per record; record k holds symbols k * 2^b ...
//   16    2^b offsets, each relative to offset 16
//   then  per entry a length word (bit 15: literal bytes; bits 0-14 the data
//         length) and the data, padded to an even offset; an entry that is
//         not literal holds the codes of the entries it is made of, at most
//         kMostEntryNesting levels of such entries down to literal text
//   end   zeros to a multiple of 4
//
// Text record: the codes of its tokens, most significant bit first, the last
// byte padded with zeros. Its decoding ends where the next code would be
// longer than the bits left.
#ifndef COMPILER_OUTPUT_HUFFDIC_CODES_H_
#define COMPILER_OUTPUT_HUFFDIC_CODES_H_

#include <cstdint>

#include "record_database.h"

constexpr uint32_t kHuffRecordSize = 2584;
constexpr uint32_t kHuffTable1 = 24, kHuffTable2 = 1048, kHuffTable3 = 1304, kHuffTable4 = 2328;
constexpr uint32_t kCdicHeader = 16;
constexpr uint32_t kCdicRecordLimit = 61440;  // a record stays below this
constexpr uint32_t kCdicLiteral = 0x8000;
constexpr uint32_t kLongestCode = 32;
constexpr uint32_t kShortestCode = 8;  // shorter: the dictionary is too small
// Reading systems expand encoded entries by recursion with a small fixed
// depth and refuse a book whose entries nest deeper: an entry that would
// sit more levels of encoded entries above text than this is stored as its
// text.
constexpr uint32_t kMostEntryNesting = 16;

// Code lengths for `n` use counts sorted ascending: the heap construction
// (the two smallest counts combined first; of equal counts the one made
// first), then the lengths handed out again in list order so that they
// never increase along it. Returns the longest length (0 for fewer than two
// entries, which need no bits); a result above 32 means no codes can be made.
// False when memory fails.
bool ComputeHuffmanCodeLengths(const uint32_t* counts, uint32_t n, uint32_t* lengths,
                               uint32_t* longest);

// Canonical codes for lengths (1 to 32) that never increase along the list.
void AssignCanonicalCodes(const uint32_t* lengths, uint32_t n, uint32_t* codes);

// The 2,584 bytes of the HUFF record for the codes in list order.
void BuildHuffRecord(const uint32_t* codes, const uint32_t* lengths, uint32_t n, uint8_t* out);

// The b of the CDIC records for entries of these sizes (offset, length word
// and padded data), in symbol order: the smallest window that overflowed the
// record limit while sliding over the entries, rounded down to a power of
// two; lowered further until every record of 2^b entries stays below the
// limit.
uint32_t ChooseCdicBits(const uint32_t* sizes, uint32_t n);

// Deletes every record of the database; false when one cannot be deleted.
bool DeleteAllRecords(RecordDatabase* database);

#endif  // COMPILER_OUTPUT_HUFFDIC_CODES_H_

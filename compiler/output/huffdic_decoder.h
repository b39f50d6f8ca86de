// HuffdicDecoder: the reader's side of huffdic text records (the records are
// laid out in huffdic_codes.h). The book writer decodes every text record of
// a huffdic book again before it calls the book good.
//
// The bytes come from a book and are not trusted: a table that names a code
// length of 0 or above 32, a symbol beyond the dictionary, an offset table
// or entry outside its CDIC record, an entry that yields no byte, or output
// beyond the capacity makes the record broken; nesting entries more than 31
// deep makes it too deep. Each symbol yields at least one byte, so the work
// per record is bounded by the capacity. Entries are expanded on a stack of
// levels, never by recursion.
//
// The decoder keeps pointers to the records it is given; they must outlive
// it. Not thread-safe.
#ifndef COMPILER_OUTPUT_HUFFDIC_DECODER_H_
#define COMPILER_OUTPUT_HUFFDIC_DECODER_H_

#include <cstdint>

#include "storage.h"

enum class HuffdicDecodeResult { kDecoded, kBroken, kTooDeep };

class HuffdicDecoder {
 public:
  static constexpr uint32_t kMostLevels = 31;  // nested entries below the record
  static constexpr uint32_t kMostCdicRecords = 65536;

  // Takes the code tables from a HUFF record (the little-endian copies, at
  // the offsets its header names). False when it is no HUFF record or a table
  // lies outside it.
  bool SetHuffRecord(const uint8_t* record, uint32_t size);
  // Adds the next CDIC record; the first gives the dictionary's entry count
  // and b. False when it is no CDIC record or there are too many.
  bool AddCdicRecord(const uint8_t* record, uint32_t size);

  // Decodes one compressed record into output (room for `capacity` bytes);
  // *decoded counts the bytes written, also when the record is broken.
  HuffdicDecodeResult Decode(const uint8_t* data, uint32_t length, uint8_t* output,
                             uint32_t capacity, uint32_t* decoded) const;

 private:
  uint32_t table1_[256] = {};
  uint32_t minimum_[33] = {}, maximum_[33] = {};
  bool haveHuff_ = false;
  struct Cdic {
    const uint8_t* bytes;
    uint32_t size;
  };
  Storage<Cdic> cdic_{8};
  uint32_t entries_ = 0;
  uint32_t bits_ = 0;
};

// One record with the decoder's tables (what HuffdicDecoder::Decode does).
HuffdicDecodeResult DecodeHuffdicRecord(const HuffdicDecoder& decoder, const uint8_t* data,
                                        uint32_t length, uint8_t* output, uint32_t capacity,
                                        uint32_t* decoded);

#endif  // COMPILER_OUTPUT_HUFFDIC_DECODER_H_

/*
 * Expands Huffman-coded text records through a dictionary whose entries are either plain bytes or
 * themselves coded text. One HUFF record supplies the code tables and the CDIC records supply the
 * entries; both must be loaded before a record can be decoded. Decoding turns each code into a
 * symbol, finds its entry, and either copies the bytes out or descends into the entry with the
 * same tables. Damaged input ends in a result code, with the output length reached so far still
 * reported.
 */
#include "huffdic_decoder.h"

#include <cstring>

#include "byte_order.h"
#include "huffdic_codes.h"

bool HuffdicDecoder::SetHuffRecord(const uint8_t* record, uint32_t size) {
  // Cleared first, so a rejected record leaves the decoder refusing to decode instead of using
  // earlier tables.
  haveHuff_ = false;
  if (size < 24 || std::memcmp(record, "HUFF", 4) != 0) return false;
  const uint32_t table3 = LoadUInt32BigEndian(record + 16);
  const uint32_t table4 = LoadUInt32BigEndian(record + 20);
  if (uint64_t{table3} + 1024 > size || uint64_t{table4} + 256 > size) return false;
  for (uint32_t v = 0; v < 256; ++v) table1_[v] = LoadUInt32(record + table3 + 4 * v);
  // 32 pairs of 4-byte values fill the 256 bytes checked above: length 1 is at offset 0, length 32
  // at offset 248.
  for (uint32_t l = 1; l <= 32; ++l) {
    minimum_[l] = LoadUInt32(record + table4 + 8 * (l - 1));
    maximum_[l] = LoadUInt32(record + table4 + 8 * (l - 1) + 4);
  }
  haveHuff_ = true;
  return true;
}

// Records must be added in dictionary order, because a symbol's high bits index this list. Only
// the pointer is kept, so the record's bytes must outlive the decoder's use of them.
bool HuffdicDecoder::AddCdicRecord(const uint8_t* record, uint32_t size) {
  if (size < kCdicHeader || std::memcmp(record, "CDIC", 4) != 0) return false;
  if (cdic_.Count() >= kMostCdicRecords) return false;
  // The first record alone sets the entry count and the index width for the whole dictionary.
  if (cdic_.Count() == 0) {
    entries_ = LoadUInt32BigEndian(record + 8);
    bits_ = LoadUInt32BigEndian(record + 12);
  }
  return cdic_.Append(Cdic{record, size}) >= 0;
}

HuffdicDecodeResult HuffdicDecoder::Decode(const uint8_t* data, uint32_t length, uint8_t* output,
                                           uint32_t capacity, uint32_t* decoded) const {
  struct Level {
    const uint8_t* bytes;
    uint64_t bits;      // bits in the level's data
    uint64_t position;  // next bit
    uint32_t outStart;  // output length when the level began
  };
  Level levels[kMostLevels + 1];
  uint32_t depth = 0;
  uint32_t out = 0;
  levels[0] = {data, uint64_t{length} * 8, 0, 0};
  auto finish = [&](HuffdicDecodeResult result) {
    *decoded = out;
    return result;
  };
  // A larger width would make the 32-bit shift of the symbol below undefined.
  if (!haveHuff_ || bits_ > 31) return finish(HuffdicDecodeResult::kBroken);
  const uint64_t mask = (uint64_t{1} << bits_) - 1;
  const uint64_t offsetTableEnd = kCdicHeader + (uint64_t{2} << bits_);

  for (;;) {
    Level& level = levels[depth];
    const uint64_t left = level.bits - level.position;
    // The next 32 bits, zeros past the end.
    uint32_t w = 0;
    const uint64_t byte = level.position / 8;
    const uint32_t shift = static_cast<uint32_t>(level.position % 8);
    uint64_t window = 0;
    // Five bytes are needed because a code may start up to 7 bits into a byte, and 7 + 32 = 39
    // bits. With shift 3, the right shift drops the low 5 bits and the cast drops the top 3.
    for (uint32_t k = 0; k < 5; ++k) {
      window = window << 8 | (byte + k < level.bits / 8 ? level.bytes[byte + k] : 0);
    }
    w = static_cast<uint32_t>(window >> (8 - shift));

    uint32_t codeLength = 0;
    uint32_t maxCode = 0;
    if (left > 0) {
      const uint32_t h = table1_[w >> 24];
      codeLength = h & 31;
      if (codeLength == 0) return finish(HuffdicDecodeResult::kBroken);
      // With this bit set, the leading byte alone settles the length and the highest code.
      // Otherwise the length is only a lower bound, raised until the prefix reaches that length's
      // minimum.
      if (h & 0x80) {
        maxCode = h >> 8;
      } else {
        while (codeLength <= 32 && (uint64_t{w} >> (32 - codeLength)) < minimum_[codeLength]) {
          ++codeLength;
        }
        if (codeLength > 32) return finish(HuffdicDecodeResult::kBroken);
        maxCode = maximum_[codeLength];
      }
    }
    // The level ends where the next code would be longer than the bits left
    // (the zero padding never completes a code: the all-zero code is the
    // longest, at least 8 bits).
    if (left == 0 || codeLength > left) {
      if (depth == 0) return finish(HuffdicDecodeResult::kDecoded);
      // An entry that expanded to nothing is refused.
      if (out == level.outStart) return finish(HuffdicDecodeResult::kBroken);
      --depth;
      continue;
    }
    const uint32_t code = static_cast<uint32_t>(uint64_t{w} >> (32 - codeLength));
    if (code > maxCode) return finish(HuffdicDecodeResult::kBroken);
    // Symbols count down from the highest code of the length: with maxCode 5, code 3 is symbol 2.
    const uint32_t symbol = maxCode - code;
    if (symbol >= entries_) return finish(HuffdicDecodeResult::kBroken);
    // Advanced before any descent, so the level resumes after this code once the nested entry is
    // finished.
    level.position += codeLength;

    // With bits_ 10, symbol 2050 is slot 2 of record 2.
    const uint64_t recordNumber = symbol >> bits_;
    if (recordNumber >= cdic_.Count()) return finish(HuffdicDecodeResult::kBroken);
    const Cdic& record = cdic_[static_cast<uint32_t>(recordNumber)];
    if (offsetTableEnd > record.size) return finish(HuffdicDecodeResult::kBroken);
    const uint32_t slot = kCdicHeader + 2 * static_cast<uint32_t>(symbol & mask);
    const uint32_t at = kCdicHeader + LoadUInt16BigEndian(record.bytes + slot);
    if (uint64_t{at} + 2 > record.size) return finish(HuffdicDecodeResult::kBroken);
    const uint32_t word = LoadUInt16BigEndian(record.bytes + at);
    const uint32_t size = word & 0x7FFF;
    if (uint64_t{at} + 2 + size > record.size) return finish(HuffdicDecodeResult::kBroken);
    const uint8_t* entry = record.bytes + at + 2;
    if (word & kCdicLiteral) {
      if (size == 0 || size > capacity - out) return finish(HuffdicDecodeResult::kBroken);
      std::memcpy(output + out, entry, size);
      out += size;
    } else {
      // Also stops an entry that refers to itself, directly or through others.
      if (depth == kMostLevels) return finish(HuffdicDecodeResult::kTooDeep);
      levels[++depth] = {entry, uint64_t{size} * 8, 0, out};
    }
  }
}

HuffdicDecodeResult DecodeHuffdicRecord(const HuffdicDecoder& decoder, const uint8_t* data,
                                        uint32_t length, uint8_t* output, uint32_t capacity,
                                        uint32_t* decoded) {
  return decoder.Decode(data, length, output, capacity, decoded);
}

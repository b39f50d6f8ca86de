// The Unicode ranges a book's text uses, recorded while the book writer
// analyses the text; serialised, the set becomes the book's font signature
// (extended-header record 300), which tells a reader which fonts the book
// needs and shows it a few sample characters of each range.
//
// A set holds a 256-bit mask of range bits (bit 127 is always set), and for
// each of the 122 ranges the last four different characters seen, kept round
// robin. The first character of a range not seen before is reported as
// info 37 naming the range. Not thread-safe; owned by the book writer and
// cleared before a book's text is analysed.
#ifndef COMPILER_CORE_UNICODE_RANGE_SET_H_
#define COMPILER_CORE_UNICODE_RANGE_SET_H_

#include <cstdint>
#include <memory>

#include "reportable.h"

class UnicodeRangeSet : public Reportable {
 public:
  static constexpr int kRanges = 122;
  static constexpr int kSamples = 4;
  static constexpr uint32_t kBlockSize = 520;
  static constexpr int kBitBytes = 32;

  // One row of the range table: the bit the range sets, its first and last
  // code point and its name.
  struct Range {
    uint8_t bit;
    uint32_t first;
    uint32_t last;
    const char* name;
  };
  // The 122 ranges, sorted by first code point. Several rows share a bit.
  static const Range kRangeTable[kRanges];

  UnicodeRangeSet() { Clear(); }
  UnicodeRangeSet(const UnicodeRangeSet&) = delete;
  UnicodeRangeSet& operator=(const UnicodeRangeSet&) = delete;

  // Empties the set (bit 127 set), its samples and counters, and frees the
  // serialised block.
  void Clear();

  // Records the character's range. Ignored: U+0000-U+0020, U+00A0, U+00AD,
  // U+2000-U+200F, U+2028-U+202F and characters of no range.
  void AddCodePoint(uint32_t code_point);

  // Reports info 36, then records every character of a Windows-1252 (1252)
  // or UTF-8 (65001) text; a character reference (decimal, hexadecimal or a
  // named entity) counts as the character it stands for, an '&' that starts
  // none as '&'. Returns true, recording nothing, for any other code page;
  // false otherwise.
  bool AddText(const uint8_t* text, uint32_t length, int32_t code_page);

  // Builds the serialised block: the 32 bytes of the bit set, then the
  // non-zero samples in range order as forward varints, as many as fit in
  // 520 bytes. The block stays owned by the set (until Clear or its end);
  // null, with *length 0, when it cannot be allocated.
  const uint8_t* Serialize(uint32_t* length);

  bool HasBit(int bit) const { return (bits_[bit / 8] >> (bit % 8)) & 1; }
  // The sample slot `slot` (0-3) of range row `range`; 0 = empty.
  uint32_t Sample(int range, int slot) const { return samples_[range][slot]; }

 private:
  // AddCodePoint for a character of the range of row `row`.
  void AddToRow(int row, uint32_t code_point);

  uint8_t bits_[kBitBytes];
  uint32_t samples_[kRanges][kSamples];
  uint32_t counters_[kRanges];
  std::unique_ptr<uint8_t[]> block_;
};

#endif  // COMPILER_CORE_UNICODE_RANGE_SET_H_

// The indexed UTF-8 conversions and the position index they fill, which the
// script engine uses to map offsets between a UTF-8 source text and its
// converted form (UTF-16 units, Windows-1252 bytes, or UTF-8 bytes of a plain
// copy).
//
// The index records, for every unit written, how many source bytes it stands
// for (a 2-bit code: bytes - 1; the first unit of a surrogate pair stands for
// one byte, the second for the rest), and at every page boundary of both
// texts where to start walking those codes:
//   source pages: for the boundary k << shift, the target offset of the
//     character holding it and the distance from that character's first byte
//     to the boundary (negative for boundaries inside the skipped leading
//     continuation bytes; entry 0 is minus the bytes skipped);
//   target pages: for the boundary j << shift, the source offset of the unit
//     that starts it (entry 0: the bytes skipped).
// So a mapping costs at most one page walk.
//
// Offsets here are 32 bits wide and the index knows the lengths it was
// filled for: tables packed into 16-bit entries would give wrong offsets
// past 64 KiB, and past the end of their pages.
// Offsets past the end of a text map as the end of the text.
//
// Not thread-safe while being filled; reading a filled index is.
#ifndef COMPILER_CORE_TEXT_POSITION_INDEX_H_
#define COMPILER_CORE_TEXT_POSITION_INDEX_H_

#include <cstdint>
#include <vector>

class TextPositionIndex {
 public:
  static constexpr uint32_t kPages = 128;

  // An index for texts of up to `max_length` source bytes; the page exponent
  // is ShiftForLength(max_length). A source byte gives at most one target
  // unit, so the target side fits too.
  explicit TextPositionIndex(uint32_t max_length);

  // The page exponent for n offsets: 1 up to 128; otherwise 2k for the
  // smallest k with n <= 128 * 4^k (129-512 -> 2, 513-2048 -> 4, 100000 ->
  // 10), so there are never more than 128 pages.
  static uint32_t ShiftForLength(uint32_t n);

  // Maps offset x from the target text to the source text (to_source set,
  // inversion flag clear, or the other way round) or from source to target,
  // and stores it in *out. A null index maps every offset to itself. An
  // offset inside a character maps to the first unit (or byte) at or after it.
  static void MapOffset(bool to_source, const TextPositionIndex* index, uint32_t x, uint32_t* out);

  uint32_t shift() const { return shift_; }
  uint32_t max_length() const { return max_length_; }
  uint32_t source_length() const { return source_length_; }
  uint32_t target_length() const { return target_length_; }

  // When set, MapOffset reads its direction argument the other way round.
  bool inverted = false;

 private:
  friend class TextPositionIndexWriter;

  uint32_t MapToSource(uint32_t x) const;
  uint32_t MapToTarget(uint32_t x) const;
  uint32_t CodeAt(uint32_t unit) const { return (codes_[unit / 16] >> (2 * (unit % 16))) & 3; }

  uint32_t shift_;
  uint32_t max_length_;
  uint32_t source_length_ = 0;            // bytes, the skipped continuation bytes included
  uint32_t target_length_ = 0;            // units
  uint32_t source_pages_[kPages] = {};    // target offset of the character holding k << shift
  int32_t source_distance_[kPages] = {};  // k << shift minus that character's start
  uint32_t target_pages_[kPages] = {};    // source offset of unit j << shift
  std::vector<uint32_t> codes_;           // 2-bit codes, sixteen to a word, lowest bits first
};

// Reads one character the way the conversions below do, from the lead byte
// at `src` with `left` (>= 1) bytes from there to the end: the lead byte's
// trail count (0xC0-0xDF one, 0xE0-0xEF two, 0xF0-0xFF three, every other
// byte none, so a stray continuation byte stands for itself), cut at the end
// of the text; trail bytes are not checked. Returns the bytes the character
// takes and stores its code point.
uint32_t ReadIndexedUtf8Char(const uint8_t* src, uint32_t left, uint32_t* code_point);

// Copies `length` UTF-8 bytes to `dest` without their leading continuation
// bytes and fills the index (may be null) for the one-to-one mapping. *size is
// the room on entry; when it is smaller than `length`, returns true with
// *size = length; else false with *size = bytes copied. True too when the
// index is too small for the text.
bool CopyUtf8WithIndex(TextPositionIndex* index, const uint8_t* src, uint32_t length, uint8_t* dest,
                       uint32_t* size);

// Converts `length` UTF-8 bytes to code page 65002 (UTF-16 units, a surrogate
// pair above U+FFFF), 1252 (one byte per character, through the approximate
// Windows-1252 mapping) or 65001 (CopyUtf8WithIndex), filling the index (may
// be null). Leading continuation bytes are skipped; each character is read
// from its lead byte's trail count (at most three; a continuation byte out of
// place stands for itself). `dest` must have room for one target unit per
// source byte. *size receives the bytes written (units x 2 for 65002). Any
// other code page, or an index too small for the text: *size 0 and true.
bool ConvertFromUtf8Indexed(uint32_t* size, TextPositionIndex* index, const uint8_t* src,
                            uint32_t length, int32_t code_page, void* dest);

#endif  // COMPILER_CORE_TEXT_POSITION_INDEX_H_

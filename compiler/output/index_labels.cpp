// Index label formats, the "orth" keyword test, the tables of code page 1252
// and the byte-pair substitution of 8-bit keys.
#include <array>
#include <cstring>

#include "checked_alloc.h"
#include "index_table.h"

namespace {

// An inclusive run of bytes that share one base letter; a single byte has first equal to last.
struct ByteRange {
  uint8_t first;
  uint8_t last;
  uint8_t letter;
};

// Every byte of 1252 that stands for a letter, by its base letter; the rest
// (punctuation, symbols, æ-like ligatures before substitution) is ignored
// in comparisons.
constexpr ByteRange kFolds1252[] = {
    {0x20, 0x20, 0x20}, {0x01, 0x02, 'o'}, {0x03, 0x04, 'a'}, {0x05, 0x05, 's'}, {0x83, 0x83, 'f'},
    {0x8A, 0x8A, 's'},  {0x9A, 0x9A, 's'}, {0x8E, 0x8E, 'z'}, {0x9E, 0x9E, 'z'}, {0x9F, 0x9F, 'y'},
    {0xB5, 0xB5, 'm'},  {0xC0, 0xC5, 'a'}, {0xE0, 0xE5, 'a'}, {0xC7, 0xC7, 'c'}, {0xE7, 0xE7, 'c'},
    {0xC8, 0xCB, 'e'},  {0xE8, 0xEB, 'e'}, {0xCC, 0xCF, 'i'}, {0xEC, 0xEF, 'i'}, {0xD0, 0xD0, 'd'},
    {0xF0, 0xF0, 'd'},  {0xD1, 0xD1, 'n'}, {0xF1, 0xF1, 'n'}, {0xD2, 0xD6, 'o'}, {0xD8, 0xD8, 'o'},
    {0xF2, 0xF6, 'o'},  {0xF8, 0xF8, 'o'}, {0xD9, 0xDC, 'u'}, {0xF9, 0xFC, 'u'}, {0xDD, 0xDD, 'y'},
    {0xFD, 0xFD, 'y'},  {0xFF, 0xFF, 'y'}, {0xDE, 0xDE, 't'}, {0xFE, 0xFE, 't'},
};

// Builds the collation weight of each byte at compile time. The array starts at zero, and the
// comparison skips a byte of weight zero. Digits keep their own value and both cases of a letter
// get the lower-case one, so 'A' and 'a' tie.
constexpr std::array<uint8_t, 256> MakeSortTable() {
  std::array<uint8_t, 256> table{};
  for (int b = '0'; b <= '9'; ++b) table[b] = static_cast<uint8_t>(b);
  for (int b = 0; b < 26; ++b) {
    table['A' + b] = static_cast<uint8_t>('a' + b);
    table['a' + b] = static_cast<uint8_t>('a' + b);
  }
  for (const ByteRange& r : kFolds1252) {
    // The counter is an int because a run may end at 0xFF; an 8-bit counter would wrap to 0 and
    // never pass it.
    for (int b = r.first; b <= r.last; ++b) table[b] = r.letter;
  }
  return table;
}

constexpr std::array<uint8_t, 256> kSortTable = MakeSortTable();

bool IsNameStart(char16_t c) {
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_';
}
bool IsNameChar(char16_t c) { return IsNameStart(c) || (c >= u'0' && c <= u'9'); }

}  // namespace

const uint8_t kSortTable1252[256] = {
#define ROW(i)                                                                               \
  kSortTable[i], kSortTable[i + 1], kSortTable[i + 2], kSortTable[i + 3], kSortTable[i + 4], \
      kSortTable[i + 5], kSortTable[i + 6], kSortTable[i + 7], kSortTable[i + 8],            \
      kSortTable[i + 9], kSortTable[i + 10], kSortTable[i + 11], kSortTable[i + 12],         \
      kSortTable[i + 13], kSortTable[i + 14], kSortTable[i + 15]
    ROW(0),   ROW(16),  ROW(32),  ROW(48),  ROW(64),  ROW(80),  ROW(96),  ROW(112),
    ROW(128), ROW(144), ROW(160), ROW(176), ROW(192), ROW(208), ROW(224), ROW(240),
#undef ROW
};

// Rules of four bytes: the byte to match, the byte that must follow (0 for no condition), then one
// or two replacement bytes (0 for no second). The bytes 0x01 to 0x05 have weights in the sort
// table, so Æ becomes 0x03 'E', weighs 'a' 'e' and collates with AE, though the key bytes still
// differ.
const uint8_t kLigatures1252[20] = {
    0x8C, 0, 0x01, 'E',  // Œ
    0x9C, 0, 0x02, 'e',  // œ
    0xC6, 0, 0x03, 'E',  // Æ
    0xE6, 0, 0x04, 'e',  // æ
    0xDF, 0, 0x05, 's',  // ß
};

// *capacity goes in as the room at the destination and comes out as the bytes written. The first
// matching rule wins. The result can be longer than the source, and what no longer fits is dropped
// without a signal.
void ApplyCharacterSubstitutions(uint8_t* destination, const uint8_t* source,
                                 uint32_t source_length, uint32_t* capacity, const uint8_t* rules,
                                 uint32_t rule_count) {
  const uint32_t room = *capacity;
  uint32_t used = 0;
  for (uint32_t i = 0; i < source_length && used < room; ++i) {
    uint8_t b = source[i];
    uint8_t next = i + 1 < source_length ? source[i + 1] : 0;
    bool replaced = false;
    for (uint32_t r = 0; r < rule_count && room - used >= 2; ++r) {
      const uint8_t* rule = rules + 4 * r;
      if (rule[0] != b || (rule[1] != 0 && rule[1] != next)) continue;
      destination[used++] = rule[2];
      if (rule[3] != 0) destination[used++] = rule[3];
      // A two-byte rule has used up the following byte as well.
      if (rule[1] != 0) ++i;
      replaced = true;
      break;
    }
    // A byte with no rule, or without the room its replacement needs, is
    // copied as it is; nothing is written past the room.
    if (!replaced) destination[used++] = b;
  }
  *capacity = used;
}

// ---- Label formats ----

bool IndexTokenBuffer::Reset(uint32_t n) {
  delete[] chars_;
  // The fields are cleared before the allocation, so a failure leaves an empty buffer and no
  // dangling pointer.
  chars_ = nullptr;
  count_ = capacity_ = 0;
  state = 0;
  chars_ = AllocateArray<char16_t>(n == 0 ? 1 : n);
  if (chars_ == nullptr) return false;
  capacity_ = n == 0 ? 1 : n;
  return true;
}

bool IndexTokenBuffer::Append(char16_t c) {
  if (count_ == capacity_) {
    // Computed in 64 bits so that doubling cannot wrap; a full buffer of 4 grows to 16. The old
    // text stays in place if the allocation fails.
    uint64_t grown = uint64_t{capacity_} * 2 + 8;
    char16_t* chars = AllocateArray<char16_t>(grown);
    if (chars == nullptr) return false;
    if (count_ != 0) std::memcpy(chars, chars_, sizeof(char16_t) * count_);
    delete[] chars_;
    chars_ = chars;
    capacity_ = static_cast<uint32_t>(grown);
  }
  chars_[count_++] = c;
  return true;
}

// Returns 0 for a good format, 1 when memory or a closing bar or quote is missing, and 2 when a
// space stands between a name and its bar. After the space the scan goes on, so a later failure
// still gives 1.
int TokenizeIndexFormat(const char16_t* text, uint32_t length, IndexTokenBuffer* tokens) {
  // Each unit appended uses up at least one unit of the text, so this room suffices and the
  // results of Append can be ignored.
  if (!tokens->Reset(length)) return 1;
  int result = 0;
  uint32_t i = 0;
  while (i < length) {
    char16_t c = text[i];
    if (IsNameStart(c)) {
      tokens->state = 2;
      while (i < length && IsNameChar(text[i])) tokens->Append(text[i++]);
      tokens->state = 0;
      if (i + 1 < length && text[i] == u' ' && text[i + 1] == u'|') {
        result = 2;
      } else if (i < length && text[i] == u'|') {
        // A bar-ended literal: everything up to the next bar.
        ++i;
        tokens->state = 1;
        while (i < length && text[i] != u'|') tokens->Append(text[i++]);
        if (i == length) return 1;
        ++i;
        tokens->state = 0;
      }
      continue;
    }
    // A literal, up to the next name start outside quotes.
    tokens->state = 1;
    // For example, x 'of' y yields the name x, the literal " of " with its spaces, and the name y.
    while (i < length && !IsNameStart(text[i])) {
      if (text[i] != u'\'') {
        tokens->Append(text[i++]);
        continue;
      }
      if (i + 1 < length && text[i + 1] == u'\'') {  // '' outside a quoted part
        tokens->Append(u'\'');
        i += 2;
        continue;
      }
      ++i;  // a quoted part: every character counts up to the closing quote
      for (;;) {
        if (i == length) return 1;
        if (text[i] == u'\'') {
          // Inside quotes a doubled quote stands for one and does not end the part.
          if (i + 1 < length && text[i + 1] == u'\'') {
            tokens->Append(u'\'');
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        tokens->Append(text[i++]);
      }
    }
    tokens->state = 0;
  }
  return result;
}

// Returns 0 for exactly "orth", 2 for a word that sorts before it and 1 for one after it. Case
// counts: "Orth" and "ort" give 2, "ortho" gives 1.
int CompareKeywordOrth(const char16_t* word, uint32_t length) {
  static constexpr char16_t kOrth[4] = {u'o', u'r', u't', u'h'};
  uint32_t n = length < 4 ? length : 4;
  for (uint32_t i = 0; i < n; ++i) {
    if (word[i] != kOrth[i]) return word[i] < kOrth[i] ? 2 : 1;
  }
  if (length == 4) return 0;
  return length < 4 ? 2 : 1;
}

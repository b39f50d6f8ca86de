/*
 * Edits, compares, searches and parses UTF-16 text seen through a window (offset and length) onto
 * a counted buffer. Writing operations go through Reserve, which leaves the slice sole owner of a
 * buffer with enough room, and only then take MutableData. Put and the unchecked appends skip that
 * step and depend on an earlier Reserve by their caller. Narrowing changes just the window, so the
 * text may start well inside its buffer and room has to be counted from offset_. Both number
 * parsers share one digit loop, and the three Latin mappings share one routine that differs only
 * in the table column.
 */
#include "text_slice.h"

#include <cstring>
#include <new>

#include "char_tables.h"
#include "checked_alloc.h"
#include "code_page.h"

namespace {

// Unit arrays are limited to a signed 32-bit byte size, as the design's
// allocator was.
char16_t* AllocateUnits(uint32_t n) {
  // The product is formed in 64 bits so that it cannot wrap: 1073741823 units (2147483646 bytes)
  // pass, 1073741824 are refused.
  if (uint64_t{n} * sizeof(char16_t) > INT32_MAX) return nullptr;
  return AllocateArray<char16_t>(n);
}

void CopyUnits(char16_t* to, const char16_t* from, uint32_t n) {
  // memmove, because InsertUnits and EraseRange shift text within one buffer, where the ranges can
  // overlap. The zero test keeps the null address of a slice without a buffer away from it.
  if (n != 0) std::memmove(to, from, size_t{n} * sizeof(char16_t));
}

void DropBuffer(SharedTextBuffer* buffer) {
  // Only the last reference frees the record; text wrapped by WrapUnits survives even that, since
  // its ownsData is 0.
  if (buffer == nullptr || --buffer->refCount > 0) return;
  if (buffer->ownsData) delete[] buffer->data;
  delete buffer;
}

bool IsTrimmedSpace(char16_t c) { return c == 9 || c == 10 || c == 13 || c == 32 || c == 160; }

}  // namespace

uint32_t WideTextLength(const char16_t* text) {
  uint32_t n = 0;
  if (text != nullptr) {
    while (text[n] != 0) ++n;
  }
  return n;
}

bool TextSlice::InitFromUnits(uint32_t n, const char16_t* units) {
  Release();
  return n == 0 || AppendUnits(n, units);
}

bool TextSlice::InitFromText(const char16_t* text) {
  return InitFromUnits(WideTextLength(text), text);
}

void TextSlice::Release() {
  DropBuffer(buffer_);
  buffer_ = nullptr;
  offset_ = 0;
  length_ = 0;
}

void TextSlice::AssignShared(const TextSlice& source, TextSlice& target) {
  if (&source == &target) return;
  // The new reference is counted before the old one is dropped: if both slices already share a
  // buffer, its count goes up and down again and cannot touch zero in between.
  if (source.buffer_ != nullptr) ++source.buffer_->refCount;
  DropBuffer(target.buffer_);
  target.offset_ = source.offset_;
  target.length_ = source.length_;
  target.buffer_ = source.buffer_;
}

void TextSlice::GetSubSlice(const TextSlice& source, TextSlice& target, uint32_t start,
                            uint32_t length) {
  if (length == 0) {
    target.Release();
    return;
  }
  // With the same buffer on both sides no count changes, so a slice can be narrowed in place by
  // passing it as source and target.
  if (target.buffer_ != source.buffer_) {
    ++source.buffer_->refCount;
    DropBuffer(target.buffer_);
    target.buffer_ = source.buffer_;
  }
  target.offset_ = source.offset_ + start;
  target.length_ = length;
}

bool TextSlice::WrapUnits(const char16_t* units, uint32_t length) {
  Release();
  // Dropping const relies on ownsData being 0: Reserve then copies the text into an owned buffer
  // before a writing operation touches it.
  auto* buffer = new (std::nothrow) SharedTextBuffer{1, 0, const_cast<char16_t*>(units), 0};
  if (buffer == nullptr) return false;
  buffer_ = buffer;
  length_ = length;
  return true;
}

// Allocation comes before any release or change of the fields, so a failure leaves the slice
// intact. n is first raised to the length, so a small request never cuts the text.
bool TextSlice::Reserve(uint32_t n) {
  if (n < length_) n = length_;
  if (buffer_ != nullptr && buffer_->ownsData && buffer_->refCount == 1) {
    // Units before offset_ still occupy room: with capacity 10 and offset 4, n = 6 fits, while n =
    // 7 moves the text to a new array where the window starts at 0.
    if (uint64_t{buffer_->capacity} >= uint64_t{offset_} + n) return true;
    char16_t* data = AllocateUnits(n);
    if (data == nullptr) return false;
    CopyUnits(data, buffer_->data + offset_, length_);
    delete[] buffer_->data;
    buffer_->data = data;
    buffer_->capacity = n;
    offset_ = 0;
    return true;
  }
  if (n == 0) return true;  // nothing to own yet
  char16_t* data = AllocateUnits(n);
  if (data == nullptr) return false;
  auto* buffer = new (std::nothrow) SharedTextBuffer{1, 1, data, n};
  if (buffer == nullptr) {
    delete[] data;
    return false;
  }
  // The text is copied before DropBuffer, which may delete the record it is read through.
  if (buffer_ != nullptr) CopyUnits(data, buffer_->data + offset_, length_);
  DropBuffer(buffer_);
  buffer_ = buffer;
  offset_ = 0;
  return true;
}

char16_t* TextSlice::GetBuffer(uint32_t n) {
  if (n == 0 || !Reserve(n)) return nullptr;
  // Units gained by raising the length are not written here; the caller has to fill them.
  if (length_ < n) length_ = n;
  return MutableData();
}

void TextSlice::Put(uint32_t n, const char16_t* units) {
  CopyUnits(MutableData() + length_, units, n);
  length_ += n;
}

bool TextSlice::AppendUnits(uint32_t n, const char16_t* units) {
  if (n == 0) return true;
  // The limit is tested by subtraction because length_ + n could wrap to a small number, and
  // Reserve would then provide too little room.
  if (n > UINT32_MAX - length_ || !Reserve(length_ + n)) return false;
  Put(n, units);
  return true;
}

bool TextSlice::Append(const TextSlice& other) { return AppendUnits(other.length_, other.Data()); }

bool TextSlice::AppendPartOf(const TextSlice& other, uint32_t start, uint32_t n) {
  if (n == 0) return true;
  return AppendUnits(n, other.Data() + start);
}

void TextSlice::AppendUnchecked(const TextSlice& other) {
  // Skipping empty text also keeps Put from calling MutableData on a slice that has no buffer.
  if (other.length_ != 0) Put(other.length_, other.Data());
}

void TextSlice::AppendRangeUnchecked(uint32_t n, const char16_t* units) {
  if (n != 0) Put(n, units);
}

bool TextSlice::AppendRepeated(uint32_t n, char16_t unit) {
  if (n == 0) return true;
  if (n > UINT32_MAX - length_ || !Reserve(length_ + n)) return false;
  char16_t* end = MutableData() + length_;
  for (uint32_t i = 0; i < n; ++i) end[i] = unit;
  length_ += n;
  return true;
}

bool TextSlice::InsertUnits(uint32_t n, uint32_t position, const char16_t* units) {
  if (position > length_) return false;
  if (n == 0) return true;
  if (n > UINT32_MAX - length_ || !Reserve(length_ + n)) return false;
  char16_t* data = MutableData();
  // The tail moves first, or the new units would overwrite it: inserting 2 units at position 1 of
  // 5 moves 4 units from 1 to 3.
  CopyUnits(data + position + n, data + position, length_ - position);
  CopyUnits(data + position, units, n);
  length_ += n;
  return true;
}

bool TextSlice::EraseRange(uint32_t position, uint32_t count) {
  // An erase beyond the end would move memory outside the buffer.
  if (position > length_ || count > length_ - position) return false;
  if (count == 0) return true;
  if (position + count == length_) {
    if (position == 0) {
      Release();
    } else {
      length_ = position;
    }
    return true;
  }
  if (position == 0) {
    offset_ += count;
    length_ -= count;
    return true;
  }
  if (buffer_->ownsData && buffer_->refCount == 1) {
    char16_t* data = MutableData();
    CopyUnits(data + position, data + position + count, length_ - position - count);
    length_ -= count;
    return true;
  }
  // Shared or wrapped text must not be written, so the two kept parts are joined in a new slice:
  // erasing 2 units at 1 from 6 copies unit 0, then units 3 to 5.
  TextSlice rest;
  if (!rest.Reserve(length_ - count)) return false;
  rest.Put(position, Data());
  rest.Put(length_ - position - count, Data() + position + count);
  AssignShared(rest, *this);
  return true;
}

bool TextSlice::ReplaceUnit(int32_t limit, char16_t from, char16_t to) {
  if (from == to) return true;
  // Uniqueness is secured before the search, so a shared slice is copied even when `from` does not
  // occur.
  if (!Reserve(length_)) return false;
  uint32_t left = limit < 0 ? UINT32_MAX : static_cast<uint32_t>(limit);
  for (uint32_t i = 0; i < length_ && left > 0; ++i) {
    char16_t& c = MutableData()[i];
    if (c == from) {
      c = to;
      --left;
    }
  }
  return true;
}

bool TextSlice::AppendUnsigned(uint32_t v) {
  if (!Reserve(length_ + (v < 256 ? 3 : 11))) return false;
  char16_t digits[10];
  int n = 0;
  do {
    // Digits come out lowest first and are stored from the back: 407 puts 7, 0 and 4 in slots 9, 8
    // and 7, and the text starts at digits + 7.
    digits[9 - n++] = static_cast<char16_t>(u'0' + v % 10);
    v /= 10;
  } while (v != 0);
  Put(static_cast<uint32_t>(n), digits + 10 - n);
  return true;
}

bool TextSlice::AppendSigned(int32_t v) {
  if (v >= 0) return AppendUnsigned(static_cast<uint32_t>(v));
  const char16_t minus = u'-';
  // The magnitude in unsigned arithmetic, so INT32_MIN needs no extra branch.
  return AppendUnits(1, &minus) && AppendUnsigned(0u - static_cast<uint32_t>(v));
}

namespace {

// The unsigned number in units [0, n); see TextSlice::ParseUnsigned.
bool ParseUnits(const char16_t* units, uint32_t n, uint32_t radix, uint32_t* value) {
  if (radix == 0 || n == 0) return false;
  uint64_t v = 0;
  for (uint32_t i = 0; i < n; ++i) {
    char16_t c = units[i];
    uint32_t digit;
    if (c >= u'0' && c <= u'9') {
      digit = c - u'0';
    } else if (c >= u'a' && c <= u'z') {
      digit = c - u'a' + 10;
    } else if (c >= u'A' && c <= u'Z') {
      digit = c - u'A' + 10;
    } else {
      return false;
    }
    if (digit >= radix) return false;
    // Wider than the value, so an overflow is seen instead of wrapping.
    v = v * radix + digit;
    // Testing after each digit keeps v below 2^32 on entry to the next step, so even a 32-bit
    // radix cannot overflow the 64-bit product.
    if (v > UINT32_MAX) return false;
  }
  *value = static_cast<uint32_t>(v);
  return true;
}

}  // namespace

bool TextSlice::ParseUnsigned(uint32_t radix, uint32_t* value) const {
  return ParseUnits(Data(), length_, radix, value);
}

bool TextSlice::ParseSigned(uint32_t radix, int32_t* value) const {
  if (length_ == 0) return false;
  const char16_t* units = Data();
  uint32_t start = 0;
  bool negative = false;
  // White space is accepted only after a sign: "- 12" gives -12, but " 12" fails in ParseUnits, as
  // does a sign with nothing behind it.
  if (units[0] == u'-' || units[0] == u'+') {
    negative = units[0] == u'-';
    start = 1;
    while (start < length_ && IsTrimmedSpace(units[start])) ++start;
  }
  uint32_t magnitude;
  if (!ParseUnits(units + start, length_ - start, radix, &magnitude) || magnitude > INT32_MAX) {
    return false;
  }
  *value = negative ? -static_cast<int32_t>(magnitude) : static_cast<int32_t>(magnitude);
  return true;
}

uint32_t TextSlice::CountUnit(uint8_t c) const {
  uint32_t count = 0;
  for (uint32_t i = 0; i < length_; ++i) count += Data()[i] == c;
  return count;
}

int TextSlice::CompareUnits(const char16_t* units, uint32_t n, bool prefix) const {
  uint32_t common = n < length_ ? n : length_;
  const char16_t* mine = Data();
  if (units != mine) {
    for (uint32_t i = 0; i < common; ++i) {
      // The sign describes the slice relative to the units: slice "abc" gives -1 against "abd".
      if (units[i] != mine[i]) return units[i] < mine[i] ? 1 : -1;
    }
  }
  if (n > length_) return -1;
  return prefix || n == length_ ? 0 : 1;
}

uint32_t TextSlice::Find(const TextSlice& needle, uint32_t from) const {
  if (length_ == 0 || needle.length_ == 0) return 0;
  const char16_t* hay = Data();
  const char16_t* pin = needle.Data();
  // The first condition protects the subtraction in the second; a `from` at or past the end skips
  // the loop and yields length_.
  for (uint32_t i = from; i < length_ && needle.length_ <= length_ - i; ++i) {
    if (std::memcmp(hay + i, pin, size_t{needle.length_} * sizeof(char16_t)) == 0) return i;
  }
  return length_;
}

void TextSlice::TrimWhitespace(bool both) {
  uint32_t start = 0;
  uint32_t end = length_;
  while (start < end && IsTrimmedSpace(Data()[start])) ++start;
  while (both && end > start && IsTrimmedSpace(Data()[end - 1])) --end;
  if (start == end) {
    Release();
    return;
  }
  offset_ += start;
  length_ = end - start;
}

bool TextSlice::MapLatin(int column) {
  if (!Reserve(length_)) return false;
  for (uint32_t i = 0; i < length_; ++i) {
    char16_t& c = MutableData()[i];
    uint16_t byte = c;
    // The call rewrites `byte` to the Windows-1252 code, while c keeps the original unit in case
    // there is none.
    if (!TryMapToCp1252(byte)) continue;
    // The table answers in Windows-1252 codes; the slice holds UTF-16, so a
    // code of 0x80-0x9F goes back to its character (0x9C is U+0153, not the
    // C1 control U+009C).
    const Cp1252CharInfo& row = kCp1252CharTable[byte];
    uint16_t mapped = column == 0 ? row.lower : column == 1 ? row.upper : row.base;
    c = mapped < 0x100 ? Cp1252ByteToUnicode(static_cast<uint8_t>(mapped)) : mapped;
  }
  return true;
}

bool TextSlice::ToLowerLatin() { return MapLatin(0); }
bool TextSlice::ToUpperLatin() { return MapLatin(1); }
bool TextSlice::StripAccentsLatin() { return MapLatin(2); }

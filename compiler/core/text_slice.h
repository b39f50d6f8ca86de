// TextSlice: a reference-counted, copy-on-write window onto UTF-16 text; the
// string type of the script engine, also used by the HTML conversion and the
// build pipeline.
//
// Copies share one SharedTextBuffer and only count references; narrowing
// (GetSubSlice, TrimWhitespace, erasing at either end) keeps sharing. Every
// writing operation first calls Reserve, which gives the slice a buffer of
// its own when the buffer is shared or wraps caller-owned text, so the other
// slices and the caller's text are never written. All lengths and positions
// count UTF-16 units; the text is not zero-terminated.
//
// Failure: nothing throws and nothing is reported. An allocation failure
// (including sizes whose byte count does not fit a signed 32-bit size) makes
// the operation return false (or null) and leaves the slice as it was. Not
// thread-safe: reference counts are plain integers.
#ifndef FOLIVANE_COMPILER_CORE_TEXT_SLICE_H_
#define FOLIVANE_COMPILER_CORE_TEXT_SLICE_H_

#include <cstdint>

class String;

// The buffer shared by every slice that refers to it. Freed, with its data
// when ownsData is set, when the last slice lets go.
struct SharedTextBuffer {
  int32_t refCount;
  uint8_t ownsData;  // 0: caller-owned text wrapped without copying
  char16_t* data;
  uint32_t capacity;  // units allocated; meaningful only when ownsData is 1
};

class TextSlice {
 public:
  TextSlice() = default;
  // Copies share the buffer (AssignShared).
  TextSlice(const TextSlice& other) { AssignShared(other, *this); }
  TextSlice& operator=(const TextSlice& other) {
    AssignShared(other, *this);
    return *this;
  }
  ~TextSlice() { Release(); }

  // Releases the slice, then copies n units (nothing for n = 0).
  bool InitFromUnits(uint32_t n, const char16_t* units);
  // Releases the slice, then copies a zero-terminated text without its
  // terminator (nothing for null or an empty text).
  bool InitFromText(const char16_t* text);
  // Drops the reference; the slice becomes empty without a buffer.
  void Release();
  // Makes `target` share the source's buffer, offset and length. Nothing
  // happens when both are the same object.
  static void AssignShared(const TextSlice& source, TextSlice& target);
  // Makes `target` share units [start, start + length) of the source's buffer
  // without copying; length 0 releases the target. The range is not checked:
  // the caller keeps it inside the source.
  static void GetSubSlice(const TextSlice& source, TextSlice& target, uint32_t start,
                          uint32_t length);
  // Releases the slice and makes it refer to `length` units owned by the
  // caller, who keeps them alive and unchanged while any slice refers to them.
  // False when the buffer record cannot be allocated (the slice is empty then).
  bool WrapUnits(const char16_t* units, uint32_t length);

  // Makes the slice own an unshared buffer with room for max(n, length)
  // units from its offset, copying the text when it must move. Nothing
  // happens for an empty slice and n = 0.
  bool Reserve(uint32_t n);
  // Reserves n units and returns the writable address of the first one (null
  // for n = 0 or on failure); the length is raised to n when shorter.
  char16_t* GetBuffer(uint32_t n);
  // Address of the first unit; null without a buffer.
  const char16_t* Data() const { return buffer_ ? buffer_->data + offset_ : nullptr; }
  uint32_t Length() const { return length_; }
  bool IsEmpty() const { return length_ == 0; }
  // The buffer's reference count, 0 without a buffer (for sharing checks).
  int32_t RefCount() const { return buffer_ ? buffer_->refCount : 0; }
  bool SharesBufferWith(const TextSlice& other) const {
    return buffer_ != nullptr && buffer_ == other.buffer_;
  }

  bool Append(const TextSlice& other);
  bool AppendUnits(uint32_t n, const char16_t* units);
  // n units of `other` from unit `start`; the range is not checked.
  bool AppendPartOf(const TextSlice& other, uint32_t start, uint32_t n);
  // The appends without reserving: the caller has reserved length + n.
  void AppendUnchecked(const TextSlice& other);
  void AppendRangeUnchecked(uint32_t n, const char16_t* units);
  bool AppendRepeated(uint32_t n, char16_t unit);
  // Inserts n units at `position` (at most the length).
  bool InsertUnits(uint32_t n, uint32_t position, const char16_t* units);
  // Removes units [position, position + count). Erasing at either end only
  // narrows the slice. False when the range is not inside the slice or an
  // allocation fails; the slice is unchanged then.
  bool EraseRange(uint32_t position, uint32_t count);
  // Replaces the first `limit` occurrences (all of them for a negative limit)
  // of unit `from` by `to`, in a buffer of the slice's own. True at once when
  // from equals to; false when the slice cannot be made unique.
  bool ReplaceUnit(int32_t limit, char16_t from, char16_t to);

  // Decimal text of v; AppendSigned writes '-' first for a negative value
  // (INT32_MIN gives -2147483648).
  bool AppendUnsigned(uint32_t v);
  bool AppendSigned(int32_t v);
  // The whole slice as an unsigned number in the radix (digits 0-9, then
  // letters a-z / A-Z for 10-35): no sign, no white space. False for radix 0,
  // an empty slice, any other unit, a digit not below the radix, and a value
  // that does not fit 32 bits; *value is stored only on success.
  bool ParseUnsigned(uint32_t radix, uint32_t* value) const;
  // An optional leading '-' or '+', white space after it, then an unsigned
  // number as above whose magnitude must stay below 2^31, so the range is
  // -2147483647 to 2147483647.
  bool ParseSigned(uint32_t radix, int32_t* value) const;

  // Number of units equal to c.
  uint32_t CountUnit(uint8_t c) const;
  // Compares n flat units with the slice: at the first difference 1 when the
  // flat unit is smaller, -1 when it is larger; otherwise -1 when n is longer
  // than the slice, 0 when n equals its length or `prefix` is set (the units
  // are a prefix of the slice), else 1.
  int CompareUnits(const char16_t* units, uint32_t n, bool prefix) const;
  // First position at or after `from` where the whole needle occurs; the
  // slice's length when it does not; 0 when either slice has no text.
  uint32_t Find(const TextSlice& needle, uint32_t from) const;
  // Narrows the slice past leading units 9, 10, 13, 32 and 160 (not 11 or
  // 12), and past trailing ones too when `both` is set.
  void TrimWhitespace(bool both);
  // Replaces every unit that has a Windows-1252 equivalent (exact or
  // approximate: accented letters outside the code page fold to their base
  // letter) by the character of that equivalent's lower-case form (U+0160
  // gives U+0161, U+20AC stays), in a buffer of the slice's own. Other units
  // stay.
  bool ToLowerLatin();
  // The same with the upper-case form, and with the base letter (accents
  // removed: U+00E9 gives e).
  bool ToUpperLatin();
  bool StripAccentsLatin();
  // Assigns the units to `target` as UTF-16 (code page 65002); true when the
  // String recorded no error. The other way is String::CopyToTextSlice.
  bool CopyToString(String& target) const;

 private:
  // Maps every unit with a Windows-1252 equivalent through one column of
  // the Windows-1252 character table (see ToLowerLatin).
  bool MapLatin(int column);
  // Writes n units at the end; room is reserved.
  void Put(uint32_t n, const char16_t* units);
  char16_t* MutableData() { return buffer_->data + offset_; }

  uint32_t offset_ = 0;  // units from the start of the buffer's data
  uint32_t length_ = 0;
  SharedTextBuffer* buffer_ = nullptr;  // null for an empty slice holding nothing
};

// Units before the terminator; 0 for null.
uint32_t WideTextLength(const char16_t* text);

#endif  // FOLIVANE_COMPILER_CORE_TEXT_SLICE_H_

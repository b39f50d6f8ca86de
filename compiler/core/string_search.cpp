// String: comparing, searching, splitting, replacing and reading numbers.

#include <bit>
#include <cstring>
#include <utility>

#include "core_string.h"
#include "reporter.h"
#include "stack.h"

namespace {

uint32_t Fold(uint32_t c, bool case_sensitive) { return case_sensitive ? c : FoldAscii(c); }

// The character at `offset` (below the length) of a single-byte text, an
// ASCII byte of a multi-byte text or a whole UTF-16 unit, with its size:
// what CharSizeAt and PeekChar give, read in place because comparisons and
// searches read every character. False for a character the caller must
// decode (a multi-byte sequence, a cut UTF-16 unit).
inline bool ReadInPlace(const String& text, uint32_t offset, uint32_t* c, uint32_t* size) {
  const uint8_t* p = text.data() + offset;
  if (text.kind() == kEncodingUtf16) {
    if (text.length() - offset < 2) return false;
    *size = 2;
    *c = p[0] | (uint32_t{p[1]} << 8);
    return true;
  }
  // No code page takes a byte below 0x80 as a lead byte.
  if (text.kind() == kEncodingMultiByte && p[0] >= 0x80) return false;
  *size = 1;
  *c = p[0];
  return true;
}

// Number of equal bytes at the start of x and y (n bytes each), compared a
// machine word at a time.
uint32_t EqualPrefixLength(const uint8_t* x, const uint8_t* y, uint32_t n) {
  uint32_t i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (; i + 8 <= n; i += 8) {
      uint64_t u, v;
      std::memcpy(&u, x + i, 8);
      std::memcpy(&v, y + i, 8);
      if (u != v) return i + static_cast<uint32_t>(std::countr_zero(u ^ v) / 8);
    }
  }
  while (i < n && x[i] == y[i]) ++i;
  return i;
}

// Bytes per character when both texts are read in units of one width, each
// unit a character as it stands: 1 when neither is multi-byte or UTF-16,
// 2 when both are UTF-16; 0 otherwise.
uint32_t FixedCharWidth(const String& a, const String& b) {
  auto single = [](int32_t kind) { return kind == kEncodingNone || kind == kEncodingSingleByte; };
  if (single(a.kind()) && single(b.kind())) return 1;
  return a.kind() == kEncodingUtf16 && b.kind() == kEncodingUtf16 ? 2 : 0;
}

// Whether bytes labelled (kind, code_page) may be put into a String labelled
// (into_kind, into_page) as they are (the rule of String::AppendRaw).
bool BytesFit(int32_t into_kind, int32_t into_page, int32_t kind, int32_t code_page) {
  if (kind == into_kind && code_page == into_page) return true;
  return into_kind == kEncodingUtf16 &&
         (into_page == kCodePageNone || into_page == kCodePageUtf16) && code_page == kCodePageUtf16;
}

// Digit rule of the number readers: no validation, whatever the character.
uint32_t DigitValue(uint32_t c) {
  return c >= 'a' ? c - 'a' + 10 : c <= '@' ? c - '0' : c - 'A' + 10;
}

}  // namespace

int String::Compare(const String& other, bool prefix, bool case_sensitive) const {
  if (&other == this) return 0;
  uint32_t a = selection_start_, b = other.selection_start_;
  uint32_t a_end = selection_end_ < length_ ? selection_end_ : length_;
  uint32_t b_end = other.selection_end_ < other.length_ ? other.selection_end_ : other.length_;
  // Sorting links by target and matching style rules compare long equal
  // runs: texts of one fixed width skip their equal bytes a word at a time
  // and compare the first differing unit folded; what is left (one side's
  // end, a cut UTF-16 unit) goes through the character loop.
  uint32_t width = FixedCharWidth(*this, other);
  while (width != 0) {
    uint32_t left_a = a < a_end ? a_end - a : 0, left_b = b < b_end ? b_end - b : 0;
    uint32_t n = (left_a < left_b ? left_a : left_b) & ~(width - 1);
    if (n == 0) break;
    uint32_t same = EqualPrefixLength(buffer_ + a, other.buffer_ + b, n) & ~(width - 1);
    a += same;
    b += same;
    if (same == n) break;
    uint32_t ca = buffer_[a], cb = other.buffer_[b];
    if (width == 2) {
      ca |= uint32_t{buffer_[a + 1]} << 8;
      cb |= uint32_t{other.buffer_[b + 1]} << 8;
    }
    ca = Fold(ca, case_sensitive);
    cb = Fold(cb, case_sensitive);
    if (ca != cb) return ca < cb ? -1 : 1;
    a += width;
    b += width;
  }
  for (;;) {
    if (b >= b_end) return prefix || a >= a_end ? 0 : 1;
    if (a >= a_end) return -1;
    uint32_t ca, cb, size_a, size_b;
    if (!ReadInPlace(*this, a, &ca, &size_a)) ca = PeekChar(a, size_a = CharSizeAt(a));
    if (!ReadInPlace(other, b, &cb, &size_b)) cb = other.PeekChar(b, size_b = other.CharSizeAt(b));
    ca = Fold(ca, case_sensitive);
    cb = Fold(cb, case_sensitive);
    if (ca != cb) return ca < cb ? -1 : 1;
    a += size_a;
    b += size_b;
  }
}

std::u32string String::CompareKey() const {
  std::u32string key;
  const uint32_t end = selection_end_ < length_ ? selection_end_ : length_;
  for (uint32_t a = selection_start_; a < end;) {
    uint32_t c, size;
    if (!ReadInPlace(*this, a, &c, &size)) c = PeekChar(a, size = CharSizeAt(a));
    key.push_back(static_cast<char32_t>(FoldAscii(c)));
    a += size;
  }
  return key;
}

std::string String::FoldedKey() const {
  std::string key;
  uint32_t a = selection_start_;
  const uint32_t a_end = selection_end_ < length_ ? selection_end_ : length_;
  while (a < a_end) {
    const uint32_t size = CharSizeAt(a);
    const uint32_t c = FoldAscii(PeekChar(a, size));
    if (c < 0x80) {
      key.push_back(static_cast<char>(c));
    } else {
      key.push_back(static_cast<char>(0xFF));
      for (int shift = 24; shift >= 0; shift -= 8) key.push_back(static_cast<char>(c >> shift));
    }
    a += size;
  }
  return key;
}

int String::CompareWithWide(const char16_t* literal, bool prefix) const {
  if (literal == nullptr) literal = u"";
  uint32_t a = selection_start_;
  uint32_t a_end = selection_end_ < length_ ? selection_end_ : length_;
  for (const char16_t* l = literal;; ++l) {
    if (*l == 0) return prefix || a >= a_end ? 0 : 1;
    if (a >= a_end) return -1;
    uint32_t ca, size;
    if (!ReadInPlace(*this, a, &ca, &size)) ca = PeekChar(a, size = CharSizeAt(a));
    ca = FoldAscii(ca);
    uint32_t cb = FoldAscii(*l);
    if (ca != cb) return ca < cb ? -1 : 1;
    a += size;
  }
}

bool String::MatchesAt(uint32_t offset, const String& pattern, bool case_sensitive, uint32_t limit,
                       uint32_t* match_end) const {
  uint32_t p = pattern.selection_start_;
  uint32_t p_end =
      pattern.selection_end_ < pattern.length_ ? pattern.selection_end_ : pattern.length_;
  uint32_t at = offset;
  while (p < p_end) {
    if (at >= limit) return false;
    uint32_t c, pattern_c, size, pattern_size;
    if (!ReadInPlace(*this, at, &c, &size)) c = PeekChar(at, size = CharSizeAt(at));
    if (!ReadInPlace(pattern, p, &pattern_c, &pattern_size))
      pattern_c = pattern.PeekChar(p, pattern_size = pattern.CharSizeAt(p));
    if (Fold(c, case_sensitive) != Fold(pattern_c, case_sensitive)) return false;
    at += size;
    p += pattern_size;
  }
  if (at > limit) return false;
  *match_end = at;
  return true;
}

bool String::Find(const String& pattern, bool case_sensitive) {
  if (last_error != 0 || pattern.last_error != 0) return false;
  uint32_t start = cursor_ < 0 ? 0 : static_cast<uint32_t>(cursor_);
  if (start > length_) start = length_;
  if (pattern.selection_length() > 0) {
    for (uint32_t at = start; at < length_; at += CharSizeAt(at)) {
      uint32_t end;
      if (MatchesAt(at, pattern, case_sensitive, length_, &end)) {
        selection_start_ = at;
        selection_end_ = end;
        return true;
      }
    }
  }
  selection_start_ = selection_end_ = start;
  return false;
}

uint32_t String::CountMatches(const String& pattern, bool case_sensitive) const {
  if (pattern.selection_length() == 0) return 0;
  uint32_t end_of_selection = selection_end_ < length_ ? selection_end_ : length_;
  uint32_t count = 0;
  for (uint32_t at = selection_start_; at < end_of_selection;) {
    uint32_t end;
    if (MatchesAt(at, pattern, case_sensitive, end_of_selection, &end)) {
      ++count;
      at = end;
    } else {
      at += CharSizeAt(at);
    }
  }
  return count;
}

String& String::Split(const String& separator, Stack<String>* pieces) const {
  pieces->ResetCapacity(5);
  uint32_t count = 0;
  auto add_piece = [&](uint32_t from, uint32_t to) {
    String& piece = pieces->SlotAt(count++);
    if (to > from) piece.AssignBytes(to - from, buffer_ + from);
    piece.SetEncoding(kind_, code_page_);
    piece.file_slot_ = file_slot_;
    piece.wipe_on_release_ = wipe_on_release_;
  };
  uint32_t piece_start = selection_start_ < length_ ? selection_start_ : length_;
  if (separator.selection_length() > 0) {
    for (uint32_t at = piece_start; at < length_;) {
      uint32_t end;
      if (MatchesAt(at, separator, true, length_, &end)) {
        add_piece(piece_start, at);
        piece_start = at = end;
      } else {
        at += CharSizeAt(at);
      }
    }
  }
  add_piece(piece_start, length_);
  return pieces->SlotAt(count - 1);
}

int32_t String::Replace(const String& pattern, const String& replacement, int32_t max_count) {
  uint32_t start = selection_start_;
  uint32_t end = selection_end_ < length_ ? selection_end_ : length_;
  if (start >= end || pattern.selection_length() == 0 || max_count == 0) return 0;

  String work;
  work.mute = mute;
  work.SetEncoding(kind_, code_page_);
  work.wipe_on_release_ = wipe_on_release_ || replacement.wipe_on_release_;
  bool fits = replacement.selection_length() == 0 ||
              BytesFit(kind_, code_page_, replacement.kind_, replacement.code_page_);
  auto append_bytes = [&work](const uint8_t* bytes, uint32_t n) {
    if (n == 0 || !work.ReserveToAppend(work.length_ + n)) return;
    std::memcpy(work.buffer_ + work.length_, bytes, n);
    work.length_ += n;
  };
  if (!work.ReserveBytes(length_)) return 0;
  append_bytes(buffer_, start);

  int32_t count = 0;
  uint32_t copy_from = start;
  for (uint32_t at = start; at < end && (max_count < 0 || count < max_count);) {
    uint32_t match_end;
    if (!MatchesAt(at, pattern, false, end, &match_end)) {
      at += CharSizeAt(at);
      continue;
    }
    append_bytes(buffer_ + copy_from, at - copy_from);
    if (fits)
      append_bytes(replacement.selection_data(), replacement.selection_length());
    else
      Reporter::ReportError(11, &work);
    ++count;
    at = copy_from = match_end;
  }
  if (count == 0) return 0;
  append_bytes(buffer_ + copy_from, length_ - copy_from);
  if (work.last_error != 0) {
    // The replacement did not fit, or the working copy could not grow. The
    // message was printed on the working copy; keep the code here too, so the
    // caller can tell. Nothing changes when the copy is incomplete.
    if (!mute) last_error = work.last_error;
    if (work.last_error != 11) return 0;
  }

  int64_t delta = int64_t{work.length_} - int64_t{length_};
  if (cursor_ >= 0) {
    if (uint32_t(cursor_) >= end)
      cursor_ = static_cast<int32_t>(cursor_ + delta);
    else if (uint32_t(cursor_) >= start)
      cursor_ = static_cast<int32_t>(start);
  }
  bool wipe = work.wipe_on_release_;
  uint32_t new_end = static_cast<uint32_t>(end + delta);
  ReleaseBuffer();
  buffer_ = std::exchange(work.buffer_, nullptr);
  capacity_ = work.capacity_;
  length_ = work.length_;
  work.capacity_ = work.length_ = 0;
  wipe_on_release_ = wipe;
  selection_start_ = start;
  selection_end_ = new_end;
  return count;
}

uint32_t String::ParseUnsigned(uint32_t base) const {
  uint32_t value = 0;
  uint32_t end = selection_end_ < length_ ? selection_end_ : length_;
  for (uint32_t at = selection_start_; at < end;) {
    uint32_t size = CharSizeAt(at);
    uint32_t c = PeekChar(at, size);
    value = value * base + DigitValue(c);  // unsigned: wraps, never overflows
    at += size;
  }
  return value;
}

int32_t String::ParseInt() const {
  uint32_t at = selection_start_;
  uint32_t end = selection_end_ < length_ ? selection_end_ : length_;
  bool negative = false;
  if (at < end) {
    uint32_t size = CharSizeAt(at);
    uint32_t c = PeekChar(at, size);
    if (c == '+' || c == '-') {
      negative = c == '-';
      at += size;
    }
  }
  uint32_t value = 0;
  while (at < end) {
    uint32_t size = CharSizeAt(at);
    uint32_t c = PeekChar(at, size);
    value = value * 10 + DigitValue(c);
    at += size;
  }
  return static_cast<int32_t>(negative ? 0u - value : value);
}

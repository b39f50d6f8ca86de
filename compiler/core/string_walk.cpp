// String: decoding characters and walking the cursor.

#include <cstring>

#include "byte_words.h"
#include "core_string.h"
#include "reporter.h"
#include "utf_coding.h"

namespace {

thread_local uint64_t chars_read = 0;

// Trail bytes after `lead` in a multi-byte code page; *known false for a code
// page whose text cannot be walked (50220, 52936, 65000, ...).
//
// 936 takes 0x81-0xFE as lead bytes: that is GBK, what code page 936 is, and
// a narrower range (0xA1-0xFE, GB2312's) would split the GBK characters whose
// trail byte is '\\' or a letter into two characters.
int TrailCountFor(int32_t code_page, uint8_t lead, bool* known) {
  *known = true;
  switch (code_page) {
    case 932:
      return (lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC) ? 1 : 0;
    case 936:
    case 949:
    case 950:
      return lead >= 0x81 && lead <= 0xFE ? 1 : 0;
    case 51932:
      if (lead == 0x8F) return 2;
      return lead == 0x8E || (lead >= 0xA1 && lead <= 0xFE) ? 1 : 0;
    case kCodePageUtf8:
      return Utf8SequenceLength(lead) - 1;
    case kCodePageNone:
      return 0;
    default:
      *known = false;
      return 0;
  }
}

}  // namespace

int String::LeadByteTrailCount(uint8_t lead) {
  bool known;
  int count = TrailCountFor(code_page_, lead, &known);
  if (!known) Reporter::ReportError(6, this);
  return count;
}

uint32_t String::CharSizeAt(uint32_t offset) const {
  if (offset >= length_) return 1;
  uint32_t left = length_ - offset;
  uint32_t size = 1;
  if (kind_ == kEncodingUtf16) {
    size = 2;
  } else if (kind_ == kEncodingMultiByte) {
    bool known;
    size = 1 + TrailCountFor(code_page_, buffer_[offset], &known);
  }
  return size < left ? size : left;
}

uint32_t String::PeekChar(uint32_t offset, uint32_t size) const {
  if (offset >= length_) return 0;
  if (size > length_ - offset) size = length_ - offset;
  const uint8_t* p = buffer_ + offset;
  if (kind_ == kEncodingUtf16) return size >= 2 ? p[0] | (p[1] << 8) : p[0];
  if (kind_ != kEncodingMultiByte || size <= 1) {
    if (kind_ == kEncodingMultiByte && code_page_ == kCodePageUtf8 && p[0] >= 0x80) {
      uint32_t cp;
      DecodeUtf8Char(1, p, &cp);
      return cp;
    }
    return p[0];
  }
  if (code_page_ == kCodePageUtf8) {
    uint32_t cp;
    DecodeUtf8Char(size, p, &cp);
    return cp;
  }
  uint32_t c = 0;
  for (uint32_t i = 0; i < size; ++i) c = (c << 8) | p[i];
  return c;
}

uint32_t String::SkipChars(uint32_t offset, uint32_t count) const {
  while (count > 0 && offset < length_) {
    offset += CharSizeAt(offset);
    --count;
  }
  return offset < length_ ? offset : length_;
}

uint64_t String::CharsRead() { return chars_read; }

uint32_t String::DecodeCharAt(int32_t offset, uint8_t* char_length) {
  ++chars_read;
  if (kind_ == kEncodingNone) {
    Reporter::ReportError(5, this);
    return 0;
  }
  if (offset < 0 && length_ > 0) {
    Reporter::ReportError(8, this);
    return 0;
  }
  // A UTF-16 text of odd length ends before its last, incomplete unit.
  uint32_t need = kind_ == kEncodingUtf16 ? 2 : 1;
  if (offset < 0 || uint64_t(offset) + need > length_) {
    last_warning = 2;
    return 0;
  }
  uint32_t at = static_cast<uint32_t>(offset);
  uint32_t size = need;
  if (kind_ == kEncodingMultiByte) {
    if (*char_length == 0) *char_length = static_cast<uint8_t>(1 + LeadByteTrailCount(buffer_[at]));
    size = *char_length;
  } else {
    *char_length = static_cast<uint8_t>(need);
  }
  return PeekChar(at, size);
}

uint32_t String::AdvanceCursor(Reportable* codes, uint8_t* char_length, int32_t* cursor,
                               const String& source, int32_t* line_counter) {
  if (source.kind_ == kEncodingNone) {
    Reporter::ReportError(5, codes);
    return 0;
  }
  ++chars_read;
  if (source.length_ == 0) {
    if (*cursor == -1) {
      *cursor = 0;
      *char_length = 0;
    }
    codes->last_warning = 2;
    return 0;
  }
  uint64_t next;
  if (*cursor < 0) {
    next = 0;
  } else if (source.kind_ == kEncodingMultiByte) {
    uint32_t step = *char_length;
    if (step == 0) step = source.CharSizeAt(static_cast<uint32_t>(*cursor));
    next = uint64_t(*cursor) + step;
  } else {
    next = uint64_t(*cursor) + (source.kind_ == kEncodingUtf16 ? 2 : 1);
  }
  uint32_t need = source.kind_ == kEncodingUtf16 ? 2 : 1;
  if (next + need > source.length_) {
    *cursor = static_cast<int32_t>(source.length_);
    codes->last_warning = 2;
    return 0;
  }
  *cursor = static_cast<int32_t>(next);
  uint32_t at = static_cast<uint32_t>(next);
  uint32_t size = need;
  if (source.kind_ == kEncodingMultiByte) {
    bool known;
    int trail = TrailCountFor(source.code_page_, source.buffer_[at], &known);
    if (!known) Reporter::ReportError(6, codes);
    size = 1 + trail;
  }
  *char_length = static_cast<uint8_t>(size);
  uint32_t c = source.PeekChar(at, size);
  if (c == 10 && line_counter != nullptr) ++*line_counter;
  return c;
}

int String::EncodedCharSize(uint32_t c) {
  switch (kind_) {
    case kEncodingSingleByte:
      return 1;
    case kEncodingUtf16:
      return c > 0xFFFF && code_page_ == kCodePageUtf16 ? 4 : 2;
    case kEncodingMultiByte:
      if (code_page_ == kCodePageUtf8) return Utf8EncodedLength(c);
      return c < 256 ? 1 : 2;
    default:
      Reporter::ReportError(5, this);
      return 1;
  }
}

uint32_t String::CharCount() const {
  switch (kind_) {
    case kEncodingSingleByte:
      return length_;
    case kEncodingUtf16:
      return length_ / 2;
    case kEncodingMultiByte: {
      uint32_t count = 0;
      for (uint32_t at = 0; at < length_; at += CharSizeAt(at)) ++count;
      return count;
    }
    default:
      return 0;
  }
}

uint32_t String::SelectionCharCount() const {
  switch (kind_) {
    case kEncodingSingleByte:
      return selection_length();
    case kEncodingUtf16:
      return selection_length() / 2;
    case kEncodingMultiByte: {
      uint32_t count = 0;
      for (uint32_t at = selection_start_; at < selection_end_; at += CharSizeAt(at)) ++count;
      return count;
    }
    default:
      return 0;
  }
}

uint32_t String::CommonPrefixLength(const String& other) const {
  uint32_t count = 0;
  uint32_t a = selection_start_, b = other.selection_start_;
  while (a < selection_end_ && b < other.selection_end_) {
    uint32_t size_a = CharSizeAt(a), size_b = other.CharSizeAt(b);
    if (PeekChar(a, size_a) != other.PeekChar(b, size_b)) break;
    a += size_a;
    b += size_b;
    ++count;
  }
  return count;
}

bool String::IsCursorInSelection() const {
  return cursor_ != -1 && uint32_t(cursor_) >= selection_start_ &&
         uint32_t(cursor_) < selection_end_;
}

void String::ResetCursor() {
  cursor_ = -1;
  cursor_char_length_ = 1;
  selection_start_ = selection_end_ = 0;
  last_error = 0;
  last_warning = 0;
}

// The stepping of AdvanceCursor, kept in one loop per encoding: each step
// computes the next offset, ends the walk past the text (cursor at the
// length, warning 2, character 0, the character length left as it was) and
// otherwise decodes the character there and counts it when it is a line
// feed. Code pages whose lead bytes are not known, and a cursor of -1, take
// NextChar itself, which reports them.
template <class Pass>
uint32_t String::WalkOn(uint32_t c, Pass pass, int32_t* line_counter) {
  bool known = kind_ == kEncodingSingleByte || kind_ == kEncodingUtf16;
  if (kind_ == kEncodingMultiByte) TrailCountFor(code_page_, 0, &known);
  if (cursor_ < 0 || !known) {
    while (cursor_ < int32_t(length_) && pass(c, uint32_t(cursor_))) c = NextChar(line_counter);
    return c;
  }
  const uint32_t n = length_;
  const uint8_t* b = buffer_;
  uint32_t at = static_cast<uint32_t>(cursor_);
  uint8_t char_length = cursor_char_length_;
  int32_t lines = 0;
  bool ended = false;
  uint64_t steps = 0;
  if (kind_ == kEncodingSingleByte) {
    while (at < n && pass(c, at)) {
      if (uint64_t(at) + 2 > n) {
        ended = true;
        break;
      }
      c = b[++at];
      char_length = 1;
      ++steps;
      lines += c == 10;
    }
  } else if (kind_ == kEncodingUtf16) {
    while (at < n && pass(c, at)) {
      if (uint64_t(at) + 4 > n) {
        ended = true;
        break;
      }
      at += 2;
      c = b[at] | (b[at + 1] << 8);
      char_length = 2;
      ++steps;
      lines += c == 10;
    }
  } else {
    const bool utf8 = code_page_ == kCodePageUtf8;
    while (at < n && pass(c, at)) {
      const uint32_t step = char_length != 0 ? char_length : CharSizeAt(at);
      if (uint64_t(at) + step + 1 > n) {
        ended = true;
        break;
      }
      at += step;
      const uint8_t lead = b[at];
      if (lead < 0x80) {
        c = lead;
        char_length = 1;
      } else {
        char_length = static_cast<uint8_t>(
            1 + (utf8 ? Utf8SequenceLength(lead) - 1 : TrailCountFor(code_page_, lead, &known)));
        c = PeekChar(at, char_length);
      }
      lines += c == 10;
      ++steps;
    }
  }
  if (line_counter != nullptr) *line_counter += lines;
  chars_read += steps;
  cursor_char_length_ = char_length;
  if (ended) {
    ++chars_read;
    cursor_ = static_cast<int32_t>(n);
    last_warning = 2;
    return 0;
  }
  cursor_ = static_cast<int32_t>(at);
  return c;
}

uint32_t String::WalkWhileIn(const CharSet& set, int32_t* line_counter, uint32_t limit) {
  // Steps from one single-byte character to the next, a byte at a time, for
  // as long as WalkOn would take them so: the long runs of a text or an
  // attribute value in Windows-1252 or ASCII UTF-8. WalkOn goes on from where
  // this stops only when it can go further (the end of the text, a
  // multi-byte character ahead): the parser makes a walk for every name,
  // blank run and text of a document, most of which end on the byte where
  // they stop, and setting WalkOn up cost more than such a walk.
  const auto pass = [&set, limit](uint32_t ch, uint32_t at) { return at < limit && set.Has(ch); };
  const bool single = kind_ == kEncodingSingleByte;
  const bool utf8 = kind_ == kEncodingMultiByte && code_page_ == kCodePageUtf8;
  if (cursor_ >= 0 && uint32_t(cursor_) < length_ &&
      (single || (utf8 && cursor_char_length_ == 1 && buffer_[cursor_] < 0x80))) {
    const uint8_t* b = buffer_;
    const uint32_t start = static_cast<uint32_t>(cursor_);
    const uint32_t stop = limit < length_ - 1 ? limit : length_ - 1;
    uint32_t at = start;
    int32_t lines = 0;
    if (set.only_stop() >= 0) {
      // Eight steps at a time while none of the eight bytes is the stop
      // character and (in UTF-8) none of the eight after is part of a
      // multi-byte character; the line feeds stepped onto are those of the
      // eight after.
      const uint8_t stop_char = static_cast<uint8_t>(set.only_stop());
      while (at + 8 <= stop) {
        const uint64_t here = LoadWord(b + at), after = LoadWord(b + at + 1);
        if (HasByte(here, stop_char) || (!single && (after & kHighBits) != 0)) break;
        lines += CountByte(after, '\n');
        at += 8;
      }
    }
    while (at < stop && set.Has(b[at]) && (single || b[at + 1] < 0x80)) {
      ++at;
      lines += b[at] == 10;
    }
    if (line_counter != nullptr) *line_counter += lines;
    // The character at the cursor is read once (as CharAtCursor would).
    chars_read += at - start + 1;
    cursor_ = static_cast<int32_t>(at);
    cursor_char_length_ = 1;
    const uint32_t c = b[at];
    if (!pass(c, at)) return c;
    return WalkOn(c, pass, line_counter);
  }
  return WalkOn(CharAtCursor(), pass, line_counter);
}

void String::WalkToOffset(uint32_t offset, int32_t* line_counter) {
  // A run of single-byte characters that ends before the last character
  // (a name the parser has selected and now moves past) is stepped over here
  // exactly as WalkOn would step it, without setting WalkOn up.
  // A cursor already at the offset (an empty name) stays where it is.
  if (cursor_ >= 0 && uint32_t(cursor_) >= offset) return;
  const bool single = kind_ == kEncodingSingleByte;
  const bool utf8 = kind_ == kEncodingMultiByte && code_page_ == kCodePageUtf8;
  if (cursor_ >= 0 && offset < length_ &&
      (single || (utf8 && cursor_char_length_ == 1 && buffer_[cursor_] < 0x80))) {
    const uint8_t* b = buffer_;
    uint32_t at = static_cast<uint32_t>(cursor_);
    int32_t lines = 0;
    while (at < offset && (single || b[at + 1] < 0x80)) {
      ++at;
      lines += b[at] == 10;
    }
    if (at == offset) {
      if (line_counter != nullptr) *line_counter += lines;
      chars_read += offset - static_cast<uint32_t>(cursor_);
      cursor_ = static_cast<int32_t>(offset);
      cursor_char_length_ = 1;
      return;
    }
  }
  WalkOn(
      0, [offset](uint32_t, uint32_t at) { return at < offset; }, line_counter);
}

uint32_t String::FindCharInRange(uint32_t c, uint32_t start, uint32_t end) {
  if (end > length_) end = length_;
  if (start >= end) return end;
  if (kind_ == kEncodingSingleByte) {
    if (c > 0xFF) return end;
    const void* found = std::memchr(buffer_ + start, static_cast<int>(c), end - start);
    const uint32_t at =
        found ? static_cast<uint32_t>(static_cast<const uint8_t*>(found) - buffer_) : end;
    chars_read += at - start;
    return at;
  }
  // A character below 128 is a byte of its own in UTF-8: the bytes of a
  // sequence are stepped over with the sequence.
  const bool ascii_utf8 = kind_ == kEncodingMultiByte && code_page_ == kCodePageUtf8;
  const bool utf16 = kind_ == kEncodingUtf16;
  for (uint32_t offset = start; offset < end;) {
    if (utf16 && offset + 2 <= length_) {
      ++chars_read;
      if (uint32_t(buffer_[offset] | (buffer_[offset + 1] << 8)) == c) return offset;
      offset += 2;
      continue;
    }
    if (ascii_utf8 && buffer_[offset] < 0x80) {
      ++chars_read;
      if (buffer_[offset] == c) return offset;
      ++offset;
      continue;
    }
    uint8_t size = 0;
    const uint32_t found = DecodeCharAt(static_cast<int32_t>(offset), &size);
    if (size == 0) break;
    if (found == c) return offset;
    offset += size;
  }
  return end;
}

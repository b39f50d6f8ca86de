// String: selection operations.

#include <cstring>

#include "core_string.h"
#include "reporter.h"

namespace {

bool IsBlankChar(uint32_t c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

}  // namespace

// Positions past the text are clamped and a reversed range comes out empty. Any other kind reports
// error 5 and keeps the old selection.
uint32_t String::SelectCharRange(uint32_t first, uint32_t end) {
  uint32_t start_byte, end_byte;
  switch (kind_) {
    case kEncodingSingleByte:
      start_byte = first < length_ ? first : length_;
      end_byte = end < length_ ? end : length_;
      break;
    case kEncodingUtf16: {
      // Only whole units count, so an odd last byte is not selected: 7 bytes give 3 units and
      // end_byte is at most 6.
      uint32_t units = length_ / 2;
      start_byte = 2 * (first < units ? first : units);
      end_byte = 2 * (end < units ? end : units);
      break;
    }
    case kEncodingMultiByte:
      start_byte = SkipChars(0, first);
      end_byte = end > first ? SkipChars(start_byte, end - first) : start_byte;
      break;
    default:
      Reporter::ReportError(5, this);
      return 0;
  }
  if (start_byte > end_byte) start_byte = end_byte;
  selection_start_ = start_byte;
  selection_end_ = end_byte;
  return SelectionCharCount();
}

void String::CropToSelection() {
  if (selection_end_ > length_) selection_end_ = length_;
  if (selection_start_ >= selection_end_) {
    MakeEmpty();
    return;
  }
  uint32_t start = selection_start_, n = selection_end_ - selection_start_;
  if (start > 0) std::memmove(buffer_, buffer_ + start, n);
  // The cursor follows its character. With bytes 4 to 10 selected, a cursor at 7 becomes 3, one at
  // 12 becomes 6 (the new end) and one at 2 becomes -1.
  if (cursor_ != -1) {
    uint32_t at = static_cast<uint32_t>(cursor_);
    if (at < start)
      cursor_ = -1;
    else if (at < selection_end_)
      cursor_ = static_cast<int32_t>(at - start);
    else
      cursor_ = static_cast<int32_t>(n);
  }
  length_ = n;
  SelectAll();
}

void String::TrimSelection() {
  uint32_t at = cursor_ < 0 ? 0 : static_cast<uint32_t>(cursor_);
  while (at < length_) {
    uint32_t size = CharSizeAt(at);
    if (!IsBlankChar(PeekChar(at, size))) break;
    at += size;
  }
  // CharSizeAt needs an offset where a character starts, so the last non-blank is found walking
  // forward. Zero can mean "none" because a character ends at 1 or later.
  uint32_t last_end = 0;
  for (uint32_t p = at; p < length_;) {
    uint32_t size = CharSizeAt(p);
    if (!IsBlankChar(PeekChar(p, size))) last_end = p + size;
    p += size;
  }
  if (last_end == 0) {
    selection_start_ = selection_end_ = 0;
  } else {
    selection_start_ = at;
    selection_end_ = last_end;
  }
  last_warning = 0;
}

// An empty selection counts as blank.
bool String::IsBlank() const {
  for (uint32_t at = selection_start_; at < selection_end_ && at < length_;) {
    uint32_t size = CharSizeAt(at);
    if (!IsBlankChar(PeekChar(at, size))) return false;
    at += size;
  }
  return true;
}

// Bytes are copied undecoded, hence the demand for equal kind and code page. The text keeps its
// length: longer input is cut, shorter input is padded with spaces.
void String::OverwriteSelection(const String& other) {
  if (kind_ != other.kind_ || code_page_ != other.code_page_) {
    Reporter::ReportError(5, this);
    return;
  }
  if (selection_end_ > length_ || selection_start_ >= selection_end_) return;
  uint32_t room = selection_end_ - selection_start_;
  uint32_t n = other.selection_length();
  if (n > room) n = room;
  if (kind_ == kEncodingUtf16) n &= ~1u;
  if (n > 0) std::memmove(buffer_ + selection_start_, other.selection_data(), n);
  for (uint32_t at = selection_start_ + n; at < selection_end_; ++at) {
    // Parity is taken from the selection start, so each UTF-16 space is written as 0x20, 0x00.
    bool high_byte = kind_ == kEncodingUtf16 && ((at - selection_start_) & 1);
    buffer_[at] = high_byte ? 0 : ' ';
  }
}

// Searches at most count characters from the cursor (all when negative), yet the part before the
// separator starts at offset 0. In "a/b/c" the last '/' is at 3: with include_separator the parts
// are 0-4 and 4-5, without it 0-3 and 3-5.
void String::SelectByLastSeparator(uint32_t a, uint32_t b, bool take_after, bool include_separator,
                                   int32_t count) {
  uint32_t at = cursor_ < 0 ? 0 : static_cast<uint32_t>(cursor_);
  bool found = false;
  uint32_t separator = 0, separator_size = 0;
  for (uint32_t walked = 0; at < length_ && (count < 0 || walked < uint32_t(count)); ++walked) {
    uint32_t size = CharSizeAt(at);
    uint32_t c = PeekChar(at, size);
    if (c == a || c == b) {
      found = true;
      separator = at;
      separator_size = size;
    }
    at += size;
  }
  if (found) {
    selection_start_ = 0;
    selection_end_ = include_separator ? separator + separator_size : separator;
    if (take_after) {
      selection_start_ = selection_end_;
      selection_end_ = length_;
    }
  } else if (take_after) {
    // With no separator, the rest after the old selection is taken; without take_after the
    // selection stays as it was.
    selection_start_ = selection_end_ < length_ ? selection_end_ : length_;
    selection_end_ = length_;
  }
  last_warning = 0;
}

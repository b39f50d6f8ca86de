// PathText: character-level helpers that the String path operations share
// (string_path.cpp, string_safe_name.cpp). A friend of String, so it reads
// characters with String's own decoder; every offset is a byte offset and
// every character is one of the String's characters (a UTF-16 unit, a
// decoded multi-byte character or a byte).
#ifndef COMPILER_CORE_STRING_PATH_TEXT_H_
#define COMPILER_CORE_STRING_PATH_TEXT_H_

#include <cstdint>

#include "core_string.h"

class PathText {
 public:
  static constexpr int64_t kNone = -1;

  static bool IsSeparator(uint32_t c) { return c == '/' || c == '\\'; }

  // The character at `offset` (which must be < length) and its byte size.
  static uint32_t CharAt(const String& s, uint32_t offset, uint32_t* size) {
    *size = s.CharSizeAt(offset);
    return s.PeekChar(offset, *size);
  }

  // Offset of the last separator in [from, to), or kNone; its size in *size.
  static int64_t LastSeparator(const String& s, uint32_t from, uint32_t to,
                               uint32_t* size = nullptr) {
    int64_t found = kNone;
    for (uint32_t at = from, n; at < to; at += n) {
      if (IsSeparator(CharAt(s, at, &n))) {
        found = at;
        if (size) *size = n;
      }
    }
    return found;
  }

  // Offset of the last `c` in [from, to), or kNone.
  static int64_t LastChar(const String& s, uint32_t c, uint32_t from, uint32_t to) {
    int64_t found = kNone;
    for (uint32_t at = from, n; at < to; at += n)
      if (CharAt(s, at, &n) == c) found = at;
    return found;
  }

  // Offset just past the last separator of the whole text (0 without one):
  // where the file-name part starts.
  static uint32_t FileNameStart(const String& s) {
    uint32_t n = 0;
    int64_t separator = LastSeparator(s, 0, s.length_, &n);
    return separator == kNone ? 0 : static_cast<uint32_t>(separator) + n;
  }

  // Whether the characters at `offset` of the text spell `literal` (exact
  // comparison, ASCII literal); the bytes taken in *end.
  static bool MatchesAt(const String& s, uint32_t offset, uint32_t limit, const char* literal,
                        uint32_t* end) {
    uint32_t at = offset, n;
    for (; *literal != '\0'; ++literal, at += n) {
      if (at >= limit || CharAt(s, at, &n) != static_cast<uint8_t>(*literal)) return false;
    }
    *end = at;
    return true;
  }

  // Sets the text length (never beyond the buffer's text), clamping the
  // selection and the cursor.
  static void Truncate(String* s, uint32_t length) {
    if (length > s->length_) return;
    s->length_ = length;
    if (s->selection_end_ > length) s->selection_end_ = length;
    if (s->selection_start_ > s->selection_end_) s->selection_start_ = s->selection_end_;
    if (s->cursor_ > static_cast<int32_t>(length)) s->cursor_ = static_cast<int32_t>(length);
  }
};

#endif  // COMPILER_CORE_STRING_PATH_TEXT_H_

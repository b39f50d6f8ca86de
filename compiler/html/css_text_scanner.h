// CssTextScanner: the style-sheet parser's view of a text. It holds its own
// copy of the text (in whatever encoding it came in) and walks it character
// by character from a byte position, so that a trail byte of a double-byte
// code page is never read as '{', '}' or '@'.
//
// Comments are "/*" up to the next "*/" (the star of the opening pair may
// begin the closing one, so "/**/" is complete). A comment that is not closed
// before the end is not a comment to the skipping operations, though its
// "/*" still ends a name or a selector part. White space is tab, line feed,
// carriage return and space. Not thread-safe.
#ifndef COMPILER_HTML_CSS_TEXT_SCANNER_H_
#define COMPILER_HTML_CSS_TEXT_SCANNER_H_

#include <cstdint>
#include <string>

#include "core_string.h"
#include "string_scanner.h"

class CssTextScanner : public StringScanner {
 public:
  CssTextScanner() = default;
  // A copy of the text's selection.
  explicit CssTextScanner(const String& text) : StringScanner(text) {}

  static bool IsSpace(uint32_t c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }
  // ASCII letters and digits, '-' and '_' (what matters here of a CSS name).
  static bool IsNameChar(uint32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
  }

  bool AtEnd() const { return pos >= length(); }
  // The character at the position; 0 at the end.
  uint32_t Char() const { return CharAt(pos); }
  uint32_t CharAt(uint32_t offset) const {
    return offset < length() ? PeekChar(offset, CharSizeAt(offset)) : 0;
  }
  // The offset of the character after the one at `offset` (never past the
  // end).
  uint32_t After(uint32_t offset) const {
    return offset < length() ? offset + CharSizeAt(offset) : length();
  }
  void Next() { pos = After(pos); }

  // "/*" at the offset.
  bool IsCommentStart(uint32_t offset, uint32_t end) const;
  // The offset past the comment at `offset` when a comment that closes
  // before `end` starts there, else `offset` itself.
  uint32_t CommentEnd(uint32_t offset, uint32_t end) const;
  // From `offset`, past white space and complete comments that end before
  // `end`, as often as either moves.
  uint32_t SkipSpaceAndComments(uint32_t offset, uint32_t end) const;
  void SkipSpaceAndComments() { pos = SkipSpaceAndComments(pos, length()); }

  // Texts inside which ';', ',', '{' and '}' end nothing. Each returns the
  // offset past the text that starts at `offset`, or `offset` itself when
  // none starts there; one left open runs to `end`.
  // A quoted string: a backslash escapes the next character; an unclosed
  // string ends at the line feed, as CSS has it.
  uint32_t StringEnd(uint32_t offset, uint32_t end) const;
  // "url(" (ASCII case ignored) up to its ')'. The caller makes sure that
  // no name character comes before it ("xurl(" is some other function).
  uint32_t UrlEnd(uint32_t offset, uint32_t end) const;
  // A "[...]" or "(...)" group, nested groups and strings inside it.
  uint32_t GroupEnd(uint32_t offset, uint32_t end) const;

  // Bytes [start, end) as a String of this text's encoding (selected whole).
  String Cut(uint32_t start, uint32_t end);

  // The text's characters as its comparisons see them, ASCII letters folded:
  // two Strings compare equal ignoring ASCII case exactly when their keys are
  // equal, whatever their encodings.
  static std::u32string FoldedKey(const String& text);

  uint32_t pos = 0;  // byte offset of the current character

 private:
  // Offset of the first "*/" at or after `from`; length() when none. The
  // last answer is kept, since it holds for every later start up to it.
  uint32_t FindClose(uint32_t from) const;

  mutable uint32_t close_search_from_ = 1;
  mutable uint32_t close_found_at_ = 0;  // empty range: nothing known yet
};

#endif  // COMPILER_HTML_CSS_TEXT_SCANNER_H_

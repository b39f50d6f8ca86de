/*
 * Finds where comments, strings, url() texts and bracket groups end in a style sheet, so that a
 * parser can pass them whole. These searches take byte offsets and step with CharAt and After;
 * getting the start back means that nothing was found there. UrlEnd and GroupEnd use StringEnd to
 * pass quoted text. Cut and FoldedKey make separate values from the text.
 */
#include "css_text_scanner.h"

bool CssTextScanner::IsCommentStart(uint32_t offset, uint32_t end) const {
  return offset < end && CharAt(offset) == '/' && After(offset) < end &&
         CharAt(After(offset)) == '*';
}

uint32_t CssTextScanner::CommentEnd(uint32_t offset, uint32_t end) const {
  if (!IsCommentStart(offset, end)) return offset;
  // The search for "*/" starts at the star of "/*": "/**/" is complete.
  uint32_t star = After(offset);
  uint32_t close = FindClose(star);
  if (close >= length()) return offset;
  uint32_t past = After(After(close));
  return past <= end ? past : offset;
}

// Any start from the last search's start up to its answer shares that answer, which holds only
// while the text stays unchanged. When nothing was found the answer is length(), so later starts
// return at once.
uint32_t CssTextScanner::FindClose(uint32_t from) const {
  // A text full of unclosed "/*" would otherwise be searched to its end once
  // for each of them.
  if (from >= close_search_from_ && from <= close_found_at_) return close_found_at_;
  uint32_t at = from;
  while (at < length()) {
    uint32_t next = After(at);
    if (CharAt(at) == '*' && next < length() && CharAt(next) == '/') break;
    at = next;
  }
  close_search_from_ = from;
  close_found_at_ = at < length() ? at : length();
  return close_found_at_;
}

uint32_t CssTextScanner::SkipSpaceAndComments(uint32_t offset, uint32_t end) const {
  for (;;) {
    uint32_t start = offset;
    while (offset < end && IsSpace(CharAt(offset))) offset = After(offset);
    offset = CommentEnd(offset, end);
    if (offset == start) return offset;
  }
}

uint32_t CssTextScanner::StringEnd(uint32_t offset, uint32_t end) const {
  const uint32_t quote = offset < end ? CharAt(offset) : 0;
  if (quote != '"' && quote != '\'') return offset;
  uint32_t at = After(offset);
  while (at < end) {
    const uint32_t c = CharAt(at);
    if (c == quote) return After(at);
    if (c == '\n') return at;
    // An escaped quote or line feed is passed unread. This may carry at beyond end; the loop then
    // stops and end is returned.
    at = After(c == '\\' ? After(at) : at);
  }
  return end;
}

uint32_t CssTextScanner::UrlEnd(uint32_t offset, uint32_t end) const {
  uint32_t at = offset;
  for (const char* p = "url("; *p != 0; ++p, at = After(at)) {
    if (at >= end || FoldAscii(CharAt(at)) != static_cast<uint32_t>(*p)) return offset;
  }
  while (at < end) {
    const uint32_t past = StringEnd(at, end);
    if (past != at) {
      at = past;
      continue;
    }
    if (CharAt(at) == ')') return After(at);
    at = After(at);
  }
  return end;
}

uint32_t CssTextScanner::GroupEnd(uint32_t offset, uint32_t end) const {
  const uint32_t open = offset < end ? CharAt(offset) : 0;
  if (open != '[' && open != '(') return offset;
  // The closing characters still awaited, innermost last.
  std::u32string awaited(1, open == '[' ? U']' : U')');
  uint32_t at = After(offset);
  while (at < end) {
    const uint32_t past = StringEnd(at, end);
    if (past != at) {
      at = past;
      continue;
    }
    const uint32_t c = CharAt(at);
    at = After(at);
    if (c == '[') awaited.push_back(U']');
    if (c == '(') awaited.push_back(U')');
    // Only the innermost closer counts: in "[(])]" the first ']' is passed over because ')' is
    // due, and the last one empties the stack.
    if (c == awaited.back()) {
      awaited.pop_back();
      if (awaited.empty()) return at;
    }
  }
  return end;
}

String CssTextScanner::Cut(uint32_t start, uint32_t end) {
  uint32_t saved_start = selection_start(), saved_end = selection_end();
  // The copy below takes the selection, so the piece is selected first and the old selection put
  // back afterwards.
  SetSelection(start, end);
  String piece(*this);
  SetSelection(saved_start, saved_end);
  piece.SelectAll();
  return piece;
}

std::u32string CssTextScanner::FoldedKey(const String& text) {
  // Bytes below 0x80 outside UTF-16 are characters of their own in every
  // code page read here: such a text (names nearly always are) is folded
  // without a copy of its String.
  if (!text.IsUtf16()) {
    const uint8_t* bytes = text.data();
    const uint32_t length = text.length();
    uint32_t i = 0;
    while (i < length && bytes[i] < 0x80) ++i;
    if (i == length) {
      std::u32string key(length, U'\0');
      for (i = 0; i < length; ++i) key[i] = FoldAscii(bytes[i]);
      return key;
    }
  }
  CssTextScanner copy(text);
  std::u32string key;
  key.reserve(copy.length());
  for (uint32_t at = 0; at < copy.length(); at = copy.After(at))
    key.push_back(FoldAscii(copy.CharAt(at)));
  return key;
}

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

String CssTextScanner::Cut(uint32_t start, uint32_t end) {
  uint32_t saved_start = selection_start(), saved_end = selection_end();
  SetSelection(start, end);
  String piece(*this);
  SetSelection(saved_start, saved_end);
  piece.SelectAll();
  return piece;
}

std::u32string CssTextScanner::FoldedKey(const String& text) {
  CssTextScanner copy(text);
  std::u32string key;
  key.reserve(copy.length());
  for (uint32_t at = 0; at < copy.length(); at = copy.After(at))
    key.push_back(FoldAscii(copy.CharAt(at)));
  return key;
}

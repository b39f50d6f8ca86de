// The text scanner: String operations that cut one token out of the text at
// the cursor and leave it as the selection, the cursor put back.

#include "string_scanner.h"

#include "char_tables.h"
#include "reporter.h"
#include "scanner_chars.h"

namespace {

bool IsDigit(uint32_t c) { return IsScannerDigit(c); }
bool IsNameStart(uint32_t c, bool identifier_only) {
  return IsScannerNameStart(c, identifier_only);
}

// IsScannerNameChar as sets for the walks below.
constexpr String::CharSet kNameChars(
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-.:", false);
constexpr String::CharSet kIdentifierChars(
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_", false);
constexpr auto kUnquotedValueChars = String::CharSet::AllBut("\t\n\r >");

// Word classes of the Windows-1252 character table: letters (0, 1, 2),
// numbers (6, 7, 8) and marks (17, 18). A character above 255 takes the class
// of its Windows-1252 stand-in (exact, else approximate, else the bullet).
bool IsWordChar(uint32_t c) {
  uint8_t byte = c <= 0xFF     ? static_cast<uint8_t>(c)
                 : c <= 0xFFFF ? UnicodeToCp1252Approx(static_cast<uint16_t>(c))
                               : kCp1252Unmapped;
  switch (Cp1252CharClass(byte)) {
    case 0:
    case 1:
    case 2:
    case 6:
    case 7:
    case 8:
    case 17:
    case 18:
      return true;
    default:
      return false;
  }
}

}  // namespace

void String::SkipWhitespace() {
  // Text without an encoding cannot be walked: the cursor would never move.
  if (kind_ == kEncodingNone) {
    Reporter::ReportError(5, this);
    return;
  }
  if (cursor_ < 0) NextChar();
  WalkWhileIn(kScannerBlanks);
}

namespace {

// Saves the cursor of a String on construction and puts it back on
// destruction, so every scanner exit restores it.
class CursorKeeper {
 public:
  explicit CursorKeeper(String* text)
      : text_(text), cursor_(text->cursor()), length_(text->cursor_char_length()) {}
  ~CursorKeeper() { text_->SetCursor(cursor_, length_); }
  int32_t cursor() const { return cursor_; }

 private:
  String* text_;
  int32_t cursor_;
  uint8_t length_;
};

}  // namespace

void String::SelectName(bool identifier_only) {
  CursorKeeper keep(this);
  SkipWhitespace();
  if (kind_ == kEncodingNone) return;
  uint32_t start = static_cast<uint32_t>(cursor_);
  uint32_t c = CharAtCursor();
  if (cursor_ < int32_t(length_) && IsNameStart(c, identifier_only)) {
    NextChar();
    WalkWhileIn(identifier_only ? kIdentifierChars : kNameChars);
  }
  SetSelection(start, static_cast<uint32_t>(cursor_));
  if (uint32_t(cursor_) >= length_ && selection_length() > 0) ClearCodes();
}

void String::SelectDigits() {
  CursorKeeper keep(this);
  SkipWhitespace();
  if (kind_ == kEncodingNone) return;
  uint32_t start = static_cast<uint32_t>(cursor_);
  uint32_t c = CharAtCursor();
  while (cursor_ < int32_t(length_) && IsDigit(c)) c = NextChar();
  SetSelection(start, static_cast<uint32_t>(cursor_));
  if (uint32_t(cursor_) >= length_ && selection_length() > 0) ClearCodes();
}

void String::SelectWord() {
  CursorKeeper keep(this);
  SkipWhitespace();
  if (kind_ == kEncodingNone) return;
  uint32_t c = CharAtCursor();
  while (cursor_ < int32_t(length_) && c != '&' && !IsWordChar(c)) c = NextChar();
  uint32_t start = static_cast<uint32_t>(cursor_);
  bool in_reference = false;
  while (cursor_ < int32_t(length_)) {
    if (c == '&')
      in_reference = true;
    else if (in_reference && c == ';')
      in_reference = false;
    else if (!(in_reference && c == '#') && !IsWordChar(c))
      break;
    c = NextChar();
  }
  uint32_t end = static_cast<uint32_t>(cursor_);
  if (end > start) {
    SetSelection(start, end);
    if (end >= length_) ClearCodes();
  } else {
    uint32_t at = keep.cursor() < 0 ? 0 : static_cast<uint32_t>(keep.cursor());
    SetSelection(at, at);
  }
}

namespace {

// With the current character c the first one after an opening quote, walks
// to the closing quote, or (mode 1) a '>', or the end of the text; in mode 0 a
// backslash takes the next character into the text. Returns the character
// the walk stopped on (0 at the end).
uint32_t WalkQuotedText(String* s, uint32_t c, uint32_t quote, int mode) {
  while (s->cursor() < int32_t(s->length()) && c != quote && !(mode == 1 && c == '>')) {
    if (mode == 0 && c == '\\') s->NextChar();  // whatever it is, it belongs to the text
    c = s->NextChar();
  }
  return c;
}

// With the cursor on an opening quote, selects the text up to where
// WalkQuotedText stops, or an empty selection at the end of the text.
void SelectQuotedText(String* s, uint32_t quote, int mode) {
  uint32_t c = s->NextChar();
  uint32_t start = static_cast<uint32_t>(s->cursor());
  WalkQuotedText(s, c, quote, mode);
  if (s->cursor() < int32_t(s->length()))
    s->SetSelection(start, static_cast<uint32_t>(s->cursor()));
  else
    s->SetSelection(s->length(), s->length());
}

}  // namespace

void String::SelectQuoted() {
  CursorKeeper keep(this);
  SkipWhitespace();
  if (kind_ == kEncodingNone) return;
  uint32_t quote = CharAtCursor();
  if (cursor_ < int32_t(length_) && (quote == '\'' || quote == '"'))
    SelectQuotedText(this, quote, 0);
}

void String::SelectAttributeValue() {
  CursorKeeper keep(this);
  SkipWhitespace();
  if (kind_ == kEncodingNone) return;
  uint32_t c = CharAtCursor();
  if (cursor_ < int32_t(length_) && (c == '\'' || c == '"')) {
    SelectQuotedText(this, c, 1);
    return;
  }
  uint32_t start = static_cast<uint32_t>(cursor_);
  WalkWhileIn(kUnquotedValueChars);
  SetSelection(start, static_cast<uint32_t>(cursor_));
}

bool String::SelectBalanced(uint32_t open, uint32_t close, bool stop_at_open) {
  return SelectBalancedSkipQuotes(open, close, -1, stop_at_open);
}

// quote_mode -1 (SelectBalanced) does not treat quotes specially.
bool String::SelectBalancedSkipQuotes(uint32_t open, uint32_t close, int quote_mode,
                                      bool stop_at_open) {
  CursorKeeper keep(this);
  SkipWhitespace();
  if (kind_ == kEncodingNone) return true;
  uint32_t start = static_cast<uint32_t>(cursor_);
  int depth = 1;
  uint32_t c = CharAtCursor();
  while (cursor_ < int32_t(length_)) {
    // The close character is tested first, so open == close cannot nest.
    if (c == close) {
      if (--depth == 0) {
        SetSelection(start, static_cast<uint32_t>(cursor_));
        return false;
      }
    } else if (open != 0 && c == open) {
      if (stop_at_open) break;
      ++depth;
    } else if (quote_mode >= 0 && (c == '\'' || c == '"')) {
      // Step over the quoted text whole, as SelectQuoted (0) or
      // SelectAttributeValue (1) reads it; a '>' ending a mode-1 value is
      // looked at again by this loop.
      uint32_t quote = c;
      c = WalkQuotedText(this, NextChar(), quote, quote_mode);
      if (c != quote || cursor_ >= int32_t(length_)) continue;
    }
    c = NextChar();
  }
  uint32_t end = cursor_ < int32_t(length_) ? static_cast<uint32_t>(cursor_) : length_;
  SetSelection(start, end);
  return true;
}

// Shared pieces of the text codecs (text_codecs.cpp, html_codecs.cpp): a
// character walker over a String's selection and the builder the result is
// written into. Internal to the core library.
#ifndef FOLIVANE_COMPILER_CORE_TEXT_CODEC_SUPPORT_H_
#define FOLIVANE_COMPILER_CORE_TEXT_CODEC_SUPPORT_H_

#include <cstdint>

#include "core_string.h"
#include "lead_byte_table.h"

namespace codec {

// What the walker returns for bytes that form no character (a stray UTF-8
// continuation byte, a cut sequence). Their bytes are still copied as they
// stand by callers that copy.
inline constexpr uint32_t kInvalidChar = 0xFFFD;

// Walks the selection of a String character by character without touching
// the String (the codecs leave their input unchanged, and walking through the
// String itself would record warnings on it). A character is a byte in kinds
// 0 and 1, a 16-bit unit in kind 2, a UTF-8 sequence or a double-byte
// character in kind 3. A malformed UTF-8 sequence ends before the first byte
// that is not a continuation byte, so an ASCII delimiter is never swallowed.
class CharWalker {
 public:
  explicit CharWalker(const String& text);

  uint32_t size() const { return size_; }
  bool AtEnd(uint32_t offset) const { return offset >= size_; }
  const uint8_t* bytes() const { return bytes_; }
  // The character at `offset` (< size()); its byte count in `char_size`.
  uint32_t CharAt(uint32_t offset, uint32_t& char_size) const;
  // The character at `offset`, or 0 at the end.
  uint32_t PeekAt(uint32_t offset) const;
  // Offset past the character at `offset`.
  uint32_t Next(uint32_t offset) const;
  // True when the characters from `offset` are the ASCII characters of
  // `text` (A-Z folded to a-z with `fold_case`); `end` receives the offset
  // after them.
  bool MatchesAscii(uint32_t offset, const char* text, bool fold_case, uint32_t& end) const;
  // Offset of the first `c` at or after `offset`, or size() when none.
  uint32_t Find(uint32_t offset, uint32_t c) const;

 private:
  const uint8_t* bytes_;
  uint32_t size_;
  int32_t kind_;
  int32_t code_page_;
  LeadByteTable lead_bytes_;
};

// The result of a codec while it is built: a String in the target encoding
// that takes raw byte runs, ASCII text and Unicode characters. A failed append
// (allocation) is recorded on the String itself; Finish() then hands the
// caller's output the unchanged input instead.
class TextBuilder {
 public:
  // Builds text of the given encoding; `input` gives the wipe flag, file
  // slot, and `output` the mute flag, so reports behave as on the output.
  TextBuilder(int32_t kind, int32_t code_page, const String& input, const String& output);

  // Makes room, at the first byte appended, for `count` bytes of result, so
  // that a result of about that size is written without regrowing (an
  // estimate: more still fits).
  void Reserve(uint32_t count);
  void Bytes(const uint8_t* data, uint32_t count);
  void Ascii(const char* text);
  void AsciiChar(char c);
  void Number(uint32_t value);  // decimal
  // Appends a Unicode character to a UTF-8 or UTF-16 text.
  void Unicode(uint32_t code_point);

  bool failed() const { return !ok_; }
  String& text() { return text_; }

  // Moves the built text into `output` (selection whole, cursor -1). When an
  // append failed, `output` receives a copy of `input` and keeps the error
  // code in last_error. `input` and `output` may be the same String. Returns
  // true when the result was stored.
  bool Finish(const String& input, String& output);
  // Finish for a codec that found nothing to change in the bytes of `text`,
  // its input and output, selected whole and not empty, and appended
  // nothing: gives the result Finish would, labelled with the builder's
  // encoding, without copying the text. Returns true.
  bool FinishUnchanged(String& text);

 private:
  String text_;
  int32_t kind_;        // how characters are written (2 for any 65002 text)
  int32_t final_kind_;  // the label the result gets
  int32_t code_page_;
  uint32_t reserve_ = 0;  // bytes to reserve at the first append
  // Kept apart from last_error: a muted String records no error codes.
  bool ok_ = true;
};

// True for UTF-16 and UTF-8 text, whose characters are Unicode code points
// (a double-byte character's value is lead * 256 + trail, no code point).
inline bool IsUnicodeText(const String& text) {
  return text.kind() == kEncodingUtf16 || text.code_page() == kCodePageUtf16 ||
         (text.kind() == kEncodingMultiByte && text.code_page() == kCodePageUtf8);
}

// The value of a digit in base 10 or 16 (0-9, A-F, a-f), -1 for no digit.
int DigitValue(uint32_t c, int base);

// Reads the number of a numeric character reference from its '#' at
// `offset`: decimal digits, or 'x' / 'X' and hex digits. Returns the digit
// count; `value` gets the number (any number above U+10FFFF reads as
// 0x110000, so no digit count can wrap it round to a small code point) and
// `end` the offset after the last digit.
int ReadReferenceNumber(const CharWalker& w, uint32_t offset, uint32_t& value, uint32_t& end);

inline constexpr uint32_t kMaxCodePoint = 0x10FFFF;

// Gives `output` a copy of `input` (nothing when they are the same String)
// and records `error` (0: 3, allocation) in its last_error unless it is
// muted. Returns false, the codecs' result for a failure.
bool GiveUnchanged(const String& input, String& output, int32_t error);

}  // namespace codec

#endif  // FOLIVANE_COMPILER_CORE_TEXT_CODEC_SUPPORT_H_

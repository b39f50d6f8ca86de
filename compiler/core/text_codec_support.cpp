/*
 * Reads a string's selection character by character in its own encoding and builds a codec's
 * result in a second string. A codec steps through its input with a CharWalker, by byte offsets,
 * and appends runs or characters to a TextBuilder, whose Finish puts the result in the output. A
 * failed append turns the later ones into no-ops, so callers need not check before Finish. The
 * walker keeps a pointer to the input's bytes, so the input must stay as it is until the walk
 * ends.
 */
#include "text_codec_support.h"

#include <cassert>

#include "utf_coding.h"

namespace codec {

namespace {

bool IsContinuation(uint8_t b) { return (b & 0xC0) == 0x80; }

}  // namespace

CharWalker::CharWalker(const String& text)
    : bytes_(text.selection_data()), size_(0), kind_(text.kind()), code_page_(text.code_page()) {
  // A selection end past the text is cut to its length. A null buffer or an empty selection leaves
  // size_ at 0, so AtEnd(0) is true at once.
  uint32_t end = text.selection_end() < text.length() ? text.selection_end() : text.length();
  if (bytes_ != nullptr && end > text.selection_start()) size_ = end - text.selection_start();
  // Code page 65002 is UTF-16 whatever kind the String claims.
  if (code_page_ == kCodePageUtf16) kind_ = kEncodingUtf16;
  if (kind_ == kEncodingMultiByte && code_page_ != kCodePageUtf8) {
    lead_bytes_.SetCodepage(code_page_);
  }
}

uint32_t CharWalker::CharAt(uint32_t offset, uint32_t& char_size) const {
  const uint8_t* p = bytes_ + offset;
  uint32_t left = size_ - offset;
  uint8_t lead = p[0];
  char_size = 1;
  if (kind_ == kEncodingUtf16) {
    if (left < 2) return lead;  // an odd last byte stands alone
    char_size = 2;
    return p[0] | (uint32_t{p[1]} << 8);
  }
  if (kind_ != kEncodingMultiByte || lead < 0x80) return lead;
  if (code_page_ == kCodePageUtf8) {
    if (IsContinuation(lead) || lead >= 0xFE) return kInvalidChar;
    uint32_t wanted = static_cast<uint32_t>(Utf8SequenceLength(lead));
    while (char_size < wanted && char_size < left && IsContinuation(p[char_size])) ++char_size;
    // For E2 82 41 three bytes are wanted but the loop stops at 41: the first two count as one
    // invalid character, and 41 is read next as A.
    if (char_size < wanted) return kInvalidChar;
    uint32_t code_point = 0;
    DecodeUtf8Char(char_size, p, &code_point);
    return code_point;
  }
  // Double-byte code pages. EUC-JP's single shifts (0x8E one trail byte, 0x8F
  // two) are not in the lead-byte table.
  uint32_t trail = static_cast<uint32_t>(lead_bytes_.TrailCount(lead));
  if (code_page_ == 51932 && lead == 0x8E) trail = 1;
  if (code_page_ == 51932 && lead == 0x8F) trail = 2;
  // A character cut off by the end of the selection takes just the bytes left. They are joined
  // high byte first: 82 A0 gives 0x82A0.
  char_size = 1 + trail < left ? 1 + trail : left;
  uint32_t value = lead;
  for (uint32_t i = 1; i < char_size; ++i) value = (value << 8) | p[i];
  return value;
}

uint32_t CharWalker::PeekAt(uint32_t offset) const {
  if (AtEnd(offset)) return 0;
  uint32_t char_size;
  return CharAt(offset, char_size);
}

uint32_t CharWalker::Next(uint32_t offset) const {
  uint32_t char_size;
  CharAt(offset, char_size);
  return offset + char_size;
}

bool CharWalker::MatchesAscii(uint32_t offset, const char* text, bool fold_case,
                              uint32_t& end) const {
  for (; *text != '\0'; ++text) {
    if (AtEnd(offset)) return false;
    uint32_t char_size;
    uint32_t c = CharAt(offset, char_size);
    uint32_t want = static_cast<uint8_t>(*text);
    if (fold_case ? FoldAscii(c) != FoldAscii(want) : c != want) return false;
    offset += char_size;
  }
  // Written only on a full match; an empty `text` matches anywhere, with `end` equal to `offset`.
  end = offset;
  return true;
}

// Goes by whole characters, so a trail byte that happens to equal `c` is not a hit, as it would be
// in a plain byte search.
uint32_t CharWalker::Find(uint32_t offset, uint32_t c) const {
  while (!AtEnd(offset)) {
    uint32_t char_size;
    if (CharAt(offset, char_size) == c) return offset;
    offset += char_size;
  }
  return size_;
}

TextBuilder::TextBuilder(int32_t kind, int32_t code_page, const String& input, const String& output)
    : kind_(code_page == kCodePageUtf16 ? kEncodingUtf16 : kind),
      final_kind_(kind),
      code_page_(code_page) {
  text_.mute = output.mute;
  text_.set_wipe_on_release(input.wipe_on_release());
  text_.set_file_slot(input.file_slot());
}

void TextBuilder::Reserve(uint32_t count) { reserve_ = count; }

void TextBuilder::Bytes(const uint8_t* data, uint32_t count) {
  if (failed() || count == 0) return;
  if (reserve_ != 0) {
    // Taken at the first byte: an empty result keeps holding no buffer.
    ok_ = text_.ReserveBytes(reserve_ > count ? reserve_ : count);
    reserve_ = 0;
    if (failed()) return;
  }
  ok_ = text_.AppendRaw(code_page_, data, count);
}

void TextBuilder::Ascii(const char* text) {
  while (*text != '\0') AsciiChar(*text++);
}

void TextBuilder::AsciiChar(char c) {
  if (kind_ == kEncodingUtf16) {
    uint8_t unit[2] = {static_cast<uint8_t>(c), 0};
    Bytes(unit, 2);
  } else {
    uint8_t byte = static_cast<uint8_t>(c);
    Bytes(&byte, 1);
  }
}

void TextBuilder::Number(uint32_t value) {
  char digits[12];
  int n = 0;
  // The test comes last so that 0 still gives one digit. Digits come out lowest first and are
  // therefore written backwards.
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n > 0) AsciiChar(digits[--n]);
}

void TextBuilder::Unicode(uint32_t code_point) {
  uint8_t bytes[8];
  uint32_t n;
  if (kind_ == kEncodingUtf16) {
    char16_t units[2];
    int count = EncodeUtf16Char(code_point, units);
    for (int i = 0; i < count; ++i) {
      // Low byte first: U+1F600 becomes the units D83D DE00 and the bytes 3D D8 00 DE.
      bytes[2 * i] = static_cast<uint8_t>(units[i]);
      bytes[2 * i + 1] = static_cast<uint8_t>(units[i] >> 8);
    }
    n = static_cast<uint32_t>(2 * count);
  } else {
    n = static_cast<uint32_t>(EncodeUtf8Char(code_point, bytes));
  }
  Bytes(bytes, n);
}

bool TextBuilder::Finish(const String& input, String& output) {
  if (failed()) {
    // Only an allocation can fail here: the builder keeps to one encoding.
    return GiveUnchanged(input, output, text_.last_error);
  }
  text_.SetEncoding(final_kind_, code_page_);
  text_.SelectAll();
  text_.SetCursor(-1, 1);
  // Nothing is read from `input` on this path, so it may be the String that is overwritten here.
  output = std::move(text_);
  return true;
}

bool TextBuilder::FinishUnchanged(String& text) {
  assert(text.length() != 0 && text.selection_start() == 0 &&
         text.selection_end() >= text.length() && text_.length() == 0);
  // What moving the builder's copy in would leave: the same bytes and
  // labels, the whole text selected, the cursor reset, no codes.
  text.SetEncoding(final_kind_, code_page_);
  text.SelectAll();
  text.SetCursor(-1, 1);
  text.last_error = 0;
  text.last_warning = 0;
  text.last_info = 0;
  return true;
}

int DigitValue(uint32_t c, int base) {
  int value = -1;
  if (c >= '0' && c <= '9') value = static_cast<int>(c - '0');
  if (c >= 'A' && c <= 'F') value = static_cast<int>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') value = static_cast<int>(c - 'a' + 10);
  // In base 10 the letters have values from 10 up, fail this test and become -1 like any other
  // character.
  return value < base ? value : -1;
}

int ReadReferenceNumber(const CharWalker& w, uint32_t offset, uint32_t& value, uint32_t& end) {
  uint32_t p = w.Next(offset);
  int base = 10;
  if (w.PeekAt(p) == 'x' || w.PeekAt(p) == 'X') {
    base = 16;
    p = w.Next(p);
  }
  value = 0;
  int digits = 0;
  for (; !w.AtEnd(p); p = w.Next(p), ++digits) {
    int d = DigitValue(w.PeekAt(p), base);
    if (d < 0) break;
    // Once past the limit the value stays at 0x110000 while further digits are still read and
    // counted. The largest step, 0x10FFFF * 16 + 15 = 0x10FFFFF, fits in 32 bits.
    if (value <= kMaxCodePoint) value = value * base + static_cast<uint32_t>(d);
    if (value > kMaxCodePoint) value = kMaxCodePoint + 1;
  }
  end = p;
  return digits;
}

bool GiveUnchanged(const String& input, String& output, int32_t error) {
  // Copied first, so that the copy cannot overwrite the error code set after it.
  output.Assign(input);
  if (!output.mute) output.last_error = error != 0 ? error : 3;
  return false;
}

}  // namespace codec

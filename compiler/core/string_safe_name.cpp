// String::MakeSafeFileName: a name that any file system takes, made from an
// arbitrary title.

#include "char_tables.h"
#include "core_string.h"
#include "crc32_table.h"
#include "reporter.h"
#include "string_path_text.h"

bool String::MakeSafeFileName(const String& source) {
  if (&source == this) {
    String copy(source);
    return MakeSafeFileName(copy);
  }
  SetCodePage(source.code_page_);
  if (source.kind_ == kEncodingNone) SetEncoding(kEncodingNone, kCodePageNone);
  MakeEmpty();
  ResetCursor();

  bool changed = false;
  bool only_dots = true;
  uint32_t end = source.selection_end_ > source.length_ ? source.length_ : source.selection_end_;
  for (uint32_t at = source.selection_start_, n; at < end; at += n) {
    uint32_t c = PathText::CharAt(source, at, &n);
    if (c == ' ') {
      if (length_ > 0) AppendChar('_'), only_dots = false;
      changed = true;
      continue;
    }
    if (c > 0xFFFF) {
      changed = true;
      continue;
    }
    uint32_t b = c < 256 ? c : UnicodeToCp1252Approx(static_cast<uint16_t>(c));
    const Cp1252CharInfo& row = kCp1252CharTable[b];
    bool letter_or_digit = row.char_class == kCharClassUpper || row.char_class == kCharClassLower ||
                           row.char_class == kCharClassDigit;
    if (!letter_or_digit && c != '_' && c != '.' && c != '-') {
      changed = true;
      continue;
    }
    uint32_t written = row.base != 0 ? row.base : b;
    // A byte String cannot hold a base letter outside its code page (the
    // micro sign's is Greek); the byte itself is the letter then.
    if (kind_ == kEncodingSingleByte && written > 0xFF) written = b;
    AppendChar(written);
    if (written != c) changed = true;
    if (c != '.') only_dots = false;
  }
  // "." and ".." name folders, not files: they must not come out unchanged.
  if (length_ > 0 && only_dots) changed = true;

  if (changed) {
    String wide(source);
    wide.mute = true;
    wide.ConvertToUtf16();
    Crc32Table crc;
    uint32_t sum = crc.Compute(wide.data(), wide.length());
    if (length_ > 0) AppendChar('_');
    AppendPaddedNumber(sum, 16, 8);
  }
  SelectAll();
  return changed;
}

#include "text_codecs.h"

#include <cstring>

#include "char_tables.h"
#include "text_codec_support.h"
#include "text_position_index.h"
#include "utf_coding.h"

namespace {

using codec::CharWalker;
using codec::TextBuilder;

bool IsHighSurrogate(uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// The code point of the UTF-16 character at `offset`: a surrogate pair is
// combined (char_size 4), anything else is the unit itself.
uint32_t CodePointAt(const CharWalker& units, uint32_t offset, uint32_t& char_size) {
  uint32_t unit = units.CharAt(offset, char_size);
  if (IsHighSurrogate(unit) && !units.AtEnd(offset + char_size)) {
    uint32_t low_size;
    uint32_t low = units.CharAt(offset + char_size, low_size);
    if (IsLowSurrogate(low)) {
      char_size += low_size;
      return 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
    }
  }
  return unit;
}

// Writes UTF-16 units as Windows-1252 bytes: characters 0x01-0x7F and
// 0xA0-0xFF as themselves, others through the exact table, and those it
// lacks as a decimal character reference; a surrogate pair is one character
// (a lone surrogate is a character of its own). A character 0 ends the text:
// stopped() turns true and the rest is not written.
class Cp1252RefWriter {
 public:
  explicit Cp1252RefWriter(TextBuilder& out) : out_(out) {}

  bool stopped() const { return stopped_; }
  bool wrote_reference() const { return wrote_reference_; }

  void Unit(uint32_t unit) {
    if (high_ != 0) {
      const uint32_t high = high_;
      high_ = 0;
      if (IsLowSurrogate(unit)) {
        Character(0x10000 + ((high - 0xD800) << 10) + (unit - 0xDC00));
        return;
      }
      Character(high);
    }
    if (IsHighSurrogate(unit)) {
      high_ = unit;
      return;
    }
    Character(unit);
  }

  // `count` bytes 0x01-0x7F, each the character it stands for.
  void AsciiRun(const uint8_t* bytes, uint32_t count) {
    if (count == 0) return;
    if (high_ != 0) {  // no low surrogate follows it
      Character(high_);
      high_ = 0;
    }
    Flush();
    out_.Bytes(bytes, count);
  }

  // Writes what is still held: call once, after the last unit.
  void Finish() {
    if (high_ != 0 && !stopped_) Character(high_);
    high_ = 0;
    Flush();
  }

 private:
  void Character(uint32_t c) {
    if (c == 0) {
      stopped_ = true;
      return;
    }
    uint8_t byte = 0;
    if ((c >= 0x01 && c <= 0x7F) || (c >= 0xA0 && c <= 0xFF)) {
      byte = static_cast<uint8_t>(c);
    } else if (c <= 0xFFFF) {
      byte = FindByteInSortedTable(kCp1252ExactTable, kCp1252ExactRowCount,
                                   static_cast<uint16_t>(c), 0);
    }
    if (byte != 0) {
      block_[filled_++] = byte;
      if (filled_ == sizeof block_) Flush();
      return;
    }
    Flush();
    out_.Ascii("&#");
    out_.Number(c);
    out_.AsciiChar(';');
    wrote_reference_ = true;
  }

  void Flush() {
    out_.Bytes(block_, filled_);
    filled_ = 0;
  }

  TextBuilder& out_;
  // Characters are gathered and appended a block at a time.
  uint8_t block_[4096];
  uint32_t filled_ = 0;
  uint32_t high_ = 0;  // a high surrogate waiting for its low one
  bool stopped_ = false;
  bool wrote_reference_ = false;
};

// A copy of the input's selection in UTF-16, or false with `output` given the
// unchanged input and the conversion's error code.
bool CopyAsUtf16(const String& input, String& output, String& copy) {
  copy.mute = output.mute;
  copy.Assign(input);
  if (copy.last_error == 0 && copy.ConvertToUtf16()) return true;
  return codec::GiveUnchanged(input, output, copy.last_error != 0 ? copy.last_error : 6);
}

// Stores `result` (UTF-8) in `output`, converted to the input's encoding.
bool StoreConverted(const String& input, String& result, String& output) {
  if (!result.ConvertTo(input.kind(), input.code_page())) {
    return codec::GiveUnchanged(input, output, result.last_error != 0 ? result.last_error : 6);
  }
  output = std::move(result);
  return true;
}

bool IsSurrogate(uint32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// The three bytes a lone surrogate takes when it is written like a
// character (ED A0..BF xx): no UTF-8, and no character of a URL.
bool IsEncodedSurrogate(const uint8_t* bytes, uint32_t available) {
  return available >= 3 && bytes[0] == 0xED && bytes[1] >= 0xA0 && bytes[1] <= 0xBF &&
         (bytes[2] & 0xC0) == 0x80;
}

// Gathers the bytes of %XX escapes, which are meant as UTF-8, and writes
// them with every byte that starts no complete sequence replaced by U+FFFD:
// read leniently, a stray Latin-1 "%E9" would come out as a tab.
class PercentBytes {
 public:
  explicit PercentBytes(TextBuilder& out) : out_(out) {}

  void Add(uint8_t byte) {
    if (count_ > 0 && (byte & 0xC0) == 0x80) {
      pending_[count_++] = byte;
      if (count_ == wanted_) {
        if (IsEncodedSurrogate(pending_, static_cast<uint32_t>(count_)))
          Replace(1);  // one character, escaped as a surrogate
        else
          out_.Bytes(pending_, static_cast<uint32_t>(count_));
        count_ = 0;
      }
      return;
    }
    Flush();
    if (byte < 0x80) {
      out_.Bytes(&byte, 1);
    } else if (byte >= 0xC0 && byte < 0xFE) {
      pending_[0] = byte;
      count_ = 1;
      wanted_ = Utf8SequenceLength(byte);
    } else {
      Replace(1);
    }
  }

  // Ends a run of escapes: a sequence still open is malformed.
  void Flush() {
    Replace(count_);
    count_ = 0;
  }

 private:
  void Replace(int n) {
    static const uint8_t kReplacement[] = {0xEF, 0xBF, 0xBD};
    for (int i = 0; i < n; ++i) out_.Bytes(kReplacement, sizeof kReplacement);
  }

  TextBuilder& out_;
  uint8_t pending_[6];
  int count_ = 0;
  int wanted_ = 0;
};

// The value of a numeric reference "&#digits;" or "&#xhex;" whose '&' is at
// `offset`, with `end` past its ';'; -1 when the text there is no such
// reference or its number exceeds U+10FFFF.
int64_t NumericReferenceAt(const CharWalker& w, uint32_t offset, uint32_t& end) {
  uint32_t hash = w.Next(offset);
  if (w.PeekAt(hash) != '#') return -1;
  uint32_t value;
  uint32_t p;
  if (codec::ReadReferenceNumber(w, hash, value, p) == 0 || value > codec::kMaxCodePoint) return -1;
  if (w.PeekAt(p) != ';') return -1;
  end = w.Next(p);
  return value;
}

}  // namespace

bool EscapeScriptString(const String& input, String& output) {
  CharWalker w(input);
  TextBuilder out(input.kind(), input.code_page(), input, output);
  uint32_t run = 0;  // start of the bytes not yet copied
  uint32_t offset = 0;
  while (!w.AtEnd(offset)) {
    uint32_t size;
    uint32_t c = w.CharAt(offset, size);
    if (c == 0) break;
    const char* escape = nullptr;
    switch (c) {
      case '\t':
        escape = "\\t";
        break;
      case '\n':
        escape = "\\n";
        break;
      case '\r':
        escape = "\\r";
        break;
      case '"':
        escape = "\\\"";
        break;
      case '\'':
        escape = "\\'";
        break;
      case '\\':
        escape = "\\\\";
        break;
      default:
        break;
    }
    if (escape != nullptr) {
      out.Bytes(w.bytes() + run, offset - run);
      out.Ascii(escape);
      run = offset + size;
    }
    offset += size;
  }
  out.Bytes(w.bytes() + run, offset - run);
  return out.Finish(input, output);
}

bool ExpandLigatures(const String& input, String& output) {
  CharWalker w(input);
  TextBuilder out(input.kind(), input.code_page(), input, output);
  // A double-byte character's value must never be taken for a ligature.
  bool unicode = codec::IsUnicodeText(input);
  uint32_t run = 0;
  uint32_t offset = 0;
  const uint8_t* bytes = w.bytes();
  const bool utf16 = input.IsUtf16();
  while (!w.AtEnd(offset)) {
    // ASCII holds no ligature and, but for '&', starts no reference: most
    // of a text is passed over here, a byte (a unit) at a time.
    if (utf16) {
      while (offset + 1 < w.size() && bytes[offset + 1] == 0 && bytes[offset] < 0x80 &&
             bytes[offset] != '&')
        offset += 2;
    } else {
      const uint32_t run = static_cast<uint32_t>(AsciiRunLength(bytes + offset, w.size() - offset));
      const void* amp = std::memchr(bytes + offset, '&', run);
      offset = amp != nullptr ? static_cast<uint32_t>(static_cast<const uint8_t*>(amp) - bytes)
                              : offset + run;
    }
    if (w.AtEnd(offset)) break;
    uint32_t size;
    uint32_t c = w.CharAt(offset, size);
    uint32_t end = offset + size;
    int64_t value = -1;
    if (unicode) value = c;
    if (c == '&') value = NumericReferenceAt(w, offset, end);
    const char* letters;
    int count;
    if (value >= 0 && value <= 0xFFFF &&
        FindLigature(static_cast<uint16_t>(value), letters, count)) {
      out.Bytes(w.bytes() + run, offset - run);
      for (int i = 0; i < count; ++i) out.AsciiChar(letters[i]);
      run = end;
      offset = end;
    } else {
      offset += size;
    }
  }
  // Nothing replaced in a whole text that is its own output: it stays as it
  // is, rather than being copied onto itself.
  if (run == 0 && &input == &output && w.size() == input.length() && w.size() != 0)
    return out.FinishUnchanged(output);
  out.Bytes(w.bytes() + run, offset - run);
  return out.Finish(input, output);
}

bool ToWindows1252WithCharRefs(const String& input, String& output) {
  TextBuilder out(kEncodingSingleByte, kCodePageWindows1252, input, output);
  Cp1252RefWriter writer(out);
  if (input.kind() == kEncodingMultiByte && input.code_page() == kCodePageUtf8) {
    // UTF-8 is read as it stands, each character as the conversion to UTF-16
    // would have made it: a UTF-16 copy of a whole document would take twice
    // its size only to be read once.
    CharWalker w(input);
    const uint8_t* bytes = w.bytes();
    const uint32_t size = w.size();
    // A whole text of characters 0x01-0x7F only is its own result: it is
    // relabelled where it is instead of copied.
    if (&input == &output && size == input.length() && size != 0 &&
        AsciiRunLength(bytes, size) == size && std::memchr(bytes, 0, size) == nullptr) {
      out.FinishUnchanged(output);
      return false;
    }
    // Most of the output is the input's own bytes: one reservation.
    out.Reserve(size);
    uint32_t offset = 0;
    while (offset < size && (bytes[offset] & 0xC0) == 0x80) ++offset;
    while (offset < size && !writer.stopped()) {
      if (bytes[offset] < 0x80) {
        uint32_t run = static_cast<uint32_t>(AsciiRunLength(bytes + offset, size - offset));
        const void* nul = std::memchr(bytes + offset, 0, run);
        if (nul != nullptr)
          run = static_cast<uint32_t>(static_cast<const uint8_t*>(nul) - bytes) - offset;
        writer.AsciiRun(bytes + offset, run);
        offset += run;
        if (nul != nullptr) writer.Unit(0);
        continue;
      }
      uint32_t code_point;
      offset += ReadIndexedUtf8Char(bytes + offset, size - offset, &code_point);
      char16_t units[2];
      const int count = EncodeUtf16Char(code_point, units);
      for (int i = 0; i < count; ++i) writer.Unit(units[i]);
    }
  } else {
    String copy;
    const String* units = &input;
    if (!input.IsUtf16()) {
      if (!CopyAsUtf16(input, output, copy)) return false;
      units = &copy;
    }
    CharWalker w(*units);
    out.Reserve(w.size() / 2);
    const uint8_t* bytes = w.bytes();
    uint32_t offset = 0;
    while (!w.AtEnd(offset) && !writer.stopped()) {
      // Units that Windows-1252 holds as the same number, most of a text.
      while (offset + 1 < w.size() && bytes[offset + 1] == 0 &&
             ((bytes[offset] >= 0x01 && bytes[offset] <= 0x7F) || bytes[offset] >= 0xA0)) {
        writer.Unit(bytes[offset]);
        offset += 2;
      }
      if (w.AtEnd(offset)) break;
      uint32_t size;
      writer.Unit(w.CharAt(offset, size));
      offset += size;
    }
  }
  writer.Finish();
  return out.Finish(input, output) && writer.wrote_reference();
}

bool ConvertUrlEncoding(const String& input, String& output, bool encode) {
  static const char kHex[] = "0123456789ABCDEF";
  String copy;
  TextBuilder out(kEncodingMultiByte, kCodePageUtf8, input, output);
  if (encode) {
    copy.mute = output.mute;
    copy.Assign(input);
    if (copy.last_error != 0 || !copy.ConvertTo(kEncodingMultiByte, kCodePageUtf8)) {
      return codec::GiveUnchanged(input, output, copy.last_error != 0 ? copy.last_error : 6);
    }
    const uint8_t* bytes = copy.data();
    for (uint32_t i = 0; i < copy.length(); ++i) {
      uint8_t b = bytes[i];
      // A lone surrogate converts to the three bytes ED A0..BF xx, which
      // are no UTF-8: it is written as U+FFFD.
      if (IsEncodedSurrogate(bytes + i, copy.length() - i)) {
        out.Ascii("%EF%BF%BD");
        i += 2;
        continue;
      }
      bool keep = (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') ||
                  b == '-' || b == '.' || b == '/' || b == '_';
      if (keep) {
        out.Bytes(&b, 1);
      } else {
        char escaped[4] = {'%', kHex[b >> 4], kHex[b & 15], '\0'};
        out.Ascii(escaped);
      }
    }
  } else {
    const String* units = &input;
    if (!input.IsUtf16()) {
      if (!CopyAsUtf16(input, output, copy)) return false;
      units = &copy;
    }
    CharWalker w(*units);
    PercentBytes escaped(out);
    uint32_t offset = 0;
    while (!w.AtEnd(offset)) {
      uint32_t size;
      uint32_t c = CodePointAt(w, offset, size);
      uint32_t next = offset + size;
      if (c != '%') escaped.Flush();
      if (c == '+') {
        out.AsciiChar(' ');
      } else if (c == '%') {
        if (w.AtEnd(next)) break;  // a '%' ending the text is dropped
        int high = codec::DigitValue(w.PeekAt(next), 16);
        int low = w.AtEnd(w.Next(next)) ? -1 : codec::DigitValue(w.PeekAt(w.Next(next)), 16);
        if (high >= 0 && low >= 0) {
          escaped.Add(static_cast<uint8_t>(high * 16 + low));
          next = w.Next(w.Next(next));
        } else {
          escaped.Flush();
          out.AsciiChar('%');
        }
      } else {
        out.Unicode(IsSurrogate(c) ? codec::kInvalidChar : c);
      }
      offset = next;
    }
    escaped.Flush();
  }
  String result;
  if (!out.Finish(input, result)) return codec::GiveUnchanged(input, output, result.last_error);
  return StoreConverted(input, result, output);
}

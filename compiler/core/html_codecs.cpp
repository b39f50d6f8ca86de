// ConvertHtmlEscapes and DecodeHtmlEntities (declared in text_codecs.h).
#include "char_tables.h"
#include "html_entity_table.h"
#include "text_codec_support.h"
#include "text_codecs.h"
#include "utf_coding.h"

namespace {

using codec::CharWalker;
using codec::TextBuilder;

struct Escape {
  char c;
  const char* name;
};
const Escape kEscapes[] = {{'"', "quot"}, {'&', "amp"}, {'<', "lt"}, {'>', "gt"}};

// Unescaping: the character of "&quot;", "&amp;", "&lt;" or "&gt;" (any ASCII
// case) at `offset`, with `end` past the ';'; 0 when there is none.
char EscapedCharAt(const CharWalker& w, uint32_t offset, uint32_t& end) {
  uint32_t name = w.Next(offset);
  for (const Escape& e : kEscapes) {
    uint32_t after;
    if (w.MatchesAscii(name, e.name, true, after) && !w.AtEnd(after) && w.PeekAt(after) == ';') {
      end = w.Next(after);
      return e.c;
    }
  }
  return 0;
}

// Writes decoded characters into text of the input's encoding.
class CharWriter {
 public:
  CharWriter(const String& input, TextBuilder& out) : out_(out), code_page_(input.code_page()) {
    if (codec::IsUnicodeText(input)) {
      mode_ = kUnicode;
    } else if (input.kind() == kEncodingNone || code_page_ == kCodePageNone ||
               code_page_ == kCodePageAnsi || code_page_ == kCodePageWindows1252) {
      mode_ = kWindows1252;
    } else {
      mode_ = kOtherCodePage;
    }
  }

  // Writes the character; false when the text's code page lacks it (its
  // named reference, or nothing, was written instead).
  bool Write(uint32_t c) {
    if (mode_ == kUnicode) {
      out_.Unicode(c);
      return true;
    }
    uint8_t bytes[16];
    uint32_t size = 0;
    if (mode_ == kWindows1252) {
      uint8_t byte = 0;
      if (c <= 0x7F || (c >= 0xA0 && c <= 0xFF)) {
        byte = static_cast<uint8_t>(c);
        size = 1;
      } else if (c <= 0xFFFF) {
        byte = FindByteInSortedTable(kCp1252ExactTable, kCp1252ExactRowCount,
                                     static_cast<uint16_t>(c), 0);
        size = byte != 0 ? 1 : 0;
      }
      bytes[0] = byte;
    } else {
      char16_t units[2];
      int count = EncodeUtf16Char(c, units);
      bool inexact = false;
      size = sizeof bytes;
      if (Utf16ToMultiByte(&size, &inexact, units, static_cast<uint32_t>(2 * count), code_page_,
                           bytes) ||
          inexact) {
        size = 0;
      }
    }
    if (size > 0) {
      out_.Bytes(bytes, size);
      return true;
    }
    int row = FindHtmlEntityByCodePoint(c);
    if (row != 0) {
      out_.AsciiChar('&');
      out_.Ascii(kHtmlEntities[row].name);
      out_.AsciiChar(';');
    }
    return false;
  }

 private:
  enum Mode { kUnicode, kWindows1252, kOtherCodePage };
  TextBuilder& out_;
  int32_t code_page_;
  Mode mode_;
};

// The row of the entity whose name runs from `begin` to `end` (characters of
// the walker), 0 when there is none.
int EntityRowBetween(const CharWalker& w, uint32_t begin, uint32_t end) {
  char name[12];
  int length = 0;
  for (uint32_t p = begin; p < end; p = w.Next(p)) {
    uint32_t c = w.PeekAt(p);
    if (c == 0 || c > 0x7F || length == static_cast<int>(sizeof name)) return 0;
    name[length++] = static_cast<char>(c);
  }
  return FindHtmlEntityByName(name, length);
}

}  // namespace

bool ConvertHtmlEscapes(const String& input, String& output, bool escape) {
  CharWalker w(input);
  TextBuilder out(input.kind(), input.code_page(), input, output);
  uint32_t run = 0;
  uint32_t offset = 0;
  while (!w.AtEnd(offset)) {
    uint32_t size;
    uint32_t c = w.CharAt(offset, size);
    uint32_t end = offset + size;
    if (escape) {
      for (const Escape& e : kEscapes) {
        if (c != static_cast<uint32_t>(e.c)) continue;
        out.Bytes(w.bytes() + run, offset - run);
        out.AsciiChar('&');
        out.Ascii(e.name);
        out.AsciiChar(';');
        run = end;
      }
    } else if (c == '&') {
      char decoded = EscapedCharAt(w, offset, end);
      if (decoded != 0) {
        out.Bytes(w.bytes() + run, offset - run);
        out.AsciiChar(decoded);
        run = end;
      }
    } else if (c == '<' && w.MatchesAscii(end, "![CDATA[", false, end)) {
      // The section's content goes out as it stands, references included.
      uint32_t close = end;
      uint32_t after = w.size();
      for (; !w.AtEnd(close); close = w.Next(close)) {
        if (w.PeekAt(close) == ']' && w.MatchesAscii(close, "]]>", false, after)) break;
      }
      out.Bytes(w.bytes() + run, offset - run);
      out.Bytes(w.bytes() + end, close - end);
      run = end = after;
    }
    offset = end;
  }
  out.Bytes(w.bytes() + run, offset - run);
  return out.Finish(input, output);
}

bool DecodeHtmlEntities(const String& input, String& output) {
  CharWalker w(input);
  TextBuilder out(input.kind(), input.code_page(), input, output);
  CharWriter writer(input, out);
  bool clean = true;
  uint32_t semicolon = 0;  // next ';' at or after the current reference
  uint32_t run = 0;
  uint32_t offset = 0;
  while (!w.AtEnd(offset)) {
    uint32_t size;
    uint32_t c = w.CharAt(offset, size);
    if (c != '&') {
      offset += size;
      continue;
    }
    if (semicolon <= offset) semicolon = w.Find(offset, ';');
    if (w.AtEnd(semicolon)) break;  // no reference can follow: copy the rest
    uint32_t p = offset + size;
    uint32_t value;
    uint32_t end;
    if (w.PeekAt(p) == '#') {
      uint32_t number;
      int digits = codec::ReadReferenceNumber(w, p, number, p);
      bool is_char = digits > 0 && number != 0 && number <= codec::kMaxCodePoint &&
                     !(number >= 0xD800 && number <= 0xDFFF);
      if (!is_char) {
        clean = false;
        offset += size;  // copied as it stands
        continue;
      }
      // A number ends at its first non-digit; the text after it is kept.
      end = p;
      if (w.PeekAt(p) == ';') {
        end = w.Next(p);
      } else {
        clean = false;
      }
      value = number;
    } else {
      int row = EntityRowBetween(w, p, semicolon);
      if (row == 0) {
        offset += size;
        continue;
      }
      value = kHtmlEntities[row].code_point;
      end = w.Next(semicolon);
    }
    out.Bytes(w.bytes() + run, offset - run);
    if (!writer.Write(value)) clean = false;
    run = offset = end;
  }
  out.Bytes(w.bytes() + run, w.size() - run);
  return out.Finish(input, output) && clean;
}

/*
 * Turns the pieces of one HTML token into a single text slice, replacing character references on
 * the way. DecodeTokenText trims quotes by moving piece and unit bounds, joins what is left when
 * it spans several pieces, and hands the units to AppendDecodedText. That loop has
 * FindCharacterReference delimit the next '&', copies the plain text before it, and lets
 * DecodeEntityReference say whether to write a table entry, a code point or the original units.
 * Nothing is kept between calls.
 */
#include "html_text_decoding.h"

#include "code_page.h"
#include "html_entity_table.h"
#include "index_sort_key.h"
#include "scanner_chars.h"
#include "ternary_tree.h"
#include "utf_coding.h"

namespace {

bool IsQuote(char16_t c) { return c == u'"' || c == u'\''; }

constexpr uint32_t kLastCodePoint = 0x10FFFF;

}  // namespace

int32_t TextClassOf(char16_t first) {
  return first == 0x200C || IsCjkCharacter(first) ? kTextClassJoinless : kTextClassPlain;
}

bool FindCharacterReference(const char16_t* units, uint32_t n, uint32_t from,
                            CharacterReference* found) {
  // A bare '&' counts as a reference too: in "a & b" it gives start 2 and end 3. Since end is past
  // start in every case, a caller that resumes at end makes progress.
  for (uint32_t i = from; i < n; ++i) {
    if (units[i] != u'&') continue;
    uint32_t j = i + 1;
    found->start = i;
    found->numeric = j < n && units[j] == u'#';
    if (found->numeric) ++j;
    while (j < n && (IsScannerLetter(units[j]) || IsScannerDigit(units[j]))) ++j;
    found->terminated = j < n && units[j] == u';';
    found->end = found->terminated ? j + 1 : j;
    return true;
  }
  return false;
}

ReferenceKind DecodeEntityReference(const char16_t* units, uint32_t n, uint32_t* value) {
  if (n < 2 || units[0] != u'&') return kReferenceUnknown;
  const char16_t* body = units + 1;
  uint32_t length = n - 1;
  // The ';' is not part of the name or number: "&#65;" has n = 5, and length goes from 4 to 3,
  // leaving "#65".
  if (body[length - 1] == u';') --length;
  if (length == 0) return kReferenceUnknown;
  if (body[0] != u'#') {
    int row = LookupHtmlEntityName(body, length);
    if (row == 0) return kReferenceUnknown;
    *value = static_cast<uint32_t>(row);
    return kReferenceEntity;
  }
  uint32_t at = 1;
  uint32_t radix = 10;
  if (at < length && (body[at] == u'x' || body[at] == u'X')) {
    radix = 16;
    ++at;
  }
  // "&#" and "&#x" stop here, since without a digit the loop below would report code point 0.
  if (at == length) return kReferenceUnknown;
  uint32_t code = 0;
  for (; at < length; ++at) {
    int digit = HexDigitValue(body[at]);
    // The digit helper also knows a to f, so the radix test is what rejects "&#12a;". One bad
    // digit makes the whole reference unknown.
    if (digit < 0 || static_cast<uint32_t>(digit) >= radix) return kReferenceUnknown;
    code = code * radix + static_cast<uint32_t>(digit);
    // Testing after each digit keeps the product from wrapping: the largest value reached is
    // 0x10FFFF * 16 + 15, which fits 32 bits.
    if (code > kLastCodePoint) return kReferenceUnknown;
  }
  int row = FindHtmlEntityByCodePoint(code);
  if (row > 0) {
    *value = static_cast<uint32_t>(row);
    return kReferenceEntity;
  }
  *value = code;
  return kReferenceCodePoint;
}

bool AppendCharacter(uint32_t codePoint, TextSlice& text) {
  char16_t units[2];
  uint32_t n = 1;
  if (codePoint == u' ' || (codePoint >= 9 && codePoint <= 13)) {
    units[0] = u' ';
  } else if (codePoint >= 128 && codePoint <= 159) {
    units[0] = Cp1252ByteToUnicode(static_cast<uint8_t>(codePoint));
  } else {
    n = static_cast<uint32_t>(EncodeUtf16Char(codePoint, units));
  }
  return text.AppendUnits(n, units);
}

bool AppendDecodedText(const char16_t* units, uint32_t n, TextSlice& out) {
  // A reference never yields more units than it is written with, so one
  // reservation holds the whole result.
  if (n == 0) return true;
  // The limit is tested by subtraction because out.Length() + n could itself wrap.
  if (n > UINT32_MAX - out.Length() || !out.Reserve(out.Length() + n)) return false;
  uint32_t at = 0;
  CharacterReference ref;
  while (FindCharacterReference(units, n, at, &ref)) {
    if (!out.AppendUnits(ref.start - at, units + at)) return false;
    uint32_t value = 0;
    bool ok = true;
    switch (DecodeEntityReference(units + ref.start, ref.end - ref.start, &value)) {
      case kReferenceUnknown:
        ok = out.AppendUnits(ref.end - ref.start, units + ref.start);
        break;
      case kReferenceEntity: {
        // Here value is a row number of the table, not a character.
        char16_t unit = kHtmlEntities[value].code_point;
        ok = out.AppendUnits(1, &unit);
        break;
      }
      case kReferenceCodePoint:
        ok = AppendCharacter(value, out);
        break;
    }
    if (!ok) return false;
    at = ref.end;
  }
  return out.AppendUnits(n - at, units + at);
}

bool DecodeTokenText(const ScriptTextReader& reader, TextSlice& out, bool decode, bool strip,
                     bool append) {
  if (!append) out.Release();
  uint32_t count = reader.PieceCount();
  if (count == 0) return true;
  // The token is units [offset, end) of pieces first to last; pieces are
  // never empty.
  uint32_t first = 0;
  uint32_t last = count - 1;
  uint32_t offset = 0;
  uint32_t end = reader.Piece(last).Length();
  // The end is trimmed before the start. With the pieces "ab and " the last piece is a lone quote,
  // so last steps back to 0 and end becomes 3; the opening quote then sets offset to 1, leaving
  // ab.
  if (strip) {
    if (IsQuote(reader.Piece(last).Data()[end - 1])) {
      if (end > 1) {
        --end;
      } else if (last-- == 0) {
        return true;
      } else {
        end = reader.Piece(last).Length();
      }
    }
    if (IsQuote(reader.Piece(first).Data()[0])) {
      // When one piece remains, its length is the end already trimmed above. For a piece of just
      // two quotes end is 1 by now, so the opening quote is all that is left and the text is
      // empty.
      uint32_t firstEnd = first == last ? end : reader.Piece(first).Length();
      if (firstEnd > 1) {
        offset = 1;
      } else if (first++ == last) {
        return true;
      }
    }
  }

  if (first == last) {
    const TextSlice& piece = reader.Piece(first);
    // The shortest numeric reference, such as "&#9", takes 3 units, so shorter text skips the
    // decoder and can be shared.
    if (decode && end - offset > 2)
      return AppendDecodedText(piece.Data() + offset, end - offset, out);
    // Sharing replaces the whole of out, so it is possible only while out holds nothing; otherwise
    // the units are appended.
    if (out.IsEmpty()) {
      TextSlice::GetSubSlice(piece, out, offset, end - offset);
      return true;
    }
    return out.AppendPartOf(piece, offset, end - offset);
  }
  TextSlice joined;
  if (!reader.TokenTextRange(first, offset, last, end, joined)) return false;
  if (decode && joined.Length() > 2) return AppendDecodedText(joined.Data(), joined.Length(), out);
  if (out.IsEmpty()) {
    out = joined;
    return true;
  }
  return out.Append(joined);
}

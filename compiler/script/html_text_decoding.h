// The text decoding of the engine's HTML reader: how the text of a token (a
// text run, a character reference, an attribute value) becomes a TextSlice.
// The token's pieces are joined (or shared when there is one), the quotes
// around an attribute value dropped, and character references replaced by
// their characters.
//
// References are '&', an optional '#', then ASCII letters and digits, ended
// by ';' or by any other unit (unterminated references count too). Named
// ones are the core's HTML entity names (case-sensitive); numeric ones are
// "#" with decimal digits or "#x" / "#X" with hexadecimal digits. A
// reference that names nothing stays as written. Pages are UTF-16 here and
// the ANSI code page is 1252, which has no trail bytes, so no unit is ever
// skipped as the second byte of a character.
//
// Failures: only memory; the functions answer false (or leave the text as
// it was) and report nothing. Pure functions over their arguments.
#ifndef FOLIVANE_COMPILER_SCRIPT_HTML_TEXT_DECODING_H_
#define FOLIVANE_COMPILER_SCRIPT_HTML_TEXT_DECODING_H_

#include <cstdint>

#include "script_text_reader.h"
#include "text_slice.h"

// Character classes of decoded text.
enum HtmlTextClass : int32_t {
  kTextClassPlain = 1,
  kTextClassEmpty = 4,     // a reference that produced no text
  kTextClassJoinless = 5,  // starts with ZWNJ or a CJK unit: never joined with what follows
};

// kTextClassJoinless for ZWNJ (U+200C) and CJK units, else kTextClassPlain.
int32_t TextClassOf(char16_t first);

// Where FindCharacterReference found a reference: units [start, end), with
// the ';' inside when terminated.
struct CharacterReference {
  uint32_t start = 0;
  uint32_t end = 0;
  bool numeric = false;
  bool terminated = false;
};

// The first reference at or after `from` in the n units; false when there is
// no '&' left.
bool FindCharacterReference(const char16_t* units, uint32_t n, uint32_t from,
                            CharacterReference* found);

// What a reference stands for.
enum ReferenceKind : int32_t {
  kReferenceUnknown = 0,    // keep the text as written
  kReferenceEntity = 1,     // *value is a row of the core's kHtmlEntities
  kReferenceCodePoint = 2,  // *value is a code point the entity table lacks
};

// Decodes the n units of one reference as FindCharacterReference delimits
// it. A numeric reference to a code point of the entity table gives that
// row; code points above U+10FFFF, "&#;" and digits outside the radix give
// kReferenceUnknown.
ReferenceKind DecodeEntityReference(const char16_t* units, uint32_t n, uint32_t* value);

// Appends one code point: space and the controls 9 to 13 become one space,
// 128 to 159 are read as Windows-1252 bytes (128 gives U+20AC), code points
// above U+FFFF become a surrogate pair. False out of memory.
bool AppendCharacter(uint32_t codePoint, TextSlice& text);

// Appends the n units to `out` with every reference replaced by its
// character (one pass: "&amp;lt;" gives "&lt;"). False out of memory.
bool AppendDecodedText(const char16_t* units, uint32_t n, TextSlice& out);

// The reader's current token into `out`. With `strip`, a quote or double
// quote at the end and one at the start are dropped; without `append`, the
// output is emptied first; with `decode` and more than 2 units, references
// are decoded. Undecoded text of one piece is shared, not copied. False out
// of memory.
bool DecodeTokenText(const ScriptTextReader& reader, TextSlice& out, bool decode, bool strip,
                     bool append);

#endif  // FOLIVANE_COMPILER_SCRIPT_HTML_TEXT_DECODING_H_

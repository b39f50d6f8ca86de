// The text codecs the compiler applies to Strings: script-literal escaping,
// ligature expansion, Windows-1252 with character references, URL coding,
// HTML escaping and HTML entity decoding.
//
// Each codec reads the selection of `input` (left unchanged) and stores its
// result, selected whole, in `output`, whose old text is released; `input`
// and `output` may be the same String. The result keeps the input's encoding
// unless stated. Codecs never fail on bad input: malformed references are
// copied as they stand or, where stated, make the result "not clean". The
// result is true when nothing failed, unless stated. An allocation failure is
// reported (error 3) by the String concerned and makes the result false; the
// output then receives a copy of the input, with the error in last_error.
// Not thread-safe on a shared String; otherwise reentrant.
#ifndef FOLIVANE_COMPILER_CORE_TEXT_CODECS_H_
#define FOLIVANE_COMPILER_CORE_TEXT_CODECS_H_

#include "char_reference.h"
#include "core_string.h"

// For a script string literal: tab, line feed and carriage return become
// backslash with t, n, r; the double quote, the apostrophe and the backslash
// get a backslash before them. A character 0 ends the text.
bool EscapeScriptString(const String& input, String& output);
inline bool EscapeScriptString(String& text) { return EscapeScriptString(text, text); }

// Replaces each ligature character (U+FB01 and the other 24 of the table) by
// its letters, also when written as a decimal ("&#64257;") or hexadecimal
// ("&#xFB01;") character reference. Everything else, other references
// included, is copied as it stands. Ligature characters are recognised in
// UTF-16 and UTF-8 text; other code pages can hold them only as references.
bool ExpandLigatures(const String& input, String& output);
inline bool ExpandLigatures(String& text) { return ExpandLigatures(text, text); }

// The output becomes Windows-1252 text (kind 1, code page 1252): characters
// 0x01-0x7F and 0xA0-0xFF as themselves, others through the exact
// Windows-1252 table, and those it lacks as a decimal character reference
// (U+4E2D -> "&#20013;"; a surrogate pair as one reference of its code
// point). A character 0 ends the text. Input in another encoding than
// UTF-16 is converted first. Returns true when at least one character
// reference was written (false also when a conversion or allocation failed).
bool ToWindows1252WithCharRefs(const String& input, String& output);
inline bool ToWindows1252WithCharRefs(String& text) {
  return ToWindows1252WithCharRefs(text, text);
}

// Encoding: the text as UTF-8, every byte other than '-', '.', '/', digits,
// letters and '_' written as '%' and two upper-case hex digits. Decoding:
// '+' becomes a space, '%' and two hex digits the byte they give, a '%' at
// the very end is dropped, a '%' without two hex digits after it is kept;
// the bytes gathered are read as UTF-8 (bytes that form no character become
// U+FFFD). Either way the result is converted back to the input's code page.
// A text without encoding (kind 0) cannot be converted: error 6, false.
bool ConvertUrlEncoding(const String& input, String& output, bool encode);

// Escaping: '"', '&', '<' and '>' become "&quot;", "&amp;", "&lt;" and
// "&gt;". Unescaping: those four references (names compared ignoring ASCII
// case) become their characters, any other reference is copied; a CDATA
// section loses its "<![CDATA[" and "]]>" and its content is copied as it
// stands (an unclosed section runs to the end of the text).
bool ConvertHtmlEscapes(const String& input, String& output, bool escape);

// Decodes decimal, hexadecimal and named character references. An ampersand
// with no semicolon anywhere after it, or followed by an unknown name, is
// copied as it stands. A number ends at its first non-digit; when that is not
// the semicolon the text after the number is kept and the result is not
// clean. Characters go into UTF-8 and UTF-16 text as themselves; into other
// text as their byte in its code page (Windows-1252 text: 0x00-0x7F and
// 0xA0-0xFF as the byte, others through the exact table) or, when the code
// page lacks them, as their named reference (nothing when there is none),
// which makes the result not clean. A reference to 0, a surrogate or a
// number beyond U+10FFFF is copied as it stands and makes it not clean.
// Returns true only when nothing failed and the result is clean.
bool DecodeHtmlEntities(const String& input, String& output);

#endif  // FOLIVANE_COMPILER_CORE_TEXT_CODECS_H_

// ConvertHtmlAttributeValue: an HTML attribute's value as a 32-bit integer,
// chosen by the attribute's number in the HTML name table: a decimal, a
// length with its unit, a colour, a file position or one of the attribute
// keywords (the core's keyword table, letter case ignored). Pure and
// thread-safe.
//
// The value is first trimmed of tab, line feed, carriage return and space.
// Decimal means the digits 0-9 only, at least one, at most 2^31 - 1.
// - SPAN, RECINDEX, BORDER, CELLSPACING, CELLPADDING, COLSPAN, ROWSPAN,
//   MAXLENGTH, HSPACE, VSPACE, LORECINDEX, HIRECINDEX, DESCENT: decimal.
// - ALIGN: LEFT 1, RIGHT 2, CENTER 3, JUSTIFY 4, POETRY 5.
// - COLOR, BGCOLOR, BORDERCOLOR: "#rgb" (each digit times 17) or "#rrggbb",
//   else a colour keyword; red + green * 256 + blue * 65536.
// - WIDTH, HEIGHT and the four margins: a length. A trailing '%', "pt" or
//   "em" (any case) comes off, then trailing white space; an optional sign;
//   decimal. The magnitude must fit 28 bits; '-' sets bit 31 (magnitude
//   kept), '%' adds 0x20000000, "em" 0x10000000, "pt" nothing.
// - FILEPOS: only 'X' characters give -1; "+n" gives n with bit 31 set,
//   "-n" gives -n with bit 31 set, else decimal.
// - ENCODING, ENCTYPE: XML 0, (APPLICATION/)X-WWW-FORM-URLENCODED 1,
//   MULTIPART/FORM-DATA 2.
// - VALIGN: TOP 0, MIDDLE 1, BOTTOM 2, BASELINE 3, TEXTTOP 4, ABSMIDDLE 9,
//   ABSBOTTOM 10. TVX:PAGE_ROLE: TOP 0, BOTTOM 2 only.
// - LANG: the lower-cased text's language identifier, 0 when unknown
//   (always converts).
// - SHAPE: CIRCLE, RECT, POLY and DEFAULT give 0. METHOD: GET 1, POST 0.
// - INLINE, CHECKED, DISABLED, READONLY, MULTIPLE, TVX:NU, SELECTED: 1
//   whatever the value.
// - ACCESSKEY: exactly one character (a surrogate pair counts as one): its
//   code point.
// - SIZE, TABINDEX: decimal, or a signed value with bits 28-29 cleared and
//   bit 30 set (a relative value: "+2" gives 0x40000002).
// - TVX:AUTO-SUBMIT, TVX:PERSISTENT: 1 for YES; anything else fails.
// - INPUT_RESTRICT: the keyword number of a known keyword.
// Every other attribute, and a value that does not fit its rule, fails
// (false, *result untouched).
#ifndef FOLIVANE_COMPILER_SCRIPT_HTML_ATTRIBUTE_VALUE_H_
#define FOLIVANE_COMPILER_SCRIPT_HTML_ATTRIBUTE_VALUE_H_

#include <cstdint>

bool ConvertHtmlAttributeValue(uint32_t attribute, const char16_t* text, uint32_t n,
                               int32_t* result);

#endif  // FOLIVANE_COMPILER_SCRIPT_HTML_ATTRIBUTE_VALUE_H_

// The two value converters every length-valued CSS property goes through:
// ParseCssLength reads a number and a unit, CssValueToHtmlSize turns a CSS
// length, font size or border width into the text of an HTML attribute
// value. Pure functions; thread-safe.
#ifndef COMPILER_HTML_CSS_LENGTH_H_
#define COMPILER_HTML_CSS_LENGTH_H_

#include "core_string.h"

enum class CssUnit { kPixels = 0, kEm = 1, kPercent = 2, kNone = 3 };

// What CssValueToHtmlSize makes of a value.
enum class CssSizeKind { kLength, kLengthOrPercentage, kFontSize, kBorderWidth };

// Reads a decimal number (after optional white space; sign, fraction and
// exponent as the C library's "%f" takes them) and, after optional white
// space, a unit word running to the next white space. Units: px; pt (x 4/3),
// pc (x 16), in (x 96), cm (x 96/2.54), mm (x 96/25.4) in pixels; em and m
// in em; ex and x in em (x 0.5); % in percent; a number alone has unit none.
// "2em" and "2ex" read as em whichever way the 'e' is taken. False for an
// empty text, no number, an unknown unit, or a number a 32-bit float cannot
// hold (it would be no usable length).
bool ParseCssLength(const String& text, float* number, CssUnit* unit);

// The HTML value of a CSS value, in UTF-16; empty when the value cannot be
// used.
//   font size: the keywords xx-small .. xx-large as "1" .. "7", larger "+1",
//     smaller "-1"; pixels (a bare number counts as pixels) by thresholds to
//     "1" .. "7"; em and percent to "-3" .. "+3", empty for the normal size.
//   border width: thin, medium and thick "1"; pixels and em "1" above 0,
//     else "0"; percent empty.
//   length: pixels (a bare number counts as pixels) without unit, em with
//     "em", percent with '%'; length or percentage: a bare number or em
//     value becomes a percentage (x 100). The number is rounded half up in
//     magnitude ("2.5" gives 3, "-3.4" gives -3).
String CssValueToHtmlSize(const String& text, CssSizeKind kind);

#endif  // COMPILER_HTML_CSS_LENGTH_H_

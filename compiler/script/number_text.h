// Numbers as the script engine writes and reads them in text.
//
// NumberToText keeps 15 significant digits: integers up to 2^32 - 1 in
// full, otherwise the digits of x scaled to 16 integer digits (in 80-bit
// extended precision), rounded at the 15th, placed by the decimal exponent
// h: a point after h + 1 digits for 0 <= h <= 15; zeros appended and no
// point for 16 <= h <= 21 (1e21 is a 1 and 21 zeros); "0." and -h - 1 zeros
// in front for -6 <= h <= -1; else one digit, a point, and "e" with the
// exponent ("1e22", "1.5e-7"). Trailing zeros and a bare point are trimmed
// except in the appended-zeros form. NaN gives "NaN", 0 "0", infinities
// "Infinity" with their sign; 9.999999999999998 gives "10".
//
// TextToNumber trims white space (tab, line feed, carriage return, space,
// U+00A0), takes one leading sign, reads ',' as the decimal point and the
// rest as a real literal (ParseRealText); empty text or a lone sign gives 0,
// anything else NaN. Thread-safe.
#ifndef FOLIVANE_COMPILER_SCRIPT_NUMBER_TEXT_H_
#define FOLIVANE_COMPILER_SCRIPT_NUMBER_TEXT_H_

#include "text_slice.h"

// Appends the text of x; false out of memory.
bool AppendNumberText(double x, TextSlice& out);
double TextToNumber(const TextSlice& text);

#endif  // FOLIVANE_COMPILER_SCRIPT_NUMBER_TEXT_H_

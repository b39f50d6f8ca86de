// The script engine's number literal converters: the compiler's number
// tokens, parseInt and parseFloat all go through them. Every conversion
// gives the nearest double (correctly rounded), and a value beyond the
// double range is Infinity; none of them reads past `length` units, and
// none reports anything. Thread-safe.
#ifndef FOLIVANE_COMPILER_SCRIPT_SCRIPT_NUMBER_H_
#define FOLIVANE_COMPILER_SCRIPT_SCRIPT_NUMBER_H_

#include <cstdint>

// The double ParseIntegerText gives when the value came out as an integer:
// the quiet NaN with the sign bit set.
inline constexpr uint64_t kIntegerMarkerBits = 0xFFF8000000000000ull;
bool IsIntegerMarker(double value);

// Converts the digits of `units` in the radix (2 to 36; 0: "0x" or "0X"
// gives 16, a leading 0 gives 8, else 10; with radix 16 a "0x" or "0X"
// prefix is dropped too). Leading zeros are dropped. Up to the digits that
// always fit 31 bits (31 binary, 10 octal, 9 decimal, 7 hexadecimal) the
// value is *integer and *real the integer marker; a longer number is *real
// only. False for no digits, a digit not below the radix or any other unit,
// a radix outside 2-36, or no memory.
bool ParseIntegerText(uint32_t length, uint32_t radix, const char16_t* units, int32_t* integer,
                      double* real);
// ParseIntegerText in radix 10 with the result always in *value.
bool ParseDecimalNumber(uint32_t length, const char16_t* units, double* value);
// Converts a real literal: digits, an optional '.' and digits (not both
// empty), then an optional exponent: 'e' or 'E', an optional sign and digits
// whose value fits 31 bits. False for any other text.
bool ParseRealText(const char16_t* units, uint32_t length, double* real);

// Skips leading white space (tab, line feed, carriage return, space,
// U+00A0) and finds the units that form a number from there: an optional
// sign, then in integer mode the radix prefix (when *radix is 0 it is
// detected as ParseIntegerText does) and the digits valid for the radix
// (letters either case), in real mode digits, an optional '.' and digits,
// and an exponent only when digits follow it. *text and *length become that
// number's units; *radix the radix found. False when no digit was found.
bool ScanNumberExtent(uint32_t* radix, const char16_t** text, uint32_t* length, bool real);

#endif  // FOLIVANE_COMPILER_SCRIPT_SCRIPT_NUMBER_H_

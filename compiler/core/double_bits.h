// Tests on the bit pattern of 64-bit IEEE-754 numbers, for the number values
// of the script engine. They look at the bits rather than use the C library,
// so the results do not depend on compiler flags such as -ffast-math.
#pragma once

// True for every NaN: exponent bits all ones and a non-zero fraction, either
// sign, quiet or signalling.
bool IsNaN(double value);

// True for +infinity and -infinity only; false for NaN and all finite values.
bool IsInfinity(double value);

// The quiet NaN with the sign bit set, bit pattern 0xFFF8000000000000.
double QuietNaN();

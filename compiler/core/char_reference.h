// Decoding of one HTML/XML character reference ("&#233;", "&#xE9;",
// "&eacute;") at the start of a byte text. Used where a text is read byte by
// byte in any ASCII-compatible code page (Unicode range analysis, entity
// decoding). Pure and thread-safe.
#ifndef FOLIVANE_COMPILER_CORE_CHAR_REFERENCE_H_
#define FOLIVANE_COMPILER_CORE_CHAR_REFERENCE_H_

#include <cstddef>
#include <cstdint>

// Longest distance from the ampersand to the semicolon of a reference.
inline constexpr int kMaxCharReferenceSpan = 15;

// Decodes the reference at the start of the `count` bytes at `bytes`. The
// bytes must begin with '&' and hold ';' within the next 15 bytes; between
// them either '#', 'x' or 'X' and hex digits only, '#' and decimal digits
// only, or an entity name of the HTML table (case-sensitive). Returns the code
// point with `length` = bytes up to and including the ';'. Anything else, and
// a number above U+10FFFF, is no reference: 0 with `length` 0. ("&#0;" gives
// 0 with length 4.)
uint32_t DecodeCharacterReference(size_t count, int& length, const uint8_t* bytes);

#endif  // FOLIVANE_COMPILER_CORE_CHAR_REFERENCE_H_

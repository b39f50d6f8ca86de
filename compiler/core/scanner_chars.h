// The character classes of the text scanner, shared by the scanner's
// String operations and by the request compiler, which reads its request as
// UTF-16 units: white space is tab, LF, CR and space; a name starts with a
// letter, '_' or (unless identifier_only) ':' and goes on with letters,
// digits, '_' and (unless identifier_only) '-', '.' and ':'.
#ifndef COMPILER_CORE_SCANNER_CHARS_H_
#define COMPILER_CORE_SCANNER_CHARS_H_

#include <cstdint>

inline bool IsScannerBlank(uint32_t c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }
inline bool IsScannerLetter(uint32_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
inline bool IsScannerDigit(uint32_t c) { return c >= '0' && c <= '9'; }
// The value of a hexadecimal digit (either case), -1 for any other character.
inline int HexDigitValue(uint32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  return -1;
}
inline bool IsScannerNameStart(uint32_t c, bool identifier_only) {
  return IsScannerLetter(c) || c == '_' || (!identifier_only && c == ':');
}
inline bool IsScannerNameChar(uint32_t c, bool identifier_only) {
  return IsScannerLetter(c) || IsScannerDigit(c) || c == '_' ||
         (!identifier_only && (c == '-' || c == '.' || c == ':'));
}

#endif  // COMPILER_CORE_SCANNER_CHARS_H_

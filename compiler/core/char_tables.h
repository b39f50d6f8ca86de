// Windows-1252 character knowledge of inkbind: how a UTF-16 unit is brought
// into Windows-1252 (exactly or approximately), and the class, case forms and
// base letter of every Windows-1252 byte. Index keys, word scanning, file-name
// cleaning and the script engine's case functions all read these tables, so
// their values are part of what a built book looks like.
//
// All tables are constant data; every function is pure and thread-safe.
#ifndef FOLIVANE_COMPILER_CORE_CHAR_TABLES_H_
#define FOLIVANE_COMPILER_CORE_CHAR_TABLES_H_

#include <cstddef>
#include <cstdint>

// One row of the Windows-1252 character table. `lower`, `upper` and `base` are
// Windows-1252 codes except in the row of 0xB5 (micro sign), whose upper case
// U+039C and base letter U+03BC lie outside the code page.
struct Cp1252CharInfo {
  uint8_t char_class;  // 5-bit class, one of the kCharClass* values below
  uint16_t lower;
  uint16_t upper;
  uint16_t base;  // first letter of the canonical decomposition, or the byte
};

// Class numbers of the table: the Unicode general category of the character.
// Only these classes occur. Word classes (for word scanning) are 0, 1, 2, 6,
// 7, 8, 17 and 18.
enum : uint8_t {
  kCharClassUpper = 0,          // Lu
  kCharClassLower = 1,          // Ll
  kCharClassDigit = 6,          // Nd
  kCharClassOtherNumber = 8,    // No
  kCharClassSpace = 9,          // Zs
  kCharClassControl = 12,       // Cc
  kCharClassConnector = 19,     // Pc
  kCharClassDash = 20,          // Pd
  kCharClassOpen = 21,          // Ps
  kCharClassClose = 22,         // Pe
  kCharClassInitialQuote = 23,  // Pi
  kCharClassFinalQuote = 24,    // Pf
  kCharClassPunctuation = 25,   // Po
  kCharClassMath = 26,          // Sm
  kCharClassCurrency = 27,      // Sc
  kCharClassModifier = 28,      // Sk
  kCharClassSymbol = 29,        // So
};

// Indexed by Windows-1252 byte (generated: cp1252_char_table.cpp).
extern const Cp1252CharInfo kCp1252CharTable[256];

// A (16-bit code, byte) row of a table sorted by code.
struct CodeByteRow {
  uint16_t code;
  uint8_t byte;
};

// The 33 units outside 0x00-0x7F and 0xA0-0xFF that Windows-1252 holds
// exactly (the 0x80-0x9F characters, the five undefined bytes standing for
// the C1 controls of the same number, and U+2011 as a plain hyphen).
inline constexpr int kCp1252ExactRowCount = 33;
extern const CodeByteRow kCp1252ExactTable[kCp1252ExactRowCount];

// The 466 units Windows-1252 lacks, each with the closest byte it has (mostly
// the base letter of an accented letter).
inline constexpr int kCp1252ApproxRowCount = 466;
extern const CodeByteRow kCp1252ApproxTable[kCp1252ApproxRowCount];

// The bullet (0x95): what a unit without any Windows-1252 form becomes.
inline constexpr uint8_t kCp1252Unmapped = 0x95;

// Binary search of `rows` (sorted by code, `count` rows) for `code`; the
// row's byte when found, else `default_byte`. Codes outside the first and
// last rows are rejected before the search.
uint8_t FindByteInSortedTable(const CodeByteRow* rows, int count, uint16_t code,
                              uint8_t default_byte);

// The Windows-1252 byte for a unit: 0 for 0; the unit for 0x01-0x7F and
// 0xA0-0xFF; else the exact table, then the approximation table; else 0x95.
uint8_t UnicodeToCp1252Approx(uint16_t unit);

// As UnicodeToCp1252Approx, but returns false and leaves `unit` unchanged
// when neither table holds it; on success `unit` becomes the byte.
bool TryMapToCp1252(uint16_t& unit);

// The base letter of the unit's row (units above 0xFF are first mapped into
// Windows-1252); the byte itself when that column is 0. A unit above 0xFF
// that has no Windows-1252 form at all comes back unchanged.
uint16_t StripAccentLatin(uint16_t unit);

// The upper- / lower-case column of the unit's Windows-1252 byte when the
// unit maps (TryMapToCp1252), so the result is a Windows-1252 code (U+0153
// gives 0x8C); a unit that does not map comes back unchanged.
uint16_t ToUpperLatin(uint16_t unit);
uint16_t ToLowerLatin(uint16_t unit);

// The class of a Windows-1252 byte (column 0 of the table).
inline uint8_t Cp1252CharClass(uint8_t byte) { return kCp1252CharTable[byte].char_class; }

// Spelled-out letters of a ligature (U+FB01 -> "fi"): true with `letters`
// (ASCII, not terminated) and `length` set for one of the 25 ligatures,
// else false with both untouched.
bool FindLigature(uint16_t unit, const char*& letters, int& length);

// Compares `length` bytes of two runs: 0 when equal, else b's byte minus a's
// byte at the first difference (so a positive result means a sorts first).
int CompareBytesReversed(const uint8_t* a, const uint8_t* b, size_t length);

#endif  // FOLIVANE_COMPILER_CORE_CHAR_TABLES_H_

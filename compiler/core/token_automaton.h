// TokenAutomaton: an incremental deterministic automaton over UTF-16 text
// with character classes. The script engine fills it with its own tables
// and drives Scan to cut source text into tokens; the state is kept in the
// object, so text can be fed in chunks.
//
// The tables belong to the caller and must stay alive while it scans. The
// scan allocates nothing and reports nothing. Not thread-safe (one object per
// scanner).
#ifndef FOLIVANE_COMPILER_CORE_TOKEN_AUTOMATON_H_
#define FOLIVANE_COMPILER_CORE_TOKEN_AUTOMATON_H_

#include <cstdint>

struct TokenAutomaton {
  // For each low byte c of a character's first unit, the number of further
  // units (0-3) that belong to the same character: the 2-bit code at byte
  // 4 + (c >> 2), bits 2 * (c & 3) and up. Null: every unit is a character.
  const uint8_t* extraUnits = nullptr;
  // One row of `width` signed entries per state: the next state for each
  // column, and in the last column the token kind of the state. A next state
  // of -1 ends the token before the character, -2 - k ends it after the
  // character with token kind k.
  const int8_t* transitions = nullptr;
  // Class index (a unit below 128, 128 for other units and characters of
  // several units, 129 for ZWNJ and CJK characters) to column.
  const uint8_t* classOf = nullptr;
  uint32_t width = 0;
  int32_t state = 0;   // the current state, kept between calls
  int32_t result = 0;  // the token kind found by the last scan

  // The units of the last character read.
  char16_t character[4] = {};
  uint32_t characterLength = 0;

  // Runs the automaton over text[*position ...], `available` units. Each
  // accepted character costs one unit of *budget. Stops before a character
  // the current state refuses (-1), after a character that ends a token
  // (-2 - kind), when the budget is spent, or when the units run out (a
  // character whose further units lie past them is not read). *position
  // ends past the last character read; `result` is the token kind. Returns
  // false when the token may continue in more text (the automaton is in a
  // good state with budget left), true otherwise. With available = 0 only
  // the result is set, and the return value is whether the budget is 0.
  bool Scan(const char16_t* text, uint32_t* position, uint32_t available, int32_t* budget);

 private:
  int32_t KindOf(int32_t good_state) const;
};

#endif  // FOLIVANE_COMPILER_CORE_TOKEN_AUTOMATON_H_

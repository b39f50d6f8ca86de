/*
 * Cuts text into tokens by looking up each character's class in the row of the current state. A
 * finished token leaves the state negative, and Scan then reads nothing more until the caller sets
 * a valid state again.
 */
#include "token_automaton.h"

#include "index_sort_key.h"

int32_t TokenAutomaton::KindOf(int32_t good_state) const {
  // Before any good state there is no token.
  if (good_state < 0) return -1;
  return transitions[width * static_cast<uint32_t>(good_state) + width - 1];
}

bool TokenAutomaton::Scan(const char16_t* text, uint32_t* position, uint32_t available,
                          int32_t* budget) {
  int32_t good = state;
  if (available == 0 || state < 0) {
    result = KindOf(good);
    return state < 0 || *budget == 0;
  }
  uint32_t at = *position;
  const uint32_t end = at + available;
  while (at < end) {
    char16_t first = text[at];
    uint32_t units = 1;
    if (extraUnits != nullptr) {
      uint8_t low = first & 0xFF;
      // For low byte 0x41 the code is in bits 2 and 3 of byte 20.
      units += (extraUnits[4 + (low >> 2)] >> (2 * (low & 3))) & 3;
    }
    if (units > end - at) break;  // the rest of the character is still to come
    characterLength = units;
    for (uint32_t k = 0; k < units; ++k) character[k] = text[at + k];

    // ASCII, the common case, never reaches the range tests.
    uint32_t class_index;
    if (first < 128 && units == 1) {
      class_index = first;
    } else if (first == 0x200C || IsCjkCharacter(first)) {
      class_index = 129;
    } else {
      class_index = 128;
    }
    int32_t next = transitions[classOf[class_index] + width * static_cast<uint32_t>(state)];
    state = next;
    *position = at;
    if (next == -1) {
      // A negative state has no row, so the kind comes from the last state that accepted a
      // character.
      result = KindOf(good);
      return true;
    }
    if (next <= -2) {
      *position = at + units;
      // Undoes the table's encoding: -5 gives kind 3.
      result = -2 - next;
      return true;
    }
    good = next;
    --*budget;
    at += units;
    if (*budget == 0) break;
  }
  *position = at;
  result = KindOf(good);
  return !(state >= 0 && *budget > 0);
}

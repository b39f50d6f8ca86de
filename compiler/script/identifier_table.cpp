/*
 * Maps identifier text to its id through a ternary tree, and an id back to its name as a range of
 * one shared text array.
 */
#include "identifier_table.h"

#include "ternary_tree.h"

extern const uint16_t kIdentifierTree[];
extern const char16_t kIdentifierNameText[];
// The extra entry lets the last id find its end at id + 1.
extern const uint16_t kIdentifierNameStarts[kIdentifierSlots + 1];

uint16_t IdentifierTable::Lookup(const char16_t* text, uint32_t n) {
  uint16_t id = 0;
  // An id of 0 means not found.
  return TernaryTreeLookup(kIdentifierTree, text, n, &id) ? id : 0;
}

const char16_t* IdentifierTable::Name(uint32_t id, uint32_t* n) {
  if (id >= kIdentifierSlots) {
    *n = 0;
    return kIdentifierNameText;
  }
  *n = kIdentifierNameStarts[id + 1] - kIdentifierNameStarts[id];
  return kIdentifierNameText + kIdentifierNameStarts[id];
}

bool GetIdentifierName(uint32_t id, TextSlice& out) {
  uint32_t n;
  const char16_t* name = IdentifierTable::Name(id, &n);
  return out.InitFromUnits(n, name);
}

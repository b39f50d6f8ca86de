/*
 * Looks up keys in ternary search trees stored as flat arrays of 16-bit words. Advance does the
 * walking, and a caller can feed it a key in pieces by passing the same state again, starting from
 * 0. The lookup functions make one such call with the whole key and treat value 0 as not found.
 */
#include "ternary_tree.h"

namespace {

// Links are distances in nodes: lower and equal go forward, higher goes backward, and 0 means no
// link.
enum : uint32_t { kChar = 0, kLower = 1, kEqual = 2, kHigher = 3, kValue = 4, kNodeWords = 5 };

// Only the key is folded, so a folded search cannot match a lower-case a-z in the tree.
char16_t FoldUpper(char16_t c) { return c >= u'a' && c <= u'z' ? c - (u'a' - u'A') : c; }

// Returns true when the key has left the tree, and false when it matched so far, even if value is
// 0 for a mere prefix.
bool Advance(uint32_t* state, const uint16_t* tree, const char16_t* key, uint32_t n,
             uint16_t* value, bool fold) {
  if (n == 0) return false;
  if (*state == kTernaryTreeEnd) {
    *value = 0;
    return true;
  }
  uint32_t i = *state;
  uint32_t pos = 0;
  for (;;) {
    const uint16_t* node = tree + i * kNodeWords;
    char16_t c = fold ? FoldUpper(key[pos]) : key[pos];
    char16_t ch = node[kChar] & 0xFF;
    uint32_t next;
    if (c < ch) {
      next = node[kLower] != 0 ? i + node[kLower] : i;
    } else if (c > ch) {
      next = node[kHigher] != 0 ? i - node[kHigher] : i;
    } else if (pos + 1 == n) {
      *value = node[kValue];
      *state = node[kEqual] != 0 ? i + node[kEqual] : kTernaryTreeEnd;
      return false;
    } else {
      ++pos;
      next = node[kEqual] != 0 ? i + node[kEqual] : i;
    }
    if (next == i) {  // missing link
      *value = 0;
      *state = i;
      return true;
    }
    i = next;
  }
}

}  // namespace

bool TernaryTreeAdvance(uint32_t* state, const uint16_t* tree, const char16_t* key, uint32_t n,
                        uint16_t* value) {
  return Advance(state, tree, key, n, value, false);
}

bool TernaryTreeAdvanceFolded(uint32_t* state, const uint16_t* tree, const char16_t* key,
                              uint32_t n, uint16_t* value) {
  return Advance(state, tree, key, n, value, true);
}

bool TernaryTreeLookup(const uint16_t* tree, const char16_t* key, uint32_t n, uint16_t* value) {
  uint32_t state = 0;
  uint16_t found = 0;
  if (n == 0 || Advance(&state, tree, key, n, &found, false) || found == 0) return false;
  *value = found;
  return true;
}

bool LookupHtmlAttributeKeyword(const char16_t* key, uint32_t n, int* keyword) {
  uint32_t state = 0;
  uint16_t found = 0;
  if (n == 0 || Advance(&state, kHtmlAttributeKeywordTree, key, n, &found, true) || found == 0) {
    return false;
  }
  *keyword = found;
  return true;
}

int LookupHtmlEntityName(const char16_t* name, uint32_t n) {
  uint16_t row = 0;
  return TernaryTreeLookup(kHtmlEntityNameTree, name, n, &row) ? row : 0;
}

/*
 * Maps single UTF-16 units to 16-bit sort keys and answers the questions about kana, ligatures and
 * CJK text that go with such sorting. Keys come from tables indexed by the unit's offset in its
 * block, or from runs of consecutive keys. The ligature and long-vowel helpers return substitute
 * units, some of them control values below 0x20, which have entries of their own in the low table.
 * The functions keep no state, so they can be called in any order.
 */
#include "index_sort_key.h"

// Generated tables (index_sort_key_data.cpp).
extern const uint16_t kSortKeysLatin[0x300];
extern const uint16_t kSortKeysKana[0x100];
extern const uint16_t kSortKeysHalfWidth[0xA0];
extern const uint16_t kSortKeysJamo[0xFA];
extern const uint16_t kSortKeysCompatJamo[0x5E];
extern const SortKeyRun kSortKeysHangul[19];
// Sizes here and below match the bounds tested in KanaVowelIndex; change them together or the
// lookup reads past the table.
extern const uint8_t kKanaVowels[0x30FA - 0x3041 + 1];
extern const uint8_t kHalfWidthKanaVowels[0xFF9D - 0xFF66 + 1];

namespace {

struct UnitRange {
  char16_t first;
  char16_t last;
};

bool InRanges(const UnitRange* ranges, int count, char16_t unit) {
  for (int i = 0; i < count; ++i) {
    if (unit >= ranges[i].first && unit <= ranges[i].last) return true;
  }
  return false;
}

// Index 1-5 of the vowel a, i, u, e, o of a kana unit, 0 for none.
int KanaVowelIndex(char16_t unit) {
  if (unit >= 0x3041 && unit <= 0x30FA) return kKanaVowels[unit - 0x3041];
  if (unit >= 0xFF66 && unit <= 0xFF9D) return kHalfWidthKanaVowels[unit - 0xFF66];
  return 0;
}

}  // namespace

uint16_t GetIndexSortKey(char16_t unit) {
  if (unit < 0x300) return kSortKeysLatin[unit];
  if (unit >= 0x3000 && unit <= 0x30FF) return kSortKeysKana[unit - 0x3000];
  if (unit >= 0xFF00 && unit <= 0xFF9F) return kSortKeysHalfWidth[unit - 0xFF00];
  if (unit >= 0x1100 && unit <= 0x11F9) return kSortKeysJamo[unit - 0x1100];
  if (unit >= 0x3131 && unit <= 0x318E) return kSortKeysCompatJamo[unit - 0x3131];
  for (const SortKeyRun& run : kSortKeysHangul) {
    if (unit >= run.first && unit <= run.last) {
      // Keys rise by one within a run: the third unit of a run gets first_key + 2.
      return static_cast<uint16_t>(run.first_key + (unit - run.first));
    }
  }
  return 0;
}

// Tests blocks only, not the tables, so true does not promise a nonzero key.
bool HasIndexSortKey(char16_t unit) {
  static constexpr UnitRange kRanges[] = {
      {0x0000, 0x02FF}, {0x3000, 0x30FF}, {0xFF00, 0xFF9F}, {0x1100, 0x11F9}, {0x3131, 0x318E},
      {0xAC00, 0xD7A3}, {0x2000, 0x206F}, {0x2190, 0x23FF}, {0x2500, 0x27FF}, {0x2900, 0x2BFF}};
  return InRanges(kRanges, sizeof kRanges / sizeof kRanges[0], unit);
}

uint16_t GetKanaSortGroup(char16_t unit) {
  uint16_t key = GetIndexSortKey(unit);
  uint16_t group = key & 0xFF00;
  bool kana = (unit >= 0x3000 && unit <= 0x30FF) || (unit >= 0xFF60 && unit <= 0xFF9F);
  // The low bit separates kana from other units sharing a high byte: key 0x1234 gives 0x1201 for
  // kana, 0x1200 otherwise.
  if (kana && key != 0 && key != 0x20) group |= 1;
  return group;
}

int SplitLigatureForSort(char16_t out[2], char16_t unit) {
  static constexpr struct {
    char16_t ligature;
    char16_t marker;
    char16_t letter;
  } kSplits[] = {{0x00C6, 3, u'E'},
                 {0x00E6, 4, u'e'},
                 {0x0152, 1, u'E'},
                 {0x0153, 2, u'e'},
                 {0x00DF, 5, u's'}};
  for (const auto& split : kSplits) {
    if (split.ligature == unit) {
      out[0] = split.marker;
      out[1] = split.letter;
      return 2;
    }
  }
  // out[1] stays unwritten here, so callers must use the returned count.
  out[0] = unit;
  return 1;
}

char16_t ResolveLongVowelMark(char16_t mark, char16_t previous) {
  // Units whose keys are the five vowels: hiragana-range units with no
  // syllable of their own, and the markers 16-20 of the low table.
  static constexpr char16_t kFullWidth[6] = {0, 0x3095, 0x3096, 0x3097, 0x3098, 0x309F};
  static constexpr char16_t kHalfWidth[6] = {0, 16, 17, 18, 19, 20};
  if (mark != 0x30FC && mark != 0xFF70) return mark;
  // With vowel index 2, 0x30FC becomes 0x3096 and 0xFF70 becomes 17; without a vowel before it,
  // the mark stays.
  int vowel = KanaVowelIndex(previous);
  if (vowel == 0) return mark;
  return mark == 0x30FC ? kFullWidth[vowel] : kHalfWidth[vowel];
}

// Half-width kana also yield the full-width hiragana vowel; units without a vowel give 0.
char16_t GetKanaVowel(char16_t unit) {
  static constexpr char16_t kVowels[6] = {0, 0x3042, 0x3044, 0x3046, 0x3048, 0x304A};
  return kVowels[KanaVowelIndex(unit)];
}

bool IsCjkCharacter(char16_t unit) {
  static constexpr UnitRange kRanges[] = {{0x3400, 0x9FAF}, {0xF900, 0xFAFF}, {0x2E80, 0x2FDF},
                                          {0x3000, 0x32FF}, {0x1100, 0x11FF}, {0xAC00, 0xD7AF},
                                          {0xFF00, 0xFFEE}};
  return InRanges(kRanges, sizeof kRanges / sizeof kRanges[0], unit);
}

#include "index_sort_key.h"

#include <gtest/gtest.h>

namespace {

TEST(IndexSortKey, Keys) {
  // Hangul letters take keys from the syllable range, so the syllables move up: 0x1100 and 0x3131
  // give 0xAC00, and 0xAC00 itself gives 0xAC02. The shift grows along the range: it is 2 at
  // 0xAE4B and 4 at 0xAE4C.
  const struct {
    char16_t unit;
    uint16_t key;
  } cases[] = {
      {0x0041, 0x61},   {0x00C0, 0x61},   {0x00C6, 0},      {0x0021, 0},      {0x30A2, 0x3042},
      {0xFF71, 0x3042}, {0xFF21, 0x61},   {0x1100, 0xAC00}, {0xAC00, 0xAC02}, {0xAE4C, 0xAE50},
      {0xD7A3, 0xD84E}, {0x4E00, 0},      {0x0000, 0},      {0x0020, 0x20},   {0x00A0, 0x20},
      {0x3000, 0x20},   {0x0030, 0x30},   {0xFF10, 0x30},   {0x007A, 0x7A},   {0xFF5A, 0x7A},
      {0x029D, 0x6A},   {0x0001, 0x6F},   {0x0005, 0x73},   {0x0010, 0x3042}, {0x0014, 0x304A},
      {0x3093, 0x3093}, {0x30F3, 0x3093}, {0x30F5, 0x304B}, {0x30F7, 0x308F}, {0xFF85, 0x306A},
      {0xFF9D, 0x3093}, {0xFF70, 0},      {0x11F9, 0xD855}, {0x3131, 0xAC00}, {0x318E, 0xD857},
      {0xAE4B, 0xAE4D}, {0x02FF, 0},      {0x0300, 0},      {0xFFA0, 0},      {0xD7A4, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GetIndexSortKey(c.unit), c.key) << std::hex << static_cast<int>(c.unit);
  }
}

// The kana and width variants fall together with their plain forms.
TEST(IndexSortKey, VariantsShareKeys) {
  // Hiragana lies 0x60 below katakana, so 0x30A1 gives 0x3041. The loop stops at 0x30F3 because
  // the rule ends there: 0x30F5 gives 0x304B, not 0x3095.
  for (char16_t katakana = 0x30A1; katakana <= 0x30F3; ++katakana) {
    EXPECT_EQ(GetIndexSortKey(katakana), katakana - 0x60) << std::hex << int{katakana};
  }
  for (char16_t c = u'A'; c <= u'Z'; ++c) {
    EXPECT_EQ(GetIndexSortKey(c), GetIndexSortKey(c + 0x20));
    EXPECT_EQ(GetIndexSortKey(c + 0xFEE0), GetIndexSortKey(c + 0x20));  // full-width
    // 'A' + 0xFF00 is 0xFF41, the full-width small letter, so all four forms of a letter share one
    // key.
    EXPECT_EQ(GetIndexSortKey(c + 0xFF00), GetIndexSortKey(c + 0x20));
  }
}

TEST(IndexSortKey, KanaRules) {
  const struct {
    char16_t ligature;
    char16_t first;
    char16_t second;
    int count;
  } splits[] = {{0x00C6, 3, u'E', 2}, {0x00E6, 4, u'e', 2}, {0x0152, 1, u'E', 2},
                {0x0153, 2, u'e', 2}, {0x00DF, 5, u's', 2}, {u'x', u'x', 0, 1}};
  for (const auto& s : splits) {
    char16_t out[2] = {0, 0};
    // For 'x', which is no ligature, the count is 1 and the second slot must still read 0.
    EXPECT_EQ(SplitLigatureForSort(out, s.ligature), s.count);
    EXPECT_EQ(out[0], s.first);
    EXPECT_EQ(out[1], s.second);
  }
  // The split of 0x00DF puts 5 before 's'. Both have the key 0x73, so the ligature sorts as two
  // letters s while its first unit still differs from a plain one.
  EXPECT_EQ(GetIndexSortKey(5), 0x73);
  EXPECT_EQ(GetIndexSortKey(u's'), 0x73);

  // The result depends on the vowel of the previous kana and on the width of the mark: 0x30FC
  // after 0x30AB gives 0x3095, but 0xFF70 after 0xFF76 gives 16. Without a vowel before it the
  // mark comes back unchanged, and so does a unit that is no mark.
  const struct {
    char16_t mark;
    char16_t previous;
    char16_t result;
  } marks[] = {{0x30FC, 0x30AB, 0x3095}, {0x30FC, 0x30F3, 0x30FC}, {0x30FC, 0x304D, 0x3096},
               {0x30FC, 0x30E5, 0x3097}, {0x30FC, 0x30B1, 0x3098}, {0x30FC, 0x30ED, 0x309F},
               {0x30FC, 0x30F5, 0x3095}, {0x30FC, u'a', 0x30FC},   {0xFF70, 0xFF76, 16},
               {0xFF70, 0xFF77, 17},     {0xFF70, 0xFF6D, 18},     {0xFF70, 0xFF79, 19},
               {0xFF70, 0xFF7A, 20},     {0xFF70, 0xFF9D, 0xFF70}, {u'x', 0x30AB, u'x'},
               {0x30FC, 0x30FC, 0x30FC}};
  for (const auto& m : marks) {
    char16_t result = ResolveLongVowelMark(m.mark, m.previous);
    EXPECT_EQ(result, m.result) << std::hex << int{m.mark} << " after " << int{m.previous};
    // A resolved mark sorts as the vowel it stands for.
    if (result != m.mark) {
      EXPECT_EQ(GetIndexSortKey(result), GetKanaVowel(m.previous));
    }
  }

  const struct {
    char16_t unit;
    char16_t vowel;
  } vowels[] = {{0x3041, 0x3042}, {0x304B, 0x3042}, {0x3094, 0x3046}, {0x3093, 0},      {0x3095, 0},
                {0x30A0, 0},      {0x30F5, 0x3042}, {0x30F6, 0x3048}, {0x30FA, 0x304A}, {0x30FB, 0},
                {0xFF66, 0x304A}, {0xFF70, 0},      {0xFF9D, 0},      {0xFF9E, 0},      {u'a', 0}};
  for (const auto& v : vowels) {
    EXPECT_EQ(GetKanaVowel(v.unit), v.vowel) << std::hex << int{v.unit};
  }
}

TEST(IndexSortKey, GroupsAndRanges) {
  const struct {
    char16_t unit;
    uint16_t group;
  } groups[] = {{0x3000, 0x0000}, {0x30A2, 0x3001}, {0xFF71, 0x3001}, {0x3001, 0x0000},
                {u'A', 0x0000},   {0xAC00, 0xAC00}, {0xFF21, 0x0000}, {0x0010, 0x3000}};
  for (const auto& g : groups) {
    EXPECT_EQ(GetKanaSortGroup(g.unit), g.group) << std::hex << int{g.unit};
  }
  // The two answers are independent: 0x3000 is true for both and 0x3300 for neither. Having a key
  // means lying in a keyed range, not having a key other than 0: 0x02FF is true here though its
  // key is 0.
  const struct {
    char16_t unit;
    bool has_key;
    bool cjk;
  } ranges[] = {
      {0x0000, true, false}, {0x02FF, true, false},  {0x0300, false, false}, {0x2000, true, false},
      {0x206F, true, false}, {0x2070, false, false}, {0x2190, true, false},  {0x2400, false, false},
      {0x2500, true, false}, {0x2800, false, false}, {0x2900, true, false},  {0x2BFF, true, false},
      {0x2E80, false, true}, {0x3000, true, true},   {0x3100, false, true},  {0x3131, true, true},
      {0x318F, false, true}, {0x3300, false, false}, {0x4E00, false, true},  {0x9FB0, false, false},
      {0xAC00, true, true},  {0xD7A4, false, true},  {0xD7B0, false, false}, {0xF900, false, true},
      {0xFF9F, true, true},  {0xFFA0, false, true},  {0xFFEF, false, false}, {0x11FA, false, true},
      {0x1200, false, false}};
  for (const auto& r : ranges) {
    EXPECT_EQ(HasIndexSortKey(r.unit), r.has_key) << std::hex << int{r.unit};
    EXPECT_EQ(IsCjkCharacter(r.unit), r.cjk) << std::hex << int{r.unit};
  }
}

}  // namespace

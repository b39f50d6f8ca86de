/*
 * Checks the ternary search trees that map HTML entity names to table rows and attribute keywords
 * to numbers, along with the searches of the entity table itself. Whole-text lookups are tested
 * for exact matches, near misses and letter case. The lower-level advance functions are tested for
 * walks split over several calls, where the caller carries the state from one chunk to the next
 * and starts each new key at state 0.
 */
#include "ternary_tree.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "html_entity_table.h"

namespace {

// Widens char by char, which is correct for ASCII only.
std::u16string Wide(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// Returns the row of the name in kHtmlEntities, or 0 when it is not an entity.
int Entity(const std::u16string& name) {
  return LookupHtmlEntityName(name.data(), static_cast<uint32_t>(name.size()));
}

// Returns whether the text is a keyword; *keyword is written only on success.
bool Keyword(const std::u16string& text, int* keyword) {
  return LookupHtmlAttributeKeyword(text.data(), static_cast<uint32_t>(text.size()), keyword);
}

TEST(HtmlEntityNameTree, EdgeCases) {
  const struct {
    const char16_t* name;
    // -1 means the row is not checked, only the code point found through it.
    int row;
    uint16_t code_point;
  } cases[] = {{u"amp", 2, 38},  {u"AMP", 0, 0},        {u"euro", -1, 8364}, {u"quot", 1, 34},
               {u"apos", 3, 39}, {u"diams", 253, 9830}, {u"nbsp", 6, 160},   {u"", 0, 0},
               {u"am", 0, 0},    {u"ampx", 0, 0},       {u"Eacute", -1, 201}};
  for (const auto& c : cases) {
    int row = Entity(c.name);
    if (c.row >= 0) {
      EXPECT_EQ(row, c.row);
    }
    // Also valid for a failed lookup: row 0 is a placeholder whose code point is 0.
    EXPECT_EQ(kHtmlEntities[row].code_point, c.code_point);
  }
  EXPECT_EQ(FindHtmlEntityByCodePoint(9830), 253);
  EXPECT_EQ(FindHtmlEntityByCodePoint(0x41), 0);
}

// Every name of the table leads to its own row, so the tree's entity numbers
// follow the table's order; nothing else is found.
TEST(HtmlEntityNameTree, FindsEveryEntityAndNothingElse) {
  std::set<std::string> names;
  for (int row = 1; row < kHtmlEntityRowCount; ++row) names.insert(kHtmlEntities[row].name);
  // The set drops duplicates, so this size also proves that no name occurs twice.
  ASSERT_EQ(names.size(), 253u);
  for (int row = 1; row < kHtmlEntityRowCount; ++row) {
    std::string name = kHtmlEntities[row].name;
    EXPECT_EQ(Entity(Wide(name)), row) << name;
    // The search by name in the table must agree with the tree.
    EXPECT_EQ(FindHtmlEntityByName(name.data(), static_cast<int>(name.size())), row) << name;
    if (row > 1) {
      // Code points rise strictly from row 1 on, so no two of these rows share one. Row 0 is
      // outside this order.
      EXPECT_LT(kHtmlEntities[row - 1].code_point, kHtmlEntities[row].code_point);
    }

    std::u16string wide = Wide(name);
    std::u16string non_entities[] = {wide + u"x", wide + u";", u"&" + wide};
    for (const auto& other : non_entities) EXPECT_EQ(Entity(other), 0) << name;
    for (size_t length = 1; length < name.size(); ++length) {
      // A prefix that is an entity name of its own is rightly found, so it is skipped.
      if (!names.count(name.substr(0, length))) {
        EXPECT_EQ(Entity(wide.substr(0, length)), 0);
      }
    }
    std::string flipped = name;
    flipped[0] = static_cast<char>(flipped[0] ^ 0x20);  // the other letter case
    // Some names exist in both cases of the first letter and are separate entities; those are
    // skipped too.
    if (!names.count(flipped)) {
      EXPECT_EQ(Entity(Wide(flipped)), 0) << flipped;
    }
    // A unit whose low byte equals a letter of the name is still another
    // character.
    for (size_t k = 0; k < wide.size(); ++k) {
      std::u16string wider = wide;
      // Setting bit 8 turns 'a' (0x61) into U+0161, which a comparison of low bytes alone would
      // still accept.
      wider[k] = static_cast<char16_t>(wider[k] | 0x100);
      EXPECT_EQ(Entity(wider), 0) << name << " at " << k;
    }
  }
}

TEST(HtmlAttributeKeywords, Lookups) {
  const struct {
    const char16_t* text;
    int keyword;  // 0: not a keyword
  } cases[] = {{u"center", 18},
               {u"CENTER", 18},
               {u"CeNtEr", 18},
               {u"centre", 0},
               {u"x-www-form-urlencoded", 42},
               {u"application/x-www-form-urlencoded", 42},
               {u"multipart/form-data", 41},
               {u"black", 1},
               {u"hang", 55},
               {u"texttop", 29},
               {u"text", 30},
               {u"tex", 0},
               {u"no", 51},
               {u"noo", 0},
               {u"", 0},
               {u"\u0143ENTER", 0},   // low byte 'C'
               {u"\uFF23ENTER", 0},   // full-width C
               {u"cent\u0165r", 0}};  // low byte 'e'
  for (const auto& c : cases) {
    // The -1 shows below that a failed lookup leaves the output untouched.
    int keyword = -1;
    EXPECT_EQ(Keyword(c.text, &keyword), c.keyword != 0);
    EXPECT_EQ(keyword, c.keyword != 0 ? c.keyword : -1);
  }
  // All 55 numbers but the unused 43 are reachable.
  static const char* const kKeys[] = {"BLACK",
                                      "SILVER",
                                      "GRAY",
                                      "WHITE",
                                      "MAROON",
                                      "RED",
                                      "PURPLE",
                                      "FUCHSIA",
                                      "GREEN",
                                      "LIME",
                                      "OLIVE",
                                      "YELLOW",
                                      "NAVY",
                                      "BLUE",
                                      "TEAL",
                                      "AQUA",
                                      "LEFT",
                                      "CENTER",
                                      "RIGHT",
                                      "JUSTIFY",
                                      "CHAR",
                                      "POETRY",
                                      "TOP",
                                      "MIDDLE",
                                      "BOTTOM",
                                      "BASELINE",
                                      "ABSMIDDLE",
                                      "ABSBOTTOM",
                                      "TEXTTOP",
                                      "TEXT",
                                      "PASSWORD",
                                      "CHECKBOX",
                                      "RADIO",
                                      "SUBMIT",
                                      "IMAGE",
                                      "RESET",
                                      "BUTTON",
                                      "HIDDEN",
                                      "FILE",
                                      "XML",
                                      "MULTIPART/FORM-DATA",
                                      "APPLICATION/X-WWW-FORM-URLENCODED"};
  for (size_t i = 0; i < sizeof kKeys / sizeof kKeys[0]; ++i) {
    int keyword = 0;
    EXPECT_TRUE(Keyword(Wide(kKeys[i]), &keyword)) << kKeys[i];
    // The keys are listed in the order of their numbers, starting at 1, so inserting or moving one
    // shifts the expected values of those after it.
    EXPECT_EQ(keyword, static_cast<int>(i) + 1) << kKeys[i];
  }
  // The numbers after the gap at 43 are given explicitly. 51 ("no") and 55 ("hang") are missing
  // here because the first table already covers them.
  const struct {
    const char* key;
    int keyword;
  } tail[] = {{"GET", 44},     {"POST", 45}, {"CIRCLE", 46}, {"RECT", 47}, {"POLY", 48},
              {"DEFAULT", 49}, {"YES", 50},  {"HIRA", 52},   {"KATA", 53}, {"LATN", 54}};
  for (const auto& t : tail) {
    int keyword = 0;
    EXPECT_TRUE(Keyword(Wide(t.key), &keyword)) << t.key;
    EXPECT_EQ(keyword, t.keyword) << t.key;
  }
}

TEST(TernaryTree, AdvanceWalksInChunks) {
  uint32_t state = 0;
  uint16_t value = 99;
  // Advancing by no units changes neither the state nor the value, so the 99 survives.
  EXPECT_FALSE(TernaryTreeAdvanceFolded(&state, kHtmlAttributeKeywordTree, u"", 0, &value));
  EXPECT_EQ(state, 0u);
  EXPECT_EQ(value, 99);
  // A return of false means the walk is not at a dead end; whether a key has been completed shows
  // only in value.
  EXPECT_FALSE(TernaryTreeAdvance(&state, kHtmlAttributeKeywordTree, u"CENT", 4, &value));
  EXPECT_EQ(value, 0);  // a prefix only
  // Continues from the state left by "CENT", so the two chunks together spell CENTER.
  EXPECT_FALSE(TernaryTreeAdvance(&state, kHtmlAttributeKeywordTree, u"ER", 2, &value));
  EXPECT_EQ(value, 18);

  // Folded, unit by unit: TEXT, then TEXTTOP.
  state = 0;
  const std::u16string text = u"texttop";
  // The fourth unit completes TEXT (30), the fifth and sixth lead on without completing a key, and
  // the seventh completes TEXTTOP (29).
  const uint16_t expected[] = {0, 0, 0, 30, 0, 0, 29};
  for (size_t i = 0; i < text.size(); ++i) {
    EXPECT_FALSE(TernaryTreeAdvanceFolded(&state, kHtmlAttributeKeywordTree, &text[i], 1, &value));
    EXPECT_EQ(value, expected[i]) << i;
  }
  // Unfolded, lower case is a dead end; the state stays on the last node.
  state = 0;
  // The tree holds its keys in upper case, so only the folded variant accepts lower-case text.
  EXPECT_TRUE(TernaryTreeAdvance(&state, kHtmlAttributeKeywordTree, u"te", 2, &value));
  EXPECT_EQ(value, 0);
  EXPECT_LT(state, kHtmlAttributeKeywordTreeNodeCount);
}

// A key that no longer key continues ends the walk: the units after it are a
// dead end, never a second match of its last node ("NO" then "O").
TEST(TernaryTree, NothingFollowsTheEndOfTheLongestKey) {
  uint32_t state = 0;
  uint16_t value = 0;
  EXPECT_FALSE(TernaryTreeAdvance(&state, kHtmlAttributeKeywordTree, u"NO", 2, &value));
  EXPECT_EQ(value, 51);
  // The end state differs from a dead end: the call that reaches it still returns false and
  // delivers the key's value.
  EXPECT_EQ(state, kTernaryTreeEnd);
  EXPECT_TRUE(TernaryTreeAdvance(&state, kHtmlAttributeKeywordTree, u"O", 1, &value));
  EXPECT_EQ(value, 0);
  uint16_t found = 0;
  // A lookup of the whole text in one call must reject it as the two-step walk does.
  EXPECT_FALSE(TernaryTreeLookup(kHtmlAttributeKeywordTree, u"NOO", 3, &found));
}

// The code-point search agrees with a plain scan of the rows for every code
// point, including those above the last row and row 0's code point 0.
TEST(HtmlEntityTable, CodePointSearchMatchesAScan) {
  for (uint32_t cp = 0; cp <= 0x10000; ++cp) {
    int expected = 0;
    // Starting at row 1 makes 0 the expected result for code point 0, the same as for a code point
    // without an entity.
    for (int row = 1; row < kHtmlEntityRowCount; ++row) {
      if (kHtmlEntities[row].code_point == cp) expected = row;
    }
    // ASSERT stops at the first mismatch; EXPECT could report one for each of the 65537 code
    // points.
    ASSERT_EQ(FindHtmlEntityByCodePoint(cp), expected) << cp;
  }
}

}  // namespace

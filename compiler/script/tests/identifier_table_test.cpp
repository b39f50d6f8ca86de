/*
 * Checks the identifier table in both directions, then the table of script texts that error
 * messages and token names share. Ids are walked slot by slot, each name is looked up again, and a
 * set catches names used twice. The script texts are reached through two accessors, each limited
 * to its own part of the shared array.
 */
#include "identifier_table.h"

#include <gtest/gtest.h>

#include <set>

#include "script_test_util.h"
#include "script_tokens.h"

namespace {

// These 23 ids have no name. With the 299 names counted below they make up the table's slots, so
// adding a name means changing both.
const std::set<uint32_t> kEmptySlots = {0,   22,  42,  45,  75,  80,  138, 197, 204, 223, 224, 240,
                                        244, 268, 287, 288, 294, 295, 317, 318, 319, 320, 321};

// Every id leads to its name and back; empty slots have no name.
TEST(IdentifierTable, IdToNameToId) {
  std::set<std::u16string> names;
  for (uint32_t id = 0; id < kIdentifierSlots; ++id) {
    TextSlice name;
    ASSERT_TRUE(GetIdentifierName(id, name));
    if (kEmptySlots.count(id)) {
      EXPECT_TRUE(name.IsEmpty()) << id;
      continue;
    }
    ASSERT_FALSE(name.IsEmpty()) << id;
    EXPECT_EQ(IdentifierTable::Lookup(name.Data(), name.Length()), id) << Printable(Units(name));
    EXPECT_TRUE(names.insert(Units(name)).second) << "named twice: " << Printable(Units(name));
  }
  EXPECT_EQ(names.size(), 299u);
  // The slice starts out filled to show that an id past the end still succeeds but empties the
  // name.
  TextSlice name = Slice(u"x");
  EXPECT_TRUE(GetIdentifierName(kIdentifierSlots, name));
  EXPECT_TRUE(name.IsEmpty());
}

// 0 is the answer for a name that is not found, and slot 0 is empty, so a miss cannot be mistaken
// for an identifier. Case matters: "Remove" and "remove" share 74 because both spellings are
// listed, while "REMOVE" gives 0.
TEST(IdentifierTable, Lookups) {
  const struct {
    const char16_t* name;
    uint16_t id;
  } cases[] = {
      {u"break", 1},
      {u"__litteralstr", 21},
      {u"document", 23},
      {u"Remove", 74},
      {u"remove", 74},
      {u"clear", 113},
      {u"Clear", 113},
      {u"LCID", 316},
      {u"Break", 0},
      {u"REMOVE", 0},
      {u"lcid", 0},
      {u"", 0},
      {u"brea", 0},
      {u"breaks", 0},
      {u"goto_page", 50},
      {u"SQRT1_2", 275},
      {u"getTimeZoneOffset", 222},
      {u"\u0162reak", 0},  // a unit whose low byte is 'b'
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IdentifierTable::Lookup(c.name, WideTextLength(c.name)), c.id) << Printable(c.name);
  }
  uint32_t n;
  const char16_t* text = IdentifierTable::Name(kIdRemove, &n);
  EXPECT_EQ(std::u16string(text, n), u"Remove") << "the first spelling";
  text = IdentifierTable::Name(kIdClear, &n);
  EXPECT_EQ(std::u16string(text, n), u"clear");
}

// The errors' texts and the tokens' names share one table: error c at c + 5,
// token t at t.
TEST(ScriptTexts, Layout) {
  for (int32_t i = 0; i < kScriptTextCount; ++i) {
    ASSERT_NE(kScriptTexts[i], nullptr) << i;
    EXPECT_EQ(WideTextLength(kScriptTexts[i]) == 0, i < 5) << i;
  }
  EXPECT_EQ(std::u16string(ScriptErrorText(0)), u"No Error");
  EXPECT_EQ(std::u16string(ScriptErrorText(9)),
            u"Error: Token does not correspond to any possible token in language");
  EXPECT_EQ(std::u16string(ScriptErrorText(13)), u"Internal error: Not yet implemented");
  // Error 14 would fall on entry 14 + 5 = 19, which is the token name "}", so the accessor has to
  // stop at 13.
  EXPECT_EQ(ScriptErrorText(14), nullptr);
  EXPECT_EQ(ScriptErrorText(-1), nullptr);
  const struct {
    int32_t code;
    const char16_t* name;
  } names[] = {{19, u"}"},
               {37, u"|="},
               {38, u">>>="},
               {45, u"- (minus)"},
               {46, u"-- (prefix)"},
               {64, u"||"},
               {65, u"|"},
               {66, u"!=="},
               {67, u"-- (postfix)"},
               {72, u"__litteralstr"},
               {73, u"- (neg)"},
               {74, u"identifier"},
               {76, u"decimal number"},
               {79, u"hexadecimal number"}};
  for (const auto& c : names) EXPECT_EQ(std::u16string(TokenDisplayName(c.code)), c.name) << c.code;
  // Entry 18 holds the text of error 13 (13 + 5), so it must not be given out as a token name.
  EXPECT_EQ(TokenDisplayName(18), nullptr);
  EXPECT_EQ(TokenDisplayName(80), nullptr);
  EXPECT_EQ(TokenDisplayName(kTokenEnd), nullptr);
}

}  // namespace

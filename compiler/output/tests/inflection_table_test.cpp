/*
 * Covers the two ways an inflected form is described and the compile steps that turn both into one
 * rule index. AddInflectedForm and AddInflectionGroup store pairs of suffixes as keys of the table
 * itself; AddEditRule builds a small byte program that turns one string into another, and
 * AddRuleGroup bundles such rules with values. CompileOldRules handles the suffix pairs and runs
 * once, then CompileRules adds the edit rules and links them to the entries of the main indexes.
 * The results are read from rule_index().
 */
#include "inflection_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "console_capture.h"
#include "index_test_util.h"

namespace {

// The program is read from the table right after the rule is added and copied, so a later rule
// cannot change the result.
std::string Program(InflectionTable& table, const std::string& a, const std::string& b) {
  table.AddEditRule(Bytes(a), static_cast<uint32_t>(a.size()), Bytes(b),
                    static_cast<uint32_t>(b.size()));
  return std::string(reinterpret_cast<const char*>(table.Program()), table.ProgramLength());
}

TEST(InflectionSuffixTest, RulesOfPairs) {
  struct Case {
    const char* base;
    const char* inflected;
    int added;
    std::string rule;  // empty: no rule
  } const cases[] = {
      {"walk", "walk", 1, ""},
      {"walk", "walks", 1, std::string("\0ks\0k", 5)},
      {"go", "went", 0, ""},
      {"mouse", "mice", 0, ""},
      {"run", "running", 1, std::string("\0nning\0n", 8)},
  };
  for (const Case& c : cases) {
    InflectionTable table(kCodePageUtf8);
    int added = -1;
    EXPECT_FALSE(table.AddInflectedForm(Bytes(c.base), std::strlen(c.base), Bytes(c.inflected),
                                        std::strlen(c.inflected), &added, -1))
        << c.base;
    EXPECT_EQ(added, c.added) << c.base;
    std::vector<std::string> keys = KeysInOrder(table);
    if (c.rule.empty()) {
      EXPECT_TRUE(keys.empty()) << c.base;
    } else {
      EXPECT_EQ(keys, std::vector<std::string>{c.rule}) << c.base;
    }
  }
  InflectionTable table(kCodePageUtf8);
  int added = -1;
  // An empty base is an error, unlike a pair that is merely unsuitable.
  EXPECT_TRUE(table.AddInflectedForm(Bytes(""), 0, Bytes("x"), 1, &added, -1));
}

TEST(InflectionSuffixTest, GroupTakesTheHeadwordWithTheLongestCommonStart) {
  InflectionTable table(kCodePageUtf8);
  const uint8_t* bases[] = {reinterpret_cast<const uint8_t*>("sang"),
                            reinterpret_cast<const uint8_t*>("singen")};
  const uint32_t lengths[] = {4, 6};
  int added = -1;
  EXPECT_FALSE(table.AddInflectionGroup(bases, lengths, 2, Bytes("singt"), 5, &added, 3));
  // singt shares four letters with singen but only one with sang, so the suffixes are t and en,
  // followed by the number 3. The literal is split there because \03 would be read as one octal
  // escape.
  EXPECT_EQ(KeysInOrder(table), std::vector<std::string>{std::string("\0t\0en\0"
                                                                     "3",
                                                                     7)});
  // No headwords at all is no error; nothing is added.
  EXPECT_FALSE(table.AddInflectionGroup(bases, lengths, 0, Bytes("x"), 1, &added, 3));
  EXPECT_EQ(added, 0);
}

TEST(InflectionEditTest, Programs) {
  struct Case {
    const char* a;
    const char* b;
    std::string program;
  } const cases[] = {
      {"walk", "walk", ""},
      {"walk", "walks", std::string("\x02s", 2)},
      {"singen", "gesungen", std::string("\x01ge\x0E\x02u\x03i", 8)},
      {"mouse", "mice",
       std::string("\x02"
                   "eci\x03"
                   "esuo",
                   9)},
      {"go", "went", std::string("\x01went\x04go", 8)},
  };
  for (const Case& c : cases) {
    InflectionTable table(kCodePageUtf8);
    EXPECT_EQ(Program(table, c.a, c.b), c.program) << c.a << " -> " << c.b;
  }
}

TEST(InflectionEditTest, TwelveKeptCharactersBeforeAChange) {
  // The change sits in the middle, after twelve equal characters counted
  // from the end, with more equal characters before it.
  InflectionTable table(kCodePageUtf8);
  std::string program = Program(table, "abcXdefghijklmno", "abcYdefghijklmno");
  // The twelve kept characters are split over two bytes, 12 for eight and 0E for four. The equal
  // letters before the change need no byte.
  EXPECT_EQ(program, std::string("\x12\x0E\x02Y\x03X", 6));
}

TEST(InflectionEditTest, ProgramsOf255And256Bytes) {
  ConsoleCapture console;
  InflectionTable table(kCodePageUtf8);
  std::string fits(254, 'q'), too_long(255, 'q');
  // One code byte plus 254 letters makes 255, the longest program accepted. One letter more gives
  // 256 and the rule is refused.
  EXPECT_GE(table.AddEditRule(Bytes(""), 0, Bytes(fits), 254), 0);
  EXPECT_EQ(table.ProgramLength(), 255u);
  EXPECT_EQ(table.last_warning, 0);
  EXPECT_EQ(table.AddEditRule(Bytes(""), 0, Bytes(too_long), 255), -1);
  EXPECT_EQ(table.last_warning, 113);
  // A form past 255 bytes is cut first (warning 114), so the tables stay
  // within their 8-bit bounds.
  std::string huge(400, 'z');
  EXPECT_EQ(table.AddEditRule(Bytes(huge), 400, Bytes(""), 0), -1);  // 4 and 255 characters
  EXPECT_EQ(table.last_warning, 113);
  // Both sides are cut to the same 255 letters, so the program is empty and the rule is accepted,
  // with the cut as the only warning.
  EXPECT_GE(table.AddEditRule(Bytes(huge), 400, Bytes(huge), 400), 0);
  EXPECT_EQ(table.last_warning, 114);
}

TEST(InflectionCompileTest, OneTableThroughBothCompileSteps) {
  ConsoleCapture console;
  InflectionTable table(kCodePageUtf8);
  int added = 0;
  ASSERT_FALSE(table.AddInflectedForm(Bytes("walk"), 4, Bytes("walks"), 5, &added, -1));
  ASSERT_FALSE(table.AddInflectedForm(Bytes("talk"), 4, Bytes("talks"), 5, &added, 12));
  int32_t rule_s = table.AddEditRule(Bytes("walk"), 4, Bytes("walks"), 5);
  int32_t rule_s2 = table.AddEditRule(Bytes("talk"), 4, Bytes("talks"), 5);
  int32_t rule_went = table.AddEditRule(Bytes("go"), 2, Bytes("went"), 4);
  // Both pairs give the program 02 s, so they share one rule and its use count rises to 2.
  EXPECT_EQ(rule_s, rule_s2);
  EXPECT_EQ(table.UseCount(rule_s), 2);
  const uint32_t rules[] = {static_cast<uint32_t>(rule_s), static_cast<uint32_t>(rule_went)};
  const uint32_t values[] = {7, 300};
  int32_t group = table.AddRuleGroup(rules, values, 2, 0, 1);
  // The last argument differs from the first call, yet the group is the same: it plays no part in
  // the comparison.
  EXPECT_EQ(table.AddRuleGroup(rules, values, 2, 0, 0), group);  // equal groups share

  EXPECT_FALSE(table.CompileOldRules());
  EXPECT_TRUE(table.CompileOldRules());  // once only
  std::string log = console.Take();
  EXPECT_NE(log.find("Number of old (infl=) inflection rules:     0000002"), std::string::npos)
      << log;

  // The main index needs its entries before CompileRules, since the links to the rules are hung on
  // them.
  auto main_index = IndexTable::ConstructForCodePage(kCodePageUtf8);
  int32_t entry = -1;
  main_index->AddKeyText(3, Bytes("one"), false, nullptr, 0, &entry);
  main_index->AddKeyText(3, Bytes("two"), false, nullptr, 0, &entry);
  IndexTable* tables[] = {main_index.get()};
  EXPECT_FALSE(table.CompileRules(tables, 1));
  log = console.Take();
  EXPECT_NE(log.find("Number of new <idx:infl> inflection rules:  0000002"), std::string::npos)
      << log;
  EXPECT_NE(log.find("Of which rules used only once or twice:     0000002"), std::string::npos)
      << log;
  EXPECT_NE(log.find("Number of inflection rule groups:           0000001"), std::string::npos)
      << log;

  IndexTable& index = *table.rule_index();
  EXPECT_EQ(index.kind(), 2);
  // The suffix "ks" entry: base suffix k (tag 7) and the number 12 (tags 24
  // and 11) from the second pair... both pairs share the suffixes, and the
  // first came without a number, so no number is kept.
  int32_t ks = index.Find(Bytes("ks"), 2);
  ASSERT_GE(ks, 0);
  std::vector<uint32_t> base = Values(index, ks, 519);
  // Tag word 519 holds two values per group, so two values mean a single group: the base suffix k,
  // which both pairs share, is stored once.
  ASSERT_EQ(base.size(), 2u);
  EXPECT_EQ(base[0], 1u);
  EXPECT_TRUE(Values(index, ks, 280).empty());
  // The group entry: values under 261, its rules as links (tag 26, written
  // as ranks) and the rules linking back to it (tag 27).
  int32_t group_entry = index.Find(nullptr, 0);
  ASSERT_GE(group_entry, 0);
  EXPECT_EQ(Values(index, group_entry, 261), (std::vector<uint32_t>{7, 300}));
  // The group links to its two rules and each rule links back once, giving 2 in both directions.
  EXPECT_EQ(index.LinkCount(26), 2u);
  EXPECT_EQ(index.LinkCount(27), 2u);
  EXPECT_EQ(main_index->LinkCount(42), 2u);  // tag word 298 on both entries
}

TEST(InflectionCompileTest, NumberedPairsKeepTheirNumbers) {
  ConsoleCapture console;
  InflectionTable table(kCodePageUtf8);
  int added = 0;
  table.AddInflectedForm(Bytes("walk"), 4, Bytes("walks"), 5, &added, 3);
  table.AddInflectedForm(Bytes("talk"), 4, Bytes("talks"), 5, &added, 5);
  ASSERT_FALSE(table.CompileOldRules());
  IndexTable& index = *table.rule_index();
  int32_t ks = index.Find(Bytes("ks"), 2);
  ASSERT_GE(ks, 0);
  // Both pairs came with a number here, so both numbers survive under tag 24 (280 is 1 * 256 +
  // 24). With one number missing, as in the test above, the list stays empty.
  EXPECT_EQ(Values(index, ks, 280), (std::vector<uint32_t>{3, 5}));
  std::vector<uint32_t> pair = Values(index, ks, 779);
  // 779 is 3 * 256 + 11, so three values are one group that serves both pairs.
  ASSERT_EQ(pair.size(), 3u);
  EXPECT_EQ(pair[0], 1u);
  EXPECT_EQ(pair[2], 2u);
}

}  // namespace

/*
 * Exercises index tables in memory, without writing records: number coding, key folding and
 * cutting, the character table, grouped tag values, links between tables, spell settings and
 * shared strings. Keys go in through AddText, which yields an entry number in order of insertion;
 * Key reads one back by that number, while KeysInOrder walks them in sort order. Links hold entry
 * numbers until they are resolved to ranks in the target. The table's calls return true on failure
 * and leave the reason in last_error, while cuts and doubtful settings only set last_warning.
 * Exact keys and spell mode must be settled before the first key.
 */
#include "index_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console_capture.h"
#include "index_sort_key.h"
#include "index_test_util.h"
#include "pair_list.h"

namespace {

// The string is built from pointer and length because a stored key may contain zero bytes, as the
// two-byte form of U+AC00 does.
std::string Key(const IndexTable& table, uint32_t entry) {
  uint32_t length = 0;
  const uint8_t* key = table.GetKey(entry, &length);
  return std::string(reinterpret_cast<const char*>(key), length);
}

// With duplicates off, a key that equals an existing one under the table's collation yields the
// number of that entry instead of a new one.
int32_t AddText(IndexTable& table, const std::string& text, bool duplicates = false,
                int32_t code_page = kCodePageUtf8) {
  int32_t entry = -1;
  EXPECT_FALSE(table.AddKeyText(static_cast<uint32_t>(text.size()), Bytes(text), duplicates,
                                nullptr, 0, &entry, code_page))
      << text;
  return entry;
}

// Seven bits go into each byte, high bits first, and the last byte carries 80. The values sit on
// both sides of the length steps: 0x3FFF fits two bytes as 7F FF, while 0x4000 needs three, 01 00
// 80.
TEST(IndexVarintTest, EndMarkedForms) {
  struct Case {
    uint32_t value;
    std::vector<uint8_t> bytes;
  } const cases[] = {
      {0, {0x80}},
      {127, {0xFF}},
      {128, {0x01, 0x80}},
      {0x3FFF, {0x7F, 0xFF}},
      {0x4000, {0x01, 0x00, 0x80}},
      {0xFFFFFFFFu, {0x0F, 0x7F, 0x7F, 0x7F, 0xFF}},
  };
  for (const Case& c : cases) {
    // Five bytes are the longest form, since 32 bits need five runs of seven.
    uint8_t out[5];
    uint32_t n = EncodeVarintEndMarked(c.value, out);
    EXPECT_EQ(std::vector<uint8_t>(out, out + n), c.bytes) << c.value;
    EXPECT_EQ(VarintLength(c.value), n) << c.value;
  }
}

TEST(PairListTest, SortsBySecondThenFirstAndDropsRepeats) {
  PairList list;
  // PairList returns true on success, the opposite of the table's calls. Six pairs are appended to
  // a list set up with 2, so it also has to grow.
  ASSERT_TRUE(list.Init(2));
  // {5, 2} appears twice and must survive once. The second value 0xFFFFFFFF must come last, which
  // holds only if the comparison is unsigned.
  const uint32_t pairs[][2] = {{5, 2}, {1, 9}, {3, 2}, {5, 2}, {0, 0xFFFFFFFFu}, {2, 1}};
  for (const auto& p : pairs) ASSERT_TRUE(list.Append(p[0], p[1]));
  ASSERT_TRUE(list.SortUnique());
  std::vector<std::pair<uint32_t, uint32_t>> got;
  for (uint32_t i = 0; i < list.Count(); ++i) got.emplace_back(list[i].first, list[i].second);
  std::vector<std::pair<uint32_t, uint32_t>> want = {
      {2, 1}, {3, 2}, {5, 2}, {1, 9}, {0, 0xFFFFFFFFu}};
  EXPECT_EQ(got, want);
}

TEST(IndexKeyTest, LongEightBitKeysAreCutWithWarning114) {
  ConsoleCapture console;
  struct Case {
    uint32_t length;
    uint32_t kept;
    bool warned;
  } const cases[] = {{300, 255, true}, {255, 255, true}, {254, 254, false}};
  // The warning comes as soon as a key fills the 255 bytes, so a key of exactly 255 warns although
  // nothing is lost. A new table for each case keeps an earlier warning from leaking into the
  // next.
  for (const Case& c : cases) {
    auto table = IndexTable::ConstructForLanguage(1252, 0x0409);
    std::string text(c.length, 'k');
    AddText(*table, text, false, 1252);
    EXPECT_EQ(Key(*table, 0).size(), c.kept) << c.length;
    EXPECT_EQ(table->last_warning == 114, c.warned) << c.length;
  }
}

TEST(IndexKeyTest, SixteenBitKeysAreCutAt127CharactersWithWarning115) {
  ConsoleCapture console;
  for (uint32_t length : {127u, 128u}) {
    auto table = IndexTable::ConstructForLanguage(kCodePageUtf8, 0x0411);
    AddText(*table, std::string(length, 'a'));
    // Characters are stored as two bytes each, so both lengths end at 254 bytes. Unlike the 8-bit
    // case, a key that is exactly full gives no warning.
    EXPECT_EQ(Key(*table, 0).size(), 2 * 127u) << length;
    EXPECT_EQ(table->last_warning == 115, length > 127) << length;
  }
}

TEST(IndexKeyTest, SharpSKeyCutAtCapacityNotPastIt) {
  // Each ß becomes two bytes; the substitution stops at 255 bytes.
  ConsoleCapture console;
  auto table = IndexTable::ConstructForLanguage(1252, 0x0407);
  // 127 substitutions fill 254 bytes and leave a single free byte at index 254, too little for
  // another pair.
  std::string text(255, '\xDF');
  AddText(*table, text, false, 1252);
  std::string key = Key(*table, 0);
  ASSERT_EQ(key.size(), 255u);
  EXPECT_EQ(key.substr(0, 4), std::string("\x05s\x05s"));
  // The last ß had room for one byte only: it is copied as it is.
  EXPECT_EQ(static_cast<uint8_t>(key[254]), 0xDF);
}

TEST(IndexKeyTest, CollationOf1252KeysAndExactMode) {
  for (bool exact : {false, true}) {
    auto table = IndexTable::ConstructForLanguage(1252, 0x040C);
    if (exact) {
      ASSERT_FALSE(table->SetExactKeys());
    }
    // Collation ignores case and accents, so the four spellings of cote share one entry and the
    // first one added stays as its key. Exact mode keeps them apart, but letters still come first:
    // ca stays ahead of COTE, and only spellings that are equal under the collation are ordered by
    // their bytes.
    for (const char* word : {"cote", "C\xF4te", "COTE", "Cote", "cz", "ca"}) {
      AddText(*table, word, false, 1252);
    }
    std::vector<std::string> order = KeysInOrder(*table);
    if (!exact) {
      EXPECT_EQ(order, (std::vector<std::string>{"ca", "cote", "cz"}));
    } else {
      EXPECT_EQ(order, (std::vector<std::string>{"ca", "COTE", "Cote", "C\xF4te", "cote", "cz"}));
    }
  }
}

TEST(IndexKeyTest, LigaturesSortAsTheirLetters) {
  auto table = IndexTable::ConstructForLanguage(1252, 0x0407);
  // The literal is split because an e directly after \xDF would be read as a further hex digit.
  // The same holds for the E after \x01 below.
  AddText(*table,
          "Stra\xDF"
          "e",
          false, 1252);
  AddText(*table, "\x8Cuvre", false, 1252);
  EXPECT_EQ(Key(*table, 0), std::string("Stra\x05se"));
  EXPECT_EQ(Key(*table, 1), std::string("\x01"
                                        "Euvre"));
  // strasse is the same key under the collation.
  int32_t entry = AddText(*table, "strasse", false, 1252);
  EXPECT_EQ(entry, 0);
}

TEST(IndexKeyTest, ExactKeysOnlyBeforeTheFirstKey) {
  auto table = IndexTable::ConstructForLanguage(1252, 0x0409);
  AddText(*table, "a", false, 1252);
  // The key already in the table was compared under the collation, so a switch is refused and the
  // mode stays as it was.
  EXPECT_TRUE(table->SetExactKeys());
  EXPECT_FALSE(table->exact_keys());
  auto fresh = IndexTable::ConstructForLanguage(1252, 0x0409);
  EXPECT_FALSE(fresh->SetExactKeys());
  EXPECT_TRUE(fresh->exact_keys());
  AddText(*fresh, "a", false, 1252);
  EXPECT_FALSE(fresh->SetExactKeys());  // already exact: nothing mixes
}

TEST(IndexCharacterTableTest, FirstLatinLetterAndFirstKanaFillTheTable) {
  auto table = IndexTable::ConstructForLanguage(kCodePageUtf8, 0x0411);
  // A new table already holds three characters: zero, the percent sign and the underscore.
  EXPECT_EQ(table->CharacterCount(), 3u);
  AddText(*table, "!");  // no collation key: no Latin block yet
  EXPECT_EQ(table->CharacterCount(), 4u);
  AddText(*table, "q");
  std::vector<char16_t> expected = {0, u'%', u'_', u'!', u'q'};
  // Adds a character only if it is not there yet and keeps the order of first appearance. The
  // order matters, because the test compares position by position.
  auto add = [&](char16_t c) {
    for (char16_t have : expected) {
      if (have == c) return;
    }
    expected.push_back(c);
  };
  // The first Latin letter brings a whole block: the sort keys of the first 256 code points, then
  // A to Z. The letter itself was entered before them, which is why q leads the block.
  for (uint32_t u = 0; u < 256; ++u) add(GetIndexSortKey(static_cast<char16_t>(u)));
  for (char16_t c = u'A'; c <= u'Z'; ++c) add(c);
  ASSERT_EQ(table->CharacterCount(), expected.size());
  for (uint32_t i = 0; i < expected.size(); ++i) EXPECT_EQ(table->Character(i), expected[i]) << i;
  uint32_t latin = table->CharacterCount();
  AddText(*table, "\xE3\x81\x8B");  // HIRAGANA KA
  std::vector<char16_t> after;
  // The kana block is appended behind what is already there, so earlier positions do not move and
  // sort keys already known add nothing.
  for (uint32_t i = 0; i < latin; ++i) after.push_back(table->Character(i));
  after.push_back(u'\u304B');
  for (uint32_t u = 0x3000; u <= 0x30FF; ++u) {
    char16_t k = GetIndexSortKey(static_cast<char16_t>(u));
    bool known = false;
    for (char16_t c : after) known = known || c == k;
    if (!known) after.push_back(k);
  }
  ASSERT_EQ(table->CharacterCount(), after.size());
  for (uint32_t i = latin; i < after.size(); ++i) EXPECT_EQ(table->Character(i), after[i]) << i;
  EXPECT_TRUE(table->single_byte_form());
}

TEST(IndexCharacterTableTest, The769thCharacterIsError242) {
  ConsoleCapture console;
  auto table = IndexTable::ConstructForLanguage(kCodePageUtf8, 0x0409);
  // Box drawing and symbols may stand in keys but bring no block along,
  // so each takes one place.
  uint32_t added = 3;
  char16_t unit = 0x2500;
  while (added < kIndexCharacterLimit) {
    // Encodes the unit as three UTF-8 bytes: 0x2500 becomes E2 94 80. The length passed is 3, so
    // the fourth byte is not part of the key.
    uint8_t utf8[4] = {static_cast<uint8_t>(0xE0 | (unit >> 12)),
                       static_cast<uint8_t>(0x80 | ((unit >> 6) & 0x3F)),
                       static_cast<uint8_t>(0x80 | (unit & 0x3F)), 0};
    int32_t entry = -1;
    ASSERT_FALSE(table->AddKey(false, nullptr, 0, &entry, 3, utf8)) << added;
    ++unit, ++added;
  }
  EXPECT_EQ(table->CharacterCount(), kIndexCharacterLimit);
  // With this many characters a single byte can no longer number them.
  EXPECT_FALSE(table->single_byte_form());
  int32_t entry = -1;
  const uint8_t next[] = {0xE2, 0xAC, 0x80};  // U+2B00, still a key character
  EXPECT_TRUE(table->AddKey(false, nullptr, 0, &entry, 3, next));
  EXPECT_EQ(table->last_error, 242);
}

TEST(IndexCharacterTableTest, HangulSwitchesToTheTwoByteFormForGood) {
  auto table = IndexTable::ConstructForLanguage(kCodePageUtf8, 0x0412);
  AddText(*table, "abc");
  EXPECT_TRUE(table->single_byte_form());
  AddText(*table, "\xEA\xB0\x80");  // U+AC00
  EXPECT_FALSE(table->single_byte_form());
  // The code unit is stored high byte first. The explicit length 2 keeps the zero byte in the
  // expected string.
  EXPECT_EQ(Key(*table, 1), std::string("\xAC\x00", 2));
  AddText(*table, "abd");
  EXPECT_FALSE(table->single_byte_form());
}

TEST(IndexEntryTest, ValuesGroupByTagWord) {
  auto table = IndexTable::ConstructForCodePage(1252);
  int32_t entry = AddText(*table, "word", false, 1252);
  uint32_t one = 7, two[2] = {1, 0xFFFFFFFFu};
  EXPECT_FALSE(table->SetEntryTagValue(&one, entry, 259));
  // The same value is set twice on purpose: values under one tag word are appended, not merged.
  EXPECT_FALSE(table->SetEntryTagValue(&one, entry, 259));
  EXPECT_FALSE(table->SetEntryTagValue(two, entry, 519));
  EXPECT_EQ(Values(*table, entry, 259), (std::vector<uint32_t>{7, 7}));
  EXPECT_EQ(Values(*table, entry, 519), (std::vector<uint32_t>{1, 0xFFFFFFFFu}));
  const IndexEntry& e = table->EntryAt(entry);
  // Three calls but two groups, one for each tag word: 259 is 1 * 256 + 3 and 519 is 2 * 256 + 7.
  // The mask then has bits 3 and 7 set, one for each tag.
  EXPECT_EQ(e.groups.Count(), 2u);
  EXPECT_EQ(e.masks[0], (1u << 3) | (1u << 7));
  EXPECT_TRUE(table->SetEntryTagValue(&one, 5, 259));      // no such entry
  EXPECT_TRUE(table->SetEntryTagValue(&one, entry, 255));  // tag 255 stores nothing
  int32_t out = -1;
  EXPECT_TRUE(table->AddKey(false, nullptr, 259, &out, 1, Bytes("x")));  // tag without value
}

TEST(IndexLinkTest, CutThresholdFollowsTheTargetSize) {
  // The allowed number of links is no fixed share of the target: 25 of 1000 keys is 2.5 percent, 5
  // of 100 is 5 percent. One link more and the entry loses the whole list, not just the excess.
  struct Case {
    uint32_t targetKeys;
    uint32_t links;
    bool kept;
  } const cases[] = {{1000, 25, true}, {1000, 26, false}, {100, 5, true}, {100, 6, false}};
  for (const Case& c : cases) {
    auto target = IndexTable::ConstructForCodePage(1252);
    // Six-digit keys added in rising order give each entry a rank equal to its number.
    for (uint32_t i = 0; i < c.targetKeys; ++i) AddText(*target, std::to_string(100000 + i));
    auto holder = IndexTable::ConstructPlain();
    int32_t entry = AddText(*holder, "x");
    for (uint32_t k = 0; k < c.links; ++k) {
      // Links are added from the last key downwards, so only sorting can bring the lowest rank to
      // the front: 1000 - 25 = 975.
      uint32_t target_entry = c.targetKeys - 1 - k;
      ASSERT_FALSE(holder->SetEntryTagValue(&target_entry, entry, 293));
    }
    // Cutting a list is not a failure; the call still returns false.
    ASSERT_FALSE(holder->ResolveLinkTag(293, target.get(), true, true, true));
    std::vector<uint32_t> ranks = Values(*holder, entry, 293);
    EXPECT_EQ(ranks.size(), c.kept ? c.links : 0u) << c.targetKeys << " " << c.links;
    if (c.kept) {
      EXPECT_EQ(ranks.front(), c.targetKeys - c.links);  // ordered by rank
    }
  }
}

TEST(IndexLinkTest, MissingTargetEntryIsError241) {
  ConsoleCapture console;
  auto target = IndexTable::ConstructForCodePage(1252);
  AddText(*target, "only");
  auto holder = IndexTable::ConstructPlain();
  int32_t entry = AddText(*holder, "x");
  uint32_t missing = 3;
  holder->SetEntryTagValue(&missing, entry, 293);
  EXPECT_TRUE(holder->ResolveLinkTag(293, target.get(), false, false, false));
  EXPECT_EQ(holder->last_error, 241);

  // The third number of a position names the index it belongs to. The call asks for index 2, so
  // the first position is converted, entry 9 fails because the table has two entries, and the
  // third is skipped. The first keeps its new rank although the call as a whole fails.
  Storage<IndexPosition> positions(4);
  positions.Append(IndexPosition{0, 5, 2, 0});
  positions.Append(IndexPosition{9, 5, 2, 4});
  positions.Append(IndexPosition{0, 5, 1, 9});
  auto table = IndexTable::ConstructForCodePage(1252);
  AddText(*table, "b");
  AddText(*table, "a");
  EXPECT_TRUE(table->ConvertNodeRefsToRanks(2, positions));
  EXPECT_EQ(table->last_error, 241);
  EXPECT_EQ(positions[0].entryNumber, 1);  // "b" ranks second
  EXPECT_EQ(positions[2].entryNumber, 9);  // another index: untouched
}

TEST(IndexSpellTest, SettingsMustAgreeWithTheFirstEntry) {
  ConsoleCapture console;
  auto table = IndexTable::ConstructForLanguage(1252, 0x0407);
  EXPECT_FALSE(table->SetSpellAndWildcard(false, true, kNoArgument, kNoArgument));
  EXPECT_TRUE(table->spell_mode());
  ASSERT_NE(table->companion(), nullptr);
  EXPECT_TRUE(table->phonetics_active());
  EXPECT_EQ(table->last_warning, 0);
  AddText(*table, "Haus", false, 1252);
  // A setting that differs from the one in force at the first key is refused with 201, while
  // repeating the same setting below still succeeds.
  EXPECT_TRUE(table->SetSpellAndWildcard(true, false, kNoArgument, kNoArgument));
  EXPECT_EQ(table->last_error, 201);
  EXPECT_FALSE(table->SetSpellAndWildcard(false, true, kNoArgument, kNoArgument));

  auto dutch = IndexTable::ConstructForLanguage(1252, 0x0413);
  // Here spell mode is accepted, and the language only causes warning 120. A table made directly
  // by the constructor rejects the call altogether.
  EXPECT_FALSE(dutch->SetSpellAndWildcard(false, true, kNoArgument, kNoArgument));
  EXPECT_EQ(dutch->last_warning, 120);
  IndexTable name_table(1252);
  EXPECT_TRUE(name_table.SetSpellAndWildcard(true, false, kNoArgument, kNoArgument));
}

TEST(IndexSpellTest, WarningsOfTheCompanionChainAreSeen) {
  ConsoleCapture console;
  auto table = IndexTable::ConstructForLanguage(1252, 0x0409);
  table->SetSpellAndWildcard(true, false, kNoArgument, kNoArgument);
  table->companion()->last_warning = 114;
  table->last_warning = 117;
  // Both tables hold a warning and the companion's is reported. The table's own 117 shows once the
  // companion's is cleared.
  EXPECT_EQ(table->GetWarningCode(), 114);
  EXPECT_EQ(table->GetErrorCode(), 0);
  table->companion()->last_warning = 0;
  EXPECT_EQ(table->GetWarningCode(), 117);
}

TEST(IndexStringTest, EqualStringsShareOneReference) {
  auto table = IndexTable::ConstructForCodePage(kCodePageUtf8);
  String a(Bytes("abc"), 3, kCodePageUtf8), b(Bytes("xyz"), 3, kCodePageUtf8);
  EXPECT_EQ(table->InternString(a), 0);
  // A reference is the byte offset of the string: "abc" takes 0 to 2, so "xyz" starts at 3 and the
  // next new string at 6.
  EXPECT_EQ(table->InternString(b), 3);
  EXPECT_EQ(table->InternString(a), 0);
  // The counted form starts with its length, 3 with the end mark giving 83, so it is a different
  // string from plain "abc" and gets a place of its own as number 2.
  EXPECT_EQ(table->InternCountedString(a), 6);
  uint32_t length = 0;
  const uint8_t* stored = table->Strings().GetKey(2, &length);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(stored), length),
            "\x83"
            "abc");
}

}  // namespace

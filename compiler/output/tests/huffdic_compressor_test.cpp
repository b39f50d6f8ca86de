#include "huffdic_compressor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "console_capture.h"
#include "huffdic_test_util.h"
#include "reportable.h"
#include "work_sharing.h"

namespace {

Reportable owner;  // receives the compressor's messages

const uint8_t* Bytes(const std::string& text) {
  return reinterpret_cast<const uint8_t*>(text.data());
}

// Random text over `letters` letters: few long repeats.
std::string RandomText(size_t length, int letters, unsigned seed) {
  std::mt19937 random(seed);
  std::string text;
  while (text.size() < length) text += char('a' + random() % letters);
  return text;
}

// The passes of the dictionary up to the first list of entries.
void BuildDictionary(HuffdicCompressor& c, uint32_t length) {
  ASSERT_FALSE(c.CompileSourceText());
  c.OrderSiblingsByLeadFrequency();
  c.PruneDominatedNodes();
  c.MarkRedundantNodes();
  c.SelectSubstrings(HuffdicCompressor::SubstringLimit(length));
  c.ClearShortNodeMarks();
  ASSERT_FALSE(c.ParseText(false));
  ASSERT_FALSE(c.CollectDictionaryEntries(false));
}

TEST(HuffdicCompressorTest, TheSubstringLimitGrowsWithTheText) {
  const struct {
    uint32_t length;
    int32_t g;
  } cases[] = {{0, 20},        {1023, 20},     {1048576, 110},     {2097152, 200},
               {2098176, 200}, {4194304, 210}, {UINT32_MAX, 21747}};
  for (const auto& c : cases)
    EXPECT_EQ(HuffdicCompressor::SubstringLimit(c.length), c.g) << c.length;
}

TEST(HuffdicCompressorTest, EveryByteValueGetsASingleByteEntry) {
  ConsoleCapture console;
  std::string text;
  for (int round = 0; round < 3; ++round) {
    for (int b = 0; b < 256; ++b) text += char(b);
    for (int k = 0; k < 20; ++k) text += "the reader turns the page; ";
  }
  HuffdicCompressor c(&owner, Bytes(text), uint32_t(text.size()), 4096);
  BuildDictionary(c, uint32_t(text.size()));
  std::set<uint8_t> single;
  const Stack<HuffdicEntry>& entries = c.Entries();
  for (uint32_t e = 0; e + 1 < entries.Count(); ++e) {
    const HuffdicEntry& entry = entries.GetOrDefault(e);
    if (entry.length == 1) single.insert(c.Node(entry.node).lead);
  }
  EXPECT_EQ(single.size(), 256u);
}

TEST(HuffdicCompressorTest, APassThatAddsNothingEndsTheTrie) {
  ConsoleCapture console;
  // Random letters repeat nothing long: the trie stops far below the
  // record size, and a text of one repeated word stops after the word.
  const std::string random = RandomText(5000, 26, 3);
  HuffdicCompressor a(&owner, Bytes(random), uint32_t(random.size()), 4096);
  ASSERT_FALSE(a.CompileSourceText());
  EXPECT_LT(a.PassCount(), 16u);
  EXPECT_GT(a.PassCount(), 1u);
  EXPECT_FALSE(a.TrieBudgetSpent());
  const std::string console_text = console.Take();
  EXPECT_NE(console_text.find("Compiling source text for compression (4096 passes max). Pass"),
            std::string::npos);
}

TEST(HuffdicCompressorTest, EveryNodeIsFoundByItsOwnBytesAndCountsOnlyWhereTheyOccur) {
  ConsoleCapture console;
  // Few letters: deep paths, many nodes made and dropped in every pass.
  const std::string text = RandomText(3000, 3, 5) + RandomText(500, 3, 5);
  HuffdicCompressor c(&owner, Bytes(text), uint32_t(text.size()), 4096);
  ASSERT_FALSE(c.CompileSourceText());
  uint32_t nodes = 0;
  c.ForEachNodeChildrenFirst([&](uint32_t id) {
    const HuffdicTrieNode& node = c.Node(id);
    const uint32_t start = node.position + node.length - node.depth;
    ++nodes;
    EXPECT_EQ(c.FindNode(start, node.depth), id) << id;
    const std::string prefix = text.substr(start, node.depth);
    uint32_t occurrences = 0;
    for (size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at + 1)) {
      ++occurrences;
    }
    EXPECT_LE(node.count, occurrences) << prefix;
    if (node.depth == 1) {
      EXPECT_EQ(node.count, occurrences) << prefix;
    }
  });
  EXPECT_EQ(nodes, c.NodeCount());
  EXPECT_GT(c.PassCount(), 100u);  // the repeated 500 bytes
}

TEST(HuffdicCompressorTest, PruningMarksTheNodesAnInnerSubstringDominates) {
  ConsoleCapture console;
  // Words that are parts of other words, often run together: many inner
  // substrings occur far more often than the nodes around them.
  std::mt19937 random(7);
  const char* words[] = {"page", "pages", "paged", "turn", "turned", "the", "reader",
                         "readers", "book", "booking", "bookmark"};
  std::string text;
  while (text.size() < 8000) {
    text += words[random() % 11];
    text += random() % 4 == 0 ? char('a' + random() % 26) : ' ';
  }
  const uint32_t length = uint32_t(text.size());
  HuffdicCompressor pruned(&owner, Bytes(text), length, 4096);
  HuffdicCompressor plain(&owner, Bytes(text), length, 4096);
  for (HuffdicCompressor* c : {&pruned, &plain}) {
    ASSERT_FALSE(c->CompileSourceText());
    c->OrderSiblingsByLeadFrequency();
  }
  pruned.PruneDominatedNodes();
  // The rule as stated, every inner substring looked up on its own: node by
  // node in the order of their numbers, from the longest substring down.
  std::vector<uint32_t> ids;
  plain.ForEachNodeChildrenFirst([&](uint32_t id) { ids.push_back(id); });
  std::sort(ids.begin(), ids.end());
  for (uint32_t id : ids) {
    HuffdicTrieNode& node = plain.MutableNode(id);
    const int64_t c = node.depth, n = node.count;
    if (c <= 4 || node.mark == -1) continue;
    const uint32_t start = node.position + node.length - node.depth;
    bool dominated = false;
    for (int64_t f = c - 1; f > 1 && c / (c - f) > 4 && !dominated; --f) {
      for (int64_t s = 1; s <= c - f && !dominated; ++s) {
        const uint32_t inner = plain.FindNode(start + uint32_t(s), uint32_t(f));
        if (inner == 0 || plain.Node(inner).mark == -1) continue;
        const int64_t h = plain.Node(inner).count;
        dominated = h > 0 && c * (h - n) / ((c - f) * h) > 4;
      }
    }
    if (dominated) node.mark = -1;
  }
  uint32_t marked = 0;
  for (uint32_t id : ids) {
    EXPECT_EQ(pruned.Node(id).mark, plain.Node(id).mark) << id;
    marked += plain.Node(id).mark == -1;
  }
  EXPECT_GT(marked, 10u);
}

TEST(HuffdicCompressorTest, TheWeakestFifthOfTheRatedNodesIsDropped) {
  ConsoleCapture console;
  const std::string text = RandomText(4000, 26, 11);
  for (uint32_t rated : {101u, 5u}) {
    SCOPED_TRACE(rated);
    HuffdicCompressor c(&owner, Bytes(text), uint32_t(text.size()), 4096);
    ASSERT_FALSE(c.CompileSourceText());
    // Every usable node of two bytes or more unmarked, then `rated` of them
    // used 1, 2, 3 ... times: the lowest ratings are the first ones.
    std::vector<uint32_t> chosen;
    c.ForEachNodeChildrenFirst([&](uint32_t id) {
      HuffdicTrieNode& node = c.MutableNode(id);
      if (node.depth < 2 || node.mark == -1) return;
      node.mark = 0;
      if (chosen.size() < rated && node.depth == 2) chosen.push_back(id);
    });
    ASSERT_EQ(chosen.size(), rated);
    for (uint32_t k = 0; k < rated; ++k) c.MutableNode(chosen[k]).mark = int32_t(k + 1);
    c.DropWeakestEntries();
    const uint32_t dropped = (rated - 1) / 5;
    for (uint32_t k = 0; k < rated; ++k) {
      const HuffdicTrieNode& node = c.Node(chosen[k]);
      EXPECT_EQ(node.mark, k < dropped ? -1 : 0) << k;
      if (k >= dropped) {
        EXPECT_EQ(node.count, k + 1);  // the uses become the count
      }
    }
  }
}

TEST(HuffdicCompressorTest, ScoresSaturateAtTheThirtyTwoBitLimits) {
  const uint32_t big = UINT32_MAX;
  const struct {
    const char* name;
    std::vector<HuffdicScoreItem> items;
    uint32_t switches;
    int32_t subtract;
    int32_t score;
  } cases[] = {
      {"long, square, huge count", {{100000, 1, 60000}}, kScoreSquare, 0, INT32_MAX - 2500000},
      {"two saturated items stay at the top",
       {{100000, 1, 60000}, {100000, 1, 60000}},
       0,
       0,
       INT32_MAX},
      {"both sides saturate", {{big, 1, 60000}}, kScoreSquare, 0, 0},
      {"subtract from the bottom", {{3, 0, 2}}, kScoreShort | kScoreSubtract, INT32_MAX, INT32_MIN},
      {"plain long", {{10, 1, 6}}, 0, 0, 6 * 10 - 5 * 10},
      {"unselected long pays for its entry", {{10, 0, 6}}, 0, 0, 60 - 50 - 11},
      {"square", {{10, 1, 6}}, kScoreSquare, 0, 360 - 250},
      {"short without the switch", {{100, 0, 3}}, 0, 0, 0},
      {"short with the switch", {{100, 0, 3}}, kScoreShort, 0, 300 - 105},
      {"literal", {{10, 1, 6}}, kScoreLiteral, 0, 5},
      {"literal refuses an unselected node", {{10, 0, 6}}, kScoreLiteral, 0, INT32_MIN},
      {"a single use is refused", {{1, 1, 6}}, 0, 0, INT32_MIN},
      {"an unusable node is refused", {{10, -1, 6}}, 0, 0, INT32_MIN},
      {"a refused item refuses the sum", {{10, 1, 6}, {1, 1, 6}}, 0, 0, INT32_MIN},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HuffdicCompressor::ScoreCandidates(c.items.data(), uint32_t(c.items.size()),
                                                 c.switches, c.subtract),
              c.score)
        << c.name;
  }
}

TEST(HuffdicCompressorTest, HostileTextSpendsItsBudgetsAndStillParses) {
  ConsoleCapture console;
  // A long run of one byte keeps every position live; small budgets run
  // out, and the parse then takes the longest match without look-ahead.
  const std::string text(20000, 'a');
  HuffdicCompressor c(&owner, Bytes(text), uint32_t(text.size()), 4096);
  c.SetWorkBudgets(50000, 20000, 20000);
  ASSERT_FALSE(c.CompileSourceText());
  EXPECT_TRUE(c.TrieBudgetSpent());
  EXPECT_LT(c.PassCount(), 4096u);
  c.OrderSiblingsByLeadFrequency();
  c.PruneDominatedNodes();
  c.MarkRedundantNodes();
  c.SelectSubstrings(HuffdicCompressor::SubstringLimit(uint32_t(text.size())));
  c.ClearShortNodeMarks();
  ASSERT_FALSE(c.ParseText(false));
  EXPECT_TRUE(c.ParseBudgetSpent());
  ASSERT_FALSE(c.CollectDictionaryEntries(false));
  EXPECT_GT(c.Entries().Count(), 1u);
}

// What the passes leave of a text: the trie (nodes in tree order with their
// counts and marks) and the entry list with its encoded forms.
// `budgets`: the trie and pruning budget, the selection budget, then the
// parse budget of each pass, 0 for the usual.
std::vector<uint64_t> DictionaryAfterTwoPasses(const std::string& text, const uint64_t budgets[4]) {
  HuffdicCompressor c(&owner, Bytes(text), uint32_t(text.size()), 4096);
  constexpr uint64_t kAmple = UINT64_MAX / 4;
  if (budgets[0] != 0 || budgets[1] != 0) {
    c.SetWorkBudgets(budgets[0] ? budgets[0] : kAmple, budgets[1] ? budgets[1] : kAmple, kAmple);
  }
  std::vector<uint64_t> out;
  EXPECT_FALSE(c.CompileSourceText());
  c.OrderSiblingsByLeadFrequency();
  c.PruneDominatedNodes();
  c.MarkRedundantNodes();
  c.SelectSubstrings(HuffdicCompressor::SubstringLimit(uint32_t(text.size())));
  c.ClearShortNodeMarks();
  for (bool recursive : {false, true}) {
    if (budgets[2 + recursive] != 0) c.SetWorkBudgets(kAmple, kAmple, budgets[2 + recursive]);
    EXPECT_FALSE(c.ParseText(false));
    EXPECT_FALSE(c.CollectDictionaryEntries(recursive));
    out.push_back(c.ParseBudgetSpent());
    c.ForEachNodeChildrenFirst([&](uint32_t id) {
      const HuffdicTrieNode& node = c.Node(id);
      out.insert(out.end(), {id, node.count, uint64_t(uint32_t(node.mark)), node.depth});
    });
    const Stack<HuffdicEntry>& entries = c.Entries();
    for (uint32_t e = 0; e + 1 < entries.Count(); ++e) {
      const HuffdicEntry& entry = entries.GetOrDefault(e);
      out.insert(out.end(), {entry.node, entry.length, entry.formStart, entry.formCount});
    }
    c.DropWeakestEntries();
  }
  return out;
}

TEST(HuffdicCompressorTest, TheDictionaryIsTheSameWhateverTheNumberOfThreads) {
  ConsoleCapture console;
  // Long enough for the trie passes, the pruning, the look-ahead of the
  // selection, the kept paths and the entries' parses to be shared out in
  // several pieces. Small budgets run out in the middle of the trie or the
  // pruning, of the selection, of the kept paths (about 4 per byte), or,
  // once the paths are kept, of the entries' parses.
  const std::string prose = Prose(50000, true, 11);
  const std::string letters = RandomText(30000, 3, 13);
  const struct {
    const char* name;
    const std::string& text;
    uint64_t budgets[4];
  } cases[] = {
      {"prose", prose, {0, 0, 0, 0}},
      {"prose, trie and pruning out of work", prose, {5 * prose.size(), 0, 0, 0}},
      {"prose, selection out of work", prose, {0, 2 * prose.size(), 0, 0}},
      {"prose, kept paths out of work", prose, {0, 0, 3 * prose.size(), 0}},
      {"prose, entries out of work", prose, {0, 0, 0, 10000}},
      {"three letters", letters, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    work_sharing::SetThreadLimit(1);
    const std::vector<uint64_t> alone = DictionaryAfterTwoPasses(c.text, c.budgets);
    work_sharing::SetThreadLimit(3);
    EXPECT_TRUE(DictionaryAfterTwoPasses(c.text, c.budgets) == alone) << c.name;
  }
  work_sharing::SetThreadLimit(0);
}

}  // namespace

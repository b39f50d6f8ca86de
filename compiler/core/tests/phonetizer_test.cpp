#include "phonetizer.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// One rule as written in the rules text.
struct RuleText {
  std::string left, match, right, replacement;
};

std::string Encode(const RuleText& r) {
  std::string text;
  size_t total = 5 + r.left.size() + r.match.size() + r.right.size() + r.replacement.size();
  text += static_cast<char>(43 + total);
  for (const std::string* part : {&r.left, &r.match, &r.right, &r.replacement}) {
    text += static_cast<char>('0' + part->size());
    text += *part;
  }
  return text;
}

// Lower-case words; '#' is the word boundary, upper-case pattern letters are
// classes (V vowels, C the rest). The first byte of a variant is written in
// upper case (outputMapA); 'h' vanishes from the other bytes (outputMapB).
class Rules {
 public:
  explicit Rules(const std::map<char, std::vector<RuleText>>& lists) {
    for (int c = 0; c < 256; ++c) {
      bool upper = c >= 'A' && c <= 'Z';
      engine_.normalise[c] = static_cast<uint8_t>(upper ? c + 32 : c);
      bool vowel = std::string("aeiou").find(static_cast<char>(c)) != std::string::npos;
      engine_.classOf[c] = vowel ? 'V' : 'C';
      bool lower = c >= 'a' && c <= 'z';
      engine_.outputMapA[c] = static_cast<uint8_t>(lower ? c - 32 : c);
      engine_.outputMapB[c] = static_cast<uint8_t>(c == 'h' ? 0 : c);
    }
    std::fill(std::begin(engine_.firstRule), std::end(engine_.firstRule), 0xFF);
    for (const auto& [first, list] : lists) {
      size_t offset = text_.size();
      engine_.firstRule[2 * static_cast<uint8_t>(first)] = static_cast<uint8_t>(offset >> 8);
      engine_.firstRule[2 * static_cast<uint8_t>(first) + 1] = static_cast<uint8_t>(offset);
      for (const RuleText& rule : list) text_ += Encode(rule);
    }
    engine_.rules = reinterpret_cast<const uint8_t*>(text_.data());
    engine_.rulesLength = static_cast<uint32_t>(text_.size());
    engine_.lowClass = 'A';
    engine_.highClass = 'Z';
    engine_.boundary = '#';
  }

  // Variants of the whole word, in output order.
  std::vector<std::string> Transcribe(const std::string& word, int kind, uint32_t size,
                                      bool* overflow, bool* fault, int* count) {
    std::vector<uint8_t> output(size + 1, 0xEE);
    if (size > 0) output[0] = 0;
    uint32_t p = 0;
    const auto* w = reinterpret_cast<const uint8_t*>(word.data());
    *count =
        engine_.Transcribe(w, w + word.size(), w, output.data(), size, &p, kind, overflow, fault);
    EXPECT_EQ(output[size], 0xEE) << word << ": wrote past the output";
    std::vector<std::string> variants;
    for (uint32_t at = 0; at < p; at += 1 + output[at]) {
      variants.emplace_back(reinterpret_cast<const char*>(&output[at + 1]), output[at]);
    }
    return variants;
  }

 private:
  Phonetizer engine_;
  std::string text_;
};

// Every letter without rules of its own is copied by a catch-all rule. (A
// catch-all after a letter's own rules with the same match would be read as
// an alternative of them.)
std::map<char, std::vector<RuleText>> WithCatchAll(std::map<char, std::vector<RuleText>> lists) {
  for (char c = 'a'; c <= 'z'; ++c) {
    if (!lists.count(c)) lists[c].push_back({"", std::string(1, c), "", std::string(1, c)});
  }
  return lists;
}

TEST(Phonetizer, Transcribe) {
  Rules rules(WithCatchAll({
      {'p', {{"", "ph", "", "f"}, {"", "p", "", "p"}}},
      {'c', {{"#", "c", "", "k"}, {"", "c", "", "s"}}},  // k only at the start
      {'e', {{"C", "e", "#", ""}, {"", "e", "", "e"}}},  // silent after a consonant at the end
      {'a', {{"", "a", "", "a"}, {"", "a", "", "e"}}},   // two variants
      // An alternative whose right context does not match adds nothing.
      {'g', {{"", "g", "V", "j"}, {"", "g", "", "g"}}},
  }));
  const struct {
    std::string word;
    int kind;
    std::vector<std::string> variants;
  } cases[] = {
      {"phone", 3, {"Fon"}},   {"coc", 3, {"Kos"}},     {"ccc", 3, {"Kss"}},
      {"ecce", 3, {"Ess"}},    {"pa", 3, {"Pa", "Pe"}}, {"aa", 3, {"Aa", "Ae", "Ea", "Ee"}},
      {"go", 3, {"Jo", "Go"}}, {"gg", 3, {"Gg"}},       {"oh", 3, {"O"}},  // mapped to 0: dropped
      {"oh", 2, {"oH"}},   // kind 2 maps through outputMapA, the first byte as it is
      {"phone", 0, {""}},  // kind 0 writes nothing
  };
  for (const auto& c : cases) {
    bool overflow = false, fault = false;
    int count = 0;
    EXPECT_EQ(rules.Transcribe(c.word, c.kind, 2040, &overflow, &fault, &count), c.variants)
        << c.word << " kind " << c.kind;
    EXPECT_EQ(count, static_cast<int>(c.variants.size())) << c.word;
    EXPECT_FALSE(overflow) << c.word;
    EXPECT_FALSE(fault) << c.word;
  }
}

TEST(Phonetizer, OverflowAndEmptyInput) {
  Rules rules(WithCatchAll({{'a', {{"", "a", "", "a"}, {"", "a", "", "e"}}}}));
  bool overflow = false, fault = false;
  int count = 0;
  // "Fo" fits three bytes, "n" does not, and without room after it the
  // variant is not counted.
  Rules plain(WithCatchAll({}));
  EXPECT_TRUE(plain.Transcribe("fon", 3, 3, &overflow, &fault, &count).empty());
  EXPECT_TRUE(overflow);
  EXPECT_EQ(count, 0);

  // Alternatives stop once the output is full; what fits is kept.
  overflow = false;
  std::vector<std::string> variants =
      rules.Transcribe(std::string(30, 'a'), 3, 40, &overflow, &fault, &count);
  EXPECT_TRUE(overflow);
  EXPECT_EQ(static_cast<int>(variants.size()), count);
  EXPECT_GE(count, 1);

  overflow = false;
  EXPECT_TRUE(rules.Transcribe("", 3, 10, &overflow, &fault, &count).empty());
  EXPECT_EQ(count, 0);
  EXPECT_FALSE(overflow);
  EXPECT_TRUE(rules.Transcribe("a", 3, 0, &overflow, &fault, &count).empty());
  EXPECT_TRUE(overflow);
  EXPECT_FALSE(fault);
}

// Rule tables that would make the search run on for ever or off the end of
// the rules text are reported instead.
TEST(Phonetizer, BadRulesAreReportedNotFollowed) {
  const struct {
    const char* name;
    std::map<char, std::vector<RuleText>> lists;
    const char* word;
  } cases[] = {
      {"no rule matches", {{'z', {{"", "zz", "", "s"}}}}, "z"},
      {"only an empty match", {{'z', {{"", "", "", "s"}}}}, "z"},
      {"boundary inside a left context", {{'z', {{"z#", "z", "", "s"}}}}, "zz"},
  };
  for (const auto& c : cases) {
    Rules rules(c.lists);
    bool overflow = false, fault = false;
    int count = -1;
    rules.Transcribe(c.word, 3, 64, &overflow, &fault, &count);
    EXPECT_TRUE(fault) << c.name;
    EXPECT_EQ(count, 0) << c.name;
  }
}

TEST(Phonetizer, RuleWhoseNextByteDoesNotAdvanceIsAFault) {
  Phonetizer engine{};
  for (int c = 0; c < 256; ++c) engine.normalise[c] = static_cast<uint8_t>(c);
  // next = 43 claims a rule of length 0, which would never move on.
  static const uint8_t kRules[] = {43, '0', '1', 'y', '0', '0'};
  engine.rules = kRules;
  engine.rulesLength = sizeof kRules;
  engine.lowClass = 1;
  engine.highClass = 0;
  uint8_t output[16] = {};
  uint32_t p = 0;
  bool overflow = false, fault = false;
  const uint8_t word[] = {'x'};
  EXPECT_EQ(
      engine.Transcribe(word, word + 1, word, output, sizeof output, &p, 3, &overflow, &fault), 0);
  EXPECT_TRUE(fault);
}

}  // namespace

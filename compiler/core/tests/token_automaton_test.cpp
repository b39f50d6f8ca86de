#include "token_automaton.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A small lexer: identifiers (kind 1) of letters, digits and non-ASCII
// characters, numbers (kind 2), and ';' as a token of its own (kind 5).
// Columns: 0 letter, 1 digit, 2 other, 3 non-ASCII, 4 ZWNJ and CJK, 5 ';',
// 6 the state's token kind.
constexpr uint32_t kWidth = 7;
constexpr int8_t kTransitions[] = {
    // start
    1,
    2,
    -1,
    1,
    1,
    -2 - 5,
    0,
    // identifier
    1,
    1,
    -1,
    1,
    1,
    -1,
    1,
    // number
    -1,
    2,
    -1,
    -1,
    -1,
    -1,
    2,
};

struct Lexer {
  uint8_t classOf[256] = {};
  uint8_t extra[4 + 64] = {};
  TokenAutomaton automaton;

  Lexer() {
    for (int c = 0; c < 128; ++c) {
      bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
      classOf[c] = letter ? 0 : (c >= '0' && c <= '9') ? 1 : c == ';' ? 5 : 2;
    }
    classOf[128] = 3;
    classOf[129] = 4;
    // Units whose low byte is 0x3D take one further unit (bits of 0x3D:
    // byte 4 + 15, pair 1).
    extra[4 + (0x3D >> 2)] = 1 << (2 * (0x3D & 3));
    automaton.transitions = kTransitions;
    automaton.classOf = classOf;
    automaton.width = kWidth;
  }

  // Scans `text` from `start` (all of the rest) from the start state.
  bool Scan(const std::u16string& text, uint32_t start, int32_t budget, uint32_t* position) {
    automaton.state = 0;
    *position = start;
    return automaton.Scan(text.data(), position, static_cast<uint32_t>(text.size()) - start,
                          &budget);
  }
};

TEST(TokenAutomaton, Scan) {
  const struct {
    std::u16string text;
    int32_t budget;
    uint32_t position;
    int32_t kind;
    bool done;
  } cases[] = {
      {u"abc d", 100, 3, 1, true},  // stops before the refused blank
      {u"abc", 100, 3, 1, false},   // ran out of text: may continue
      {u";x", 100, 1, 5, true},     // ends after the character
      {u"12a", 100, 2, 2, true},
      {u"abcdef", 3, 3, 1, true},  // budget spent
      {u"a\u00E9\u4E2D\u200Cz", 100, 5, 1, false},
      {u"9\u4E2D", 100, 1, 2, true},           // CJK is not part of a number
      {u"a\u013D\u0301b c", 100, 4, 1, true},  // a two-unit character
      {u"a\u013D", 100, 1, 1, false},          // its second unit is still to come
      {u" x", 100, 0, 0, true},                // nothing accepted
  };
  for (const auto& c : cases) {
    Lexer lexer;
    lexer.automaton.extraUnits = lexer.extra;
    uint32_t position = 0;
    std::string name(c.text.begin(), c.text.end());
    EXPECT_EQ(lexer.Scan(c.text, 0, c.budget, &position), c.done) << name;
    EXPECT_EQ(position, c.position) << name;
    EXPECT_EQ(lexer.automaton.result, c.kind) << name;
  }
}

TEST(TokenAutomaton, ContinuesAcrossChunks) {
  Lexer lexer;
  int32_t budget = 100;
  const std::u16string first = u"ab";
  const std::u16string second = u"cd;";
  uint32_t position = 0;
  lexer.automaton.state = 0;
  EXPECT_FALSE(lexer.automaton.Scan(first.data(), &position, 2, &budget));
  EXPECT_EQ(position, 2u);
  EXPECT_EQ(budget, 98);
  position = 0;
  EXPECT_TRUE(lexer.automaton.Scan(second.data(), &position, 3, &budget));
  EXPECT_EQ(position, 2u);
  EXPECT_EQ(lexer.automaton.result, 1);
  EXPECT_EQ(budget, 96);

  // No units: the kind of the current state; done only without budget.
  lexer.automaton.state = 2;
  EXPECT_FALSE(lexer.automaton.Scan(second.data(), &position, 0, &budget));
  EXPECT_EQ(lexer.automaton.result, 2);
  int32_t spent = 0;
  EXPECT_TRUE(lexer.automaton.Scan(second.data(), &position, 0, &spent));
}

TEST(TokenAutomaton, WithoutExtraUnitTableEveryUnitIsACharacter) {
  Lexer lexer;
  uint32_t position = 0;
  const std::u16string text = u"a\u013D\u0301b";
  EXPECT_FALSE(lexer.Scan(text, 0, 100, &position));
  EXPECT_EQ(position, 4u);
  EXPECT_EQ(lexer.automaton.characterLength, 1u);
}

}  // namespace

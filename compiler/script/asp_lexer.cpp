#include "asp_lexer.h"

namespace {

enum Entry : int { kCodeEntry, kLiteralEndEntry, kLiteralOpenEntry, kEntryCount };
enum Mode : uint8_t { kLiteralMode, kCodeMode, kModeCount };

constexpr LexerAcceptEntry kAccept[kEntryCount] = {
    {kLexerDeliverText | kLexerSwitchMode, kAspCodeBlock, kLiteralMode},
    {kLexerDeliverText, kAspLiteralEnd, kLiteralMode},
    {kLexerDeliverText | kLexerSwitchMode, kAspLiteralOpen, kCodeMode},
};

// The columns both modes tell apart.
enum Column : int { cOther, cLess, cPercent, cGreater, kColumns };
constexpr int kWidth = kColumns + 1;  // the last entry: accepting entry + 1, or 0

// Literal mode: nothing read yet; text without a pending '<'; a '<' just read.
enum LiteralState : int { sLiteralStart, sLiteralText, sLiteralLess, kLiteralStates };
// Code mode: code text; a '%' just read.
enum CodeState : int { sCodeText, sCodePercent, kCodeStates };

struct Automaton {
  uint8_t classOf[kLexerClassCount];
  int8_t literal[kLiteralStates * kWidth];
  int8_t code[kCodeStates * kWidth];
};

constexpr int8_t After(int entry) { return static_cast<int8_t>(-2 - (entry + 1)); }

constexpr Automaton BuildAutomaton() {
  Automaton a{};
  for (uint32_t c = 0; c < kLexerClassCount; ++c) a.classOf[c] = cOther;
  a.classOf[int('<')] = cLess;
  a.classOf[int('%')] = cPercent;
  a.classOf[int('>')] = cGreater;

  auto row = [&](int8_t* rows, int state, int8_t other, int8_t less, int8_t percent, int8_t greater,
                 int accepting) {
    int8_t* r = rows + state * kWidth;
    r[cOther] = other;
    r[cLess] = less;
    r[cPercent] = percent;
    r[cGreater] = greater;
    r[kColumns] = static_cast<int8_t>(accepting + 1);
  };
  // Text that the page's end cuts off is the last literal; a '<' may start
  // "<%" at any point, so every '<' goes to sLiteralLess.
  row(a.literal, sLiteralStart, sLiteralText, sLiteralLess, sLiteralText, sLiteralText, -1);
  row(a.literal, sLiteralText, sLiteralText, sLiteralLess, sLiteralText, sLiteralText,
      kLiteralEndEntry);
  row(a.literal, sLiteralLess, sLiteralText, sLiteralLess, After(kLiteralOpenEntry), sLiteralText,
      kLiteralEndEntry);
  // No code state accepts: a block the page's end cuts off is no token.
  row(a.code, sCodeText, sCodeText, sCodeText, sCodePercent, sCodeText, -1);
  row(a.code, sCodePercent, sCodeText, sCodeText, sCodePercent, After(kCodeEntry), -1);
  return a;
}

constexpr Automaton kAutomaton = BuildAutomaton();

constexpr LexerMode kModes[kModeCount] = {
    {kAutomaton.classOf, kAutomaton.literal, kWidth, kLiteralStates},
    {kAutomaton.classOf, kAutomaton.code, kWidth, kCodeStates},
};

}  // namespace

extern const LexerTables kAspLexerTables = {kModes, kModeCount, kAccept, kEntryCount, kLiteralMode};

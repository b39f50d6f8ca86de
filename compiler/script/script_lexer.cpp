/*
 * Builds at compile time the tables that split script text into tokens. Each character is mapped
 * to a column, the row of the current state gives the next state for that column, and the last
 * cell of the row names the accept entry that holds if the token stops there. The accept entry
 * then says whether to deliver a token, with or without its text, or to skip it. Entries, columns
 * and states are numbered by the enums, so their order and the builders depend on each other.
 * Keywords have no entries of their own and come out as identifiers.
 */
#include "script_lexer.h"

#include "script_tokens.h"

namespace {

// ORDER SCRIPT_TOKENS: entries 0-47 deliver the operators 19-66 in code
// order, then the kinds with text, then the two skipped kinds.
constexpr int kOperatorEntries = kTokenStrictNotEqual - kTokenRightBrace + 1;
// With the 48 operators as entries 0 to 47, the identifier entry is 48 and the blanks entry 55. A
// new kind also needs its line in BuildAcceptTable, which would otherwise leave it a zeroed entry.
enum Entry : int {
  kIdentifierEntry = kOperatorEntries,
  kRealEntry,
  kDecimalEntry,
  kOctalEntry,
  kHexEntry,
  kStringEntry,
  kLineEndEntry,
  kBlanksEntry,
  kEntryCount,
};
static_assert(kEntryCount == 56);

// The entry is the distance from the first operator code, so code 19 gives entry 0 and code 66
// gives entry 47.
constexpr int OperatorEntry(ScriptTokenCode code) { return code - kTokenRightBrace; }

struct AcceptTable {
  LexerAcceptEntry entries[kEntryCount];
};

constexpr AcceptTable BuildAcceptTable() {
  AcceptTable table{};
  for (int i = 0; i < kOperatorEntries; ++i) {
    table.entries[i] = {kLexerDeliver, static_cast<uint16_t>(kTokenRightBrace + i), 0};
  }
  table.entries[kIdentifierEntry] = {kLexerDeliverText, kTokenIdentifier, 0};
  table.entries[kRealEntry] = {kLexerDeliverText, kTokenReal, 0};
  table.entries[kDecimalEntry] = {kLexerDeliverText, kTokenDecimal, 0};
  table.entries[kOctalEntry] = {kLexerDeliverText, kTokenOctal, 0};
  table.entries[kHexEntry] = {kLexerDeliverText, kTokenHex, 0};
  table.entries[kStringEntry] = {kLexerDeliverText, kTokenString, 0};
  table.entries[kLineEndEntry] = {kLexerSkip, 0, 0};
  table.entries[kBlanksEntry] = {kLexerSkip, 0, 0};
  return table;
}

constexpr AcceptTable kAccept = BuildAcceptTable();

// Columns of the transition rows: the characters the automaton tells apart.
enum Column : int {
  cOther,      // everything not below, every unit from 128 on included
  cLetter,     // letters that are no hex digit, 'X' and '_' included
  cHexLetter,  // a-d, f, A-D, F
  cE,          // e, E: a hex digit and the exponent mark
  cX,          // x: the hex prefix
  cZero,
  cOctal,    // 1-7
  cDigit89,  // 8, 9
  cDot,
  cPlus,
  cMinus,
  cSingleQuote,
  cDoubleQuote,
  cBackslash,
  cLineFeed,
  cReturn,
  cBlank,  // space, tab
  cRightBrace,
  cLeftBrace,
  cSemicolon,
  cColon,
  cComma,
  cRightBracket,
  cLeftBracket,
  cRightParen,
  cLeftParen,
  cQuestion,
  cTilde,
  cEquals,
  cLess,
  cGreater,
  cAmpersand,
  cBar,
  cBang,
  cStar,
  cSlash,
  cPercent,
  cCaret,
  kColumns,
};
constexpr int kWidth = kColumns + 1;  // the last entry: accepting entry + 1, or 0

// sStart, sBadOctal, sHexPrefix, sExponent, sExponentSign and the two escape states accept
// nothing: a token cannot end in them.
enum State : int {
  sStart,
  sBlanks,
  sReturn,
  sIdentifier,
  sZero,
  sOctal,
  sBadOctal,  // 0 and digits with an 8 or 9: only a real number may follow
  sDecimal,
  sHexPrefix,
  sHex,
  sDot,
  sFraction,
  sExponent,
  sExponentSign,
  sExponentDigits,
  sSingle,
  sSingleEscape,
  sDouble,
  sDoubleEscape,
  sAssign,
  sEqual,
  sNot,
  sNotEqual,
  sLess,
  sShl,
  sGreater,
  sShr,
  sUshr,
  sAnd,
  sOr,
  sPlus,
  sMinus,
  sStar,
  sSlash,
  sPercent,
  sCaret,
  kStates,
};
// The automaton's rows are signed bytes: states and "after the character"
// marks (-2 - (entry + 1)) must fit.
static_assert(kStates <= 127 && kEntryCount <= 125);

// The transitions are one flat array of rows: the cell for state s and column c is s * kWidth + c.
// With 39 cells to a row, sZero (4) on cX (4) is cell 160.
struct Automaton {
  uint8_t classOf[kLexerClassCount];
  int8_t transitions[kStates * kWidth];
};

constexpr Automaton BuildAutomaton() {
  Automaton a{};
  // What stays cOther, '$' for example, has no transition from sStart and can occur only inside a
  // string.
  for (uint32_t c = 0; c < kLexerClassCount; ++c) a.classOf[c] = cOther;
  // The order of the assignments matters: all letters become cLetter first, then the hex digits, e
  // and x are overwritten with columns of their own.
  for (char c = 'a'; c <= 'z'; ++c) a.classOf[int(c)] = a.classOf[int(c - 'a' + 'A')] = cLetter;
  a.classOf[int('_')] = cLetter;
  for (char c : {'a', 'b', 'c', 'd', 'f', 'A', 'B', 'C', 'D', 'F'}) a.classOf[int(c)] = cHexLetter;
  a.classOf[int('e')] = a.classOf[int('E')] = cE;
  // Only the lower-case x opens a hex number. 'X' remains a plain letter, for which sZero has no
  // transition, so 0X1 does not become a hex token.
  a.classOf[int('x')] = cX;
  a.classOf[int('0')] = cZero;
  for (char c = '1'; c <= '7'; ++c) a.classOf[int(c)] = cOctal;
  a.classOf[int('8')] = a.classOf[int('9')] = cDigit89;
  const struct {
    char c;
    Column column;
  } singles[] = {{'.', cDot},         {'+', cPlus},       {'-', cMinus},      {'\'', cSingleQuote},
                 {'"', cDoubleQuote}, {'\\', cBackslash}, {'\n', cLineFeed},  {'\r', cReturn},
                 {' ', cBlank},       {'\t', cBlank},     {'}', cRightBrace}, {'{', cLeftBrace},
                 {';', cSemicolon},   {':', cColon},      {',', cComma},      {']', cRightBracket},
                 {'[', cLeftBracket}, {')', cRightParen}, {'(', cLeftParen},  {'?', cQuestion},
                 {'~', cTilde},       {'=', cEquals},     {'<', cLess},       {'>', cGreater},
                 {'&', cAmpersand},   {'|', cBar},        {'!', cBang},       {'*', cStar},
                 {'/', cSlash},       {'%', cPercent},    {'^', cCaret}};
  for (const auto& s : singles) a.classOf[int(s.c)] = static_cast<uint8_t>(s.column);

  // -1 means no transition: the token cannot go on with this character.
  for (int i = 0; i < kStates * kWidth; ++i) a.transitions[i] = -1;
  auto go = [&](int from, int column, int to) {
    a.transitions[from * kWidth + column] = int8_t(to);
  };
  // Marks a token that ends with this character included, without needing a state for it. Entry 0
  // is stored as -3 and the line end entry, 54, as -57, so the marks never collide with -1 or with
  // a state number.
  auto after = [&](int from, int column, int entry) { go(from, column, -2 - (entry + 1)); };
  // The entry is stored plus one so that 0 can mean that nothing is accepted; the cell of
  // sIdentifier holds 49.
  auto accepts = [&](int state, int entry) { go(state, kColumns, entry + 1); };
  auto ends_with = [&](int state, ScriptTokenCode code) { accepts(state, OperatorEntry(code)); };
  constexpr int kLetters[] = {cLetter, cHexLetter, cE, cX};
  constexpr int kDigits[] = {cZero, cOctal, cDigit89};
  constexpr int kHexDigits[] = {cZero, cOctal, cDigit89, cHexLetter, cE};
  // The fill above also put -1 into the accept cells; they must be 0 before the accepting states
  // are entered.
  for (int s = 0; s < kStates; ++s) go(s, kColumns, 0);

  // White space and line ends.
  go(sStart, cBlank, sBlanks);
  go(sBlanks, cBlank, sBlanks);
  accepts(sBlanks, kBlanksEntry);
  after(sStart, cLineFeed, kLineEndEntry);
  // A return waits for one more character, so "\r\n" is a single line end, while a return followed
  // by anything else is one by itself.
  go(sStart, cReturn, sReturn);
  after(sReturn, cLineFeed, kLineEndEntry);
  accepts(sReturn, kLineEndEntry);

  // Identifiers.
  for (int c : kLetters) go(sStart, c, sIdentifier);
  for (int c : kLetters) go(sIdentifier, c, sIdentifier);
  for (int c : kDigits) go(sIdentifier, c, sIdentifier);
  accepts(sIdentifier, kIdentifierEntry);

  // Numbers. Each integer state may turn into a real at '.' or an exponent.
  go(sStart, cZero, sZero);
  go(sStart, cOctal, sDecimal);
  go(sStart, cDigit89, sDecimal);
  go(sZero, cX, sHexPrefix);
  // After a leading 0, 017 stays octal, while 08 moves to sBadOctal. That state accepts nothing
  // but can still turn into a real, as in 08.5.
  for (int s : {sZero, sOctal}) {
    go(s, cZero, sOctal);
    go(s, cOctal, sOctal);
    go(s, cDigit89, sBadOctal);
    accepts(s, kOctalEntry);
  }
  for (int c : kDigits) go(sBadOctal, c, sBadOctal);
  for (int c : kDigits) go(sDecimal, c, sDecimal);
  accepts(sDecimal, kDecimalEntry);
  // The dot leads straight to sFraction, which accepts, so "1." is already a real number. sHex is
  // left out because e is a digit there: 0x1e5 is one hex number.
  for (int s : {sZero, sOctal, sBadOctal, sDecimal}) {
    go(s, cDot, sFraction);
    go(s, cE, sExponent);
  }
  for (int c : kHexDigits) go(sHexPrefix, c, sHex);
  for (int c : kHexDigits) go(sHex, c, sHex);
  accepts(sHex, kHexEntry);
  go(sStart, cDot, sDot);
  // A dot at the start begins a real only when a digit follows, as in .5; otherwise it stays the
  // dot operator.
  for (int c : kDigits) go(sDot, c, sFraction);
  ends_with(sDot, kTokenDot);
  for (int c : kDigits) go(sFraction, c, sFraction);
  go(sFraction, cE, sExponent);
  accepts(sFraction, kRealEntry);
  // At least one digit must follow the exponent mark and its optional sign: 1e5 and 1e+5 are
  // accepted, while the states reached by 1e and 1e+ accept nothing.
  go(sExponent, cPlus, sExponentSign);
  go(sExponent, cMinus, sExponentSign);
  for (int c : kDigits) go(sExponent, c, sExponentDigits);
  for (int c : kDigits) go(sExponentSign, c, sExponentDigits);
  for (int c : kDigits) go(sExponentDigits, c, sExponentDigits);
  accepts(sExponentDigits, kRealEntry);

  // Strings: an unescaped line end ends the token before it, unterminated.
  const struct {
    Column quote;
    State inside, escape;
  } strings[] = {{cSingleQuote, sSingle, sSingleEscape}, {cDoubleQuote, sDouble, sDoubleEscape}};
  for (const auto& s : strings) {
    go(sStart, s.quote, s.inside);
    // Every column is first set to stay in the string, then the quote, the backslash and the line
    // ends are overruled; the order must stay so. The other kind of quote remains ordinary text.
    // The escape state keeps its way back for the quote too, so 'a\'b' is one token.
    for (int c = 0; c < kColumns; ++c) {
      go(s.inside, c, s.inside);
      go(s.escape, c, s.inside);
    }
    after(s.inside, s.quote, kStringEntry);
    go(s.inside, cBackslash, s.escape);
    // The escape state loses its line ends as well, so a backslash cannot carry a string over to
    // the next line.
    for (int c : {cLineFeed, cReturn}) {
      go(s.inside, c, -1);
      go(s.escape, c, -1);
    }
    // This is the same entry as for a closed string, so the entry alone does not tell the two
    // apart.
    accepts(s.inside, kStringEntry);
  }

  // Operators of one character.
  const struct {
    Column column;
    ScriptTokenCode code;
  } alone[] = {{cRightBrace, kTokenRightBrace},
               {cLeftBrace, kTokenLeftBrace},
               {cSemicolon, kTokenSemicolon},
               {cColon, kTokenColon},
               {cComma, kTokenComma},
               {cRightBracket, kTokenRightBracket},
               {cLeftBracket, kTokenLeftBracket},
               {cRightParen, kTokenRightParen},
               {cLeftParen, kTokenLeftParen},
               {cQuestion, kTokenQuestion},
               {cTilde, kTokenBitNot}};
  // None of these characters begins a longer operator, so the token can end at once and no state
  // is needed.
  for (const auto& o : alone) after(sStart, o.column, OperatorEntry(o.code));

  // Operators that may go on: the state after the first character, and what
  // each following character makes of it.
  const struct {
    int from;
    Column column;
    int to;                // a state, or -1: the token ends after the character
    ScriptTokenCode code;  // the token of `to`, or the one ending here
  } longer[] = {
      {sStart, cEquals, sAssign, kTokenAssign},
      {sAssign, cEquals, sEqual, kTokenEqual},
      {sEqual, cEquals, -1, kTokenStrictEqual},
      {sStart, cBang, sNot, kTokenNot},
      {sNot, cEquals, sNotEqual, kTokenNotEqual},
      {sNotEqual, cEquals, -1, kTokenStrictNotEqual},
      {sStart, cLess, sLess, kTokenLess},
      {sLess, cLess, sShl, kTokenShl},
      {sLess, cEquals, -1, kTokenLessEqual},
      {sShl, cEquals, -1, kTokenShlAssign},
      {sStart, cGreater, sGreater, kTokenGreater},
      {sGreater, cEquals, -1, kTokenGreaterEqual},
      {sGreater, cGreater, sShr, kTokenShr},
      {sShr, cEquals, -1, kTokenShrAssign},
      {sShr, cGreater, sUshr, kTokenUshr},
      {sUshr, cEquals, -1, kTokenUshrAssign},
      {sStart, cAmpersand, sAnd, kTokenBitAnd},
      {sAnd, cAmpersand, -1, kTokenLogicalAnd},
      {sAnd, cEquals, -1, kTokenAndAssign},
      {sStart, cBar, sOr, kTokenBitOr},
      {sOr, cBar, -1, kTokenLogicalOr},
      {sOr, cEquals, -1, kTokenOrAssign},
      {sStart, cPlus, sPlus, kTokenPlus},
      {sPlus, cPlus, -1, kTokenIncrement},
      {sPlus, cEquals, -1, kTokenPlusAssign},
      {sStart, cMinus, sMinus, kTokenMinus},
      {sMinus, cMinus, -1, kTokenDecrement},
      {sMinus, cEquals, -1, kTokenMinusAssign},
      {sStart, cStar, sStar, kTokenMul},
      {sStar, cEquals, -1, kTokenMulAssign},
      {sStart, cSlash, sSlash, kTokenDiv},
      {sSlash, cEquals, -1, kTokenDivAssign},
      {sStart, cPercent, sPercent, kTokenMod},
      {sPercent, cEquals, -1, kTokenModAssign},
      {sStart, cCaret, sCaret, kTokenBitXor},
      {sCaret, cEquals, -1, kTokenXorAssign},
  };
  // Example: ">>>=" passes through sGreater, sShr and sUshr, and the '=' ends it as
  // kTokenUshrAssign. If something else follows ">>>", the accept cell of sUshr gives kTokenUshr.
  // A row that leads to a state sets the transition and the accept cell together, so no operator
  // state is left without its token.
  for (const auto& o : longer) {
    if (o.to < 0) {
      after(o.from, o.column, OperatorEntry(o.code));
    } else {
      go(o.from, o.column, o.to);
      ends_with(o.to, o.code);
    }
  }
  return a;
}

// Being constexpr, the build runs in the compiler, and an index outside the arrays in
// BuildAutomaton is a compile error.
constexpr Automaton kAutomaton = BuildAutomaton();

// The mode only points into kAutomaton, which has static storage and so outlives every user of the
// tables.
constexpr LexerMode kScriptMode = {kAutomaton.classOf, kAutomaton.transitions, kWidth, kStates};

}  // namespace

// A const at namespace scope has internal linkage by default; extern makes the tables visible to
// other files.
extern const LexerTables kScriptLexerTables = {&kScriptMode, 1, kAccept.entries, kEntryCount, 0};

// The token codes every part of the script compiler shares (the lexer's
// records, the parser's rules and error texts, the compiled code), the
// compile error codes, and the one table of texts that names both.
//
// Codes 19 to 79 have a display name, shown where an error names a token;
// -1 is the end of the text; 1000 + id is a keyword whose identifier id lies
// from 1 to 21 (identifier_table.h). Codes 67 to 73 are never scanned: the
// parser uses them to name the operators it applies (postfix -- and ++,
// typeof, the literal-string operator, unary minus) and 71 to mark a
// creation; 70 has a name but no construct makes it.
#ifndef FOLIVANE_COMPILER_SCRIPT_SCRIPT_TOKENS_H_
#define FOLIVANE_COMPILER_SCRIPT_SCRIPT_TOKENS_H_

#include <cstdint>

// ORDER SCRIPT_TOKENS: kScriptTexts (script_tokens.cpp) names codes 19-79 in
// this order, and the lexer's records (script_lexer.cpp) deliver 19-66 so.
enum ScriptTokenCode : int32_t {
  kTokenEnd = -1,
  kTokenRightBrace = 19,  // }
  kTokenLeftBrace,        // {
  kTokenSemicolon,        // ;
  kTokenColon,            // :
  kTokenComma,            // ,
  kTokenDot,              // .
  kTokenRightBracket,     // ]
  kTokenLeftBracket,      // [
  kTokenRightParen,       // )
  kTokenLeftParen,        // (
  kTokenQuestion,         // ?
  kTokenAssign,           // =
  kTokenMinusAssign,      // -=
  kTokenPlusAssign,       // +=
  kTokenModAssign,        // %=
  kTokenDivAssign,        // /=
  kTokenMulAssign,        // *=
  kTokenAndAssign,        // &=
  kTokenOrAssign,         // |=
  kTokenUshrAssign,       // >>>=
  kTokenShrAssign,        // >>=
  kTokenShlAssign,        // <<=
  kTokenXorAssign,        // ^=
  kTokenMod,              // %
  kTokenMul,              // *
  kTokenDiv,              // /
  kTokenMinus,            // -
  kTokenDecrement,        // -- (prefix; the scanner's only form)
  kTokenIncrement,        // ++ (prefix; the scanner's only form)
  kTokenPlus,             // +
  kTokenNotEqual,         // !=
  kTokenBitXor,           // ^
  kTokenBitNot,           // ~
  kTokenNot,              // !
  kTokenStrictEqual,      // ===
  kTokenEqual,            // ==
  kTokenGreaterEqual,     // >=
  kTokenLessEqual,        // <=
  kTokenUshr,             // >>>
  kTokenShr,              // >>
  kTokenGreater,          // >
  kTokenShl,              // <<
  kTokenLess,             // <
  kTokenLogicalAnd,       // &&
  kTokenBitAnd,           // &
  kTokenLogicalOr,        // ||
  kTokenBitOr,            // |
  kTokenStrictNotEqual,   // !==
  kTokenPostDecrement,    // parser only
  kTokenPostIncrement,    // parser only
  kTokenTypeof,           // parser only
  kTokenDelete,           // named only
  kTokenNew,              // parser only: a creation
  kTokenLiteralString,    // parser only
  kTokenNegate,           // parser only: unary minus
  kTokenIdentifier,       // 74
  kTokenReal,             // 75
  kTokenDecimal,          // 76: a number that fits 32 bits
  kTokenString,           // 77
  kTokenOctal,            // 78: scanned, delivered as 75 or 76
  kTokenHex,              // 79: scanned, delivered as 75 or 76
  kTokenKeywordBase = 1000,
};
static_assert(kTokenStrictNotEqual == 66 && kTokenIdentifier == 74 && kTokenHex == 79);

// Compile error codes.
enum ScriptErrorCode : int32_t {
  kScriptOk = 0,
  kScriptNoMemory = 1,
  kScriptUnexpectedToken = 2,  // the text names the token found
  kScriptExpectedToken = 3,    // the text names the token expected
  kScriptNewLineInString = 4,
  kScriptLabelNotFound = 5,
  kScriptReturnOutsideFunction = 6,
  kScriptDeclarationError = 7,
  kScriptPrematureEnd = 8,
  kScriptBadToken = 9,
  kScriptBadNumber = 10,
  kScriptBadRule = 11,
  kScriptBadRuleStep = 12,
  kScriptNotImplemented = 13,
  kScriptLastError = 13,
};

// The texts of the compile errors and the display names of the tokens, in
// one table: error c at c + 5, token t at t (19 to 79); 0 to 4 are empty.
inline constexpr int32_t kScriptTextCount = 80;
inline constexpr int32_t kScriptErrorTextBase = 5;
extern const char16_t* const kScriptTexts[kScriptTextCount];

// The text of an error code; null for a code outside 0-13.
const char16_t* ScriptErrorText(int32_t code);
// The display name of a token code from 19 to 79; null for any other code.
const char16_t* TokenDisplayName(int32_t code);

#endif  // FOLIVANE_COMPILER_SCRIPT_SCRIPT_TOKENS_H_

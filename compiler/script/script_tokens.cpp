/*
 * Gives the texts for compile errors and token names out of one array. A token code is its own
 * index, while an error code is shifted by kScriptErrorTextBase, so the two ranges lie end to end.
 * The assertion at the end ties only the constants together: it does not notice strings that are
 * swapped or left out, so the order here must be kept by hand along with the enum.
 */
#include "script_tokens.h"

// ORDER SCRIPT_TOKENS
extern const char16_t* const kScriptTexts[kScriptTextCount] = {
    u"",
    u"",
    u"",
    u"",
    u"",
    // Compile errors 0-13; errors 2 and 3 are followed by a token's name.
    u"No Error",
    u"Error: Not enough memory",
    u"Error: Unexpected token found: ",
    u"Error: Unexpected token, expected token was: ",
    u"Error: New line encountered inside a string",
    u"Error: Labelled statement not found",
    u"Error: Cannot use 'return' out of a function",
    u"Error: Declaration error",
    u"Error: Premature end of text (current syntactic rule cannot end there)",
    u"Error: Token does not correspond to any possible token in language",
    u"Error: Number too large or precision problem",
    u"Internal error: Bad rule specification",
    u"Internal error: Bad rule step",
    u"Internal error: Not yet implemented",
    // Tokens 19-79.
    u"}",
    u"{",
    u";",
    u":",
    u",",
    u".",
    u"]",
    u"[",
    u")",
    u"(",
    u"?",
    u"=",
    u"-=",
    u"+=",
    u"%=",
    u"/=",
    u"*=",
    u"&=",
    u"|=",
    u">>>=",
    u">>=",
    u"<<=",
    u"^=",
    u"%",
    u"*",
    u"/",
    u"- (minus)",
    u"-- (prefix)",
    u"++ (prefix)",
    u"+",
    u"!=",
    u"^",
    u"~",
    u"!",
    u"===",
    u"==",
    u">=",
    u"<=",
    u">>>",
    u">>",
    u">",
    u"<<",
    u"<",
    u"&&",
    u"&",
    u"||",
    u"|",
    u"!==",
    u"-- (postfix)",
    u"++ (postfix)",
    u"typeof",
    u"delete",
    u"new",
    u"__litteralstr",
    u"- (neg)",
    u"identifier",
    u"real number",
    u"decimal number",
    u"string",
    u"octal number",
    u"hexadecimal number",
};

// Error 4 reads index 9, the text about a new line inside a string. The last error, 13, reads
// index 18, just below the first token name.
const char16_t* ScriptErrorText(int32_t code) {
  if (code < kScriptOk || code > kScriptLastError) return nullptr;
  return kScriptTexts[code + kScriptErrorTextBase];
}

const char16_t* TokenDisplayName(int32_t code) {
  // Lower indexes hold error texts, not names, so they are refused too, as are kTokenEnd (-1) and
  // the keyword codes from 1000 up.
  if (code < kTokenRightBrace || code > kTokenHex) return nullptr;
  return kScriptTexts[code];
}

// The error texts end right before the first token name.
static_assert(kScriptLastError + kScriptErrorTextBase + 1 == kTokenRightBrace);

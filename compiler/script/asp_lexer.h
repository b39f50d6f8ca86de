// The ASP page lexer for ScriptTextReader: two modes that cut a page into
// literal text and code blocks. The page starts in literal mode.
//
// Literal mode delivers the text up to and including "<%" (kAspLiteralOpen,
// then code mode), or the text running to the end of the page when no "<%"
// follows (kAspLiteralEnd). Code mode delivers the text up to and including
// "%>" (kAspCodeBlock, then literal mode); code text that never meets "%>"
// is no token. Every unit counts as text, line ends included.
#ifndef FOLIVANE_COMPILER_SCRIPT_ASP_LEXER_H_
#define FOLIVANE_COMPILER_SCRIPT_ASP_LEXER_H_

#include "script_text_reader.h"

// Token types of the ASP lexer (they follow the script's token codes).
enum AspTokenType : uint16_t {
  kAspCodeBlock = 80,
  kAspLiteralEnd = 81,
  kAspLiteralOpen = 82,
};

extern const LexerTables kAspLexerTables;

#endif  // FOLIVANE_COMPILER_SCRIPT_ASP_LEXER_H_

// The HTML lexer's tables for ScriptTextReader: the modes and tokens the tag
// reader (html_tag_reader.h) reads HTML with. A mode switch happens when the
// token that causes it is taken (AcceptInfo); the reader switches modes
// itself where the next mode depends on what it read (an unknown tag name,
// a token missing inside a tag, the end of a raw text piece).
//
// | mode       | tokens (type)                                          | next      |
// |------------|--------------------------------------------------------|-----------|
// | text       | word: a run of units other than space, tab, CR, LF,    |           |
// |            | '<' and '&' (6; U+00A0 and every unit from 128 on      |           |
// |            | belong to words); a white-space run (18); a character  |           |
// |            | reference '&' ['#'] [0-9A-Za-z]* [';'] (16; a lone '&' |           |
// |            | too)                                                   |           |
// |            | '<' (5), "</" (4)                                      | tag name  |
// |            | "<?" (2), "<!" (3)                                     | skip tag  |
// |            | "<!--" (skipped)                                       | comment   |
// |            | "<![CDATA[" (83)                                       | CDATA     |
// | comment    | everything up to and including "-->" (skipped)         | text      |
// | CDATA      | everything up to and including "]]>" (84)              | text      |
// | tag name   | white space (skipped); a name (11): an ASCII letter,   | attributes|
// |            | then letters, digits, '-', '_', ':', '.'               |           |
// | attributes | white space (skipped); a name (11) as above; '>' (1)   |           |
// |            | and "/>" (9)                                           | text      |
// |            | '=' (8)                                                | value     |
// |            | a quoted value with its quotes, holding no '>' (7);    |           |
// |            | any other run up to white space, '>' or '=' (10)       |           |
// | value      | white space (skipped); '>' (1)                         | text      |
// |            | a quoted value as above (7); an unquoted run up to     | attributes|
// |            | white space or '>' (10)                                |           |
// | skip tag   | everything up to and including '>' (1)                 | text      |
// | raw        | everything up to and including the next "</" (12)      | tag name  |
// |            | the rest of the text when no "</" follows (12)         |           |
// | resync     | a run up to white space or '<', or up to and including | text      |
// |            | '>' (skipped); nothing at white space or '<'           |           |
//
// The text mode takes every unit into some token, and every state a token
// of the text mode passes through accepts: text never meets "no token". A
// partial "<!--" or "<![CDATA[" is read as "<!" (a declaration). Only the
// name and attribute modes refuse input (a tag name starting with a digit,
// a quoted value reaching '>'); comment, CDATA and skip-tag text that the
// end of the text cuts off is no token either.
//
// The value mode exists so that an unquoted value may hold any unit but
// white space and '>' (href=a/b.htm, width=50%): in the attribute mode a
// letter starts a name.
#ifndef FOLIVANE_COMPILER_SCRIPT_HTML_LEXER_H_
#define FOLIVANE_COMPILER_SCRIPT_HTML_LEXER_H_

#include <cstdint>

#include "script_text_reader.h"

enum HtmlLexerMode : uint8_t {
  kHtmlModeTagName = 0,
  kHtmlModeAttributes = 1,
  kHtmlModeValue = 2,
  kHtmlModeSkipTag = 3,
  kHtmlModeRaw = 4,
  kHtmlModeComment = 5,
  kHtmlModeCdata = 6,
  kHtmlModeText = 7,
  kHtmlModeResync = 8,  // the start-up skip of a reader reset inside a text
  kHtmlModeCount = 9,
};

// Token types.
enum HtmlToken : uint16_t {
  kHtmlTokenTagEnd = 1,        // '>'
  kHtmlTokenProcessing = 2,    // "<?"
  kHtmlTokenDeclaration = 3,   // "<!"
  kHtmlTokenEndTagOpen = 4,    // "</"
  kHtmlTokenStartTagOpen = 5,  // '<'
  kHtmlTokenWord = 6,
  kHtmlTokenQuoted = 7,  // with its quotes
  kHtmlTokenEquals = 8,
  kHtmlTokenSelfClose = 9,  // "/>"
  kHtmlTokenUnquoted = 10,
  kHtmlTokenName = 11,
  kHtmlTokenRaw = 12,  // raw text, with the "</" that ends it
  kHtmlTokenReference = 16,
  kHtmlTokenWhitespace = 18,
  kHtmlTokenCdataOpen = 83,  // "<![CDATA["
  kHtmlTokenCdata = 84,      // the section's text with "]]>"
};

// The accepting entry of a raw piece that ends with "</" (the other raw
// entry is a piece that the end of the text ends).
extern const int32_t kHtmlRawUpToEndTagEntry;

extern const LexerTables kHtmlLexerTables;

#endif  // FOLIVANE_COMPILER_SCRIPT_HTML_LEXER_H_

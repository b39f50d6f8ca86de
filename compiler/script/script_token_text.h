// Texts of script tokens: string literals unescaped and escaped, and the
// name an identifier token declares. Nothing here reports; a false result
// means no memory (or, for TakeIdentifierText, no identifier).
#ifndef FOLIVANE_COMPILER_SCRIPT_SCRIPT_TOKEN_TEXT_H_
#define FOLIVANE_COMPILER_SCRIPT_SCRIPT_TOKEN_TEXT_H_

#include <cstdint>

#include "text_slice.h"

// The inner text of a string literal with its escapes resolved: "\r" gives
// a carriage return, "\n" a line feed, and a backslash before any other unit
// (the quotes and the backslash included) keeps just that unit; a backslash
// at the very end is dropped. A text without backslashes is shared, not
// copied.
bool UnescapeScriptString(TextSlice& out, const TextSlice& in);
// The reverse: a backslash before a quote, a double quote and a backslash,
// "\r" and "\n" for carriage return and line feed. A text that needs none is
// shared unchanged.
bool EscapeScriptText(const TextSlice& in, TextSlice& out);
// The name an identifier token (code 74) declares: its text. False for any
// other token code (`out` is then empty).
bool TakeIdentifierText(TextSlice& out, int32_t code, const TextSlice& text);

#endif  // FOLIVANE_COMPILER_SCRIPT_SCRIPT_TOKEN_TEXT_H_

// The script language's lexer tables for ScriptTextReader: one mode, 56
// accepting entries (the operators 19 to 66, identifier, real, decimal,
// octal, hexadecimal and string numbers with their text, and two skipped
// kinds: a line end, a run of blanks).
//
// What the automaton accepts (longest match, and no falling back: a token
// ends where the automaton has no transition and counts only when the state
// it stops in accepts):
// - blanks: a run of spaces and tabs; line ends "\n", "\r\n" (one token) and
//   "\r". Form feed, vertical tab and U+00A0 are no token.
// - identifier: an ASCII letter or '_', then letters, digits and '_'. '$'
//   and every unit from U+0080 on are no token outside a string.
// - decimal: digits not starting with 0. octal: 0 and digits 0-7 (a lone 0
//   is octal). hexadecimal: "0x" (lower-case x) and hex digits. So "08",
//   "0x" and "1e" are no token, while "0X1F" is the octal 0 followed by the
//   identifier X1F.
// - real: digits with '.' and optional digits ("1."), or '.' and digits
//   (".5"), each with an optional exponent (e or E, an optional sign, at
//   least one digit), or digits with an exponent ("1e+5", "08e1").
// - string: between single or between double quotes; a backslash takes the
//   next unit into the string except a line end (then no token). An
//   unescaped line end or the end of the text ends the string unterminated;
//   the compiler reports that.
// - operators: codes 19 to 66, longest match (">>>=" before ">>>" before ">>").
// - no comments: "//" and "/*" are operators (the HTML conversion removes
//   comments before script text reaches the compiler).
#ifndef FOLIVANE_COMPILER_SCRIPT_SCRIPT_LEXER_H_
#define FOLIVANE_COMPILER_SCRIPT_SCRIPT_LEXER_H_

#include "script_text_reader.h"

extern const LexerTables kScriptLexerTables;

#endif  // FOLIVANE_COMPILER_SCRIPT_SCRIPT_LEXER_H_

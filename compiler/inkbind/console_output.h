// inkbind's own console lines (banner, usage, option lines, command-line
// errors): written to standard output as UTF-8 and flushed at once, so they
// interleave in order with the reporter's messages, which go to the same
// stream. inkbind writes nothing to standard error.
#ifndef COMPILER_INKBIND_CONSOLE_OUTPUT_H_
#define COMPILER_INKBIND_CONSOLE_OUTPUT_H_

class String;

// Writes the text as it is (no line break is added).
void PrintText(const char* utf8);
// Writes the String's whole text converted to UTF-8; a text that cannot be
// converted is written as far as it converts.
void PrintString(const String& text);

#endif  // COMPILER_INKBIND_CONSOLE_OUTPUT_H_

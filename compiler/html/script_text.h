// Script texts of documents: the cleaning of script blocks and ASP code
// blocks, the search for the global functions a script block defines, and
// the syntax check through the script engine.
//
// Texts are handled as bytes of their code page (UTF-16 texts through
// UTF-8): every character these scans look at is ASCII. Messages go to the
// reportable given, with the file slot of the text; nothing throws.
#ifndef COMPILER_HTML_SCRIPT_TEXT_H_
#define COMPILER_HTML_SCRIPT_TEXT_H_

#include <cstdint>
#include <string>

#include "core_string.h"
#include "file.h"
#include "reportable.h"
#include "storage.h"

// A function a script block defines: its name and where it lies in the
// cleaned text, from "function" to one past its closing '}'.
struct ScriptFunction {
  String name;
  uint32_t start = 0;
  uint32_t end = 0;
};

// A script block being prepared for the book: its cleaned text and the
// functions found in it.
struct ScriptBlockScan : Reportable {
  String text;
  Storage<ScriptFunction> functions{4};
};

// Cleans a script text: line ends made "\r\n"; unless keep_lines, every line
// trimmed, empty lines and a first "<!--" line dropped at the start (each
// adding 1 to *line) and blank lines dropped at the end; comments removed
// (a "/*" comment left open at the end sets *carry, or without `carry` gives
// error 281; a set *carry starts the text inside a comment); a string not
// closed on its line gives error 278. Messages carry the line *line + the
// line's index and the text's file slot, which *out takes. An empty text,
// or one with no line left, leaves *out unchanged.
void CleanScriptText(int32_t* line, String* out, Reportable* reportable, uint8_t* carry,
                     bool keep_lines, const String& text);

// Finds the functions defined at the start of a line of the cleaned text
// (errors 280 for a name without the "f_" prefix, 282 for a broken argument
// list, 279 for a body that does not close; each ends the search).
// first_line is the document line of the text's first line.
void FindScriptFunctions(ScriptBlockScan* scan, int32_t first_line, Reportable* reportable);

// Cleans the script text into the scan and, when the cleaning recorded no
// error, finds its functions. *line starts at the document line of the
// text and ends at that of its first kept line. The reportable's earlier
// error and warning codes are kept unless this records new ones.
void ExtractScriptFunctions(const String& text, ScriptBlockScan* scan, int32_t* line,
                            Reportable* reportable);

// Compiles the text to check it (as the body of a function named "event"
// when as_event): warning 96 through the reportable, with the line offset
// added to the error's line and the file's name, when it does not compile.
void CheckScriptText(const String& text, Reportable* reportable, const String& file,
                     int32_t line_offset, bool as_event);

// The text's bytes (UTF-16 text as UTF-8), and bytes back into a String of
// the code page of `like` (UTF-8 bytes for UTF-16 text).
std::string ScriptTextBytes(const String& text);
String ScriptTextFromBytes(const std::string& bytes, const String& like);

// Converts an ASP page (in the book's code page, carrying its file slot)
// into `output` at its current position: its literal texts and code blocks
// with the first block made "@Language=Javascript" (error 204 when it does
// not name JavaScript or there is no block, warning 92 without a code page,
// error 203 for a block without its end, each ending it with nothing
// written) and the blocks cleaned (a "/*" comment running into the next
// block turns the literal between into line breaks). The page is then
// compiled: warning 96 when it does not compile; when it does and
// `compiled` is set, the compiled module replaces the page text. False
// after an error; messages go to the reportable, lines counted from 1 at
// the page's start.
bool ConvertAspPage(const String& page, File* output, bool compiled, Reportable* reportable);

#endif  // COMPILER_HTML_SCRIPT_TEXT_H_

// The css road of inkbind: a style sheet is only parsed and written back,
// normalised, as "dump.css" in its own folder, to show what the compiler
// understood of it (selectors cut to their first simple selector, comments,
// at-rules and unreadable declarations gone).
#ifndef COMPILER_INKBIND_DUMP_CSS_FILE_H_
#define COMPILER_INKBIND_DUMP_CSS_FILE_H_

#include "build_options.h"
#include "core_string.h"

// Reads the sheet (the system's ANSI code page unless a byte-order mark or a
// leading "@charset" says otherwise) and writes "dump.css" beside it. False
// when the sheet cannot be read (errors 7 and 29; nothing is written then,
// so an earlier dump stays) or the dump cannot be written (error 23).
bool DumpCssFile(const String& path);

// The build driver of ".css" sources: exit code 0 when DumpCssFile
// succeeded, else 2. The book path and the options are not used.
int DumpCssDriver(const String& source, const String& output, const BuildOptions& options);

#endif  // COMPILER_INKBIND_DUMP_CSS_FILE_H_

// The source file of an inkbind run: finding it as the user typed it, its
// absolute path, the book's path beside it and the extension that picks the
// build driver.
//
// Names are Strings (UTF-16 from the command line); '/' separates folders.
// Nothing here prints or reports: failures are false results and the command
// line prints its own errors.
#ifndef COMPILER_INKBIND_SOURCE_LOOKUP_H_
#define COMPILER_INKBIND_SOURCE_LOOKUP_H_

#include "core_string.h"

// Looks the name up as typed (a relative name from the current folder) and
// sets *absolute to its absolute path, "." and ".." steps resolved. A last
// component holding '*' or '?' is a pattern: it resolves to the first
// matching entry in name order (letter case ignored in the match, as the
// folder listing does); otherwise the name must exist as it is spelled, file
// or folder. False when nothing is found or the absolute path cannot be made
// (longer than 519 characters).
bool FindSourceFile(const String& typed, String* absolute);

// The book's path: the source path with the text after the last '.' of its
// file name replaced by "tavr" (".tavr" appended to a name without a '.').
void MakeOutputPath(const String& source, String* output);

// The text after the last '.' of the file name; empty without one.
String SourceExtension(const String& path);

#endif  // COMPILER_INKBIND_SOURCE_LOOKUP_H_

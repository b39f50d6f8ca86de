// The html road of inkbind: one HTML file becomes a book. The title comes
// from the page's TITLE (else its file name), authors and cover from its META
// elements named "Author" (several separated by ';') and "Cover" (a path,
// relative to the page's folder unless absolute); the page is converted
// whole, with its links, images and style sheets, and the main build step
// writes the book. The book is in Windows-1252 when the page is and
// -unicode was not given, else in UTF-8.
#ifndef COMPILER_INKBIND_BUILD_FROM_HTML_H_
#define COMPILER_INKBIND_BUILD_FROM_HTML_H_

#include "build_options.h"
#include "core_string.h"

// Builds the book of the page `source` into `output`; 0, 1 or 2 as the main
// build step gives, or 2 when the page cannot be converted (its messages
// say why) or the index set cannot be made (error 222).
int BuildFromHtml(const String& source, const String& output, const BuildOptions& options);

#endif  // COMPILER_INKBIND_BUILD_FROM_HTML_H_

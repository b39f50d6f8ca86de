// The opf road of inkbind: an OPF package becomes a book. The package is
// loaded with its item build (OpfPackage), the items are built unless
// -nodeps, and then the book's settings, metadata, languages, guide and
// cover are read into the build context; the spine is converted document by
// document (pictures as pages of their own, Palm databases appended to the
// book, other media embedded), the package's media files and medical tables
// follow, the NCX file becomes the table of contents, and the main build
// step writes the book beside the package.
//
// The book is in Windows-1252 when the package asks for it (or says
// nothing) and -unicode was not given, else in UTF-8.
#ifndef COMPILER_INKBIND_BUILD_FROM_OPF_H_
#define COMPILER_INKBIND_BUILD_FROM_OPF_H_

#include "build_options.h"
#include "core_string.h"

// Builds the book of the package `source` into `output`: 0, 1 or 2 as the
// main build step gives; 2 when the package cannot be loaded, its items
// cannot be built, its language is missing (212) or unknown (213), or a
// document cannot be converted; 0 after -onlydeps has built the items.
int BuildFromOpf(const String& source, const String& output, const BuildOptions& options);

// The same for a package of unknown origin unpacked into `readRoot`: every
// file the build reads (documents, style sheets, pictures, media, cover,
// NCX, appended databases, the item build's inputs) must lie below that
// folder, and a path that leaves it counts as missing.
int BuildFromOpfConfined(const String& source, const String& output, const BuildOptions& options,
                         const String& readRoot);

#endif  // COMPILER_INKBIND_BUILD_FROM_OPF_H_

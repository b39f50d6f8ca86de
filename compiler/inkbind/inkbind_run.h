// One run of inkbind from its command line to its exit code: the banner, the
// usage block for a run without arguments, the start of the program's own
// classes, the options, the source lookup, the book's path and the build
// driver chosen by the source's extension.
//
// Exit codes: 0 the book was built (also: usage shown, type library
// registered or unregistered, release notes shown, style sheet dumped,
// -onlydeps finished); 1 built with warnings; 2 failure (bad arguments,
// missing source, an extension no driver takes, errors in the build).
//
// Everything goes to standard output; nothing is thrown (main catches what
// escapes from a driver's allocation failure). One run per process.
#ifndef COMPILER_INKBIND_INKBIND_RUN_H_
#define COMPILER_INKBIND_INKBIND_RUN_H_

#include "build_options.h"
#include "core_string.h"

// Builds the book of `source` (an absolute path) into `output` and returns
// the exit code.
using BuildDriver = int (*)(const String& source, const String& output,
                            const BuildOptions& options);

// args[0 .. count-1] are the arguments after the program name.
int RunInkbind(const String* args, int count);

// The driver for a source extension (compared ignoring ASCII case); null
// when none takes it. *known tells whether the extension is one of the
// source kinds inkbind reads at all.
BuildDriver FindBuildDriver(const String& extension, bool* known);

// The banner that opens every run.
void PrintBanner();

#endif  // COMPILER_INKBIND_INKBIND_RUN_H_

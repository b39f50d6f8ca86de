// BuildOptions: the settings of one inkbind run, read from its command line
// and handed to the build driver; and the command-line table itself, which
// reads the options and prints the usage block.
//
// Each option is matched as a whole argument, ignoring the case of ASCII
// letters. Its line ("opt ...") is printed the moment it is met, so the lines
// follow the argument order and an option given twice prints twice. Three
// options end the run where they stand: -regserver, -unregserver (also
// written with '/') and -releasenotes.
#ifndef COMPILER_INKBIND_BUILD_OPTIONS_H_
#define COMPILER_INKBIND_BUILD_OPTIONS_H_

#include <cstdint>

#include "compression_codes.h"
#include "core_string.h"

struct BuildOptions {
  uint32_t compression = kCompressionPalmDoc;
  bool resizeImages = true;     // cleared by -preserve_img
  bool minimiseVersion = true;  // cleared by -nomin
  bool allScript = false;
  bool rebuild = false;
  bool onlyDeps = false;
  bool forceUnicode = false;
  bool noDeps = false;
  bool jpegAllowed = true;  // cleared by -gif
};

// What reading the command line decided.
struct CommandLine {
  BuildOptions options;
  // The last argument that is not an option; empty when there was none.
  String source;
  // Set when an option or an error ended the run while the arguments were
  // read; exit_code is then the run's result.
  bool ended = false;
  int exit_code = 0;
};

// Reads args[0 .. count-1] (the program name excluded), printing each
// option's line, and acting on -verbose (the console reporter) and
// -lowpriority (this thread's priority) at once. An argument that starts
// with '-' and names no option prints "Error: unsupported argument " with
// it (no line break) and ends the run with 2; one that starts with '/' and
// is not /regserver or /unregserver is a source path.
CommandLine ReadCommandLine(const String* args, int count);

// The usage block printed by a run without arguments.
void PrintUsage();

// The release notes printed by -releasenotes.
void PrintReleaseNotes();

#endif  // COMPILER_INKBIND_BUILD_OPTIONS_H_

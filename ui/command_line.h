// folivane's command line: the table of its switches and options, and the
// check made before the toolkit opens a display, so that "-h" and a wrong
// command line work without one.
//
//   folivane [-h] [-c <str>]
//     -h, --help     the usage on standard error, exit code 0
//     -c, --config   the configuration file to use instead of main.ini
//
// Only "-" introduces an option ("/c" is a stray parameter).
#pragma once

#include <wx/cmdline.h>

extern const wxCmdLineEntryDesc kCommandLine[];

// Parses argv against kCommandLine. Returns -1 when the program goes on;
// otherwise the exit code: 0 after -h (the usage printed on standard error),
// 1 for a rejected command line (the parser's message and the usage on
// standard error).
int CheckCommandLine(int argc, char** argv);

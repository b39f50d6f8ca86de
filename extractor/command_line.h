// sheetmine's command line: one option table that drives both the toolkit's
// parser and the usage text (see kSheetmineOptions in command_line.cpp).
#pragma once

#include "run_settings.h"

enum class CommandLineResult {
  kRun,    // settings filled; go on
  kHelp,   // usage printed because of -h/--help; end with exit code 0
  kError,  // message and usage printed on standard error; end with exit code 1
};

// Parses argv into `settings`. Everything the parser prints (usage, errors)
// goes to the toolkit's message output, which the caller sets to standard
// error beforehand. Values outside the option's range (an output format other
// than "database" or "image", a resolution below 1, a number beyond int) are
// command-line errors.
CommandLineResult ParseCommandLine(int argc, char** argv, RunSettings* settings);

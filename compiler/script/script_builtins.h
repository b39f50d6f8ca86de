// ScriptBuiltins: the record of built-in objects that a compilation of a
// book's script sets up for its duration. The caller owns it; the
// compilation itself does not read it.
#ifndef FOLIVANE_COMPILER_SCRIPT_SCRIPT_BUILTINS_H_
#define FOLIVANE_COMPILER_SCRIPT_SCRIPT_BUILTINS_H_

#include <cstdint>

#include "text_slice.h"

struct ScriptBuiltins {
  TextSlice text;
  int32_t values[2] = {0, 0};
};

#endif  // FOLIVANE_COMPILER_SCRIPT_SCRIPT_BUILTINS_H_

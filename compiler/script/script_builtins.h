// ScriptBuiltins: the record of built-in objects that a compilation of a
// book's script sets up for its duration. The caller owns it; the
// compilation itself does not read it. Constructing it constructs the Math
// object, which reseeds the thread's run-time generator from the tick
// count (math_object.h).
#ifndef FOLIVANE_COMPILER_SCRIPT_SCRIPT_BUILTINS_H_
#define FOLIVANE_COMPILER_SCRIPT_SCRIPT_BUILTINS_H_

#include <cstdint>

#include "math_object.h"
#include "text_slice.h"

struct ScriptBuiltins {
  TextSlice text;
  int32_t values[2] = {0, 0};
  MathObject math;
};

#endif  // FOLIVANE_COMPILER_SCRIPT_SCRIPT_BUILTINS_H_

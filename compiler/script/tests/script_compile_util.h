// Helpers of the compiler and module tests: compiling a text, and the code
// of a compiled script as a short readable text.
#ifndef FOLIVANE_COMPILER_SCRIPT_TESTS_SCRIPT_COMPILE_UTIL_H_
#define FOLIVANE_COMPILER_SCRIPT_TESTS_SCRIPT_COMPILE_UTIL_H_

#include <bit>
#include <memory>
#include <string>

#include "compiled_script.h"
#include "script_compiler.h"
#include "script_test_util.h"

struct Compiled {
  bool ok = false;
  ScriptError error;
  std::unique_ptr<CompiledScript> script = std::make_unique<CompiledScript>();
};

// Compiles the text as a script block, or as an event attribute (the body
// of a function named "event").
inline Compiled Compile(const std::u16string& text, bool event = false) {
  Compiled result;
  MemoryScriptSource source;
  source.AddText(Slice(text));
  TextSlice name = Slice(u"event");
  result.ok = RunScriptCompiler(&source, static_cast<int64_t>(text.size()), result.script.get(),
                                &result.error, event ? &name : nullptr);
  return result;
}

// The code as items separated by blanks: N<string> name, S<string> string,
// I<value> integer, R<value> real, B<0|1> boolean, T<id> built-in, L look
// up, A<token> apply, C<count> call, K<count> creation, D discard, X<0|1>
// return, J/F/U<position> jump, jump if false, jump if true, M<line> line.
inline std::string DescribeCode(const CompiledScript& script) {
  std::string out;
  for (uint32_t at = 0; at < script.CodeCount();) {
    uint32_t word = script.Code(at);
    uint32_t operands = WordOperands(word);
    uint32_t a = operands > 0 ? script.Code(at + 1) : 0;
    uint32_t b = operands > 1 ? script.Code(at + 2) : 0;
    std::string item;
    switch (WordOperation(word)) {
      case kOpReturn:
        item = "X" + std::to_string(a);
        break;
      case kOpApply:
        item = operands == 1 ? "A" + std::to_string(a)
                             : (a == 71   ? "K"
                                : a == 28 ? "C"
                                          : "?") +
                                   std::to_string(b);
        break;
      case kOpLookup:
        item = "L";
        break;
      case kOpDiscard:
        item = a == 1 ? "D" : "D" + std::to_string(a);
        break;
      case kOpPushBoolean:
        item = "B" + std::to_string(a);
        break;
      case kOpPushReal: {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "R%.17g",
                      std::bit_cast<double>(uint64_t{b} << 32 | a));
        item = buffer;
        break;
      }
      case kOpPushInteger:
        item = "I" + std::to_string(static_cast<int32_t>(a));
        break;
      case kOpPushString:
        item = "S" + std::to_string(a);
        break;
      case kOpPushName:
        item = "N" + std::to_string(a);
        break;
      case kOpPushBuiltin:
        item = "T" + std::to_string(a);
        break;
      case kOpJump:
        item = "J" + std::to_string(a);
        break;
      case kOpJumpIfFalse:
        item = "F" + std::to_string(a);
        break;
      case kOpJumpIfTrue:
        item = "U" + std::to_string(a);
        break;
      case kOpLineMarker:
        item = "M" + std::to_string(a);
        break;
      default:
        item = "?" + std::to_string(word);
        break;
    }
    out += (out.empty() ? "" : " ") + item;
    at += 1 + operands;
  }
  return out;
}

#endif  // FOLIVANE_COMPILER_SCRIPT_TESTS_SCRIPT_COMPILE_UTIL_H_

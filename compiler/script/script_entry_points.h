// The script engine's entry points for the HTML conversion: checking the
// text of an event attribute or a script block, reporting a failed check,
// and loading an ASP page (translated and compiled) or the bytes of a
// compiled module into a CompiledScript.
//
// Nothing here owns the caller's objects; the source handed to
// LoadScriptModule is read, never closed. Not thread-safe.
#ifndef FOLIVANE_COMPILER_SCRIPT_SCRIPT_ENTRY_POINTS_H_
#define FOLIVANE_COMPILER_SCRIPT_SCRIPT_ENTRY_POINTS_H_

#include <cstdint>

#include "compiled_script.h"
#include "reportable.h"
#include "script_compiler.h"
#include "script_source.h"
#include "text_slice.h"

// What LoadScriptModule reads: kind kScriptSourceAspPage (page text) or
// kScriptSourceModule (module bytes, one byte in each unit), the context
// handed to the source on every page request, and the range [start, end)
// in the source's positions.
enum : int32_t {
  kScriptSourceAspPage = 2,
  kScriptSourceModule = 3,
};

struct ScriptSourceDescriptor {
  int32_t kind = kScriptSourceAspPage;
  int32_t context = 0;
  int64_t start = 0;
  int64_t end = 0;  // -1 is not allowed for a page
};

// Compiles the text into `script`; with a function name the text is the
// body of a function of that name (an event attribute's, so it may use
// return). True when it compiled; otherwise `error` tells why, except when
// the text could not even be held (out of memory), where it is left alone.
bool CompileScriptFunction(const TextSlice& text, CompiledScript& script, ScriptError& error,
                           const TextSlice* functionName);

// Reports a failed compilation as warning 96 on `target`, with the error's
// line, the file slot (or kNoArgument) and, as its text, the parser's
// message and token text followed by "\r\nat position: <n>\r\n" when the
// error has a position.
void ReportScriptError(const ScriptError& error, int32_t fileSlot, Reportable* target);

// Loads `script` (which must be empty) from the source and gives an engine
// status (script_status.h): 0 on success; for a page 1 when it cannot be
// translated or memory runs out, 11 when the translated script does not
// compile (`error` holds the parser's error); for module bytes 18 for an
// empty range, a unit above 0xFF or bytes that end before the module does,
// 16 when the source cannot deliver a page, and the loader's statuses
// (script_module.h); 15 for another kind; 28 when the script is not empty.
// `error` starts as {0, 0, -1, no text}; a failed translation sets its code
// to 1.
int32_t LoadScriptModule(const ScriptSourceDescriptor& descriptor, ScriptSource* source,
                         CompiledScript& script, ScriptError& error);

#endif  // FOLIVANE_COMPILER_SCRIPT_SCRIPT_ENTRY_POINTS_H_

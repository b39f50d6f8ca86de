// The script engine's status codes: what its run-time operations and the
// module loader answer (0 is success). Codes 3 and 4 are followed by the
// name concerned when a message is built.
#ifndef FOLIVANE_COMPILER_SCRIPT_SCRIPT_STATUS_H_
#define FOLIVANE_COMPILER_SCRIPT_SCRIPT_STATUS_H_

#include <cstdint>

// ORDER SCRIPT_STATUS: kScriptStatusTexts (script_status.cpp) follows.
enum ScriptStatus : int32_t {
  kStatusOk = 0,
  kStatusNoMemory = 1,
  kStatusCannotResolve = 2,
  kStatusObjectUnknown = 3,
  kStatusMemberUnknown = 4,
  kStatusBadAssignment = 5,
  kStatusCannotSetValue = 6,
  kStatusCannotGetValue = 7,
  kStatusNoMathLibrary = 8,
  kStatusInvalidType = 9,
  kStatusBadEval = 10,
  kStatusCannotParse = 11,
  kStatusConversionFailed = 12,
  kStatusBadParameterCount = 13,
  kStatusNoResources = 14,
  kStatusNotImplemented = 15,
  kStatusCannotLoad = 16,
  kStatusFormatTooRecent = 17,
  kStatusCorrupted = 18,
  kStatusSqlSyntax = 19,
  kStatusSqlUnknownObject = 20,
  kStatusBadOperator = 21,
  kStatusStackUnderflow = 22,
  kStatusBadOpcode = 23,
  kStatusBadStringNumber = 24,
  kStatusBadMemberCode = 25,
  kStatusBadHeap = 26,
  kStatusBadState = 27,
  kStatusUnhandledException = 28,
  kStatusLast = 28,
};

// The text of a status code; null for a code outside 0-28.
const char16_t* ScriptStatusText(int32_t status);

#endif  // FOLIVANE_COMPILER_SCRIPT_SCRIPT_STATUS_H_

/*
 * Turns a status code into its message by using the code as an index into a fixed table. The table
 * has 29 places for codes 0 to 28, so a new code needs its text at the same place and a new
 * kStatusLast; a place without a text would hold null. The texts are constants that callers must
 * not free or change.
 */
#include "script_status.h"

namespace {

// ORDER SCRIPT_STATUS
const char16_t* const kScriptStatusTexts[kStatusLast + 1] = {
    u"No Error",
    u"Error: Not Enough Memory",
    u"Error: Cannot Resolve this type of object",
    u"Error: Object Unknown: ",
    u"Error: Member Unknown: ",
    u"Error: left of assignment must be an object or a variable",
    u"Error: Could not set value of object",
    u"Error: Could not get value of object",
    u"Error: Mathematic library not available",
    u"Error: Invalid type for requested action",
    u"Error: eval() function badly used",
    u"Error: could not parse text",
    u"Error: Error while trying to convert a value (probably cannot get text or number from "
    u"object)",
    u"Error: Bad parameter count",
    u"Error: Insufficient system resources to fulfill request",
    u"Error: Not yet implemented",
    u"Error: Could not load document or data",
    u"Error: Some data format seems to be more recent than reader",
    u"Error: Data is corrupted (or incoherent)",
    u"Error: Syntax error in SQL request",
    u"Error: Unknown object (table or column) referenced in SQL request",
    u"Internal error: Bad Operator",
    u"Internal error: Stack Underflow",
    u"Internal error: Bad Opcode",
    u"Internal error: Bad String Litteral Number",
    u"Internal error: Member code is not valid",
    u"Internal error: Heap in invalid state",
    u"Internal error: State should not be reached in normal conditions",
    u"Error: exception not handled",
};

}  // namespace

const char16_t* ScriptStatusText(int32_t status) {
  // Both ends are tested because the code is signed: 0 and 28 get a text, -1 and 29 get null
  // instead of a read outside the table.
  if (status < kStatusOk || status > kStatusLast) return nullptr;
  return kScriptStatusTexts[status];
}

// Reading through references: the value helpers the run-time pieces use
// before they work on a value. Each works on the value in place and returns
// an engine status (script_status.h). Not thread-safe.
#ifndef FOLIVANE_COMPILER_SCRIPT_VALUE_ACCESS_H_
#define FOLIVANE_COMPILER_SCRIPT_VALUE_ACCESS_H_

#include <cstdint>

#include "script_value.h"
#include "value_heap.h"

// A reference read by index is replaced by the member's value (any kind);
// when the object gives none the value becomes the failed read and its
// status is returned. Other values stay.
int32_t ReadThroughIndexReference(ScriptValue* value, ValueHeap& heap);

// ReadThroughIndexReference, then a reference to a member (index or
// identifier set) of an object is replaced by the member's value: a member
// without a value (7) makes it empty (undefined) with status 0, any other
// failure the failed read with that status.
int32_t DereferenceValue(ScriptValue* value, ValueHeap& heap);

#endif  // FOLIVANE_COMPILER_SCRIPT_VALUE_ACCESS_H_

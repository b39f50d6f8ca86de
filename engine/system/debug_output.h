// The "debugger output" of the engine: the channel for messages meant for a
// developer watching the program, not for the user (script load failures,
// the rule script's lua_log lines). On this platform it is standard error,
// one UTF-8 line per call; the text is written whole, so lines of two worker
// threads do not interleave within a call. Thread-safe.
#pragma once

#include <wx/string.h>

// Writes `text` as it is (no line end is added).
void WriteDebugOutput(const wxString& text);

// Synchronous child runs with captured output and a time limit.
//
// The child runs in its own process group with the command's environment
// variables set, and ends with this process (child_death.h).
//
// Standard output and standard error are read together (poll), so a child
// that fills one pipe never blocks. A child still running when the time limit
// passes is killed (SIGKILL) and reaped. Safe to call from any thread; the
// caller is blocked until the child has ended.
#pragma once

#include <wx/arrstr.h>

#include <atomic>
#include <functional>

#include "child_command.h"

struct CSyncRunResult {
  bool started = false;   // false: the program could not be started
  bool timedOut = false;  // killed because the time limit passed
  bool stopped = false;   // killed because the caller asked to stop
  int exitCode = -1;      // exit code; -1 unless the child exited normally
};

// A child that the caller talks to while it runs: it reads its standard
// input from the caller and tells by its output how far it has come.
struct CSyncRunFeed {
  // Becomes the child's standard input (instead of /dev/null); the caller
  // writes to the other end of its pipe or socket, and the child sees the
  // end of its input once the caller closes that. The caller keeps and closes
  // this end too.
  int input = -1;
  // Called on the running thread with each complete line of standard output
  // as soon as it arrives (the lines still go to `out`). Each line starts the
  // time limit again: a child fed for as long as its caller works is out of
  // time only when it stops answering.
  std::function<void(const wxString&)> onLine;
};

// Runs `command` and waits at most `timeoutMs` milliseconds. The lines of
// each stream (decoded as UTF-8, line ends removed, a last unterminated line
// kept) go to `out` / `err` when those are not null. When `stop` is given and
// becomes true (another thread sets it), the child is killed like a child
// out of time, within a twentieth of a second.
// With `feed`, the child is fed and watched as told there.
CSyncRunResult RunSync(const CChildCommand& command, long timeoutMs, wxArrayString* out,
                       wxArrayString* err, const std::atomic<bool>* stop = nullptr,
                       const CSyncRunFeed* feed = nullptr);

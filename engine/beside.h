// RunBeside: two pieces of one job at once, the second on a thread of its
// own. The analysis reads a long table in two halves this way.
#pragma once

#include <exception>
#include <functional>
#include <thread>

// Runs `second` on a thread of its own (only when `split`) while `first`
// runs on this one, and returns once both have ended. An exception from
// `first` is rethrown after the second has ended; one from `second` is
// returned (null when it ended well or did not run).
inline std::exception_ptr RunBeside(bool split, const std::function<void()>& first,
                                    const std::function<void()>& second) {
  std::exception_ptr secondFailure;
  std::thread thread;
  if (split) {
    thread = std::thread([&] {
      try {
        second();
      } catch (...) {
        secondFailure = std::current_exception();
      }
    });
  }
  try {
    first();
  } catch (...) {
    if (thread.joinable()) thread.join();
    throw;
  }
  if (thread.joinable()) thread.join();
  return secondFailure;
}

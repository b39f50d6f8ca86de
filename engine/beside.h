// Pieces of one job at once, each but the first on a thread of its own. The
// analysis reads a long table in pieces this way.
#pragma once

#include <algorithm>
#include <exception>
#include <functional>
#include <thread>
#include <vector>

// The most pieces a long table is read in at once.
constexpr int kMaxTablePieces = 8;

// How many pieces a table whose last rowid is `rows` is read in: one below
// `minRows` rows, else as many as it has half `minRows` rows, from two to
// kMaxTablePieces, and never more than `rows` (so that the pieces starting
// at rows / pieces x 1, 2, ... begin at rising rowids).
inline int TablePieces(long long rows, long long minRows) {
  if (rows < minRows || rows < 2) return 1;
  const long long pieces = rows / std::max(1LL, minRows / 2);
  return static_cast<int>(
      std::clamp<long long>(pieces, 2, std::min<long long>(kMaxTablePieces, rows)));
}

// Runs piece(0) on this thread and piece(1) to piece(count - 1) each on a
// thread of its own, and returns once all have ended. `meanwhile` (when
// given) runs on this thread after piece 0, while the others may still be
// at work. An exception from piece 0 or `meanwhile` is rethrown after the
// others have ended; those of the others are returned, by piece (null where
// a piece ended well).
inline std::vector<std::exception_ptr> RunInPieces(int count, const std::function<void(int)>& piece,
                                                   const std::function<void()>& meanwhile = {}) {
  std::vector<std::exception_ptr> failures(static_cast<size_t>(std::max(count, 1)));
  std::vector<std::thread> threads;
  for (int i = 1; i < count; ++i) {
    threads.emplace_back([&piece, &failures, i] {
      try {
        piece(i);
      } catch (...) {
        failures[static_cast<size_t>(i)] = std::current_exception();
      }
    });
  }
  try {
    piece(0);
    if (meanwhile) meanwhile();
  } catch (...) {
    for (std::thread& thread : threads) thread.join();
    throw;
  }
  for (std::thread& thread : threads) thread.join();
  return failures;
}

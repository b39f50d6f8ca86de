// Pieces of one job at once, each but the first on a thread of its own. The
// analysis reads a long table in pieces this way.
#pragma once

#include <algorithm>
#include <exception>
#include <functional>
#include <thread>
#include <utility>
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

// Pieces of one job, those past the first each on a thread of its own from
// the start, so that the caller may do other work while they run; Finish
// runs piece 0 on the caller's thread. Destroying it without Finish waits
// for the pieces.
class CPiecesBeside {
 public:
  // Starts piece(1) to piece(count - 1); throws (having waited for those
  // already started) when a thread cannot be made.
  CPiecesBeside(int count, std::function<void(int)> piece)
      : m_piece(std::move(piece)), m_failures(static_cast<size_t>(std::max(count, 1))) {
    try {
      m_threads.reserve(static_cast<size_t>(std::max(count - 1, 0)));
      for (int i = 1; i < count; ++i) {
        m_threads.emplace_back([this, i] {
          try {
            m_piece(i);
          } catch (...) {
            m_failures[static_cast<size_t>(i)] = std::current_exception();
          }
        });
      }
    } catch (...) {
      Join();
      throw;
    }
  }
  ~CPiecesBeside() { Join(); }
  CPiecesBeside(const CPiecesBeside&) = delete;
  CPiecesBeside& operator=(const CPiecesBeside&) = delete;

  // Runs piece(0) and then `meanwhile` (when given) on this thread, while
  // the others may still be at work, and returns once all have ended. An
  // exception from piece 0 or `meanwhile` is rethrown after the others have
  // ended; those of the others are returned, by piece (null where a piece
  // ended well). Called once.
  std::vector<std::exception_ptr> Finish(const std::function<void()>& meanwhile = {}) {
    try {
      m_piece(0);
      if (meanwhile) meanwhile();
    } catch (...) {
      Join();
      throw;
    }
    Join();
    return m_failures;
  }

 private:
  void Join() {
    for (std::thread& thread : m_threads) {
      if (thread.joinable()) thread.join();
    }
    m_threads.clear();
  }

  std::function<void(int)> m_piece;
  std::vector<std::exception_ptr> m_failures;
  std::vector<std::thread> m_threads;
};

// Runs piece(0) on this thread and piece(1) to piece(count - 1) each on a
// thread of its own, and returns once all have ended. `meanwhile` (when
// given) runs on this thread after piece 0, while the others may still be
// at work. An exception from piece 0 or `meanwhile` is rethrown after the
// others have ended; those of the others are returned, by piece (null where
// a piece ended well).
inline std::vector<std::exception_ptr> RunInPieces(int count, const std::function<void(int)>& piece,
                                                   const std::function<void()>& meanwhile = {}) {
  CPiecesBeside pieces(count, piece);
  return pieces.Finish(meanwhile);
}

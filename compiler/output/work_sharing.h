// Work sharing: runs independent pieces of one job on several threads, for
// the passes of the huffdic compressor over a large text.
//
// The caller cuts the job into pieces that each write only outputs of their
// own (a range of an array, a buffer per piece) and puts the results
// together afterwards in piece order, so that the result never depends on
// how many threads ran or which thread ran which piece.
//
// Thread-safe: each call runs its own threads. The pieces must not throw.
// When no thread can be started, the calling thread runs every piece.
#ifndef COMPILER_OUTPUT_WORK_SHARING_H_
#define COMPILER_OUTPUT_WORK_SHARING_H_

#include <atomic>
#include <cstdint>
#include <functional>

namespace work_sharing {

// The threads a call may use: the machine's hardware threads (at least 1),
// or the limit set below.
uint32_t ThreadCount();

// Limits the threads of later calls to `threads` (0: the machine's count).
// For tests that show a result independent of the number of threads.
void SetThreadLimit(uint32_t threads);

// Calls piece(k) once for every k in [0, count), on up to ThreadCount()
// threads, the calling thread among them, and returns when every call has
// returned. Pieces are handed out in increasing order.
void RunPieces(uint32_t count, const std::function<void(uint32_t)>& piece);

// The threads RunPieces uses for `count` pieces: at most ThreadCount().
uint32_t WorkerCount(uint32_t count);

// As RunPieces, calling piece(k, worker) with the number of the thread that
// runs it, in [0, WorkerCount(count)): a thread's pieces may share scratch
// space of their own.
void RunPiecesOnWorkers(uint32_t count, const std::function<void(uint32_t, uint32_t)>& piece);

// The work that pieces running side by side have spent together, against
// the budget one after the other would have had: once they have spent more,
// the rest of their work can be left undone (its result is that of running
// out). Thread-safe.
class SharedBudget {
 public:
  explicit SharedBudget(uint64_t budget) : budget_(budget) {}
  // Adds `amount`; false once the total is above the budget.
  bool Spend(uint64_t amount) {
    return spent_.fetch_add(amount, std::memory_order_relaxed) + amount <= budget_;
  }
  bool Exceeded() const { return spent_.load(std::memory_order_relaxed) > budget_; }

 private:
  const uint64_t budget_;
  std::atomic<uint64_t> spent_{0};
};

}  // namespace work_sharing

#endif  // COMPILER_OUTPUT_WORK_SHARING_H_

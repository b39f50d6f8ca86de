// Work sharing: the pieces of a job on several threads.
//
// The helper threads are made once and wait for jobs. The calling thread
// works on the pieces too and waits, at the end, only for the pieces that
// helpers have taken: a helper that has not been given a processor by then
// (on a machine busy with other work) holds nothing up.
#include "work_sharing.h"

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace work_sharing {
namespace {

std::atomic<uint32_t> threadLimit{0};

class Helpers {
 public:
  ~Helpers() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }

  void Run(uint32_t count, uint32_t workers,
           const std::function<void(uint32_t, uint32_t)>& piece) {
    // One job at a time: a piece that runs pieces of its own runs them on
    // this thread.
    std::unique_lock<std::mutex> job(jobMutex_, std::try_to_lock);
    if (!job.owns_lock()) {
      for (uint32_t k = 0; k < count; ++k) piece(k, 0);
      return;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    while (threads_.size() + 1 < workers) {
      try {
        threads_.emplace_back(&Helpers::Serve, this, uint32_t(threads_.size() + 1));
      } catch (const std::system_error&) {
        break;  // fewer helpers share the pieces
      }
    }
    piece_ = &piece;
    count_ = count;
    workers_ = workers;
    next_ = 0;
    ++generation_;
    lock.unlock();
    wake_.notify_all();
    lock.lock();
    Work(lock, 0);
    done_.wait(lock, [&] { return running_ == 0; });
    piece_ = nullptr;
  }

 private:
  // Takes pieces until none is left; called and returns with the lock held.
  void Work(std::unique_lock<std::mutex>& lock, uint32_t worker) {
    while (piece_ != nullptr && next_ < count_ && worker < workers_) {
      const uint32_t k = next_++;
      const auto* piece = piece_;
      ++running_;
      lock.unlock();
      (*piece)(k, worker);
      lock.lock();
      if (--running_ == 0 && next_ >= count_) done_.notify_all();
    }
  }

  void Serve(uint32_t worker) {
    std::unique_lock<std::mutex> lock(mutex_);
    uint64_t seen = generation_;
    for (;;) {
      wake_.wait(lock, [&] { return stop_ || generation_ != seen; });
      if (stop_) return;
      seen = generation_;
      Work(lock, worker);
    }
  }

  std::mutex jobMutex_;  // held while a job runs
  std::mutex mutex_;     // guards everything below
  std::condition_variable wake_, done_;
  std::vector<std::thread> threads_;
  const std::function<void(uint32_t, uint32_t)>* piece_ = nullptr;
  uint32_t count_ = 0, workers_ = 0, next_ = 0, running_ = 0;
  uint64_t generation_ = 0;
  bool stop_ = false;
};

Helpers& TheHelpers() {
  static Helpers helpers;
  return helpers;
}

}  // namespace

uint32_t ThreadCount() {
  const uint32_t limit = threadLimit.load(std::memory_order_relaxed);
  if (limit != 0) return limit;
  const uint32_t machine = std::thread::hardware_concurrency();
  return machine != 0 ? machine : 1;
}

void SetThreadLimit(uint32_t threads) { threadLimit.store(threads, std::memory_order_relaxed); }

uint32_t WorkerCount(uint32_t count) {
  const uint32_t threads = ThreadCount();
  return count < threads ? count : threads;
}

void RunPieces(uint32_t count, const std::function<void(uint32_t)>& piece) {
  RunPiecesOnWorkers(count, [&](uint32_t k, uint32_t) { piece(k); });
}

void RunPiecesOnWorkers(uint32_t count, const std::function<void(uint32_t, uint32_t)>& piece) {
  const uint32_t workers = WorkerCount(count);
  if (workers <= 1) {
    for (uint32_t k = 0; k < count; ++k) piece(k, 0);
    return;
  }
  TheHelpers().Run(count, workers, piece);
}

}  // namespace work_sharing

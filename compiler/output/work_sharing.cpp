// Work sharing: the pieces of a job on several threads.
#include "work_sharing.h"

#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

namespace work_sharing {
namespace {

std::atomic<uint32_t> threadLimit{0};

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
  std::atomic<uint32_t> next{0};
  auto work = [&](uint32_t worker) {
    for (uint32_t k = next.fetch_add(1, std::memory_order_relaxed); k < count;
         k = next.fetch_add(1, std::memory_order_relaxed)) {
      piece(k, worker);
    }
  };
  const uint32_t threads = WorkerCount(count);
  std::vector<std::thread> helpers;
  if (threads > 1) {
    try {
      helpers.reserve(threads - 1);
      for (uint32_t t = 1; t < threads; ++t) helpers.emplace_back(work, t);
    } catch (const std::exception&) {
      // Fewer threads (or only this one) share the pieces.
    }
  }
  work(0);
  for (std::thread& helper : helpers) helper.join();
}

}  // namespace work_sharing

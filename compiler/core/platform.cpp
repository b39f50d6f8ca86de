/*
 * Keeps a random generator for each thread and a millisecond tick count whose clock, shared by all
 * threads, can be replaced.
 */
#include "platform.h"

#include <atomic>
#include <chrono>

namespace {

thread_local CrtRandom thread_random;

std::atomic<TickCountSource> tick_source{nullptr};

}  // namespace

void SeedRandom(uint32_t seed) { thread_random.Seed(seed); }

int NextRandom() { return thread_random.Next(); }

uint32_t GetTickCount32() {
  // The source is loaded once, so a concurrent reset to null cannot come between test and call.
  if (TickCountSource source = tick_source.load(std::memory_order_acquire)) return source();
  auto now = std::chrono::steady_clock::now().time_since_epoch();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
  return static_cast<uint32_t>(static_cast<uint64_t>(ms));
}

void SetTickCountSource(TickCountSource source) {
  tick_source.store(source, std::memory_order_release);
}

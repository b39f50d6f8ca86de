// Platform pieces the compiler was written against that have no direct POSIX
// counterpart: UTF-16 text units, the C run-time's pseudo-random generator and
// the 32-bit millisecond tick count. (The reporter's recursive mutex with a
// bounded wait is PlatformMutex, platform_mutex.h.)
//
// UTF-16 text is char16_t throughout; wchar_t is 32-bit here and never used
// for text.
#ifndef COMPILER_CORE_PLATFORM_H_
#define COMPILER_CORE_PLATFORM_H_

#include <cstdint>

// The pseudo-random generator of the Microsoft C run-time (rand/srand), so
// that generated names and ids come out the same on every platform:
//   seed = seed * 214013 + 2531011; result = (seed >> 16) & 0x7fff
// A new generator starts from seed 1, as the run-time does before srand; its
// first results are then 41, 18467, 6334, 26500. Not thread-safe; one per
// user.
class CrtRandom {
 public:
  static constexpr int kMax = 0x7fff;

  explicit CrtRandom(uint32_t seed = 1) : seed_(seed) {}
  void Seed(uint32_t seed) { seed_ = seed; }
  // Next value in 0..kMax.
  int Next() {
    seed_ = seed_ * 214013u + 2531011u;  // wraps modulo 2^32, as on Windows
    return static_cast<int>((seed_ >> 16) & 0x7fff);
  }

 private:
  uint32_t seed_;
};

// The run-time's srand/rand: one generator per thread (the Microsoft run-time
// keeps the seed per thread too), starting from seed 1.
void SeedRandom(uint32_t seed);
int NextRandom();

// Milliseconds of the monotonic clock truncated to 32 bits, like the system
// Windows tick count (it wraps after about 49.7 days).
uint32_t GetTickCount32();

// Replaces the clock behind GetTickCount32, so tests can fix the value;
// null restores the monotonic clock. Set it before other threads read it.
using TickCountSource = uint32_t (*)();
void SetTickCountSource(TickCountSource source);

#endif  // COMPILER_CORE_PLATFORM_H_

/*
 * Converts clock readings to file times and on to millisecond time values, and joins three
 * generator draws into one 32-bit number.
 */
#include "system_services.h"

#include <time.h>

#include "platform.h"

uint32_t Random32() {
  // Separate statements fix the order of the draws, which operands of a single expression would
  // not.
  uint32_t r1 = static_cast<uint32_t>(NextRandom());
  uint32_t r2 = static_cast<uint32_t>(NextRandom());
  uint32_t r3 = static_cast<uint32_t>(NextRandom());
  return ((r3 << 15 | r1) << 15) | (r2 & 0x7FFF);
}

uint64_t UnixTimeToFileTime(int64_t seconds, uint32_t nanoseconds) {
  // Negative seconds wrap in the cast, and the unsigned sum wraps back: -1 gives
  // 116444735990000000.
  return kFileTimeOf1970 + static_cast<uint64_t>(seconds) * 10000000ull + nanoseconds / 100;
}

double FileTimeToTimeValue(uint64_t file_time) {
  constexpr int64_t kMsPerDay = 86400000;
  // Signed, so that a time before 1970 comes out negative instead of wrapping.
  int64_t ms = (static_cast<int64_t>(file_time - kFileTimeOf1970)) / 10000;
  // Division truncates toward zero, so -86400001 ms splits into -1 day and -1 ms.
  int64_t days = ms / kMsPerDay;
  int64_t ms_of_day = ms % kMsPerDay;
  return static_cast<double>(days) * kMsPerDay + static_cast<double>(ms_of_day);
}

uint64_t GetSystemTimeAsFileTime() {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return UnixTimeToFileTime(now.tv_sec, static_cast<uint32_t>(now.tv_nsec));
}

double FileTimeDifference(uint64_t a, uint64_t b) {
  // Through a signed difference: the unsigned one wraps when a < b.
  return static_cast<double>(static_cast<int64_t>(a - b)) * 1e-7;
}

int CompareFileTimes(uint64_t a, uint64_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

double GetCurrentTimeValue() { return FileTimeToTimeValue(GetSystemTimeAsFileTime()); }

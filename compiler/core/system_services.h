// The random and time services of the compiler: the 32-bit random value and
// the current time in milliseconds since 1970, with the file-time arithmetic
// they share with the path services.
//
// A file time counts 100 ns units since 1601-01-01 00:00 UTC (the Windows
// time stamps, which the item build compares); a time value is a double of
// milliseconds since 1970-01-01 00:00 UTC (the script engine's Date). Pure
// functions apart from the clock and the generator; Random32 draws from the
// calling thread's run-time generator (platform.h).
#ifndef COMPILER_CORE_SYSTEM_SERVICES_H_
#define COMPILER_CORE_SYSTEM_SERVICES_H_

#include <cstdint>

// File time of 1970-01-01 00:00 UTC.
constexpr uint64_t kFileTimeOf1970 = 116444736000000000ull;

// Three draws r1, r2, r3 of the run-time generator (0 to 32767 each) as
// ((r3 << 15 | r1) << 15) | r2: bits 0-14 from r2, 15-29 from r1 and 30-31
// from the two lowest bits of r3.
uint32_t Random32();

// The file time of a moment given in seconds and nanoseconds since 1970
// (nanoseconds below 100 are dropped).
uint64_t UnixTimeToFileTime(int64_t seconds, uint32_t nanoseconds);

// The file time as milliseconds since 1970: whole days times 86,400,000 plus
// the milliseconds of the day (sub-millisecond units dropped).
double FileTimeToTimeValue(uint64_t file_time);

// The current system time as a file time.
uint64_t GetSystemTimeAsFileTime();

// a - b in seconds (negative when a is the earlier time).
double FileTimeDifference(uint64_t a, uint64_t b);

// -1 when a is earlier than b, 0 when they are equal, 1 when a is later.
int CompareFileTimes(uint64_t a, uint64_t b);

// The current UTC time in milliseconds since 1970-01-01 00:00.
double GetCurrentTimeValue();

#endif  // COMPILER_CORE_SYSTEM_SERVICES_H_

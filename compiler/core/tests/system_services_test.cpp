/*
 * Checks the random number generator and the time conversions of the system services. The random
 * test replays the same seed in a separate reference generator; the time tests go from Unix time
 * to file times and on to milliseconds since 1970.
 */
#include "system_services.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>

#include "platform.h"

namespace {

TEST(Random32, CombinesThreeDrawsIntoTheirBitRanges) {
  for (uint32_t seed : {1u, 7u, 12345u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(seed);
    CrtRandom reference(seed);
    // Each draw supplies 15 bits, so two draws fill 30 bits and the third adds the top two.
    uint32_t r1 = reference.Next(), r2 = reference.Next(), r3 = reference.Next();
    SeedRandom(seed);
    uint32_t value = Random32();
    EXPECT_EQ(value & 0x7FFF, r2);              // bits 0-14: second draw
    EXPECT_EQ((value >> 15) & 0x7FFF, r1);      // bits 15-29: first draw
    EXPECT_EQ(value >> 30, r3 & 3);             // bits 30-31: third draw
    EXPECT_EQ(NextRandom(), reference.Next());  // exactly three draws taken
  }
}

TEST(TimeValue, FileTimesTable) {
  const struct {
    int64_t seconds;
    uint32_t nanoseconds;
    double expected;
  } kCases[] = {
      {0, 0, 0.0},
      {86401, 500000000, 86401500.0},  // 1970-01-02 00:00:01.5 UTC
      {86401, 500099999, 86401500.0},  // sub-millisecond parts dropped
      {1700000000, 123000000, 1700000000123.0},
      {-1, 0, -1000.0},  // before 1970
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.seconds);
    // Exact equality is fine here, since whole milliseconds of this size are represented exactly
    // in a double.
    EXPECT_EQ(FileTimeToTimeValue(UnixTimeToFileTime(c.seconds, c.nanoseconds)), c.expected);
  }
  EXPECT_EQ(UnixTimeToFileTime(0, 0), kFileTimeOf1970);
  // File times count 100-nanosecond steps, so 864015000000 of them are 86401.5 seconds.
  EXPECT_EQ(FileTimeToTimeValue(kFileTimeOf1970 + 864015000000ull), 86401500.0);
}

TEST(TimeValue, FileTimeDifferenceAndOrder) {
  const struct {
    uint64_t a, b;
    double seconds;
    int order;
  } kCases[] = {
      {kFileTimeOf1970 + 15000000, kFileTimeOf1970, 1.5, 1},
      {kFileTimeOf1970, kFileTimeOf1970 + 15000000, -1.5, -1},  // no unsigned wrap
      {kFileTimeOf1970, kFileTimeOf1970, 0.0, 0},
      {1, 0, 1e-7, 1},
  };
  for (const auto& c : kCases) {
    EXPECT_DOUBLE_EQ(FileTimeDifference(c.a, c.b), c.seconds) << c.a << " " << c.b;
    EXPECT_EQ(CompareFileTimes(c.a, c.b), c.order) << c.a << " " << c.b;
  }
}

TEST(TimeValue, CurrentTimeIsTheClockInMilliseconds) {
  double before = static_cast<double>(std::time(nullptr)) * 1000.0;
  double now = GetCurrentTimeValue();
  // std::time drops the fraction of the second, so the upper bound needs one more second.
  double after = static_cast<double>(std::time(nullptr)) * 1000.0 + 1000.0;
  EXPECT_GE(now, before);
  EXPECT_LE(now, after);
  EXPECT_EQ(now, std::floor(now));  // whole milliseconds
}

}  // namespace

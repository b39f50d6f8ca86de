#include "date_arithmetic.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <cmath>
#include <random>
#include <string>

#include "date_test_util.h"

namespace {

std::string Describe(const DateParts& p) {
  char text[96];
  std::snprintf(text, sizeof text, "%d-%02d-%02d w%d %02d:%02d:%02d.%03d", p.year, p.month + 1,
                p.date, p.weekday, p.hours, p.minutes, p.seconds, p.milliseconds);
  return text;
}

std::string Split(double t, bool utc = true) {
  DateParts parts;
  return SplitTime(t, utc, &parts) ? Describe(parts) : "invalid";
}

TEST(DateArithmetic, SplitTable) {
  const struct {
    double t;
    const char* parts;
  } cases[] = {
      {0, "1970-01-01 w4 00:00:00.000"},
      {-1, "1969-12-31 w3 23:59:59.999"},
      {951782400000.0, "2000-02-29 w2 00:00:00.000"},
      {-2203891200000.0, "1900-03-01 w4 00:00:00.000"},  // day 60 of 1900
      {-2208988800000.0, "1900-01-01 w1 00:00:00.000"},
      {978220800000.0, "2000-12-31 w0 00:00:00.000"},   // last day of a 400-year cycle
      {1230681600000.0, "2008-12-31 w3 00:00:00.000"},  // last day of a 4-year cycle
      {-62135596800000.0, "1-01-01 w1 00:00:00.000"},
      {-62135596800001.0, "-1-12-31 w0 23:59:59.999"},  // the year before 1 (a leap year)
      {-62167219200000.0, "-1-01-01 w6 00:00:00.000"},
      {-62167219200001.0, "-2-12-31 w5 23:59:59.999"},
      {8.64e15 - 1, "275760-09-12 w5 23:59:59.999"},
      {-8.64e15 + 1, "-271822-04-20 w2 00:00:00.001"},
      {NAN, "invalid"},
  };
  for (const auto& c : cases) EXPECT_EQ(Split(c.t), c.parts) << c.t;
}

TEST(DateArithmetic, Building) {
  bool overflow = true;
  // Month 13 of 1999 is February 2000.
  double day = MakeDayNumber(13, &overflow, 1999, 1);
  EXPECT_FALSE(overflow);
  EXPECT_EQ(Split(day * kMsPerDay), "2000-02-01 w2 00:00:00.000");
  // Month -1 is December of the year before, by floor division.
  EXPECT_EQ(Split(MakeDayNumber(-1, &overflow, 2000, 1) * kMsPerDay), "1999-12-01 w3 00:00:00.000");
  EXPECT_EQ(Split(MakeDayNumber(-13, &overflow, 2000, 1) * kMsPerDay),
            "1998-12-01 w2 00:00:00.000");
  // Year 1 month -1 is December of the year before 1; year 0 is read as -1.
  EXPECT_EQ(Split(MakeDayNumber(-1, &overflow, 1, 31) * kMsPerDay), "-1-12-31 w0 00:00:00.000");
  EXPECT_EQ(MakeDayNumber(0, &overflow, 0, 1), MakeDayNumber(0, &overflow, -1, 1));
  EXPECT_EQ(MakeDayNumber(1, &overflow, 1900, 29), MakeDayNumber(2, &overflow, 1900, 1))
      << "1900 is no leap year";
  MakeDayNumber(0, &overflow, 300000, 1);
  EXPECT_TRUE(overflow);
  MakeDayNumber(NAN, &overflow, 2000, 1);
  EXPECT_TRUE(overflow);

  EXPECT_TRUE(IsLeapYear(2000));
  EXPECT_FALSE(IsLeapYear(1900));
  EXPECT_EQ(DaysFromYear(1970), 0);
  EXPECT_EQ(DaysFromYear(2000), 10957);
  EXPECT_EQ(DaysFromYear(1), -719162);
  EXPECT_EQ(DaysFromYear(-1), -719162 - 366);

  // setMonth(-1) on 2000-03-15 12:00 UTC.
  double t = 953121600000.0;
  MakeTimeFromParts(t, true, DateFields{.month = -1});
  EXPECT_EQ(Split(t), "1999-12-15 w3 12:00:00.000");
  // Setters of an invalid date keep it invalid; a NaN component too.
  t = NAN;
  MakeTimeFromParts(t, true, DateFields{.hours = 3});
  EXPECT_TRUE(std::isnan(t));
  t = 0;
  MakeTimeFromParts(t, true, DateFields{.minutes = NAN});
  EXPECT_TRUE(std::isnan(t));
  t = 0;
  MakeTimeFromParts(t, true, DateFields{.year = 300000});
  EXPECT_TRUE(std::isnan(t)) << "beyond the range of dates";
}

TEST(DateArithmetic, TimeClip) {
  EXPECT_TRUE(std::isnan(TimeClip(8.64e15)));
  EXPECT_TRUE(std::isnan(TimeClip(-8.64e15)));
  EXPECT_EQ(TimeClip(8.64e15 - 1), 8.64e15 - 1);
  EXPECT_EQ(TimeClip(1.7), 1);
  EXPECT_EQ(TimeClip(-1.5), -2);
  EXPECT_TRUE(std::isnan(TimeClip(INFINITY)));
  EXPECT_TRUE(std::isnan(TimeClip(NAN)));
}

// Split against the C library over random times, with Make undoing it.
void CheckAgainstLibrary(bool utc) {
  std::mt19937_64 random(utc ? 7 : 11);
  std::uniform_real_distribution<double> range(-8.6e15, 8.6e15);
  for (int i = 0; i < 20000; ++i) {
    double t = std::floor(range(random));
    if (i % 2 == 0) t = std::fmod(t, 4e12);  // years 1843 to 2096 as often
    DateParts parts;
    ASSERT_TRUE(SplitTime(t, utc, &parts));
    time_t seconds = static_cast<time_t>(std::floor(t / 1000));
    struct tm tm;
    ASSERT_NE(utc ? gmtime_r(&seconds, &tm) : localtime_r(&seconds, &tm), nullptr);
    int64_t year = int64_t{tm.tm_year} + 1900;
    DateParts want{static_cast<int32_t>(year <= 0 ? year - 1 : year),
                   tm.tm_mon,
                   tm.tm_mday,
                   tm.tm_wday,
                   tm.tm_hour,
                   tm.tm_min,
                   tm.tm_sec,
                   static_cast<int32_t>(t - std::floor(t / 1000) * 1000)};
    ASSERT_EQ(Describe(parts), Describe(want)) << t;

    double back = 12345;
    MakeTimeFromParts(back, utc,
                      DateFields{parts.year, parts.month, parts.date, parts.hours, parts.minutes,
                                 parts.seconds, parts.milliseconds});
    // Local times in an autumn overlap come back as their second occurrence.
    if (utc || tm.tm_isdst == 0 || back == t) {
      ASSERT_EQ(back, t) << Describe(parts);
    } else {
      ASSERT_EQ(back, t + 3600000) << Describe(parts);
    }
  }
}

TEST(DateArithmetic, SplitMatchesTheLibraryInUtc) { CheckAgainstLibrary(true); }

TEST(DateArithmetic, SplitMatchesTheLibraryInLocalTime) {
  ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
  CheckAgainstLibrary(false);
}

TEST(DateArithmetic, LocalTimeAroundDaylightSaving) {
  ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
  EXPECT_EQ(LocalTimeOffset(946684800000.0), 3600000);  // January: UTC+1
  EXPECT_EQ(LocalTimeOffset(962409600000.0), 7200000);  // July: UTC+2
  EXPECT_TRUE(std::isnan(LocalTimeOffset(NAN)));
  // 2021-03-28: clocks go from 02:00 to 03:00; 02:30 does not exist and is
  // read with the winter offset, as 03:30 summer time (01:30 UTC).
  double t = 0;
  MakeTimeFromParts(t, false, DateFields{2021, 2, 28, 2, 30, 0, 0});
  EXPECT_EQ(Split(t), "2021-03-28 w0 01:30:00.000");
  EXPECT_EQ(Split(t, false), "2021-03-28 w0 03:30:00.000");
  // 2021-10-31: clocks go from 03:00 back to 02:00; 02:30 occurs twice and
  // is the second time (winter time, 01:30 UTC).
  MakeTimeFromParts(t, false, DateFields{2021, 9, 31, 2, 30, 0, 0});
  EXPECT_EQ(Split(t), "2021-10-31 w0 01:30:00.000");
  EXPECT_EQ(Split(t, false), "2021-10-31 w0 02:30:00.000");
}

}  // namespace

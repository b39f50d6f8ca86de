/*
 * Converts between a time value in milliseconds and calendar components by counting days and
 * splitting them into year cycles. SplitTime takes a time value apart and MakeTimeFromParts puts
 * one together, taking the components it was not given from SplitTime. Both do their arithmetic as
 * if in UTC: local time is handled by shifting the value with ConvertTimeValueZone, before
 * splitting and after building. NaN passes through as the mark of an invalid date.
 */
#include "date_arithmetic.h"

#include <time.h>

#include <cmath>
#include <limits>

namespace {

constexpr double kMsPerHour = 3600000.0;
constexpr double kMsPerMinute = 60000.0;
constexpr double kMsPerSecond = 1000.0;
// Day 0 (1970-01-01) counted from 0001-01-01.
constexpr int64_t kDaysFrom1To1970 = 719162;
constexpr double kMaxDayNumber = 104249840.0;

constexpr int32_t kDaysBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

// The year as a number from 0 (the year before 1 is 0).
double Astronomical(double year) { return year < 0 ? year + 1 : year; }

// C++ division rounds towards zero; this rounds down, so FloorDiv(-1, 4) is -1 where -1 / 4 gives
// 0.
int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// The UTC offset in seconds at a UTC moment, as the C library knows it; 0
// when it cannot tell.
double OffsetAt(double utcMs) {
  double seconds = std::floor(utcMs / kMsPerSecond);
  // Written as a negated comparison so that NaN is caught too; converting NaN or a value too large
  // for a 64-bit integer would be undefined.
  if (!(std::fabs(seconds) < 9.2e18)) return 0;
  time_t moment = static_cast<time_t>(seconds);
  struct tm local;
  if (localtime_r(&moment, &local) == nullptr) return 0;
  // tm_gmtoff is in seconds; the factor gives milliseconds, the unit of the time values it is
  // added to.
  return static_cast<double>(local.tm_gmtoff) * kMsPerSecond;
}

}  // namespace

bool IsLeapYear(int64_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

// The month indexes the table unchecked, so callers must reduce it to 0-11 first.
int32_t DaysBeforeMonth(int32_t month, bool leap) {
  return kDaysBefore[month] + (leap && month >= 2 ? 1 : 0);
}

double MakeTimeOfDay(double hours, double minutes, double seconds, double milliseconds) {
  return hours * kMsPerHour + minutes * kMsPerMinute + seconds * kMsPerSecond + milliseconds;
}

double PositiveRemainder(double a, double b) {
  double r = std::fmod(a, b);
  return r < 0 ? r + b : r;
}

void SetInvalidTime(double& t) { t = std::numeric_limits<double>::quiet_NaN(); }

double DayOfTime(double t) { return std::floor(t / kMsPerDay); }

double DaysFromYear(double year) {
  double y = Astronomical(year);
  // Whole years of 365 days plus the leap days between. For 2000: 365 * 30 = 10950, plus floor(31
  // / 4) = 7, minus 0, plus 0, gives day 10957.
  return 365 * (y - 1970) + std::floor((y - 1969) / 4) - std::floor((y - 1901) / 100) +
         std::floor((y - 1601) / 400);
}

double MakeDayNumber(double month, bool* overflow, double year, double date) {
  *overflow = false;
  // The bounds on year and month also keep the conversions to integers below within range.
  if (!std::isfinite(month) || !std::isfinite(year) || !std::isfinite(date) ||
      std::fabs(year) > 1e9 || std::fabs(month) > 1e10) {
    *overflow = true;
    return std::numeric_limits<double>::quiet_NaN();
  }
  // Whole years of the month first, by floor division: month -1 is December
  // of the year before, never a negative month.
  double y = Astronomical(std::trunc(year)) + std::floor(std::trunc(month) / 12);
  // Month 13 of 1999 has moved the year to 2000 and leaves 1; month -1 of 2000 has moved it to
  // 1999 and leaves 11.
  int32_t m = static_cast<int32_t>(PositiveRemainder(std::trunc(month), 12));
  // DaysFromYear counts the year before 1 as -1 again.
  double days = DaysFromYear(y <= 0 ? y - 1 : y) +
                DaysBeforeMonth(m, IsLeapYear(static_cast<int64_t>(y))) + std::trunc(date) - 1;
  if (std::fabs(days) >= kMaxDayNumber) {
    *overflow = true;
    return std::numeric_limits<double>::quiet_NaN();
  }
  return days;
}

double TimeClip(double x) {
  if (!std::isfinite(x) || std::fabs(x) >= kMaxTimeValue) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  return std::floor(x);
}

bool SplitTime(double t, bool utc, DateParts* parts) {
  // Below this limit the day number stays under 200 million, so the year fits 32 bits.
  if (!IsValidTime(t) || std::fabs(t) >= kMaxTimeValue * 2) return false;
  if (!utc) t = ConvertTimeValueZone(true, t);
  const double day = DayOfTime(t);
  parts->milliseconds = static_cast<int32_t>(PositiveRemainder(t, 1000));
  // Rounding down before the remainder keeps times before 1970 right: t = -1 gives 999 ms, second
  // 59, minute 59, hour 23 of day -1.
  parts->seconds = static_cast<int32_t>(PositiveRemainder(std::floor(t / kMsPerSecond), 60));
  parts->minutes = static_cast<int32_t>(PositiveRemainder(std::floor(t / kMsPerMinute), 60));
  parts->hours = static_cast<int32_t>(PositiveRemainder(std::floor(t / kMsPerHour), 24));
  // Day 0 was a Thursday, number 4.
  parts->weekday = static_cast<int32_t>(PositiveRemainder(day + 4, 7));

  // Days since 0001-01-01 in 400-, 100-, 4- and 1-year cycles.
  const int64_t n = static_cast<int64_t>(day) + kDaysFrom1To1970;
  const int64_t q400 = FloorDiv(n, 146097);
  int64_t r = n - q400 * 146097;
  const int64_t q100 = r / 36524;
  r %= 36524;
  const int64_t q4 = r / 1461;
  r %= 1461;
  const int64_t q1 = r / 365;
  int64_t year = 400 * q400 + 100 * q100 + 4 * q4 + q1;
  int64_t dayOfYear;
  // Day 0 has n = 719162, which gives cycles 4, 3, 17 and 1, year 1969 and remainder 0, hence day
  // 0 of 1970 after the increment. A quotient of 4 here means the extra day of a leap year, whose
  // number the sum already holds.
  if (q100 == 4 || q1 == 4) {
    dayOfYear = 365;  // the last day of a 400- or 4-year cycle
  } else {
    ++year;
    dayOfYear = r % 365;
  }
  const bool leap = IsLeapYear(year);
  // From March on, k makes February count as 30 days, so one linear formula finds the month. March
  // 1 of a common year is day 59: (61 * 12 + 6) / 367 = 2, and the date is 59 - 59 + 1 = 1.
  const int64_t k = dayOfYear < (leap ? 60 : 59) ? 0 : (leap ? 1 : 2);
  const int32_t month = static_cast<int32_t>(((dayOfYear + k) * 12 + 6) / 367);
  parts->month = month;
  parts->date = static_cast<int32_t>(dayOfYear - DaysBeforeMonth(month, leap) + 1);
  parts->year = static_cast<int32_t>(year <= 0 ? year - 1 : year);
  return true;
}

void MakeTimeFromParts(double& t, bool utc, const DateFields& fields) {
  DateParts now;
  const bool complete = fields.year && fields.month && fields.date && fields.hours &&
                        fields.minutes && fields.seconds && fields.milliseconds;
  // With all seven components given, t is not read and may hold anything, even NaN.
  if (!complete && !SplitTime(t, utc, &now)) {
    SetInvalidTime(t);
    return;
  }
  bool overflow = false;
  double day = MakeDayNumber(fields.month.value_or(now.month), &overflow,
                             fields.year.value_or(now.year), fields.date.value_or(now.date));
  double time = MakeTimeOfDay(
      fields.hours.value_or(now.hours), fields.minutes.value_or(now.minutes),
      fields.seconds.value_or(now.seconds), fields.milliseconds.value_or(now.milliseconds));
  if (overflow || !std::isfinite(time)) {
    SetInvalidTime(t);
    return;
  }
  double result = day * kMsPerDay + time;
  // The conversion comes before TimeClip, so the limit applies to the stored UTC value.
  if (!utc) result = ConvertTimeValueZone(false, result);
  t = TimeClip(result);
}

double ConvertTimeValueZone(bool toLocal, double t) {
  if (!IsValidTime(t)) return t;
  if (toLocal) return t + OffsetAt(t);
  // The offset is known only for a UTC moment, so the inner call makes a first estimate and the
  // outer one uses the offset found there. Two hours ahead of UTC, local 12:00 gives the estimate
  // 10:00 and then the result 10:00.
  return t - OffsetAt(t - OffsetAt(t));
}

double LocalTimeOffset(double t) {
  if (!IsValidTime(t)) return t;
  return ConvertTimeValueZone(true, t) - t;
}

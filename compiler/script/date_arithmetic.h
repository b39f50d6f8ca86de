// The calendar arithmetic behind the script engine's Date object: a time
// value (a double of milliseconds since 1970-01-01 00:00 UTC; NaN is the
// invalid date) split into its components and built from them, converted
// between UTC and local time, and clipped to the range a Date may hold.
//
// Years are counted as dates are written: the year before 1 is -1 (there is
// no year 0; a year 0 given to MakeDayNumber is read as -1). Months run from
// 0 to 11 and may lie outside that range when building (month 13 of 1999 is
// February 2000, month -1 of 2000 December 1999). Day and month arithmetic
// uses floor division and non-negative remainders throughout, so times
// before 1970 and years before 1 split and build like any other.
//
// NaN is never converted to an integer: splitting an invalid date gives no
// components (false), and building from one, or from a NaN component, gives
// NaN.
//
// Local time is the C library's: the TZ variable or the system's zone. UTC
// to local adds the offset localtime_r reports (tm_gmtoff) for the moment;
// local to UTC subtracts off(l - off(l)), where off is that offset at a UTC
// moment. So a local time inside a spring-forward gap is read with the
// offset in force before the gap (02:30 on a day clocks go from 02:00 to
// 03:00 is 03:30 of the new offset), and a local time that occurs twice in
// an autumn overlap is its second occurrence (the one after the clocks went
// back).
//
// Pure functions apart from the C library's time-zone state; thread-safe as
// long as nothing changes TZ meanwhile.
#ifndef FOLIVANE_COMPILER_SCRIPT_DATE_ARITHMETIC_H_
#define FOLIVANE_COMPILER_SCRIPT_DATE_ARITHMETIC_H_

#include <cstdint>
#include <optional>

inline constexpr double kMsPerDay = 86400000.0;
// Time values whose magnitude reaches this are no dates.
inline constexpr double kMaxTimeValue = 8.64e15;

struct DateParts {
  int32_t year = 1970;  // -1 is the year before 1
  int32_t month = 0;    // 0-11
  int32_t date = 1;     // 1-31
  int32_t weekday = 4;  // 0 Sunday - 6 Saturday
  int32_t hours = 0;
  int32_t minutes = 0;
  int32_t seconds = 0;
  int32_t milliseconds = 0;
};

// The components a Date setter or constructor gives; a missing one keeps the
// date's own (MakeTimeFromParts).
struct DateFields {
  std::optional<double> year{}, month{}, date{}, hours{}, minutes{}, seconds{}, milliseconds{};
};

// Divisible by 4 and (not by 100, or by 400); the year counted from 0
// (astronomically: 0 is the year before 1).
bool IsLeapYear(int64_t year);
// Days before month 0-11 in a year.
int32_t DaysBeforeMonth(int32_t month, bool leap);
double MakeTimeOfDay(double hours, double minutes, double seconds, double milliseconds);
// fmod(a, b), plus b when negative.
double PositiveRemainder(double a, double b);
inline bool IsValidTime(double t) { return t == t; }
void SetInvalidTime(double& t);
double DayOfTime(double t);
// Days from 1970-01-01 to January 1 of the year (-1 is the year before 1).
double DaysFromYear(double year);
// The day number of a date: the year moved on by whole years of the month
// (floor division), then the month's place in that year and the date. NaN
// and *overflow set when the magnitude reaches 104,249,840 days or an input
// is not finite.
double MakeDayNumber(double month, bool* overflow, double year, double date);
// NaN for NaN, infinities and magnitudes of 8.64e15 or more; else floor(x).
double TimeClip(double x);

// The components of a time value, in UTC or local time; false (and nothing
// written) for NaN.
bool SplitTime(double t, bool utc, DateParts* parts);
// Replaces the given components of the time value `t` (in UTC or local
// time) and clips the result. When any component is missing, the others
// come from splitting `t`; `t` NaN then stays NaN.
void MakeTimeFromParts(double& t, bool utc, const DateFields& fields);

// UTC to local time (toLocal) or back; NaN stays NaN.
double ConvertTimeValueZone(bool toLocal, double t);
// Local time minus UTC at the moment t, in milliseconds; NaN for NaN.
double LocalTimeOffset(double t);

#endif  // FOLIVANE_COMPILER_SCRIPT_DATE_ARITHMETIC_H_

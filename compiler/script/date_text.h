// Time values as text and text as time values, for the script engine's
// Date object (date_arithmetic.h holds the calendar).
//
// Styles of FormatDateText and TimeValueToText:
//   0  "Sat Jan 1 01:00:00 UTC+0100 2000" in local time (the offset as a
//      sign, two digits of hours and two of minutes), "Sat Jan 1 00:00:00
//      UTC 2000" in UTC; date only "Sat Jan 1 2000", time only
//      "01:00:00 UTC+0100";
//   1  "Sat, 1 Jan 2000 00:00:00 UTC" (" UTC" only in UTC);
//   2  the user's locale: FormatLocaleDateTime.
// Years before 1 are written with a minus sign ("-1" is the year before 1).
//
// Parsing reads what styles 0 and 1 write (ParseTextDate) and numeric dates
// "month/date/year [hours:minutes[:seconds]] [AM|PM]" (ParseNumericDate),
// and separately ISO forms "year-month-dateThh:mm:ss[.fff][+hh:mm]"
// (ParseIsoDateTime). Parsers answer false for anything else, or for a
// result that is no valid time value; nothing is reported.
//
// Texts are UTF-16 units. Pure functions, apart from the local time zone
// and the locale formatter.
#ifndef FOLIVANE_COMPILER_SCRIPT_DATE_TEXT_H_
#define FOLIVANE_COMPILER_SCRIPT_DATE_TEXT_H_

#include <cstdint>

#include "date_arithmetic.h"
#include "text_slice.h"

// Appends the date (with `date`) or the time of day (without) of the parts
// in the user's locale; false when nothing could be formatted or out of
// memory.
using LocaleDateFormatter = bool (*)(const DateParts& parts, bool date, TextSlice& out);

// The locale formatter of FormatLocaleDateTime; nullptr restores the
// default, which writes strftime's "%x" (date) and "%X" (time) under the
// LC_TIME of the environment through a locale object of its own (the
// process locale is left alone). The C library has no long-date form. Not
// thread-safe: set it before formatting starts (tests set a fake).
void SetLocaleDateFormatter(LocaleDateFormatter formatter);

// Writes the parts in style 0 or 1 (see above) into `out` (replacing it);
// `offsetMinutes` is local time minus UTC. False out of memory.
bool FormatDateText(TextSlice& out, bool utc, bool date, bool time, const DateParts& parts,
                    int32_t offsetMinutes, int32_t style);
// Writes the date and the time in the user's locale, joined by a space,
// with " UTC" after them for UTC; false when the formatter fails.
bool FormatLocaleDateTime(TextSlice& out, bool utc, bool date, bool time, const DateParts& parts);
// The time value in a style; "NaN" for an invalid date.
bool TimeValueToText(TextSlice& out, double t, bool utc, bool date, bool time, int32_t style);

bool ParseTextDate(const char16_t* text, uint32_t n, double* t);
bool ParseNumericDate(const char16_t* text, uint32_t n, double* t);
// ParseTextDate, else ParseNumericDate.
bool ParseDateText(const char16_t* text, uint32_t n, double* t);
bool ParseIsoDateTime(const char16_t* text, uint32_t n, double* t);
// True for a text of 4 characters, one with two or more '-', or with one
// '-' and no ':'; false for an empty text.
bool LooksLikeIsoDate(const char16_t* text, uint32_t n);

#endif  // FOLIVANE_COMPILER_SCRIPT_DATE_TEXT_H_

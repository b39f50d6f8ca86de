/*
 * Turns time values into text and text back into time values. TimeValueToText splits a time into
 * calendar parts and passes them to FormatDateText for the fixed styles, or to
 * FormatLocaleDateTime, which calls the formatter in gLocaleFormatter. In the other direction a
 * parser moves a DateScanner from left to right, insists that the whole text is used up, and gives
 * the components to Compose. Compose writes the result only when it is a valid time, so a failed
 * parse leaves *t as it was.
 */
#include "date_text.h"

#include <locale.h>
#include <time.h>
#include <wchar.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "utf_coding.h"

namespace {

constexpr char kWeekdays[7][4] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr char kMonths[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

void AppendAscii(std::u16string& out, const char* text) {
  while (*text) out += static_cast<char16_t>(*text++);
}

// The width counts digits only and the sign goes before the padding, so -5 at width 2 becomes
// "-05".
void AppendNumber(std::u16string& out, int64_t value, int width) {
  std::string digits = std::to_string(value < 0 ? -value : value);
  if (value < 0) out += u'-';
  for (int i = static_cast<int>(digits.size()); i < width; ++i) out += u'0';
  AppendAscii(out, digits.c_str());
}

bool Assign(TextSlice& out, const std::u16string& text) {
  out.Release();
  return text.empty() || out.InitFromUnits(static_cast<uint32_t>(text.size()), text.data());
}

bool DefaultLocaleFormatter(const DateParts& parts, bool date, TextSlice& out) {
  // A locale object of our own: the environment's LC_TIME for the words and
  // order, its LC_CTYPE for the characters, the process locale untouched.
  locale_t locale = newlocale(LC_TIME_MASK | LC_CTYPE_MASK, "", static_cast<locale_t>(0));
  // The environment may name a locale that is not installed; the "C" locale then stands in, so a
  // date can still be written.
  if (locale == static_cast<locale_t>(0)) locale = newlocale(LC_ALL_MASK, "C", nullptr);
  if (locale == static_cast<locale_t>(0)) return false;
  struct tm fields = {};
  // struct tm counts years from 1900 with a year 0.
  fields.tm_year = (parts.year < 0 ? parts.year + 1 : parts.year) - 1900;
  fields.tm_mon = parts.month;
  fields.tm_mday = parts.date;
  fields.tm_wday = parts.weekday;
  fields.tm_hour = parts.hours;
  fields.tm_min = parts.minutes;
  fields.tm_sec = parts.seconds;
  wchar_t buffer[128];
  size_t n = wcsftime_l(buffer, 128, date ? L"%x" : L"%X", &fields, locale);
  freelocale(locale);
  if (n == 0) return false;
  std::u16string text;
  for (size_t i = 0; i < n; ++i) {
    char16_t units[2];
    // Where wchar_t holds a whole code point, a character above U+FFFF becomes two units.
    int count = EncodeUtf16Char(static_cast<uint32_t>(buffer[i]), units);
    text.append(units, static_cast<size_t>(count));
  }
  return out.AppendUnits(static_cast<uint32_t>(text.size()), text.data());
}

// Never null, because the setter puts the default back for nullptr; FormatLocaleDateTime therefore
// calls it unchecked.
LocaleDateFormatter gLocaleFormatter = DefaultLocaleFormatter;

// A cursor over the units of a text being parsed.
class DateScanner {
 public:
  DateScanner(const char16_t* text, uint32_t n) : text_(text), n_(n) {}

  bool AtEnd() const { return at_ >= n_; }
  // Gives 0 at the end, which matches no digit, sign or separator, so the reading methods need no
  // bounds check of their own.
  char16_t Peek() const { return AtEnd() ? 0 : text_[at_]; }
  void SkipSpaces() {
    while (!AtEnd() && (text_[at_] == u' ' || text_[at_] == u'\t')) ++at_;
  }
  bool Take(char16_t c) {
    if (Peek() != c) return false;
    ++at_;
    return true;
  }
  bool IsDigit() const { return Peek() >= u'0' && Peek() <= u'9'; }
  // Up to 9 digits; false when none.
  bool Number(int32_t* value) {
    if (!IsDigit()) return false;
    int64_t v = 0;
    for (int digits = 0; IsDigit(); ++digits) {
      // A tenth digit fails the number instead of splitting it; nine digits give at most
      // 999,999,999, which fits int32_t.
      if (digits == 9) return false;
      v = v * 10 + (text_[at_++] - u'0');
    }
    *value = static_cast<int32_t>(v);
    return true;
  }
  // Exactly `count` digits.
  bool Digits(int count, int32_t* value) {
    // The fixed width splits an offset such as "0130" into 01 and 30, where Number would take all
    // four digits as 130.
    int32_t v = 0;
    for (int i = 0; i < count; ++i) {
      if (!IsDigit()) return false;
      v = v * 10 + (text_[at_++] - u'0');
    }
    *value = v;
    return true;
  }
  // The ASCII word at the cursor equals `word`, letter case ignored (and
  // is not the start of a longer word); taken when it does.
  bool Word(const char* word) {
    uint32_t i = 0;
    for (; word[i] != 0; ++i) {
      char16_t c = at_ + i < n_ ? text_[at_ + i] : 0;
      if (c >= u'a' && c <= u'z') c -= u'a' - u'A';
      char w =
          word[i] >= 'a' && word[i] <= 'z' ? static_cast<char>(word[i] - ('a' - 'A')) : word[i];
      if (c != static_cast<char16_t>(w)) return false;
    }
    // A letter after the match means a longer word: "Mar" does not take the start of "March",
    // while "UTC" is accepted before "+0100". The cursor has not moved until here, so another word
    // can be tried after a failure.
    char16_t next = at_ + i < n_ ? text_[at_ + i] : 0;
    if ((next >= u'a' && next <= u'z') || (next >= u'A' && next <= u'Z')) return false;
    at_ += i;
    return true;
  }
  // One of the names; its index, or -1 (nothing taken).
  template <size_t N>
  int Name(const char (&names)[N][4]) {
    for (size_t i = 0; i < N; ++i) {
      if (Word(names[i])) return static_cast<int>(i);
    }
    return -1;
  }

 private:
  const char16_t* text_;
  uint32_t n_;
  uint32_t at_ = 0;
};

// hh:mm:ss with hours below 24 and minutes and seconds below 60.
bool ReadClock(DateScanner& s, int32_t* h, int32_t* m, int32_t* sec) {
  return s.Number(h) && s.Take(u':') && s.Number(m) && s.Take(u':') && s.Number(sec) && *h < 24 &&
         *m < 60 && *sec < 60;
}

bool ReadSignedNumber(DateScanner& s, int32_t* value) {
  bool negative = s.Take(u'-');
  if (!negative) s.Take(u'+');
  if (!s.Number(value)) return false;
  if (negative) *value = -*value;
  return true;
}

// day * 86,400,000 + time, clipped; false when that is no time value.
bool Compose(double month, double year, double date, double timeOfDay, double offsetMs, double* t) {
  bool overflow = false;
  double day = MakeDayNumber(month, &overflow, year, date);
  if (overflow) return false;
  // The offset is local time minus UTC, so subtracting it gives UTC: 01:00:00 with +0100 is
  // 3,600,000 - 3,600,000 = 0 ms into the day.
  double value = TimeClip(day * kMsPerDay + timeOfDay - offsetMs);
  if (!IsValidTime(value)) return false;
  *t = value;
  return true;
}

}  // namespace

void SetLocaleDateFormatter(LocaleDateFormatter formatter) {
  gLocaleFormatter = formatter != nullptr ? formatter : DefaultLocaleFormatter;
}

bool FormatDateText(TextSlice& out, bool utc, bool date, bool time, const DateParts& parts,
                    int32_t offsetMinutes, int32_t style) {
  std::u16string text;
  if (date) {
    // Weekday and month index the tables directly, so the parts must hold 0 to 6 and 0 to 11.
    AppendAscii(text, kWeekdays[parts.weekday]);
    if (style == 0) {
      text += u' ';
      AppendAscii(text, kMonths[parts.month]);
      text += u' ';
      AppendNumber(text, parts.date, 1);
    } else {
      text += u", ";
      AppendNumber(text, parts.date, 1);
      text += u' ';
      AppendAscii(text, kMonths[parts.month]);
      text += u' ';
      AppendNumber(text, parts.year, 1);
    }
    if (time) text += u' ';
  }
  if (time) {
    AppendNumber(text, parts.hours, 2);
    text += u':';
    AppendNumber(text, parts.minutes, 2);
    text += u':';
    AppendNumber(text, parts.seconds, 2);
    if (utc || style == 0) AppendAscii(text, " UTC");
    if (style == 0 && !utc) {
      // The sign is written apart and the magnitude divided: -210 gives "-", 210 / 60 = 3 and 210
      // % 60 = 30, hence "-0330".
      int32_t magnitude = std::abs(offsetMinutes);
      text += offsetMinutes < 0 ? u'-' : u'+';
      AppendNumber(text, magnitude / 60, 2);
      AppendNumber(text, magnitude % 60, 2);
    }
  }
  if (style == 0 && date) {
    text += u' ';
    AppendNumber(text, parts.year, 1);
  }
  return Assign(out, text);
}

bool FormatLocaleDateTime(TextSlice& out, bool utc, bool date, bool time, const DateParts& parts) {
  out.Release();
  // The formatter appends, so the order of these calls is the order of the text; a failure at the
  // time of day can leave the date in `out`.
  if (date && !gLocaleFormatter(parts, true, out)) return false;
  if (date && time && !out.AppendUnits(1, u" ")) return false;
  if (time && !gLocaleFormatter(parts, false, out)) return false;
  return !utc || out.AppendUnits(4, u" UTC");
}

bool TimeValueToText(TextSlice& out, double t, bool utc, bool date, bool time, int32_t style) {
  DateParts parts;
  if (!SplitTime(t, utc, &parts)) return Assign(out, u"NaN");
  if (style == 2) return FormatLocaleDateTime(out, utc, date, time, parts);
  // Rounds down, not towards zero: -90,000 ms is -1.5 minutes and becomes -2.
  int32_t offset = utc ? 0 : static_cast<int32_t>(std::floor(LocalTimeOffset(t) / 60000));
  return FormatDateText(out, utc, date, time, parts, offset, style);
}

bool ParseTextDate(const char16_t* text, uint32_t n, double* t) {
  DateScanner s(text, n);
  s.SkipSpaces();
  bool dateFirst = false;
  if (s.Name(kWeekdays) >= 0) {
    s.SkipSpaces();
    dateFirst = s.Take(u',');
    s.SkipSpaces();
  }
  // A comma after the weekday, or a digit at the cursor, means the order date, month, year.
  // Otherwise the month comes first and the year is read only after the clock.
  dateFirst = dateFirst || s.IsDigit();
  int32_t date = 0;
  int32_t year = 0;
  int month = -1;
  if (dateFirst) {
    if (!s.Number(&date)) return false;
    s.SkipSpaces();
    month = s.Name(kMonths);
    s.SkipSpaces();
    if (month < 0 || !ReadSignedNumber(s, &year)) return false;
  } else {
    month = s.Name(kMonths);
    s.SkipSpaces();
    if (month < 0 || !s.Number(&date)) return false;
  }
  if (date < 1 || date > 31) return false;
  s.SkipSpaces();
  int32_t hours, minutes, seconds;
  if (!ReadClock(s, &hours, &minutes, &seconds)) return false;
  s.SkipSpaces();
  // The word is optional; with neither it nor an offset the clock is still taken as UTC.
  s.Word("UTC");
  double offset = 0;
  // An offset must follow "UTC" without a space. That keeps a negative year apart: in "UTC -5" the
  // cursor stands on the space, so -5 is left to be read as the year.
  if (s.Peek() == u'+' || s.Peek() == u'-') {
    bool negative = s.Take(u'-');
    if (!negative) s.Take(u'+');
    int32_t offsetHours, offsetMinutes;
    if (!s.Digits(2, &offsetHours) || !s.Digits(2, &offsetMinutes) || offsetMinutes > 59) {
      return false;
    }
    offset = (offsetHours * 60.0 + offsetMinutes) * 60000.0 * (negative ? -1 : 1);
  }
  if (!dateFirst) {
    s.SkipSpaces();
    if (!ReadSignedNumber(s, &year)) return false;
  }
  s.SkipSpaces();
  if (!s.AtEnd()) return false;
  return Compose(month, year, date, MakeTimeOfDay(hours, minutes, seconds, 0), offset, t);
}

bool ParseNumericDate(const char16_t* text, uint32_t n, double* t) {
  if (n <= 9) return false;
  DateScanner s(text, n);
  s.SkipSpaces();
  int32_t first, second, year;
  if (!s.Number(&first) || !s.Take(u'/') || !s.Number(&second) || !s.Take(u'/') ||
      !s.Number(&year)) {
    return false;
  }
  int32_t month = first;
  int32_t date = second;
  // "25/12/2000" cannot mean month 25, so the two are swapped to 25 December; "05/12/2000" stays
  // 12 May, and "25/13/2000" fails the range check below.
  if (first >= 13 && first <= 31 && second <= 12) {
    month = second;
    date = first;
  }
  if (month < 1 || month > 12 || date < 1 || date > 31) return false;

  s.SkipSpaces();
  int32_t hours = 0, minutes = 0, seconds = 0;
  bool clock = false;
  if (s.IsDigit()) {
    if (!s.Number(&hours) || !s.Take(u':') || !s.Number(&minutes)) return false;
    if (s.Take(u':') && !s.Number(&seconds)) return false;
    clock = true;
    s.SkipSpaces();
  }
  if (s.Word("PM")) {
    // 5 PM becomes 17 and 12 PM stays 12, while 12 AM becomes 0.
    if (hours >= 1 && hours <= 11) hours += 12;
  } else if (s.Word("AM")) {
    if (hours == 12) hours = 0;
  }
  s.SkipSpaces();
  if (!s.AtEnd()) return false;
  double time = 0;
  // A clock out of range does not fail the parse: "01/02/2000 25:00" gives midnight of that day.
  if (clock && hours <= 23 && minutes < 60 && seconds <= 60) {
    time = MakeTimeOfDay(hours, minutes, seconds, 0);
  }
  return Compose(month - 1, year, date, time, 0, t);
}

bool ParseDateText(const char16_t* text, uint32_t n, double* t) {
  // Each parser starts a scanner of its own at the first unit, so the second is not affected by
  // how far the first got.
  return ParseTextDate(text, n, t) || ParseNumericDate(text, n, t);
}

bool ParseIsoDateTime(const char16_t* text, uint32_t n, double* t) {
  if (n <= 3) return false;
  DateScanner s(text, n);
  int32_t year, month, date, hours, minutes, seconds;
  if (!s.Number(&year) || !s.Take(u'-') || !s.Number(&month) || !s.Take(u'-') || !s.Number(&date) ||
      !s.Take(u'T') || !ReadClock(s, &hours, &minutes, &seconds) || month < 1 || month > 12 ||
      date < 1 || date > 31) {
    return false;
  }
  if (s.Take(u'.')) {
    while (s.IsDigit()) s.Take(s.Peek());
  }
  double offset = 0;
  if (s.Peek() == u'+' || s.Peek() == u'-') {
    bool negative = s.Take(u'-');
    if (!negative) s.Take(u'+');
    int32_t offsetHours, offsetMinutes;
    if (!s.Number(&offsetHours) || !s.Take(u':') || !s.Number(&offsetMinutes) ||
        offsetHours >= 13 || offsetMinutes >= 60) {
      return false;
    }
    offset = (offsetHours * 60.0 + offsetMinutes) * 60000.0 * (negative ? -1 : 1);
  }
  if (!s.AtEnd()) return false;
  return Compose(month - 1, year, date, MakeTimeOfDay(hours, minutes, seconds, 0), offset, t);
}

bool LooksLikeIsoDate(const char16_t* text, uint32_t n) {
  if (n == 0) return false;
  // Any four units count, a bare year such as "2000" among them. Below, "2000-01" qualifies by its
  // single dash, while "10:00-05" does not because of its colon.
  if (n == 4) return true;
  uint32_t dashes = 0;
  bool colon = false;
  for (uint32_t i = 0; i < n; ++i) {
    dashes += text[i] == u'-';
    colon = colon || text[i] == u':';
  }
  return dashes >= 2 || (dashes == 1 && !colon);
}

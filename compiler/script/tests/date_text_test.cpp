/*
 * Tests the conversion between time values and date texts in both directions. Tables fix the
 * written forms and the accepted and refused inputs, and a random round trip then ties writer and
 * parser together. Style 0 puts the year last and the UTC offset after the time, style 1 is the
 * form with the comma, and style 2 goes through a replaceable formatter. That formatter stays set
 * until it is replaced, so the test that installs one also has to remove it. Local times follow
 * TZ, which ScopedTimeZone sets around the calls.
 */
#include "date_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "date_test_util.h"
#include "fuzz_seed_util.h"
#include "script_test_util.h"

namespace {

constexpr double k2000 = 946684800000.0;  // 2000-01-01 00:00 UTC, a Saturday

// Expects success from the writer, so a case in which the formatter fails has to call
// TimeValueToText directly.
std::string Text(double t, bool utc, bool date, bool time, int32_t style) {
  TextSlice out;
  EXPECT_TRUE(TimeValueToText(out, t, utc, date, time, style));
  return Printable(Units(out));
}

TEST(DateText, Formats) {
  // POSIX zones count hours west of UTC, so the signs look reversed: CET-1 is written as UTC+0100
  // and EST5 as UTC-0500. Style 1 in local time carries no zone mark at all. The year before 1 is
  // written -1, and NaN counts as success with the text "NaN".
  const struct {
    const char* zone;
    double t;
    bool utc, date, time;
    int32_t style;
    const char* text;
  } cases[] = {
      {"UTC0", k2000, true, true, true, 1, "Sat, 1 Jan 2000 00:00:00 UTC"},
      {"UTC0", k2000, true, true, true, 0, "Sat Jan 1 00:00:00 UTC 2000"},
      {"CET-1", k2000, false, true, true, 0, "Sat Jan 1 01:00:00 UTC+0100 2000"},
      {"CET-1", k2000, false, true, false, 0, "Sat Jan 1 2000"},
      {"CET-1", k2000, false, false, true, 0, "01:00:00 UTC+0100"},
      {"CET-1", k2000, false, true, true, 1, "Sat, 1 Jan 2000 01:00:00"},
      {"EST5", k2000, false, true, true, 0, "Fri Dec 31 19:00:00 UTC-0500 1999"},
      {"IST-5:30", k2000, false, true, true, 0, "Sat Jan 1 05:30:00 UTC+0530 2000"},
      {"NST3:30", k2000, false, true, true, 0, "Fri Dec 31 20:30:00 UTC-0330 1999"},
      {"UTC0", -62135596800001.0, true, true, true, 1, "Sun, 31 Dec -1 23:59:59 UTC"},
      {"UTC0", NAN, true, true, true, 0, "NaN"},
      {"CET-1", NAN, false, true, true, 2, "NaN"},
  };
  for (const auto& c : cases) {
    ScopedTimeZone zone(c.zone);
    EXPECT_EQ(Text(c.t, c.utc, c.date, c.time, c.style), c.text) << c.zone << " " << c.t;
  }
}

// Writes the month as DateParts holds it, counted from 0, so January 2000 shows as D2000/0. The
// date flag tells which half is asked for.
bool FakeFormatter(const DateParts& parts, bool date, TextSlice& out) {
  std::string text = date ? "D" + std::to_string(parts.year) + "/" + std::to_string(parts.month)
                          : "T" + std::to_string(parts.hours);
  std::u16string units(text.begin(), text.end());
  return out.AppendUnits(static_cast<uint32_t>(units.size()), units.data());
}

bool FailingFormatter(const DateParts&, bool, TextSlice&) { return false; }

TEST(DateText, LocaleStyleGoesThroughTheFormatter) {
  ScopedTimeZone zone("CET-1");
  SetLocaleDateFormatter(FakeFormatter);
  // With both parts wanted the formatter runs once for the date and once for the time, and the
  // caller joins the halves with a blank.
  EXPECT_EQ(Text(k2000, false, true, true, 2), "D2000/0 T1");
  // The fake never writes " UTC", so this ending comes from TimeValueToText itself.
  EXPECT_EQ(Text(k2000, true, true, true, 2), "D2000/0 T0 UTC");
  EXPECT_EQ(Text(k2000, false, true, false, 2), "D2000/0");
  EXPECT_EQ(Text(k2000, false, false, true, 2), "T1");
  SetLocaleDateFormatter(FailingFormatter);
  TextSlice out;
  EXPECT_FALSE(TimeValueToText(out, k2000, false, true, true, 2));
  // Brings back the default for the checks below and for tests that run later in the same process.
  SetLocaleDateFormatter(nullptr);
  // The default writes something in the C library's locale forms.
  ASSERT_TRUE(TimeValueToText(out, k2000, true, true, true, 2));
  EXPECT_FALSE(Units(out).empty());
  EXPECT_NE(Units(out).find(u" UTC"), std::u16string::npos);
}

double Parsed(const std::u16string& text) {
  double t = NAN;
  // A number marks failure because NaN never compares equal in EXPECT_EQ; -0.5 cannot be mistaken
  // for an expected time, as those are whole. A parser that reports success without storing a time
  // leaves the NaN and fails the comparison.
  if (!ParseDateText(text.data(), static_cast<uint32_t>(text.size()), &t)) return -0.5;
  return t;
}

constexpr double kNoDate = -0.5;  // Parsed() for a text that is no date

TEST(DateText, ParsesTable) {
  // A written offset is taken off: 01:00 at UTC+0100 is 00:00 UTC. In 13/10/2004 the 13 cannot be
  // a month, so it is read as 13 October, while 11/10/2004 is 10 November. With AM and PM, 12:15
  // PM stays 12:15 and 12:15 AM becomes 00:15.
  const struct {
    const char16_t* text;
    double t;
  } cases[] = {
      {u"Sat, 1 Jan 2000 00:00:00 UTC", k2000},
      {u"Sat Jan 1 00:00:00 UTC 2000", k2000},
      {u"Sat Jan 1 01:00:00 UTC+0100 2000", k2000},
      {u"sat jan 1 01:00:00 utc+0100 2000", k2000},
      {u"Jan 1 00:00:00 2000", k2000},
      {u"1 Jan 2000 00:00:00", k2000},
      {u"  Sat ,  1  Jan  2000  00:00:00  UTC  ", k2000},
      {u"Fri Dec 31 19:00:00 UTC-0500 1999", k2000},
      {u"Fri Dec 31 20:30:00 UTC-0330 1999", k2000},
      {u"Sun, 31 Dec -1 23:59:59 UTC", -62135596801000.0},
      // Numeric dates: month first, unless only the other order works.
      {u"11/10/2004", 1100044800000.0},
      {u"13/10/2004", 1097625600000.0},
      {u"31/12/2004", 1104451200000.0},
      {u"11/10/2004 10:00 PM", 1100044800000.0 + 22 * 3600000.0},
      {u"11/10/2004 11:30 PM", 1100044800000.0 + 23.5 * 3600000.0},
      {u"11/10/2004 12:15 PM", 1100044800000.0 + 12.25 * 3600000.0},
      {u"11/10/2004 12:15 AM", 1100044800000.0 + 0.25 * 3600000.0},
      {u"11/10/2004 13:05:09", 1100044800000.0 + 47109000.0},
      {u"11/10/2004 25:00", 1100044800000.0},  // an impossible time counts as 0
      {u"11/10/2004 10:00:61", 1100044800000.0},
      // Not dates.
      {u"", kNoDate},
      {u"hello", kNoDate},
      {u"Sat, 1 Foo 2000 00:00:00 UTC", kNoDate},
      {u"Sat Jan 1 00:00:00 UTC+0160 2000", kNoDate},
      {u"Sat Jan 1 24:00:00 UTC 2000", kNoDate},
      {u"Sat Jan 32 00:00:00 UTC 2000", kNoDate},
      {u"Sat Jan 1 00:00:00 UTC 2000 x", kNoDate},
      {u"Sat Jan 1 00:00:00 UTC 300000", kNoDate},
      {u"1/1/2000", kNoDate},  // nine characters at most
      {u"13/13/2004", kNoDate},
      {u"0/10/2004 ", kNoDate},
      {u"10/0/2004 ", kNoDate},
      {u"11/10/2004 x", kNoDate},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Parsed(c.text), c.t) << Printable(c.text);
    std::string seed;
    // Each text, accepted or not, also becomes a fuzz seed. The cast to char loses nothing as long
    // as the table stays ASCII.
    for (const char16_t* p = c.text; *p; ++p) seed += static_cast<char>(*p);
    WriteFuzzSeed("date_parse", "text" + std::to_string(&c - cases), seed);
  }
}

// What styles 0 and 1 write parses back to the time (whole seconds), in
// UTC and in zones east and west, for random times from year 1 on.
TEST(DateText, WrittenTextsParseBack) {
  // A constant seed makes a failing time come up again in the next run.
  std::mt19937_64 random(3);
  std::uniform_real_distribution<double> range(-62135596800000.0, 8.6e15);
  for (const char* name : {"UTC0", "CET-1CEST,M3.5.0,M10.5.0/3", "NST3:30NDT,M3.2.0,M11.1.0"}) {
    ScopedTimeZone zone(name);
    for (int i = 0; i < 3000; ++i) {
      // The texts carry no milliseconds, so the time is floored to a whole second first: 1234567
      // becomes 1234000.
      double t = std::floor(range(random) / 1000) * 1000;
      for (int style : {0, 1}) {
        for (bool utc : {true, false}) {
          // Local style 1 writes no offset, so its text could not lead back to the same time.
          // Style 0 does write it, which also tells apart the two passes of an hour repeated in
          // autumn.
          if (style == 1 && !utc) continue;  // toUTCString only
          TextSlice text;
          ASSERT_TRUE(TimeValueToText(text, t, utc, true, true, style));
          EXPECT_EQ(Parsed(Units(text)), t) << name << " " << Printable(Units(text));
        }
      }
    }
  }
}

TEST(DateText, IsoDates) {
  // The fraction is read but dropped: 01:00:00.123+01:00 gives exactly k2000. One-digit fields are
  // accepted, whereas a missing time, a closing Z, hour 24 and an offset of 13 hours are refused.
  const struct {
    const char16_t* text;
    double t;
  } cases[] = {
      {u"2000-01-01T00:00:00", k2000},         {u"2000-01-01T01:00:00.123+01:00", k2000},
      {u"1999-12-31T19:00:00-05:00", k2000},   {u"2000-1-1T0:0:0", k2000},
      {u"2000-13-01T00:00:00", kNoDate},       {u"2000-01-01T24:00:00", kNoDate},
      {u"2000-01-01T00:00:00+13:00", kNoDate}, {u"2000-01-01", kNoDate},
      {u"2000-01-01T00:00:00Z", kNoDate},      {u"200", kNoDate},
  };
  for (const auto& c : cases) {
    std::u16string text(c.text);
    double t = NAN;
    bool ok = ParseIsoDateTime(text.data(), static_cast<uint32_t>(text.size()), &t);
    EXPECT_EQ(ok ? t : kNoDate, c.t) << Printable(text);
  }

  // This is a rough look at the form and no promise that parsing works: a-b-c passes, and so does
  // 2000-01-01, which ParseIsoDateTime refuses above.
  const struct {
    const char16_t* text;
    bool iso;
  } looks[] = {
      {u"", false},       {u"2000", true},         {u"2000-01-01", true},
      {u"2000-01", true}, {u"10-10 10:00", false}, {u"12/12/2000", false},
      {u"a-b-c", true},
  };
  for (const auto& c : looks) {
    std::u16string text(c.text);
    EXPECT_EQ(LooksLikeIsoDate(text.data(), static_cast<uint32_t>(text.size())), c.iso)
        << Printable(text);
  }
}

}  // namespace

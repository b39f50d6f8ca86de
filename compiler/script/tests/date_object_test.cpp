/*
 * Drives DateObject the way a script engine would and compares the status and the result, written
 * as text, with tables. Fixture holds the heap, the constructor object and a set time zone; its
 * Call turns plain C++ arguments into heap values, pushes them, calls the member and has Describe
 * render what came back. Time values are milliseconds since 1970 in UTC, while components are
 * local time unless the member is a UTC one. NaN is the time of an invalid date, and it runs
 * through the tests as a case of its own.
 */
#include "date_object.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <variant>
#include <vector>

#include "date_test_util.h"
#include "identifier_table.h"
#include "script_status.h"
#include "script_test_util.h"
#include "system_services.h"
#include "value_heap.h"

namespace {

constexpr double k2000 = 946684800000.0;  // 2000-01-01 00:00 UTC, a Saturday

using Argument = std::variant<int32_t, double, std::u16string>;

// A call's status and its result as text: "n:<number>", "i:<integer>",
// "s:<text>", "d:<time value of a new date>", "-" for none.
struct Outcome {
  int32_t status;
  std::string result;
};

struct Fixture {
  ValueHeap heap;
  // Starts as NaN, which lets ConstructorMembers see that calling Date plainly gives this object a
  // time.
  DateObject constructor{std::nan(""), true, false};
  // UTC+1 in winter and UTC+2 from the last Sunday of March to the last Sunday of October, so the
  // expected values do not depend on the machine's own zone.
  ScopedTimeZone zone{"CET-1CEST,M3.5.0,M10.5.0/3"};

  Outcome Call(HostObject& object, int32_t id, const std::vector<Argument>& args) {
    ValueStack stack(heap);
    for (const Argument& a : args) {
      ScriptValue v = kEmptyValue;
      if (const int32_t* i = std::get_if<int32_t>(&a)) {
        heap.NewInteger(*i, &v);
      } else if (const double* x = std::get_if<double>(&a)) {
        heap.NewNumber(*x, &v);
      } else {
        heap.NewString(Slice(std::get<std::u16string>(a)), &v);
      }
      // Pushed in order, which leaves the last argument on top of the stack.
      stack.Push(v);
    }
    ScriptValue result = kEmptyValue;
    Outcome out;
    // The reference is built by hand and not by ResolveMember, so a test can also call an id that
    // the object does not resolve, such as 186 on a date.
    out.status = object.CallMember(MemberRef{&object, -1, id, 0},
                                   static_cast<uint32_t>(args.size()), stack, &result);
    // Must come before the release: a new date goes with its last reference, and Describe reads
    // the time through the object's pointer.
    out.result = Describe(result);
    heap.Release(&result);
    return out;
  }

  std::string Describe(ScriptValue v) {
    char number[64];
    switch (ValueKind(v)) {
      case kValueNumber:
        std::snprintf(number, sizeof number, "n:%.17g", heap.NumberOf(v));
        return number;
      case kValueInteger:
        return "i:" + std::to_string(heap.IntegerOf(v));
      case kValueString:
        return "s:" + Printable(Units(heap.StringOf(v)));
      case kValueObject: {
        // The cast is unchecked and holds because the object results described in these tests are
        // the dates made by kMemberConstruct. A test that returns another kind of object needs its
        // own branch.
        auto* date = static_cast<DateObject*>(heap.ReferenceOf(v).object);
        std::snprintf(number, sizeof number, "d:%.17g", date->time());
        return number;
      }
      default:
        return "-";
    }
  }
};

TEST(DateObject, Construction) {
  Fixture f;
  // Two to seven arguments are components, with months counted from 0: {99, 0} is 1 January 1999,
  // 915148800000 in UTC, less one hour for CET = 915145200000. A single number is a time value,
  // cut to whole milliseconds and NaN at 8.64e15; a single text is parsed.
  const struct {
    std::vector<Argument> args;
    int32_t status;
    const char* result;
  } cases[] = {
      // Components are local time; a year from 0 to 99 is 1900 to 1999.
      {{99, 0}, kStatusOk, "d:915145200000"},  // 1999-01-01 00:00 CET
      {{2000, 0, 1, 1, 0, 0, 0}, kStatusOk, "d:946684800000"},
      {{2000, 6, 1}, kStatusOk, "d:962402400000"},  // summer: UTC+2
      {{2000, 0, 1, 0, 0, 0, 0, 0}, kStatusBadParameterCount, "-"},
      {{k2000}, kStatusOk, "d:946684800000"},
      {{1.5}, kStatusOk, "d:1"},
      {{8.64e15}, kStatusOk, "d:nan"},
      {{u"Sat, 1 Jan 2000 00:00:00 UTC"}, kStatusOk, "d:946684800000"},
      {{u"11/10/2004"}, kStatusOk, "d:1100044800000"},
      {{u"not a date"}, kStatusCannotParse, "-"},
  };
  for (const auto& c : cases) {
    Outcome out = f.Call(f.constructor, kMemberConstruct, c.args);
    EXPECT_EQ(out.status, c.status) << &c - cases;
    EXPECT_EQ(out.result, c.result) << &c - cases;
  }
  // No argument: now.
  Outcome now = f.Call(f.constructor, kMemberConstruct, {});
  // Has to be an ASSERT: without a date the result is "-", and substr(2) would throw on it.
  ASSERT_EQ(now.status, kStatusOk);
  EXPECT_NEAR(std::stod(now.result.substr(2)), GetCurrentTimeValue(), 5000);
  EXPECT_EQ(f.heap.LiveCount(kValueObject), 0u) << "the new dates went with their values";
}

TEST(DateObject, ConstructorMembers) {
  Fixture f;
  // The same components as in Construction give a value one hour later, since no zone offset is
  // taken off.
  EXPECT_EQ(f.Call(f.constructor, kDateUtc, {99, 0}).result, "n:915148800000");
  EXPECT_EQ(f.Call(f.constructor, kDateUtc, {2000, 1, 29, 12}).result, "n:951825600000");
  // One argument is too few here, although the constructor takes a single one as a time value or a
  // text.
  EXPECT_EQ(f.Call(f.constructor, kDateUtc, {2000}).status, kStatusBadParameterCount);
  EXPECT_EQ(f.Call(f.constructor, kDateParse, {u"Sat Jan 1 01:00:00 UTC+0100 2000"}).result,
            "n:946684800000");
  EXPECT_EQ(f.Call(f.constructor, kDateParse, {u"soon"}).status, kStatusCannotParse);
  Outcome called = f.Call(f.constructor, kMemberSelf, {});
  EXPECT_EQ(called.status, kStatusOk);
  // The text holds the current time, so just its kind is compared.
  EXPECT_EQ(called.result.substr(0, 2), "s:");
  EXPECT_TRUE(std::isfinite(f.constructor.time())) << "the call sets the constructor's time";

  // What the constructor and a date resolve.
  DateObject date(k2000, false, false);
  // The plain numbers probe borders: 185 is known to a date and 186 is not, 243 is known and 244
  // is not. Resolving does not promise that the call works: a date resolves kDateParse, yet
  // calling it there fails below.
  const struct {
    HostObject* object;
    int32_t id;
    bool known;
  } names[] = {
      {&f.constructor, kDateParse, true},
      {&f.constructor, kDateUtc, true},
      {&f.constructor, kMemberConstruct, true},
      {&f.constructor, 185, false},
      {&date, 185, true},
      {&date, 198, true},
      {&date, 243, true},
      {&date, kDateParse, true},
      {&date, kMemberConstruct, false},
      {&date, 186, false},
      {&date, 244, false},
  };
  for (const auto& n : names) {
    MemberRef ref;
    int32_t status = n.object->ResolveMember(MemberName{TextSlice(), n.id}, &ref, false);
    EXPECT_EQ(status, n.known ? kStatusOk : kStatusMemberUnknown) << n.id;
  }
  // parse and the call of Date itself belong to the constructor.
  EXPECT_EQ(f.Call(date, kDateParse, {u"11/10/2004"}).status, kStatusInvalidType);
  EXPECT_EQ(f.Call(date, kMemberSelf, {}).status, kStatusInvalidType);
  EXPECT_EQ(f.Call(date, kDateUtc, {1, 2}).result, "n:946684800000") << "a date's own time";
}

TEST(DateObject, GettersAndTexts) {
  Fixture f;
  DateObject date(k2000 + 3723004, false, false);  // 01:02:03.004 UTC, 02:02:03.004 CET
  DateObject invalid(std::nan(""), false, false);
  // A valid date gives its fields as integers, an invalid one gives the Number NaN, as an integer
  // cannot hold it. Month and weekday count from 0, so 207 gives 0 for January and 213 gives 6 for
  // Saturday. Id 209 gives the local hour 2 where 217 gives the UTC hour 1.
  const struct {
    int32_t id;
    const char* result;
    const char* invalidResult;
  } cases[] = {
      {185, "s:Sat Jan 1 02:02:03 UTC+0100 2000", "s:NaN"},
      {198, "s:Sat, 1 Jan 2000 01:02:03 UTC", "s:NaN"},
      {199, "s:Sat Jan 1 2000", "s:NaN"},
      {202, "s:02:02:03 UTC+0100", "s:NaN"},
      {205, "n:946688523004", "n:nan"},
      {206, "i:2000", "n:nan"},
      {207, "i:0", "n:nan"},
      {208, "i:1", "n:nan"},
      {209, "i:2", "n:nan"},
      {210, "i:2", "n:nan"},
      {211, "i:3", "n:nan"},
      {212, "i:4", "n:nan"},
      {213, "i:6", "n:nan"},
      {217, "i:1", "n:nan"},   // getUTCHours
      {221, "i:6", "n:nan"},   // getUTCDay
      {222, "n:60", "n:nan"},  // local minus UTC
      {243, "n:946688523004", "n:nan"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(f.Call(date, c.id, {}).result, c.result) << c.id;
    EXPECT_EQ(f.Call(invalid, c.id, {}).result, c.invalidResult) << c.id;
  }
  EXPECT_EQ(f.Call(date, 206, {1}).status, kStatusBadParameterCount) << "getters take nothing";
  EXPECT_EQ(f.Call(date, 186, {}).status, kStatusInvalidType);

  // Reading the date itself: a Number for the Number hint, else its text.
  ScriptValue v = kEmptyValue;
  ASSERT_EQ(date.GetMember(MemberRef{}, f.heap, &v, kHintNumber), kStatusOk);
  EXPECT_EQ(f.Describe(v), "n:946688523004");
  ASSERT_EQ(date.GetMember(MemberRef{}, f.heap, &v, kHintAny), kStatusOk);
  EXPECT_EQ(f.Describe(v), "s:Sat Jan 1 02:02:03 UTC+0100 2000");
  f.heap.Release(&v);
  // A getter has to be called; reading it as a value through GetMember is refused.
  EXPECT_EQ(date.GetMember(MemberRef{&date, -1, 205, 0}, f.heap, &v, kHintAny),
            kStatusCannotGetValue);
}

TEST(DateObject, Setters) {
  Fixture f;
  // Local setters keep the local clock time: the start is 13:00 CET, and setting March 31 lands in
  // summer time, so 13:00 is then 11:00 UTC and the value grows by 16 days less one hour. A wrong
  // argument count leaves the time as it was.
  const struct {
    int32_t id;
    std::vector<Argument> args;
    int32_t status;
    double after;  // the time value after the call, from 2000-03-15 12:00 UTC
  } cases[] = {
      {225, {1.9}, kStatusOk, 1},  // setTime clips
      {225, {1, 2}, kStatusBadParameterCount, 953121600000.0},
      {226, {99}, kStatusOk, 921499200000.0},  // setFullYear: 1999
      {226, {2001, 0, 31, 1}, kStatusBadParameterCount, 953121600000.0},
      {227, {-1}, kStatusOk, 945259200000.0},     // setMonth(-1): Dec 1999
      {228, {31}, kStatusOk, 954500400000.0},     // March 31
      {229, {0, 30}, kStatusOk, 953076600000.0},  // 00:30 CET
      {229, {1, 2, 3, 4, 5}, kStatusBadParameterCount, 953121600000.0},
      {230, {}, kStatusBadParameterCount, 953121600000.0},
      {231, {59, 999}, kStatusOk, 953121659999.0},
      {232, {-1}, kStatusOk, 953121599999.0},
      {236, {0}, kStatusOk, 953078400000.0},            // setUTCHours(0)
      {233, {2000, 1, 29}, kStatusOk, 951825600000.0},  // setUTCFullYear
  };
  for (const auto& c : cases) {
    // A new date for each case, so that no setter builds on the one before.
    DateObject date(953121600000.0, false, false);
    Outcome out = f.Call(date, c.id, c.args);
    EXPECT_EQ(out.status, c.status) << c.id << " case " << &c - cases;
    EXPECT_EQ(out.result, "-");
    EXPECT_EQ(date.time(), c.after) << c.id << " case " << &c - cases;
  }
  // An invalid date stays invalid.
  DateObject invalid(std::nan(""), false, false);
  // Setting a field of an invalid date still reports success; the NaN is the one sign that nothing
  // was set.
  EXPECT_EQ(f.Call(invalid, 229, {3}).status, kStatusOk);
  EXPECT_TRUE(std::isnan(invalid.time()));
}

}  // namespace

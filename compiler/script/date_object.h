// DateObject: the script's Date class: a time value in milliseconds since
// 1970-01-01 UTC (NaN: an invalid date; a new Date starts so). The
// constructor object (the global Date) resolves parse (241), UTC (242) and
// the constructor call; an instance resolves toString (185) and 198-243.
// The calendar and the texts are date_arithmetic.h's and date_text.h's.
//
// Calls check their argument counts first (13 otherwise): the getters
// (204-223) take none; setters at least one and at most setTime 1,
// setFullYear 3, setMonth 2, setDate 1, setHours 4, setMinutes 3,
// setSeconds 2, setMilliseconds 1 (their UTC forms 233-239 alike); the
// constructor call at most 7, UTC 2 to 7. The components of setters other
// than setTime, of UTC and of a construction from two or more arguments are
// read with ToInteger, first argument first.
//   - toString, toUTCString, toDateString, toLocaleString,
//     toLocaleDateString, toTimeString, toLocaleTimeString: the time as text
//     (date_text.h's styles 0, 1, 0, 2, 2, 0, 2; "NaN" for an invalid date);
//   - getFullYear .. getDay and their UTC forms: an Integer;
//     getTimeZoneOffset: local time minus UTC in minutes, a Number; both NaN
//     for an invalid date; getTime and valueOf: the time value;
//   - setTime: ToNumber of the argument through the time clip; the other
//     setters replace the components given (setFullYear's year from 0 to 99
//     is 1900 to 1999; an invalid date stays invalid); no result;
//   - parse (constructor): the argument's text as a date, 11 when it is
//     none; UTC: the time of UTC components (missing ones 0, the date 1, a
//     year from 0 to 99 is 1900 to 1999), on an instance its time value;
//   - construction: none: the current time; one: a String parsed as a date
//     (11 when it is none), anything else through ToNumber and the clip;
//     more: local components as for UTC; a new heap-owned Date;
//   - the plain call of the constructor: the current time becomes its own
//     and is given as toString's text.
// parse and the plain call on an instance, and identifiers it does not
// serve, answer 9. Reading the object itself gives the time value for the
// Number hint and toString's text for any other.
//
// Heap-owned dates delete themselves with their last reference (see
// PropertyBagObject). Not thread-safe.
#ifndef FOLIVANE_COMPILER_SCRIPT_DATE_OBJECT_H_
#define FOLIVANE_COMPILER_SCRIPT_DATE_OBJECT_H_

#include <cmath>
#include <cstdint>

#include "script_value.h"

enum DateMemberId : int32_t {
  kDateToString = 185,
  kDateToUTCString = 198,
  kDateToLocaleTimeString = 203,
  kDateFirstGetter = 204,
  kDateGetTime = 205,
  kDateGetFullYear = 206,
  kDateGetDay = 213,
  kDateGetUTCFullYear = 214,
  kDateGetUTCDay = 221,
  kDateGetTimeZoneOffset = 222,
  kDateLastGetter = 223,
  kDateSetTime = 225,
  kDateSetFullYear = 226,
  kDateSetMilliseconds = 232,
  kDateSetUTCFullYear = 233,
  kDateSetUTCMilliseconds = 239,
  kDateParse = 241,
  kDateUtc = 242,
  kDateValueOf = 243,
};

class DateObject : public HostObject {
 public:
  DateObject(double time, bool constructor, bool ownedByHeap = true);

  int32_t ResolveMember(const MemberName& name, MemberRef* ref, bool create) override;
  int32_t CallMember(const MemberRef& ref, uint32_t count, ValueStack& stack,
                     ScriptValue* result) override;
  int32_t GetMember(const MemberRef& ref, ValueHeap& heap, ScriptValue* result,
                    int32_t hint) override;
  void Link(int32_t code, ValueHeap& heap) override;

  double time() const { return time_; }

 private:
  // The time of components a[0] year .. a[6] milliseconds, `count` given.
  static double TimeOfComponents(const int32_t* a, uint32_t count, bool utc);
  int32_t Construct(uint32_t count, ValueStack& stack, const int32_t* a, ScriptValue* result);

  bool constructor_;
  double time_;
  bool ownedByHeap_;
};

#endif  // FOLIVANE_COMPILER_SCRIPT_DATE_OBJECT_H_

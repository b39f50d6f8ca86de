// DateObject: the script's Date class: a time value in milliseconds since
// 1970-01-01 UTC (NaN: an invalid date; a new Date starts so). The
// constructor object (the global Date) resolves parse (241), UTC (242) and
// the constructor call; an instance resolves toString (185) and 198-243.
//
// Calls check their argument counts first (13 otherwise): the getters
// (204-223) take none; setters at least one and at most setTime 1,
// setFullYear 3, setMonth 2, setDate 1, setHours 4, setMinutes 3,
// setSeconds 2, setMilliseconds 1 (their UTC forms 233-239 alike); the
// constructor call at most 7, UTC 2 to 7. The components of setters other
// than setTime, of UTC and of a construction from two or more arguments are
// read with ToInteger, first argument first. getTime and valueOf give the
// time value; a construction without arguments a new Date at the current
// time. Members that need the date arithmetic (splitting a time into
// components, the time clip, parsing and formatting texts) answer 15 here.
// parse and the plain call on an instance, and identifiers it does not
// serve, answer 9.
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
  bool constructor_;
  double time_;
  bool ownedByHeap_;
};

#endif  // FOLIVANE_COMPILER_SCRIPT_DATE_OBJECT_H_

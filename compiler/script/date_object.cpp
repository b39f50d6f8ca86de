/*
 * Gives scripts their Date object. One class serves both as the constructor and as a single date,
 * told apart by constructor_, and keeps its state as one time value in time_. ResolveMember turns
 * a known member id into a reference; CallMember then maps UTC ids to local ones, checks the
 * argument count and the stack, converts component arguments and only after that acts. Calendar
 * work is left to MakeTimeFromParts and SplitTime, text to TimeValueToText and ParseDateText.
 * Results are written to a caller's value, which is released before a new one is stored.
 */
#include "date_object.h"

#include <new>
#include <optional>

#include "date_arithmetic.h"
#include "date_text.h"
#include "script_status.h"
#include "system_services.h"
#include "value_heap.h"

namespace {

// Most arguments of the setters setFullYear .. setMilliseconds.
constexpr uint32_t kSetterMost[] = {3, 2, 1, 4, 3, 2, 1};
static_assert(sizeof kSetterMost / sizeof kSetterMost[0] ==
              kDateSetMilliseconds - kDateSetFullYear + 1);

// The components the setters' arguments give, in order.
using Field = std::optional<double> DateFields::*;
// Row by setter id, column by argument. The entries missing from shorter rows are null member
// pointers; the limits in kSetterMost keep CallMember from reaching them, so both tables must
// change together.
constexpr Field kSetterFields[][4] = {
    {&DateFields::year, &DateFields::month, &DateFields::date},
    {&DateFields::month, &DateFields::date},
    {&DateFields::date},
    {&DateFields::hours, &DateFields::minutes, &DateFields::seconds, &DateFields::milliseconds},
    {&DateFields::minutes, &DateFields::seconds, &DateFields::milliseconds},
    {&DateFields::seconds, &DateFields::milliseconds},
    {&DateFields::milliseconds},
};

// The text forms of toString and toUTCString .. toLocaleTimeString.
struct TextForm {
  bool utc, date, time;
  int32_t style;
};
// Entry 0 is toString; the others are found by id - kDateToUTCString + 1, so their order must
// follow the member ids.
constexpr TextForm kTextForms[] = {
    {false, true, true, 0},   // toString
    {true, true, true, 1},    // toUTCString
    {false, true, false, 0},  // toDateString
    {false, true, true, 2},   // toLocaleString
    {false, true, false, 2},  // toLocaleDateString
    {false, false, true, 0},  // toTimeString
    {false, false, true, 2},  // toLocaleTimeString
};
static_assert(sizeof kTextForms / sizeof kTextForms[0] ==
              kDateToLocaleTimeString - kDateToUTCString + 2);

// The argument counts a member allows; true for members without a rule.
bool CountAllowed(int32_t id, uint32_t count) {
  // Expects an id already mapped from its UTC form, so that setUTCHours is held to the same one to
  // four arguments as setHours.
  if (id >= kDateFirstGetter && id <= kDateLastGetter) return count == 0;
  if (id == kDateSetTime) return count == 1;
  if (id >= kDateSetFullYear && id <= kDateSetMilliseconds) {
    return count >= 1 && count <= kSetterMost[id - kDateSetFullYear];
  }
  if (id == kMemberConstruct) return count <= 7;
  if (id == kDateUtc) return count >= 2 && count <= 7;
  return true;
}

// 99 becomes 1999 and 0 becomes 1900, while 100 and -1 stay as they are.
double TwoDigitYear(double year) { return year >= 0 && year <= 99 ? year + 1900 : year; }

int32_t NewText(ValueHeap& heap, double t, const TextForm& form, ScriptValue* result) {
  TextSlice text;
  // The text is made before the result is released, so running out of memory here leaves the
  // caller's value untouched.
  if (!TimeValueToText(text, t, form.utc, form.date, form.time, form.style)) {
    return kStatusNoMemory;
  }
  heap.Release(result);
  return heap.NewString(text, result);
}

}  // namespace

DateObject::DateObject(double time, bool constructor, bool ownedByHeap)
    : constructor_(constructor), time_(time), ownedByHeap_(ownedByHeap) {}

void DateObject::Link(int32_t code, ValueHeap&) {
  // The object may be gone after this statement, so nothing may touch a member behind it. An
  // object not owned by the heap ignores the code.
  if (code == kLinkReleased && ownedByHeap_) delete this;
}

int32_t DateObject::ResolveMember(const MemberName& name, MemberRef* ref, bool) {
  const int32_t id = name.id;
  // The constructor and a date answer to different ids: parse, UTC and construction belong to the
  // first, while a date has toString and the run from toUTCString to valueOf. A reference that is
  // already filled in is refused.
  bool known = constructor_ ? id == kDateParse || id == kDateUtc || id == kMemberConstruct
                            : id == kDateToString || (id >= kDateToUTCString && id <= kDateValueOf);
  if (!ref->IsEmpty() || !known) return kStatusMemberUnknown;
  *ref = MemberRef{this, -1, id, 0};
  return kStatusOk;
}

int32_t DateObject::GetMember(const MemberRef& ref, ValueHeap& heap, ScriptValue* result,
                              int32_t hint) {
  // This gives the value of the date itself, so a reference to a member is refused. A number hint
  // yields the time value; any other hint yields the toString text.
  if (!ref.IsEmpty()) return kStatusCannotGetValue;
  if (hint != kHintNumber) return NewText(heap, time_, kTextForms[0], result);
  heap.Release(result);
  return heap.NewNumber(time_, result);
}

// Needs at least one component, since a[0] is read unchecked; both callers pass two or more.
// Missing ones become the first day of the month and midnight, so 99, 5 means June 1, 1999, 00:00.
// As all seven fields are set, the starting value of t plays no part.
double DateObject::TimeOfComponents(const int32_t* a, uint32_t count, bool utc) {
  DateFields fields;
  fields.year = TwoDigitYear(a[0]);
  fields.month = count > 1 ? a[1] : 0;
  fields.date = count > 2 ? a[2] : 1;
  fields.hours = count > 3 ? a[3] : 0;
  fields.minutes = count > 4 ? a[4] : 0;
  fields.seconds = count > 5 ? a[5] : 0;
  fields.milliseconds = count > 6 ? a[6] : 0;
  double t = 0;
  MakeTimeFromParts(t, utc, fields);
  return t;
}

int32_t DateObject::CallMember(const MemberRef& ref, uint32_t count, ValueStack& stack,
                               ScriptValue* result) {
  int32_t id = ref.id;
  // The UTC getters and setters run as the local ones, in UTC.
  const bool utc = (id >= kDateGetUTCFullYear && id <= kDateGetUTCDay) ||
                   (id >= kDateSetUTCFullYear && id <= kDateSetUTCMilliseconds);
  if (id >= kDateGetUTCFullYear && id <= kDateGetUTCDay) {
    // Subtracting the distance between the two id runs turns getUTCHours into getHours; utc was
    // worked out beforehand, because the mapped id no longer tells them apart.
    id -= kDateGetUTCFullYear - kDateGetFullYear;
  }
  if (id >= kDateSetUTCFullYear && id <= kDateSetUTCMilliseconds) {
    id -= kDateSetUTCFullYear - kDateSetFullYear;
  }
  if (!CountAllowed(id, count)) return kStatusBadParameterCount;
  if (stack.Count() < count) return kStatusStackUnderflow;
  ValueHeap& heap = stack.heap();

  // Components, read first argument first.
  int32_t parts[7] = {};
  // All components are converted before anything is changed, so a failing argument leaves both the
  // date and the result as they were. The count check above keeps j within the seven places of
  // parts.
  const bool components = (id >= kDateSetFullYear && id <= kDateSetMilliseconds) ||
                          id == kDateUtc || (id == kMemberConstruct && count >= 2);
  for (uint32_t j = 0; components && j < count; ++j) {
    int32_t status = heap.ToInteger(*stack.InWindow(j, count), &parts[j]);
    if (status != kStatusOk) return status;
  }

  if (id == kDateToString || (id >= kDateToUTCString && id <= kDateToLocaleTimeString)) {
    return NewText(heap, time_, kTextForms[id == kDateToString ? 0 : id - kDateToUTCString + 1],
                   result);
  }
  if (id >= kDateGetFullYear && id <= kDateGetDay) {
    DateParts p;
    heap.Release(result);
    if (!SplitTime(time_, utc, &p)) return heap.NewNumber(std::nan(""), result);
    // The order must follow the getter ids from kDateGetFullYear on, with the weekday last.
    const int32_t values[] = {p.year,    p.month,   p.date,         p.hours,
                              p.minutes, p.seconds, p.milliseconds, p.weekday};
    return heap.NewInteger(values[id - kDateGetFullYear], result);
  }
  if (id >= kDateSetFullYear && id <= kDateSetMilliseconds) {
    DateFields fields;
    for (uint32_t j = 0; j < count; ++j) {
      // For setHours(10, 30) this sets hours to 10 and minutes to 30; seconds, milliseconds and
      // the calendar date stay empty and are taken from the present time value.
      fields.*kSetterFields[id - kDateSetFullYear][j] = parts[j];
    }
    if (id == kDateSetFullYear) fields.year = TwoDigitYear(parts[0]);
    MakeTimeFromParts(time_, utc, fields);
    heap.Release(result);
    return kStatusOk;
  }

  switch (id) {
    case kDateGetTime:
    case kDateValueOf:
      heap.Release(result);
      return heap.NewNumber(time_, result);
    case kDateGetTimeZoneOffset:
      heap.Release(result);
      return heap.NewNumber(LocalTimeOffset(time_) / 60000, result);
    case kDateSetTime: {
      double x = 0;
      int32_t status = heap.ToNumber(*stack.InWindow(0, 1), &x);
      if (status != kStatusOk) return status;
      // A number outside the Date range is no error: the date becomes invalid.
      time_ = TimeClip(x);
      heap.Release(result);
      return kStatusOk;
    }
    case kDateUtc:
      heap.Release(result);
      // The components are read as UTC here, whereas Construct reads the same list as local time.
      return heap.NewNumber(constructor_ ? TimeOfComponents(parts, count, true) : time_, result);
    case kDateParse: {
      if (!constructor_) return kStatusInvalidType;
      TextSlice text;
      if (count > 0) {
        // Index 0 of the window is the first argument; further ones are ignored. Without arguments
        // the empty text goes to the parser.
        int32_t status = heap.ToString(*stack.InWindow(0, count), text);
        if (status != kStatusOk) return status;
      }
      double t = 0;
      if (!ParseDateText(text.Data(), text.Length(), &t)) return kStatusCannotParse;
      heap.Release(result);
      return heap.NewNumber(t, result);
    }
    case kMemberSelf:
      if (!constructor_) return kStatusInvalidType;
      // The constructor object keeps the current time in its own time_ and returns it as text; no
      // new date object is made.
      time_ = GetCurrentTimeValue();
      return NewText(heap, time_, kTextForms[0], result);
    case kMemberConstruct:
      if (!constructor_) return kStatusInvalidType;
      return Construct(count, stack, parts, result);
    default:
      return kStatusInvalidType;
  }
}

// No argument means the present moment, one is a text to parse or a time value, and more are local
// components. The array a is filled by CallMember only for two or more arguments, so the shorter
// cases read the stack instead. A text that cannot be parsed is an error, but a number out of
// range makes an invalid date.
int32_t DateObject::Construct(uint32_t count, ValueStack& stack, const int32_t* a,
                              ScriptValue* result) {
  ValueHeap& heap = stack.heap();
  double t = 0;
  if (count == 0) {
    t = GetCurrentTimeValue();
  } else if (count == 1) {
    ScriptValue argument = *stack.InWindow(0, 1);
    if (ValueKind(argument) == kValueString) {
      const TextSlice& text = heap.StringOf(argument);
      if (!ParseDateText(text.Data(), text.Length(), &t)) return kStatusCannotParse;
    } else {
      double x = 0;
      int32_t status = heap.ToNumber(argument, &x);
      if (status != kStatusOk) return status;
      t = TimeClip(x);
    }
  } else {
    t = TimeOfComponents(a, count, false);
  }
  auto* date = new (std::nothrow) DateObject(t, false);
  if (date == nullptr) return kStatusNoMemory;
  // The result is released only now, after the arguments have been read and the date allocated, so
  // the earlier failures leave it unchanged.
  heap.Release(result);
  int32_t status = heap.NewObject(date, result);
  // When the heap reports a failure the new date is still this function's to delete; on success it
  // must not be touched here again.
  if (status != kStatusOk) delete date;
  return status;
}

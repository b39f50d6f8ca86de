#include "date_object.h"

#include <new>

#include "script_status.h"
#include "system_services.h"
#include "value_heap.h"

namespace {

// Most arguments of the setters setFullYear .. setMilliseconds.
constexpr uint32_t kSetterMost[] = {3, 2, 1, 4, 3, 2, 1};
static_assert(sizeof kSetterMost / sizeof kSetterMost[0] ==
              kDateSetMilliseconds - kDateSetFullYear + 1);

// The argument counts a member allows; true for members without a rule.
bool CountAllowed(int32_t id, uint32_t count) {
  if (id >= kDateFirstGetter && id <= kDateLastGetter) return count == 0;
  if (id == kDateSetTime) return count == 1;
  if (id >= kDateSetFullYear && id <= kDateSetMilliseconds) {
    return count >= 1 && count <= kSetterMost[id - kDateSetFullYear];
  }
  if (id == kMemberConstruct) return count <= 7;
  if (id == kDateUtc) return count >= 2 && count <= 7;
  return true;
}

}  // namespace

DateObject::DateObject(double time, bool constructor, bool ownedByHeap)
    : constructor_(constructor), time_(time), ownedByHeap_(ownedByHeap) {}

void DateObject::Link(int32_t code, ValueHeap&) {
  if (code == kLinkReleased && ownedByHeap_) delete this;
}

int32_t DateObject::ResolveMember(const MemberName& name, MemberRef* ref, bool) {
  const int32_t id = name.id;
  bool known = constructor_ ? id == kDateParse || id == kDateUtc || id == kMemberConstruct
                            : id == kDateToString || (id >= kDateToUTCString && id <= kDateValueOf);
  if (!ref->IsEmpty() || !known) return kStatusMemberUnknown;
  *ref = MemberRef{this, -1, id, 0};
  return kStatusOk;
}

int32_t DateObject::GetMember(const MemberRef& ref, ValueHeap& heap, ScriptValue* result,
                              int32_t hint) {
  if (!ref.IsEmpty()) return kStatusCannotGetValue;
  if (hint != kHintNumber) return kStatusNotImplemented;  // the text of toString
  heap.Release(result);
  return heap.NewNumber(time_, result);
}

int32_t DateObject::CallMember(const MemberRef& ref, uint32_t count, ValueStack& stack,
                               ScriptValue* result) {
  int32_t id = ref.id;
  // The UTC getters and setters run as the local ones, in UTC.
  const bool utc = (id >= kDateGetUTCFullYear && id <= kDateGetUTCDay) ||
                   (id >= kDateSetUTCFullYear && id <= kDateSetUTCMilliseconds);
  if (id >= kDateGetUTCFullYear && id <= kDateGetUTCDay)
    id -= kDateGetUTCFullYear - kDateGetFullYear;
  if (id >= kDateSetUTCFullYear && id <= kDateSetUTCMilliseconds) {
    id -= kDateSetUTCFullYear - kDateSetFullYear;
  }
  if (!CountAllowed(id, count)) return kStatusBadParameterCount;
  if (stack.Count() < count) return kStatusStackUnderflow;
  ValueHeap& heap = stack.heap();

  // Components, read first argument first.
  int32_t parts[7] = {};
  const bool components = (id >= kDateSetFullYear && id <= kDateSetMilliseconds) ||
                          id == kDateUtc || (id == kMemberConstruct && count >= 2);
  for (uint32_t j = 0; components && j < count; ++j) {
    int32_t status = heap.ToInteger(*stack.InWindow(j, count), &parts[j]);
    if (status != kStatusOk) return status;
  }
  (void)utc;

  switch (id) {
    case kDateGetTime:
    case kDateValueOf:
      heap.Release(result);
      return heap.NewNumber(time_, result);
    case kDateUtc:
      if (constructor_) return kStatusNotImplemented;  // components to a time
      heap.Release(result);
      return heap.NewNumber(time_, result);
    case kMemberConstruct: {
      if (count > 0) return kStatusNotImplemented;  // parsing, the time clip, components
      auto* date = new (std::nothrow) DateObject(GetCurrentTimeValue(), false);
      if (date == nullptr) return kStatusNoMemory;
      heap.Release(result);
      int32_t status = heap.NewObject(date, result);
      if (status != kStatusOk) delete date;
      return status;
    }
    case kMemberSelf:
    case kDateParse:
      return constructor_ ? kStatusNotImplemented : kStatusInvalidType;
    default:
      break;
  }
  // Formatting, getters, setters and the time-zone offset: the date
  // arithmetic.
  if (id == kDateToString || (id >= kDateToUTCString && id <= kDateToLocaleTimeString) ||
      (id >= kDateGetFullYear && id <= kDateGetTimeZoneOffset) ||
      (id >= kDateSetTime && id <= kDateSetMilliseconds)) {
    return kStatusNotImplemented;
  }
  return kStatusInvalidType;
}

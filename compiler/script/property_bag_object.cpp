/*
 * Implements script objects whose properties live in two parallel lists, names and values, matched
 * by position. A name is first resolved to a reference that carries this position; reads and
 * writes check the reference and then index the value list directly. Properties are only appended,
 * apart from undoing a half-made append, so a position stays good until the object is destroyed.
 * The constructor flag splits the behaviour: with it set the object resolves the construct member
 * and can be called, without it names resolve to properties.
 */
#include "property_bag_object.h"

#include <new>

#include "script_status.h"
#include "string_object.h"
#include "value_access.h"
#include "value_heap.h"

PropertyBagObject::PropertyBagObject(ValueHeap& heap, bool constructor, bool ownedByHeap)
    : constructor_(constructor), heap_(heap), ownedByHeap_(ownedByHeap) {}

PropertyBagObject::~PropertyBagObject() {
  values_.Release(heap_);
  names_.Clear();
}

void PropertyBagObject::Link(int32_t code, ValueHeap&) {
  // The object may no longer exist after this statement, so nothing may touch a member behind it.
  if (code == kLinkReleased && ownedByHeap_) delete this;
}

int32_t PropertyBagObject::PropertyOf(const MemberRef& ref) const {
  // The constructor's reference carries index -1, so it designates no property and a read or write
  // through it fails.
  if (ref.id != 0 || ref.index < 0 || static_cast<uint32_t>(ref.index) >= names_.Count()) {
    return -1;
  }
  return ref.index;
}

int32_t PropertyBagObject::ResolveMember(const MemberName& name, MemberRef* ref, bool create) {
  if (!ref->IsEmpty()) return kStatusMemberUnknown;
  if (constructor_) {
    if (name.id != kMemberConstruct) return kStatusMemberUnknown;
    *ref = MemberRef{this, -1, kMemberConstruct, 0};
    return kStatusOk;
  }
  const char16_t* units = name.text.Length() > 0 ? name.text.Data() : u"";
  uint32_t i = 0;
  while (i < names_.Count() && names_[i].CompareUnits(units, name.text.Length(), false) != 0) ++i;
  // Both outcomes share i: a found name has its own position, and a new one is appended at the old
  // count. With two properties present, a third gets i = 2 in both lists.
  if (i == names_.Count()) {
    if (!create) return kStatusMemberUnknown;
    if (names_.Append(name.text) < 0) return kStatusNoMemory;
    if (values_.Append(kEmptyValue) < 0) {
      names_.RemoveLast();  // the lists stay parallel
      return kStatusNoMemory;
    }
  }
  *ref = MemberRef{this, static_cast<int32_t>(i), 0, 1};
  return kStatusOk;
}

int32_t PropertyBagObject::EnumerateMember(uint32_t index, MemberRef* ref, TextSlice* name) {
  if (index >= names_.Count()) return kStatusMemberUnknown;
  *name = names_[index];
  *ref = MemberRef{this, static_cast<int32_t>(index), 0, 1};
  return kStatusOk;
}

int32_t PropertyBagObject::GetMember(const MemberRef& ref, ValueHeap& heap, ScriptValue* result,
                                     int32_t) {
  int32_t i = PropertyOf(ref);
  if (i < 0) return kStatusBadMemberCode;
  ScriptValue value = *values_.At(static_cast<uint32_t>(i));
  // A property that was created by ResolveMember but never assigned still holds the empty value;
  // reading it fails and leaves *result as it was.
  if (ValueKind(value) == kValueEmpty) return kStatusCannotGetValue;
  heap.Copy(result, value);
  return kStatusOk;
}

int32_t PropertyBagObject::SetMember(const MemberRef& ref, ValueHeap& heap, ScriptValue value) {
  int32_t i = PropertyOf(ref);
  if (i < 0) return kStatusBadMemberCode;
  heap.Copy(values_.At(static_cast<uint32_t>(i)), value);
  return kStatusOk;
}

int32_t PropertyBagObject::CallMember(const MemberRef& ref, uint32_t count, ValueStack& stack,
                                      ScriptValue* result) {
  if (!constructor_ || ref.index != -1 || (ref.id != 0 && ref.id != kMemberConstruct)) {
    return kStatusInvalidType;
  }
  if (count > 1) return kStatusBadParameterCount;
  ValueHeap& heap = stack.heap();
  ScriptValue argument = kEmptyValue;
  if (count == 1) {
    if (stack.Below(0) == nullptr) return kStatusStackUnderflow;
    heap.Copy(&argument, *stack.Below(0));
    int32_t status = ReadThroughIndexReference(&argument, heap);
    if (status != kStatusOk) return status;
  }
  heap.Release(result);
  int32_t status = kStatusOk;
  switch (ValueKind(argument)) {
    case kValueString:
      status = WrapStringValue(&argument, heap);
      if (status == kStatusOk) heap.Move(result, &argument);
      break;
    case kValueObject:
      heap.Move(result, &argument);
      break;
    case kValueBoolean:
    case kValueNumber:
      status = kStatusNotImplemented;
      break;
    // A call without an argument arrives here too, because argument then still holds the empty
    // value. The heap takes the new object over only when NewObject succeeds; otherwise it is
    // deleted here.
    default: {
      auto* object = new (std::nothrow) PropertyBagObject(heap, false);
      if (object == nullptr) {
        status = kStatusNoMemory;
      } else if ((status = heap.NewObject(object, result)) != kStatusOk) {
        delete object;
      }
      break;
    }
  }
  heap.Release(&argument);
  return status;
}

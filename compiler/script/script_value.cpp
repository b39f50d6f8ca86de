/*
 * Keeps the ownership rules of value stacks and lists, and gives the refusals a host object
 * answers with by default. Each word is released through the heap before its storage goes. An
 * override replaces only the operations its class serves.
 */
#include "script_value.h"

#include "script_status.h"
#include "value_heap.h"

// The caller gives up the value in both outcomes, so it must not release it after a failure.
bool ValueStack::Push(ScriptValue value) {
  if (words_.Append(value) >= 0) return true;
  heap_.Release(&value);
  return false;
}

ScriptValue* ValueStack::Below(uint32_t k) {
  if (k >= Count()) return nullptr;
  return &words_[Count() - 1 - k];
}

// With five words and n = 3, i = 0 gives word 2, the first argument.
ScriptValue* ValueStack::InWindow(uint32_t i, uint32_t n) {
  if (n > Count() || i >= n) return nullptr;
  return &words_[Count() - n + i];
}

void ValueStack::Pop(uint32_t n) {
  for (; n > 0 && Count() > 0; --n) {
    heap_.Release(Below(0));
    words_.RemoveLast();
  }
}

void ValueList::Release(ValueHeap& heap) {
  for (uint32_t i = 0; i < Count(); ++i) heap.Release(At(i));
  words_.FreePages();
}

HostObject::~HostObject() = default;

int32_t HostObject::ResolveMember(const MemberName&, MemberRef*, bool) {
  return kStatusMemberUnknown;
}

int32_t HostObject::EnumerateMember(uint32_t, MemberRef*, TextSlice*) {
  return kStatusMemberUnknown;
}

int32_t HostObject::CallMember(const MemberRef&, uint32_t, ValueStack&, ScriptValue*) {
  return kStatusInvalidType;
}

int32_t HostObject::SetMember(const MemberRef&, ValueHeap&, ScriptValue) {
  return kStatusCannotSetValue;
}

int32_t HostObject::GetMember(const MemberRef&, ValueHeap&, ScriptValue*, int32_t) {
  return kStatusCannotGetValue;
}

bool HostObject::TestFlag(int32_t) { return false; }

void HostObject::Link(int32_t, ValueHeap&) {}

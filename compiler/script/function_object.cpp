/*
 * Gives a script function its host-object behaviour: only a construct lookup resolves, to a
 * reference back to the function itself, and reading a member always fails.
 */
#include "function_object.h"

#include <utility>

#include "script_status.h"
#include "value_heap.h"

FunctionObject::FunctionObject(ValueHeap& heap, const TextSlice& name, SharedScript script,
                               bool ownedByHeap)
    : heap_(heap), name_(name), script_(std::move(script)), ownedByHeap_(ownedByHeap) {}

FunctionObject::~FunctionObject() {
  captured_.Release(heap_);
  script_.reset();
  name_.Release();
}

void FunctionObject::Link(int32_t code, ValueHeap&) {
  // The object is gone after this delete, so nothing may touch it afterwards. When the heap does
  // not own it, the release is ignored.
  if (code == kLinkReleased && ownedByHeap_) delete this;
}

int32_t FunctionObject::ResolveMember(const MemberName& name, MemberRef* ref, bool) {
  if (name.id != kMemberConstruct) return kStatusMemberUnknown;
  *ref = MemberRef{this, -1, 0, 0};
  return kStatusOk;
}

int32_t FunctionObject::GetMember(const MemberRef&, ValueHeap&, ScriptValue*, int32_t) {
  return kStatusCannotGetValue;
}

void FunctionCall::Release() {
  heap.Release(&value);
  script.reset();
  name.Release();
  arguments.Release(heap);
}

/*
 * Replaces a member reference by the value its object gives, in place, so that callers can work on
 * the value itself. ReadThroughIndexReference handles references by index; DereferenceValue runs
 * it first and then reads a member reference that is still there, so one call can make two reads.
 */
#include "value_access.h"

#include "script_status.h"

namespace {

// The member's value in place of the reference; on failure the value is
// released and the status returned.
int32_t ReplaceByMember(ScriptValue* value, ValueHeap& heap) {
  // A copy, because GetMember is handed the heap and may change the pool the reference lives in.
  MemberRef ref = heap.ReferenceOf(*value);
  ScriptValue member = kEmptyValue;
  int32_t status = ref.object->GetMember(ref, heap, &member, kHintAny);
  if (status == kStatusOk) {
    heap.Move(value, &member);
  } else {
    heap.Release(&member);
    heap.Release(value);
  }
  return status;
}

}  // namespace

int32_t ReadThroughIndexReference(ScriptValue* value, ValueHeap& heap) {
  if (ValueKind(*value) != kValueObject) return kStatusOk;
  const MemberRef& ref = heap.ReferenceOf(*value);
  if (ref.byIndex == 0 || ref.object == nullptr) return kStatusOk;
  int32_t status = ReplaceByMember(value, heap);
  if (status != kStatusOk) *value = kFailedReadValue;
  return status;
}

int32_t DereferenceValue(ScriptValue* value, ValueHeap& heap) {
  int32_t status = ReadThroughIndexReference(value, heap);
  if (status != kStatusOk || ValueKind(*value) != kValueObject) return status;
  // Looked up afresh: the first read may have put another object reference in *value.
  const MemberRef& ref = heap.ReferenceOf(*value);
  if (ref.object == nullptr || ref.IsEmpty()) return kStatusOk;
  status = ReplaceByMember(value, heap);
  if (status == kStatusCannotGetValue) return kStatusOk;  // undefined: already empty
  if (status != kStatusOk) *value = kFailedReadValue;
  return status;
}

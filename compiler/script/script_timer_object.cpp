/*
 * Lets scripts start and clear timers and runs their code when the timers fire. CallMember sends
 * the set functions to StartTimer, which adds a record and hands it to the manager, and the clear
 * functions to RemoveRecord; OnTimer later finds the records by id and passes their code to the
 * host. Both the id and the one-shot flag pick a record, and an id of -1 marks one with no timer
 * to kill.
 */
#include "script_timer_object.h"

#include "script_status.h"
#include "value_heap.h"

ScriptHost::~ScriptHost() = default;

ScriptTimerObject::~ScriptTimerObject() {
  for (uint32_t i = 0; i < records_.Count(); ++i) {
    // The manager was given this object as callback, so running timers must be killed before it
    // goes away.
    if (records_[i].id != -1 && manager_ != nullptr) manager_->KillTimerEntry(records_[i]);
    records_[i].code.Release();
  }
  records_.Clear();
}

int32_t ScriptTimerObject::ResolveMember(const MemberName& name, MemberRef* ref, bool) {
  // The range test relies on the four ids being consecutive, 253 to 256.
  if (!ref->IsEmpty() || name.id < kIdSetTimeout || name.id > kIdClearInterval) {
    return kStatusMemberUnknown;
  }
  *ref = MemberRef{this, -1, name.id, 0};
  return kStatusOk;
}

int32_t ScriptTimerObject::CallMember(const MemberRef& ref, uint32_t count, ValueStack& stack,
                                      ScriptValue* result) {
  if (ref.index != -1 || ref.byIndex != 0 || manager_ == nullptr) return kStatusBadMemberCode;
  switch (ref.id) {
    case kIdSetTimeout:
    case kIdSetInterval:
      return StartTimer(ref.id == kIdSetTimeout, count, stack, result);
    case kIdClearTimeout:
    case kIdClearInterval: {
      if (count != 1) return kStatusBadParameterCount;
      if (stack.Count() < count) return kStatusStackUnderflow;
      int32_t id = 0;
      int32_t status = stack.heap().ToInteger(*stack.InWindow(0, 1), &id);
      if (status != kStatusOk) return status;
      // The answer is ignored, so clearing an unknown id succeeds; result is left untouched.
      RemoveRecord(id, ref.id == kIdClearTimeout ? 1 : 0);
      return kStatusOk;
    }
    default:
      return kStatusInvalidType;
  }
}

int32_t ScriptTimerObject::StartTimer(bool oneShot, uint32_t count, ValueStack& stack,
                                      ScriptValue* result) {
  if (count != 2) return kStatusBadParameterCount;
  if (stack.Count() < count) return kStatusStackUnderflow;
  ValueHeap& heap = stack.heap();
  // Both arguments are converted before a record is added, so a failed conversion has nothing to
  // undo.
  TextSlice code;
  int32_t status = heap.ToString(*stack.InWindow(0, 2), code);
  if (status != kStatusOk) return status;
  int32_t interval = 0;
  status = heap.ToInteger(*stack.InWindow(1, 2), &interval);
  if (status != kStatusOk) return status;

  TimerRecord* record = records_.AppendNew();
  if (record == nullptr) return kStatusNoMemory;
  record->id = -1;
  record->oneShot = oneShot ? 1 : 0;
  const uint32_t ms = interval < 0 ? 0 : static_cast<uint32_t>(interval);
  const bool started = oneShot ? manager_->StartOnce(ms, this, *record)
                               : manager_->StartRepeating(*record, this, ms);
  if (!started) {
    record->code.Release();
    records_.RemoveLast();
    return kStatusNoResources;
  }
  record->code = code;
  heap.Release(result);
  status = heap.NewInteger(record->id, result);
  // Without an id value the script could never clear the timer, so it is stopped again.
  if (status != kStatusOk) RemoveRecord(record->id, record->oneShot);
  return status;
}

bool ScriptTimerObject::RemoveRecord(int32_t id, uint8_t oneShot) {
  for (uint32_t i = 0; i < records_.Count(); ++i) {
    TimerRecord& record = records_[i];
    if (record.id != id || record.oneShot != oneShot) continue;
    // Needs no null test: CallMember refuses to work without a manager, so no record can exist
    // then.
    if (record.id != -1) manager_->KillTimerEntry(record);
    // Closes the gap and keeps the order: removing 8 from 7, 8, 9 leaves 7, 9.
    for (uint32_t j = i + 1; j < records_.Count(); ++j) {
      records_[j - 1].id = records_[j].id;
      records_[j - 1].oneShot = records_[j].oneShot;
      records_[j - 1].code = records_[j].code;
    }
    records_.Last()->code.Release();
    records_.RemoveLast();
    return true;
  }
  return false;
}

void ScriptTimerObject::OnTimer(uint32_t id) {
  // The records this firing runs, fixed before any code runs: the code may
  // clear or start timers, which moves records.
  struct Run {
    uint8_t oneShot;
    TextSlice code;
  };
  Storage<Run> runs{1};
  for (uint32_t i = 0; i < records_.Count(); ++i) {
    // Compared in 64 bits so that the unsigned id 4294967295 does not match a record marked -1.
    if (records_[i].id != static_cast<int64_t>(id)) continue;
    Run* run = runs.AppendNew();
    if (run == nullptr) break;  // out of memory: the rest waits for the next firing
    run->oneShot = records_[i].oneShot;
    run->code = records_[i].code;
  }
  for (uint32_t r = 0; r < runs.Count(); ++r) {
    Run& run = runs[r];
    // A record removed by code run before it is not run.
    bool present = false;
    for (uint32_t i = 0; i < records_.Count() && !present; ++i) {
      present = records_[i].id == static_cast<int64_t>(id) && records_[i].oneShot == run.oneShot;
    }
    if (!present) continue;
    // A missing host counts as a failure, which ends a repeating timer too.
    const bool failed = host_ == nullptr || host_->RunTimerCode(run.code) != kStatusOk;
    // The code may have cleared its own record already; RemoveRecord then finds nothing and
    // changes nothing.
    if (failed || run.oneShot) RemoveRecord(static_cast<int32_t>(id), run.oneShot);
  }
}

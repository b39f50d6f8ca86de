// ScriptTimerObject: the host object behind setTimeout, clearTimeout,
// setInterval and clearInterval. It starts timers through a TimerManager,
// keeps the code text of each, and has the script host run that text when
// the timer fires.
//
// setTimeout(code, ms) and setInterval(code, ms) take exactly two
// arguments: the code (ToString) and the interval (ToInteger; a negative
// one counts as 0). Each gives the new timer's id as an Integer; every call
// gets a timer of its own. When no timer can be started the call fails with
// 14 and keeps no record. clearTimeout(id) and clearInterval(id) take
// exactly one argument and remove the record with that id that the matching
// function made (clearInterval leaves a setTimeout timer running); an
// unknown id is no failure. Other ids: 9; wrong argument counts: 13; a
// reference naming an index, or an object without a manager: 25.
//
// When a timer fires, the records it ran for are taken as they are at that
// moment: a record the code removes or adds is neither skipped nor run
// twice. A one-shot record is removed after its run; a repeating one stays
// until it is cleared or its code fails.
//
// The manager and the host are not owned and must outlive the object,
// which kills its timers when destroyed. Not thread-safe.
#ifndef FOLIVANE_COMPILER_SCRIPT_SCRIPT_TIMER_OBJECT_H_
#define FOLIVANE_COMPILER_SCRIPT_SCRIPT_TIMER_OBJECT_H_

#include <cstdint>

#include "script_value.h"
#include "storage.h"
#include "text_slice.h"
#include "timer_manager.h"

// Identifier ids of the four functions.
enum : int32_t {
  kIdSetTimeout = 253,
  kIdClearTimeout = 254,
  kIdSetInterval = 255,
  kIdClearInterval = 256,
};

// What runs timer code: the program that runs scripts.
class ScriptHost {
 public:
  virtual ~ScriptHost();
  // Runs the code; 0, or the status it failed with.
  virtual int32_t RunTimerCode(const TextSlice& code) = 0;
};

class ScriptTimerObject : public HostObject, public TimerCallback {
 public:
  ScriptTimerObject(TimerManager* manager, ScriptHost* host) : manager_(manager), host_(host) {}
  ~ScriptTimerObject() override;

  // An empty reference and one of the four ids: {this, -1, id}; else 4.
  int32_t ResolveMember(const MemberName& name, MemberRef* ref, bool create) override;
  int32_t CallMember(const MemberRef& ref, uint32_t count, ValueStack& stack,
                     ScriptValue* result) override;
  void OnTimer(uint32_t id) override;

  uint32_t RecordCount() const { return records_.Count(); }
  const TimerRecord& Record(uint32_t i) const { return records_[i]; }

 private:
  int32_t StartTimer(bool oneShot, uint32_t count, ValueStack& stack, ScriptValue* result);
  // Removes the record with the id and flag, killing its timer; false when
  // there is none.
  bool RemoveRecord(int32_t id, uint8_t oneShot);

  TimerManager* manager_;
  ScriptHost* host_;
  Storage<TimerRecord> records_{4};
};

#endif  // FOLIVANE_COMPILER_SCRIPT_SCRIPT_TIMER_OBJECT_H_

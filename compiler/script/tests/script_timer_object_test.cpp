/*
 * Drives ScriptTimerObject through ResolveMember and CallMember on a clock that moves only when a
 * test advances it. Most tests build a Fixture, whose Call turns plain arguments into heap values
 * and hands back the status with the new timer's id. Advancing the backend fires the timers that
 * are due, and their code text lands in FakeHost's log, so one string comparison checks both which
 * timers ran and in what order. The object's records and the backend's running timers are counted
 * separately, because ending a timer has to remove both.
 */
#include "script_timer_object.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "script_status.h"
#include "script_test_util.h"
#include "value_heap.h"

namespace {

// Runs timer code by writing it down; code "fail" fails, code "clear N"
// clears interval N from inside the timer, "start" starts another timeout.
class FakeHost : public ScriptHost {
 public:
  int32_t RunTimerCode(const TextSlice& code) override {
    std::u16string text = Units(code);
    // Logged before the outcome is decided, so code that fails still leaves its one entry.
    log += (log.empty() ? "" : " ") + Printable(text);
    if (text == u"fail") return kStatusInvalidType;
    // The hook runs while the timer is still firing, so it can call back into the timer object in
    // the middle of a run. Code "fail" has returned by now and never reaches it.
    if (then) then(text);
    return kStatusOk;
  }
  std::string log;
  std::function<void(const std::u16string&)> then;
};

using Argument = std::variant<int32_t, std::u16string>;

// The member order matters: members are destroyed in reverse, so the timer object goes while the
// manager, backend and host it was given pointers to still exist.
struct Fixture {
  ManualTimerBackend backend;
  TimerManager manager{&backend};
  FakeHost host;
  ScriptTimerObject timers{&manager, &host};
  ValueHeap heap;

  // Calls a member; the status, and the Integer result or -1.
  std::pair<int32_t, int32_t> Call(int32_t id, const std::vector<Argument>& args) {
    // The stack releases the values it still holds when it goes out of scope, so the pushed
    // arguments need no release of their own.
    ValueStack stack(heap);
    for (const Argument& a : args) {
      ScriptValue v = kEmptyValue;
      if (const int32_t* i = std::get_if<int32_t>(&a)) {
        heap.NewInteger(*i, &v);
      } else {
        heap.NewString(Slice(std::get<std::u16string>(a)), &v);
      }
      stack.Push(v);
    }
    ScriptValue result = kEmptyValue;
    int32_t status = timers.CallMember(MemberRef{&timers, -1, id, 0},
                                       static_cast<uint32_t>(args.size()), stack, &result);
    // Any result that is not an Integer reads as -1, so IntegerOf is never asked about a cell of
    // another kind.
    int32_t value = ValueKind(result) == kValueInteger ? heap.IntegerOf(result) : -1;
    heap.Release(&result);
    return {status, value};
  }
};

TEST(ScriptTimerObject, Resolution) {
  Fixture f;
  for (int32_t id : {kIdSetTimeout, kIdClearTimeout, kIdSetInterval, kIdClearInterval}) {
    MemberRef ref;
    // The name is empty in these lookups, so the id alone has to be enough to resolve the member.
    EXPECT_EQ(f.timers.ResolveMember(MemberName{TextSlice(), id}, &ref, false), kStatusOk);
    EXPECT_EQ(ref.id, id);
    EXPECT_EQ(ref.object, &f.timers);
  }
  MemberRef ref;
  EXPECT_EQ(f.timers.ResolveMember(MemberName{TextSlice(), 257}, &ref, false),
            kStatusMemberUnknown);
  // Filling in just the id is enough to make the reference count as used, and even a known member
  // is then refused.
  ref.id = kIdSetTimeout;
  EXPECT_EQ(f.timers.ResolveMember(MemberName{TextSlice(), kIdSetTimeout}, &ref, false),
            kStatusMemberUnknown)
      << "the reference must be empty";
}

TEST(ScriptTimerObject, ArgumentsAndFailures) {
  Fixture f;
  // The set calls take exactly two arguments and the clear calls one; the counts tried here are
  // one, three and none.
  EXPECT_EQ(f.Call(kIdSetTimeout, {u"a"}).first, kStatusBadParameterCount);
  EXPECT_EQ(f.Call(kIdSetInterval, {u"a", 1, 2}).first, kStatusBadParameterCount);
  EXPECT_EQ(f.Call(kIdClearTimeout, {}).first, kStatusBadParameterCount);
  EXPECT_EQ(f.timers.RecordCount(), 0u);
  EXPECT_EQ(f.backend.RunningCount(), 0u) << "nothing started";
  // An unknown id with a fitting argument count gives a different status from a wrong count.
  EXPECT_EQ(f.Call(257, {u"a", 1}).first, kStatusInvalidType);
  // No timer left: status 14 and no record.
  f.backend.FailNextStart();
  EXPECT_EQ(f.Call(kIdSetTimeout, {u"a", 10}).first, kStatusNoResources);
  EXPECT_EQ(f.timers.RecordCount(), 0u);
  // A reference naming an index, and an object without a manager.
  ValueStack stack(f.heap);
  ScriptValue result = kEmptyValue;
  // No arguments are passed, which would be a wrong count for setTimeout. The member code status
  // shows that the reference is checked before the count.
  EXPECT_EQ(f.timers.CallMember(MemberRef{&f.timers, 0, kIdSetTimeout, 1}, 0, stack, &result),
            kStatusBadMemberCode);
  ScriptTimerObject orphan(nullptr, &f.host);
  EXPECT_EQ(orphan.CallMember(MemberRef{&orphan, -1, kIdSetTimeout, 0}, 0, stack, &result),
            kStatusBadMemberCode);
  // Clearing an unknown id is no failure.
  EXPECT_EQ(f.Call(kIdClearInterval, {99}).first, kStatusOk);
}

TEST(ScriptTimerObject, OneShotAndRepeating) {
  Fixture f;
  auto once = f.Call(kIdSetTimeout, {u"once", 100});
  auto every = f.Call(kIdSetInterval, {u"every", 40});
  ASSERT_EQ(once.first, kStatusOk);
  ASSERT_EQ(every.first, kStatusOk);
  EXPECT_NE(once.second, every.second);
  // By 130 the interval was due at 40, 80 and 120 and the one-shot at 100, which gives the order
  // in the log.
  f.backend.Advance(130);
  EXPECT_EQ(f.host.log, "every every once every");
  ASSERT_EQ(f.timers.RecordCount(), 1u) << "the one-shot is gone after its run";
  EXPECT_EQ(f.timers.Record(0).id, every.second);
  // clearTimeout does not clear an interval; clearInterval does.
  EXPECT_EQ(f.Call(kIdClearTimeout, {every.second}).first, kStatusOk);
  // The clock now reads 170, and the firing due at 160 adds one more "every".
  f.backend.Advance(40);
  EXPECT_EQ(f.host.log, "every every once every every");
  EXPECT_EQ(f.Call(kIdClearInterval, {every.second}).first, kStatusOk);
  EXPECT_EQ(f.timers.RecordCount(), 0u);
  f.backend.Advance(400);
  EXPECT_EQ(f.host.log, "every every once every every");
  EXPECT_EQ(f.backend.RunningCount(), 0u);
}

TEST(ScriptTimerObject, ClearIntervalLeavesATimeoutRunning) {
  Fixture f;
  auto once = f.Call(kIdSetTimeout, {u"once", 10});
  // The id is valid but belongs to the other kind of timer, so the call succeeds and changes
  // nothing.
  EXPECT_EQ(f.Call(kIdClearInterval, {once.second}).first, kStatusOk);
  EXPECT_EQ(f.timers.RecordCount(), 1u);
  f.backend.Advance(10);
  EXPECT_EQ(f.host.log, "once");
}

TEST(ScriptTimerObject, FailingCodeEndsARepeatingTimer) {
  Fixture f;
  f.Call(kIdSetInterval, {u"fail", 10});
  // Five periods pass but the code runs once: the failed status from the first run removes the
  // record and the backend timer.
  f.backend.Advance(50);
  EXPECT_EQ(f.host.log, "fail");
  EXPECT_EQ(f.timers.RecordCount(), 0u);
  EXPECT_EQ(f.backend.RunningCount(), 0u);
}

TEST(ScriptTimerObject, TwoTimersOfOneObjectBothFire) {
  Fixture f;
  // A second setTimeout does not replace the first.
  f.Call(kIdSetTimeout, {u"a", 10});
  f.Call(kIdSetTimeout, {u"b", 10});
  // Both are due at the same moment and run in the order they were started.
  f.backend.Advance(10);
  EXPECT_EQ(f.host.log, "a b");
  EXPECT_EQ(f.timers.RecordCount(), 0u);
}

TEST(ScriptTimerObject, CodeThatClearsOrStartsTimers) {
  Fixture f;
  auto every = f.Call(kIdSetInterval, {u"stop", 10});
  // At 10 the interval clears itself from inside its own run and starts a timeout, which fires at
  // 15. The interval's firings at 20 and 30 must not appear, so the records have to stand being
  // changed during a firing.
  f.host.then = [&](const std::u16string& code) {
    if (code == u"stop") f.Call(kIdClearInterval, {every.second});
    if (code == u"stop") f.Call(kIdSetTimeout, {u"later", 5});
  };
  f.backend.Advance(30);
  EXPECT_EQ(f.host.log, "stop later");
  EXPECT_EQ(f.timers.RecordCount(), 0u);
}

TEST(ScriptTimerObject, DestructionKillsItsTimers) {
  // Built by hand instead of with Fixture, because the timer object has to die before the backend
  // and manager that are examined afterwards.
  ManualTimerBackend backend;
  TimerManager manager(&backend);
  FakeHost host;
  ValueHeap heap;
  {
    ScriptTimerObject timers(&manager, &host);
    ValueStack stack(heap);
    ScriptValue code = kEmptyValue, ms = kEmptyValue, result = kEmptyValue;
    heap.NewString(Slice(u"x"), &code);
    heap.NewInteger(10, &ms);
    stack.Push(code);
    stack.Push(ms);
    ASSERT_EQ(timers.CallMember(MemberRef{&timers, -1, kIdSetInterval, 0}, 2, stack, &result),
              kStatusOk);
    heap.Release(&result);
    EXPECT_EQ(backend.RunningCount(), 1u);
  }
  EXPECT_EQ(backend.RunningCount(), 0u);
  EXPECT_EQ(manager.EntryCount(), 0u);
}

}  // namespace

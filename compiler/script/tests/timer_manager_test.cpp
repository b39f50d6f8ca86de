/*
 * Tests TimerManager on a clock that is advanced by hand. A Recorder receives the firings and logs
 * each as id@time, so a single string shows which timer ran and when. The tests keep apart two
 * things a kill or a failed start must settle: the manager's entries, seen through EntryCount, and
 * the timers that run in the backend, seen through RunningCount.
 */
#include "timer_manager.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Writes "id@time" for every firing; may kill or start timers while firing.
class Recorder : public TimerCallback {
 public:
  explicit Recorder(ManualTimerBackend& backend) : backend_(backend) {}
  void OnTimer(uint32_t id) override {
    log += (log.empty() ? "" : " ") + std::to_string(id) + "@" + std::to_string(backend_.Now());
    // The manager check keeps tests that set up no kill away from the null victim; a test that
    // sets the manager must set the victim too.
    if (id == killOn && manager != nullptr) manager->KillTimerEntry(*victim);
  }
  std::string log;
  uint32_t killOn = 0;
  TimerManager* manager = nullptr;
  TimerRecord* victim = nullptr;

 private:
  ManualTimerBackend& backend_;
};

TEST(TimerManager, OnceAndRepeating) {
  ManualTimerBackend backend;
  Recorder recorder(backend);
  TimerManager manager(&backend);
  TimerRecord once, every;
  ASSERT_TRUE(manager.StartOnce(100, &recorder, once));
  ASSERT_TRUE(manager.StartRepeating(every, &recorder, 40));
  EXPECT_NE(once.id, every.id) << "every timer has its own id";
  EXPECT_EQ(manager.EntryCount(), 2u);
  backend.Advance(130);
  // The ids follow the order of starting, so the one-shot is 1 and the repeating timer 2.
  EXPECT_EQ(recorder.log, "2@40 2@80 1@100 2@120");

  // Killing forgets the entry and the record's id.
  manager.KillTimerEntry(every);
  EXPECT_EQ(every.id, -1);
  backend.Advance(100);
  EXPECT_EQ(recorder.log, "2@40 2@80 1@100 2@120");
  EXPECT_EQ(manager.EntryCount(), 1u) << "the fired one-shot stays until its record is cleared";
  manager.KillTimerEntry(once);
  EXPECT_EQ(manager.EntryCount(), 0u);
  manager.KillTimerEntry(once);  // nothing left: only the id is reset
  EXPECT_EQ(once.id, -1);
}

TEST(TimerManager, RestartingARepeatingRecordKillsItsTimer) {
  ManualTimerBackend backend;
  Recorder recorder(backend);
  TimerManager manager(&backend);
  TimerRecord record;
  ASSERT_TRUE(manager.StartRepeating(record, &recorder, 10));
  const int32_t first = record.id;
  // The first timer, id 1, would have fired at 10. Only id 2 shows up, at 25 and 50, so the
  // restart ended the old timer and began a full new period.
  ASSERT_TRUE(manager.StartRepeating(record, &recorder, 25));
  EXPECT_NE(record.id, first);
  EXPECT_EQ(backend.RunningCount(), 1u);
  backend.Advance(50);
  EXPECT_EQ(recorder.log, "2@25 2@50");
}

TEST(TimerManager, StartFailures) {
  ManualTimerBackend backend;
  Recorder recorder(backend);
  TimerManager manager(&backend);
  TimerRecord record;
  backend.FailNextStart();
  EXPECT_FALSE(manager.StartOnce(10, &recorder, record));
  // A failed start leaves the record without an id and the manager without an entry, so there is
  // nothing to clean up.
  EXPECT_EQ(record.id, -1);
  EXPECT_EQ(manager.EntryCount(), 0u);
  EXPECT_EQ(backend.RunningCount(), 0u);
  EXPECT_TRUE(manager.StartOnce(10, &recorder, record)) << "only that one start failed";
}

TEST(TimerManager, KillingFromACallback) {
  ManualTimerBackend backend;
  Recorder recorder(backend);
  TimerManager manager(&backend);
  TimerRecord a, b;
  ASSERT_TRUE(manager.StartRepeating(a, &recorder, 10));
  ASSERT_TRUE(manager.StartRepeating(b, &recorder, 10));
  // a's first firing kills b, which was due at the same time: b never fires.
  recorder.killOn = static_cast<uint32_t>(a.id);
  recorder.manager = &manager;
  recorder.victim = &b;
  backend.Advance(5);
  EXPECT_EQ(recorder.log, "");
  // The clock goes from 5 to 30, which covers three firings of a.
  backend.Advance(25);
  EXPECT_EQ(recorder.log, "1@10 1@20 1@30");
  EXPECT_EQ(manager.EntryCount(), 1u);
}

TEST(TimerManager, DestructionKillsWhatRuns) {
  ManualTimerBackend backend;
  Recorder recorder(backend);
  {
    TimerManager manager(&backend);
    // The records are declared after the manager and so are destroyed before it: its cleanup runs
    // when they are already gone.
    TimerRecord a, b;
    ASSERT_TRUE(manager.StartRepeating(a, &recorder, 10));
    ASSERT_TRUE(manager.StartOnce(10, &recorder, b));
    EXPECT_EQ(backend.RunningCount(), 2u);
  }
  EXPECT_EQ(backend.RunningCount(), 0u);
  // The recorder and backend outlive the manager, so a timer left running would still show up in
  // the log.
  backend.Advance(100);
  EXPECT_EQ(recorder.log, "");
}

}  // namespace

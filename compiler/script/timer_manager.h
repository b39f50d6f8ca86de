// The timers behind the script functions setTimeout and setInterval: a
// TimerManager keeps the timers it started on a TimerBackend and kills them
// again; the backend calls a TimerCallback when one fires.
//
// The backend is whatever runs the program's event loop. Nothing in inkbind
// runs scripts, so the only backend here is ManualTimerBackend, whose clock
// moves when its owner says so (tests drive timers with it).
//
// Every started timer gets its own id from the backend: a second timer
// never replaces the first. Not thread-safe: timers fire on the thread that
// advances the backend.
#ifndef FOLIVANE_COMPILER_SCRIPT_TIMER_MANAGER_H_
#define FOLIVANE_COMPILER_SCRIPT_TIMER_MANAGER_H_

#include <cstdint>

#include "storage.h"
#include "text_slice.h"

class TimerCallback {
 public:
  virtual ~TimerCallback();
  // The timer with this id fired.
  virtual void OnTimer(uint32_t id) = 0;
};

class TimerBackend {
 public:
  virtual ~TimerBackend();
  // Starts a timer that fires `interval` ms from now, and every `interval` ms
  // after that when `repeat` is set, calling callback->OnTimer with the id
  // it gives (never 0). False when no timer can be started.
  virtual bool Start(uint32_t interval, bool repeat, TimerCallback* callback, uint32_t* id) = 0;
  // Stops the timer; an unknown id is ignored.
  virtual void Kill(uint32_t id) = 0;
};

// One timer of a script object: the backend's id (-1 when it has none),
// whether it is a setTimeout timer, and the code it runs.
struct TimerRecord {
  int32_t id = -1;
  uint8_t oneShot = 0;
  TextSlice code;
};

// One timer the manager started.
struct TimerEntry {
  uint32_t id = 0;
  TimerCallback* callback = nullptr;  // the event id the timer was started with
  uint8_t repeating = 0;
  uint32_t interval = 0;
  uint8_t killed = 0;
};

class TimerManager {
 public:
  // The backend is not owned and must outlive the manager.
  explicit TimerManager(TimerBackend* backend) : backend_(backend) {}
  TimerManager(const TimerManager&) = delete;
  TimerManager& operator=(const TimerManager&) = delete;
  // Kills every timer still running.
  ~TimerManager();

  // Starts the entry's timer and keeps the entry with the backend's id;
  // false when the backend refuses or the entry cannot be kept (the timer
  // is killed again then).
  bool StartTimer(TimerEntry entry, uint32_t* id);
  // Kills the record's timer when it has one, then starts a repeating one;
  // the record takes its id (-1 on failure).
  bool StartRepeating(TimerRecord& record, TimerCallback* callback, uint32_t interval);
  // Starts a one-shot timer for the record (which takes its id, -1 on
  // failure).
  bool StartOnce(uint32_t interval, TimerCallback* callback, TimerRecord& record);
  // Kills the record's timer (unless it is marked killed), forgets its
  // entry and sets the record's id to -1.
  void KillTimerEntry(TimerRecord& record);

  uint32_t EntryCount() const { return entries_.Count(); }

 private:
  bool Start(TimerRecord& record, TimerCallback* callback, uint32_t interval, bool repeat);

  TimerBackend* backend_;
  Storage<TimerEntry> entries_{3};
};

// A backend whose clock stands still until Advance. Timers that fall due
// together fire in the order of their times, then of their ids.
class ManualTimerBackend : public TimerBackend {
 public:
  bool Start(uint32_t interval, bool repeat, TimerCallback* callback, uint32_t* id) override;
  void Kill(uint32_t id) override;

  // Moves the clock on by `ms`, firing every timer that falls due on the
  // way (a repeating timer as often as its interval fits). A callback may
  // start and kill timers; a timer killed meanwhile does not fire.
  void Advance(uint64_t ms);
  // The next Start fails (the system has no timer left).
  void FailNextStart() { failNext_ = true; }
  uint32_t RunningCount() const;
  uint64_t Now() const { return now_; }

 private:
  struct Timer {
    uint32_t id = 0;
    uint32_t interval = 0;
    bool repeat = false;
    bool running = false;
    uint64_t due = 0;
    TimerCallback* callback = nullptr;
  };
  Storage<Timer> timers_{3};
  uint64_t now_ = 0;
  uint32_t nextId_ = 1;
  bool failNext_ = false;
};

#endif  // FOLIVANE_COMPILER_SCRIPT_TIMER_MANAGER_H_

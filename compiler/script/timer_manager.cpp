/*
 * Starts script timers on a backend, keeps an entry for each one in entries_ and stops what is
 * left when the manager goes. StartRepeating and StartOnce pass through Start, which gets an id
 * from StartTimer and stores it in the caller's record; KillTimerEntry later finds the entry by
 * that id. ManualTimerBackend hands out ids and runs the callbacks from Advance, where its clock
 * moves.
 */
#include "timer_manager.h"

TimerCallback::~TimerCallback() = default;
TimerBackend::~TimerBackend() = default;

TimerManager::~TimerManager() {
  for (uint32_t i = 0; i < entries_.Count(); ++i) {
    if (!entries_[i].killed) backend_->Kill(entries_[i].id);
  }
}

bool TimerManager::StartTimer(TimerEntry entry, uint32_t* id) {
  if (!backend_->Start(entry.interval, entry.repeating != 0, entry.callback, &entry.id)) {
    return false;
  }
  // The backend already runs the timer here, so a failed append has to stop it again, or it would
  // fire with no entry to kill it by.
  if (entries_.Append(entry) < 0) {
    backend_->Kill(entry.id);
    return false;
  }
  *id = entry.id;
  return true;
}

bool TimerManager::Start(TimerRecord& record, TimerCallback* callback, uint32_t interval,
                         bool repeat) {
  TimerEntry entry;
  entry.callback = callback;
  entry.repeating = repeat ? 1 : 0;
  entry.interval = interval;
  uint32_t id = 0;
  // Ids are the backend's; one that does not fit the record's id is given
  // back rather than stored cut.
  if (!StartTimer(entry, &id)) {
    record.id = -1;
    return false;
  }
  if (id > INT32_MAX) {
    backend_->Kill(id);
    entries_.RemoveLast();  // the entry StartTimer just added
    record.id = -1;
    return false;
  }
  record.id = static_cast<int32_t>(id);
  return true;
}

bool TimerManager::StartRepeating(TimerRecord& record, TimerCallback* callback, uint32_t interval) {
  // The record has room for one id: once Start overwrites it, the old timer could no longer be
  // killed through this record.
  if (record.id != -1) KillTimerEntry(record);
  return Start(record, callback, interval, true);
}

bool TimerManager::StartOnce(uint32_t interval, TimerCallback* callback, TimerRecord& record) {
  return Start(record, callback, interval, false);
}

void TimerManager::KillTimerEntry(TimerRecord& record) {
  for (uint32_t i = 0; i < entries_.Count(); ++i) {
    TimerEntry& entry = entries_[i];
    // Widened to 64 bits so that a record id of -1 matches no entry; compared as unsigned 32 bits
    // it would equal 4294967295.
    if (static_cast<int64_t>(entry.id) != record.id) continue;
    if (!entry.killed) backend_->Kill(entry.id);
    entry.killed = 1;
    for (uint32_t j = i + 1; j < entries_.Count(); ++j) entries_[j - 1] = entries_[j];
    entries_.RemoveLast();
    break;
  }
  record.id = -1;
}

bool ManualTimerBackend::Start(uint32_t interval, bool repeat, TimerCallback* callback,
                               uint32_t* id) {
  if (failNext_) {
    failNext_ = false;
    return false;
  }
  Timer* timer = timers_.AppendNew();
  if (timer == nullptr) return false;
  timer->id = nextId_++;
  timer->interval = interval;
  timer->repeat = repeat;
  timer->running = true;
  // An interval of 0 counts as 1 ms, here and in Advance, where a repeating timer would otherwise
  // stay due and the loop would not end.
  timer->due = now_ + (interval == 0 ? 1 : interval);
  timer->callback = callback;
  *id = timer->id;
  return true;
}

void ManualTimerBackend::Kill(uint32_t id) {
  for (uint32_t i = 0; i < timers_.Count(); ++i) {
    if (timers_[i].id == id) timers_[i].running = false;
  }
}

uint32_t ManualTimerBackend::RunningCount() const {
  uint32_t n = 0;
  for (uint32_t i = 0; i < timers_.Count(); ++i) n += timers_[i].running ? 1 : 0;
  return n;
}

void ManualTimerBackend::Advance(uint64_t ms) {
  const uint64_t end = now_ + ms;
  for (;;) {
    // The running timer due first (the lowest id among equals).
    int64_t next = -1;
    for (uint32_t i = 0; i < timers_.Count(); ++i) {
      const Timer& t = timers_[i];
      if (t.running && t.due <= end && (next < 0 || t.due < timers_[next].due)) next = i;
    }
    if (next < 0) break;
    Timer& timer = timers_[static_cast<uint32_t>(next)];
    // Clock, due time and running flag are settled before the callback, so it sees the current
    // time and can kill this timer. With now_ at 0 and a repeating interval of 10, Advance(25)
    // fires at 10 and 20, leaves due at 30 and ends with now_ at 25.
    now_ = timer.due;
    if (timer.repeat) {
      timer.due += timer.interval == 0 ? 1 : timer.interval;
    } else {
      timer.running = false;
    }
    // The callback may start timers, which can move the storage's pages
    // only by adding pages: `timer` stays valid, but is not used after.
    timer.callback->OnTimer(timer.id);
  }
  now_ = end;
}

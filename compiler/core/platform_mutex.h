// PlatformMutex: a recursive mutex with a bounded wait, the lock the message
// reporter guards its shared buffers with.
//
// It keeps the semantics the reporter was written against: the owning thread
// may lock again (each lock needs its unlock), a wait gives up after a
// timeout, and a mutex whose owner thread ended while holding it ("abandoned")
// is handed to the next waiter as acquired instead of staying locked forever.
// The last point is why this is a robust pthread mutex rather than
// std::recursive_timed_mutex.
//
// Create() fails cleanly (null) when the system cannot make the mutex.
// Thread-safe by nature; not copyable.
#ifndef COMPILER_CORE_PLATFORM_MUTEX_H_
#define COMPILER_CORE_PLATFORM_MUTEX_H_

#include <pthread.h>

#include <cstdint>
#include <memory>

class PlatformMutex {
 public:
  // A new unnamed mutex, not owned; null when it cannot be created.
  static std::unique_ptr<PlatformMutex> Create();
  ~PlatformMutex();

  PlatformMutex(const PlatformMutex&) = delete;
  PlatformMutex& operator=(const PlatformMutex&) = delete;

  // Waits at most timeout_ms (measured on the monotonic clock); true when the
  // mutex was acquired, also when its previous owner died holding it.
  bool LockFor(uint32_t timeout_ms);
  // Releases one level of ownership; only the owner may call it.
  void Unlock();

 private:
  PlatformMutex() = default;
  pthread_mutex_t mutex_;
};

#endif  // COMPILER_CORE_PLATFORM_MUTEX_H_

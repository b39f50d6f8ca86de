#include "platform_mutex.h"

#include <cerrno>
#include <ctime>

std::unique_ptr<PlatformMutex> PlatformMutex::Create() {
  std::unique_ptr<PlatformMutex> mutex(new PlatformMutex);
  pthread_mutexattr_t attr;
  if (pthread_mutexattr_init(&attr) != 0) return nullptr;
  bool ok = pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE) == 0 &&
            pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST) == 0 &&
            pthread_mutex_init(&mutex->mutex_, &attr) == 0;
  pthread_mutexattr_destroy(&attr);
  if (!ok) return nullptr;
  return mutex;
}

PlatformMutex::~PlatformMutex() { pthread_mutex_destroy(&mutex_); }

bool PlatformMutex::LockFor(uint32_t timeout_ms) {
  // A monotonic deadline, so that a change of the wall clock neither
  // lengthens nor shortens the wait.
  timespec deadline;
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += timeout_ms / 1000;
  deadline.tv_nsec += static_cast<long>(timeout_ms % 1000) * 1000000L;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  int rc;
  do {
    rc = pthread_mutex_clocklock(&mutex_, CLOCK_MONOTONIC, &deadline);
  } while (rc == EINTR);
  if (rc == EOWNERDEAD) {
    // The owner ended while holding it; whatever it guarded is left as it
    // was, which for the reporter's buffers is harmless.
    pthread_mutex_consistent(&mutex_);
    return true;
  }
  return rc == 0;
}

void PlatformMutex::Unlock() { pthread_mutex_unlock(&mutex_); }

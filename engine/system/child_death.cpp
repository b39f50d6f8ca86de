#include "child_death.h"

#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

namespace {

// The forking thread's pid and whether its forks are to get the handler's
// treatment. Read in the child right after fork: the child's copy of memory
// is the parent's at the fork.
std::atomic<pid_t> g_scopeParent{0};
std::atomic<bool> g_scopeHoldStop{false};

void ForkChild() {
  const pid_t parent = g_scopeParent.load(std::memory_order_relaxed);
  if (parent != 0) DieWithParent(parent, g_scopeHoldStop.load(std::memory_order_relaxed));
}

void InstallForkHandler() {
  static std::once_flag once;
  std::call_once(once, [] { pthread_atfork(nullptr, nullptr, ForkChild); });
}

}  // namespace

void DieWithParent(pid_t parent, bool holdStop) {
  if (holdStop) {
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigprocmask(SIG_BLOCK, &stop, nullptr);
  }
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  // The parent may have died between fork and prctl: then no signal comes.
  if (getppid() != parent) _exit(127);
}

CDieWithParentScope::CDieWithParentScope(bool holdStop) {
  InstallForkHandler();
  g_scopeHoldStop = holdStop;
  g_scopeParent = getpid();
}

CDieWithParentScope::~CDieWithParentScope() {
  g_scopeParent = 0;
  g_scopeHoldStop = false;
}

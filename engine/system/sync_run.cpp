#include "sync_run.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "child_death.h"

namespace {

using Clock = std::chrono::steady_clock;

// Child output is UTF-8; bytes that are not fall back to Latin-1 so that no
// line is lost.
wxString DecodeLine(const std::string& bytes) {
  wxString line = wxString::FromUTF8(bytes.data(), bytes.size());
  if (line.empty() && !bytes.empty()) line = wxString(bytes.data(), wxConvISO8859_1, bytes.size());
  if (line.EndsWith("\r")) line.RemoveLast();
  return line;
}

void SplitLines(const std::string& bytes, wxArrayString* lines) {
  if (!lines) return;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    lines->Add(DecodeLine(bytes.substr(start, end - start)));
    start = end + 1;
  }
}

// Reads what is waiting on `fd` into `buffer`; false at end of file or error.
bool ReadSome(int fd, std::string& buffer) {
  char chunk[4096];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n > 0) {
      buffer.append(chunk, static_cast<size_t>(n));
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return true;
    return false;
  }
}

// The file that exec would run for `name`: a name with a '/' as it is, else
// the first executable of that name along PATH. A name that is not found is
// returned as it is (exec then fails, and the child exits with 127).
std::string FindProgram(const char* name) {
  const std::string program = name;
  if (program.find('/') != std::string::npos) return program;
  const char* path = std::getenv("PATH");
  std::string folders = path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  while (start <= folders.size()) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    const std::string folder = end > start ? folders.substr(start, end - start) : ".";
    const std::string candidate = folder + "/" + program;
    struct stat st;
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    start = end + 1;
  }
  return program;
}

struct Pipe {
  int fds[2] = {-1, -1};
  ~Pipe() {
    for (int fd : fds) {
      if (fd >= 0) ::close(fd);
    }
  }
  void CloseEnd(int i) {
    if (fds[i] >= 0) ::close(fds[i]);
    fds[i] = -1;
  }
};

}  // namespace

CSyncRunResult RunSync(const CChildCommand& command, long timeoutMs, wxArrayString* out,
                       wxArrayString* err, const std::atomic<bool>* stop,
                       const CSyncRunFeed* feed) {
  CSyncRunResult result;
  if (command.IsEmpty()) return result;

  const CExecArgv argv(command);

  Pipe outPipe, errPipe;
  if (::pipe2(outPipe.fds, O_CLOEXEC) != 0 || ::pipe2(errPipe.fds, O_CLOEXEC) != 0) return result;

  // The program is looked up and the environment made before the fork: the
  // child of a threaded process may only make async-signal-safe calls.
  const std::string program = FindProgram(argv.Get()[0]);
  CExecEnv env(command);
  // A failed exec reports its errno through this pipe; a successful one
  // closes it (close-on-exec), so the parent reads either four bytes or
  // nothing.
  Pipe execPipe;
  if (::pipe2(execPipe.fds, O_CLOEXEC) != 0) return result;
  const pid_t parent = ::getpid();
  const bool holdStop = command.HandsOverJobDir();
  // vfork, not fork: the child borrows this process's memory until its exec
  // instead of getting a copy-on-write image of it. A fork makes every page
  // the other threads then write (a script's heap of tens of megabytes)
  // fault and be copied or reopened, which on a virtual machine cost the job
  // a second for each page image the script had rendered. The child only
  // makes system calls until the exec; every signal stays blocked until just
  // before it, so that no handler runs on the borrowed memory meanwhile.
  sigset_t all, before, childMask;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &before);
  childMask = before;
  if (holdStop) sigaddset(&childMask, SIGTERM);
  const pid_t pid = ::vfork();
  if (pid == 0) {
    // Its own process group, so a time-out kills whatever the child started
    // too (a Java runtime, a shell script's children); and it ends with us.
    ::setpgid(0, 0);
    DieWithParent(parent, holdStop);
    const int input = feed && feed->input >= 0 ? feed->input : ::open("/dev/null", O_RDONLY);
    if (input < 0 || ::dup2(input, 0) < 0 || ::dup2(outPipe.fds[1], 1) < 0 ||
        ::dup2(errPipe.fds[1], 2) < 0) {
      ::_exit(127);
    }
    ::sigprocmask(SIG_SETMASK, &childMask, nullptr);
    ::execve(program.c_str(), argv.Get(), env.Get());
    int error = errno;
    (void)!::write(execPipe.fds[1], &error, sizeof error);
    ::_exit(127);
  }
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  outPipe.CloseEnd(1);
  errPipe.CloseEnd(1);
  execPipe.CloseEnd(1);
  if (pid < 0) return result;
  // Set from this side too, so that a kill of the group cannot miss a child
  // that has not run its setpgid yet.
  ::setpgid(pid, pid);
  int execError = 0;
  ssize_t got;
  while ((got = ::read(execPipe.fds[0], &execError, sizeof execError)) < 0 && errno == EINTR) {
  }
  if (got > 0) {
    // The program could not be run: no child worth reading.
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return result;
  }
  result.started = true;

  for (int fd : {outPipe.fds[0], errPipe.fds[0]}) ::fcntl(fd, F_SETFL, O_NONBLOCK);

  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  std::string outBytes, errBytes;
  size_t linesHanded = 0;  // bytes of outBytes whose lines went to feed->onLine
  bool outOpen = true, errOpen = true;
  int status = 0;
  bool exited = false;
  // Reads both pipes until the child has ended and the pipes are empty. A
  // grandchild that keeps a pipe open cannot hold us past the child's end:
  // once the child is reaped only what is already waiting is read.
  while (!exited || outOpen || errOpen) {
    if (!exited) {
      const pid_t done = ::waitpid(pid, &status, WNOHANG);
      if (done == pid) exited = true;
    }
    const auto now = Clock::now();
    const bool stopping = stop && stop->load();
    if (!exited && (now >= deadline || stopping)) {
      ::kill(-pid, SIGKILL);
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      (stopping ? result.stopped : result.timedOut) = true;
      break;
    }
    pollfd fds[2];
    nfds_t count = 0;
    if (outOpen) fds[count++] = {outPipe.fds[0], POLLIN, 0};
    if (errOpen) fds[count++] = {errPipe.fds[0], POLLIN, 0};
    if (count == 0) {
      // Both pipes closed: wait for the exit, still bounded by the deadline.
      ::usleep(10000);
      continue;
    }
    const int waitMs = exited ? 0 : 50;
    const int ready = ::poll(fds, count, waitMs);
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) {
      if (exited) break;  // child gone and nothing more waiting
      continue;
    }
    for (nfds_t i = 0; i < count; ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const bool isOut = fds[i].fd == outPipe.fds[0];
      if (!ReadSome(fds[i].fd, isOut ? outBytes : errBytes)) (isOut ? outOpen : errOpen) = false;
    }
    if (feed && feed->onLine) {
      for (size_t end; (end = outBytes.find('\n', linesHanded)) != std::string::npos;) {
        feed->onLine(DecodeLine(outBytes.substr(linesHanded, end - linesHanded)));
        linesHanded = end + 1;
        deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
      }
    }
  }
  if (!exited && !result.timedOut) {
    ::kill(-pid, SIGKILL);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (!result.timedOut && !result.stopped && WIFEXITED(status)) {
    result.exitCode = WEXITSTATUS(status);
  }
  SplitLines(outBytes, out);
  SplitLines(errBytes, err);
  return result;
}

#include "sync_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

extern char** environ;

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
                       wxArrayString* err) {
  CSyncRunResult result;
  if (command.IsEmpty()) return result;

  const CExecArgv argv(command);

  Pipe outPipe, errPipe;
  if (::pipe2(outPipe.fds, O_CLOEXEC) != 0 || ::pipe2(errPipe.fds, O_CLOEXEC) != 0) return result;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, outPipe.fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errPipe.fds[1], 2);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Its own process group, so a time-out kills whatever the child started
  // too (a Java runtime, a shell script's children).
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);

  pid_t pid = 0;
  const int spawnError = ::posix_spawnp(&pid, argv.Get()[0], &actions, &attr, argv.Get(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  outPipe.CloseEnd(1);
  errPipe.CloseEnd(1);
  if (spawnError != 0) return result;
  result.started = true;

  for (int fd : {outPipe.fds[0], errPipe.fds[0]}) ::fcntl(fd, F_SETFL, O_NONBLOCK);

  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  std::string outBytes, errBytes;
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
    if (!exited && now >= deadline) {
      ::kill(-pid, SIGKILL);
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      result.timedOut = true;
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
  }
  if (!exited && !result.timedOut) {
    ::kill(-pid, SIGKILL);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (!result.timedOut && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  SplitLines(outBytes, out);
  SplitLines(errBytes, err);
  return result;
}

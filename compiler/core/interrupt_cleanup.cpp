#include "interrupt_cleanup.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace {

constexpr size_t kPathBytes = 4096;
// A pass removes one folder; a tree of more folders than this is left as it
// is (the unpacker takes at most 65,535 entries).
constexpr uint32_t kMaxPasses = 1u << 20;

enum SlotState { kFree, kWriting, kRegistered };

struct Slot {
  std::atomic<int> state{kFree};
  dev_t device = 0;
  ino_t inode = 0;
  char path[kPathBytes];
};

Slot slots[InterruptCleanup::kSlots];
std::mutex registry;

// The kernel's directory record (getdents64); readdir allocates, so the
// handler reads the records itself.
struct DirectoryRecord {
  uint64_t inode;
  int64_t offset;
  unsigned short length;
  unsigned char type;
  char name[1];
};

bool IsDotOrDotDot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Removes every entry of the open folder that is not a folder; copies the
// name of one sub-folder into `folder` and returns true when there is one.
bool RemoveFilesIn(int dir, char (&folder)[256]) {
  alignas(8) static char buffer[8192];
  bool found = false;
  lseek(dir, 0, SEEK_SET);
  for (;;) {
    const long got = syscall(SYS_getdents64, dir, buffer, sizeof buffer);
    if (got <= 0) break;
    for (long at = 0; at < got;) {
      const DirectoryRecord* record = reinterpret_cast<const DirectoryRecord*>(buffer + at);
      at += record->length;
      const char* name = record->name;
      if (IsDotOrDotDot(name)) continue;
      bool is_folder = record->type == DT_DIR;
      if (!is_folder && unlinkat(dir, name, 0) != 0 && errno == EISDIR) is_folder = true;
      if (is_folder && !found) {
        std::strncpy(folder, name, sizeof folder - 1);
        folder[sizeof folder - 1] = '\0';
        found = true;
      }
    }
  }
  return found;
}

// Removes the folder with everything in it, without allocating and without
// recursion (an archive may nest folders thousands deep): each pass walks
// down through the first sub-folder of each level, removing files on the
// way, and removes the deepest folder, which is empty by then.
void RemoveTree(const char* path) {
  static char name[256];
  static char child_name[256];
  for (uint32_t pass = 0; pass < kMaxPasses; ++pass) {
    int dir = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0) return;
    int parent = -1;
    while (RemoveFilesIn(dir, child_name)) {
      const int child =
          openat(dir, child_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child < 0) break;  // cannot go down: removing the folder fails below
      if (parent >= 0) close(parent);
      parent = dir;
      dir = child;
      std::memcpy(name, child_name, sizeof name);
    }
    close(dir);
    if (parent < 0) {
      rmdir(path);
      return;
    }
    const bool removed = unlinkat(parent, name, AT_REMOVEDIR) == 0;
    close(parent);
    if (!removed) return;  // something there cannot be removed: give up
  }
}

void RemoveSlot(Slot& slot) {
  struct stat info;
  if (fstatat(AT_FDCWD, slot.path, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
      info.st_dev == slot.device && info.st_ino == slot.inode) {
    if (S_ISDIR(info.st_mode))
      RemoveTree(slot.path);
    else
      unlink(slot.path);
  }
  slot.state.store(kFree);
}

extern "C" void OnInterrupt(int signal_number) {
  InterruptCleanup::RemoveRegistered();
  // End by the same signal: its default action, delivered once the handler
  // has unblocked it.
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = SIG_DFL;
  sigaction(signal_number, &action, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal_number);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal_number);
  _exit(128 + signal_number);
}

}  // namespace

void InterruptCleanup::Register(const char* native_path) {
  const size_t length = std::strlen(native_path);
  struct stat info;
  if (length >= kPathBytes || lstat(native_path, &info) != 0) return;
  std::lock_guard<std::mutex> lock(registry);
  for (Slot& slot : slots) {
    if (slot.state.load() != kFree) continue;
    slot.state.store(kWriting);
    std::memcpy(slot.path, native_path, length + 1);
    slot.device = info.st_dev;
    slot.inode = info.st_ino;
    slot.state.store(kRegistered, std::memory_order_release);
    return;
  }
}

void InterruptCleanup::Unregister(const char* native_path) {
  // The same file may be named otherwise (made absolute, a separator
  // doubled): it is recognised by its inode too.
  struct stat info;
  const bool exists = lstat(native_path, &info) == 0;
  std::lock_guard<std::mutex> lock(registry);
  for (Slot& slot : slots) {
    if (slot.state.load() != kRegistered) continue;
    if (std::strcmp(slot.path, native_path) == 0 ||
        (exists && info.st_dev == slot.device && info.st_ino == slot.inode))
      slot.state.store(kFree);
  }
}

void InterruptCleanup::UnregisterAndRemove(const char* native_path) {
  Hold hold;
  Unregister(native_path);  // first: it knows the file by its inode too
  unlink(native_path);
}

void InterruptCleanup::InstallHandlers() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  // One clean-up at a time: the other two signals wait for it.
  for (int other : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&action.sa_mask, other);
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal_number, &action, nullptr);
}

InterruptCleanup::Hold::Hold() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&set, signal_number);
  pthread_sigmask(SIG_BLOCK, &set, &previous_);
}

InterruptCleanup::Hold::~Hold() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

void InterruptCleanup::RemoveRegistered() {
  for (Slot& slot : slots) {
    if (slot.state.load(std::memory_order_acquire) == kRegistered) RemoveSlot(slot);
  }
}

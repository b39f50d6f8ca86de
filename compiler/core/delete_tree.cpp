// DeleteTree: removing a file or a whole folder, guarded against the paths
// whose loss would be a disaster.

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "core_string.h"
#include "interrupt_cleanup.h"
#include "native_path.h"
#include "path_services.h"

namespace {

// Components of an absolute, normalised native path ("/a/b" has two).
int CountComponents(const std::string& path) {
  int count = 0;
  bool in_component = false;
  for (char c : path) {
    if (c == '/') {
      in_component = false;
    } else if (!in_component) {
      in_component = true;
      ++count;
    }
  }
  return count;
}

// The home folder: $HOME, else the password database's entry.
std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') return home;
  struct passwd* entry = getpwuid(getuid());
  return entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "";
}

bool IsSameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Deletes everything inside the open folder `dir` (which it closes), never
// following a symbolic link: entries are examined with AT_SYMLINK_NOFOLLOW
// and sub-folders opened with O_NOFOLLOW relative to their parent, so a link
// swapped in meanwhile is removed as a link or makes the deletion fail.
bool RemoveContents(int dir) {
  DIR* stream = fdopendir(dir);
  if (stream == nullptr) {
    close(dir);
    return false;
  }
  bool ok = true;
  while (struct dirent* entry = readdir(stream)) {
    const char* name = entry->d_name;
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
    struct stat info;
    if (fstatat(dir, name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
      ok = false;
      continue;
    }
    if (S_ISDIR(info.st_mode)) {
      int child = openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child < 0 || !RemoveContents(child) || unlinkat(dir, name, AT_REMOVEDIR) != 0) ok = false;
    } else if (unlinkat(dir, name, 0) != 0) {
      ok = false;
    }
  }
  closedir(stream);
  return ok;
}

}  // namespace

bool DeleteTree(const String& path) {
  String full(path);
  full.mute = true;
  std::string native;
  if (!MakeFullPath(&full) || !NativePathFromString(full, &native)) return false;
  while (native.size() > 1 && native.back() == '/') native.pop_back();
  if (CountComponents(native) < 2) return false;

  struct stat info;
  if (lstat(native.c_str(), &info) != 0) return false;
  std::string home = HomeFolder();
  struct stat home_info;
  if (!home.empty() && stat(home.c_str(), &home_info) == 0 && IsSameFile(info, home_info)) {
    InterruptCleanup::Unregister(native.c_str());
    return false;
  }

  if (!S_ISDIR(info.st_mode)) {
    InterruptCleanup::UnregisterAndRemove(native.c_str());
    return lstat(native.c_str(), &info) != 0;
  }
  // The folder stays registered while its contents go: a run interrupted
  // half-way leaves the rest to the handler.
  bool ok = false;
  int dir = open(native.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir >= 0) ok = RemoveContents(dir);
  InterruptCleanup::Hold hold;
  InterruptCleanup::Unregister(native.c_str());
  return dir >= 0 && rmdir(native.c_str()) == 0 && ok;
}

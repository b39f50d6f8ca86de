#include "shell_tools.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/tokenzr.h>
#include <wx/utils.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

bool IsDirectory(const wxString& path) {
  struct stat st;
  return ::stat(path.fn_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

wxString WithSlash(const wxString& folder) { return folder.EndsWith("/") ? folder : folder + "/"; }

wxArrayString ListSubfolders(const wxString& folder) {
  wxArrayString names;
  DIR* dir = ::opendir(folder.fn_str());
  if (!dir) return names;
  while (dirent* entry = ::readdir(dir)) {
    const wxString name = wxString::FromUTF8(entry->d_name);
    if (name == "." || name == ".." || name.empty()) continue;
    if (IsDirectory(WithSlash(folder) + name)) names.Add(name);
  }
  ::closedir(dir);
  names.Sort();
  return names;
}

wxString HomeFolder() {
  if (const char* home = std::getenv("HOME"); home && *home) return wxString::FromUTF8(home);
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) {
    return wxString::FromUTF8(pw->pw_dir);
  }
  return wxString();
}

wxString UserName() {
  if (const char* user = std::getenv("USER"); user && *user) return wxString::FromUTF8(user);
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_name) {
    return wxString::FromUTF8(pw->pw_name);
  }
  return wxString();
}

// Absolute path with ".", ".." and repeated separators resolved by text
// alone (no link is followed), no trailing '/' except for "/" itself.
wxString Lexical(const wxString& path) {
  wxString absolute = path;
  if (!absolute.StartsWith("/")) absolute = WithSlash(wxGetCwd()) + absolute;
  std::vector<wxString> parts;
  for (const wxString& part : wxStringTokenize(absolute, "/", wxTOKEN_STRTOK)) {
    if (part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  wxString result;
  for (const wxString& part : parts) result += "/" + part;
  return result.empty() ? wxString("/") : result;
}

size_t ComponentCount(const wxString& lexicalPath) {
  return lexicalPath == "/" ? 0 : static_cast<size_t>(lexicalPath.Freq('/'));
}

// A folder whose removal would wipe a whole system or user tree.
bool IsProtectedFolder(const wxString& path) {
  if (path.length() <= 3) return true;
  const wxString home = HomeFolder();
  std::vector<wxString> forms{Lexical(path)};
  if (char* real = ::realpath(path.fn_str(), nullptr)) {
    forms.push_back(wxString::FromUTF8(real));
    std::free(real);
  }
  for (const wxString& form : forms) {
    if (ComponentCount(form) < 2) return true;
    if (!home.empty() && form == Lexical(home)) return true;
  }
  return false;
}

void LogRemoveError(const wxString& message) { wxLogError("%s", message); }

// Removes everything inside the open folder `fd` (shown as `shown`, with
// trailing '/'), never following a link: links are unlinked like files.
void RemoveContents(int fd, const wxString& shown) {
  DIR* dir = ::fdopendir(::dup(fd));
  if (!dir) return;
  std::vector<std::string> names;
  while (dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  for (const std::string& name : names) {
    const wxString shownName = shown + wxString::FromUTF8(name.c_str());
    struct stat st;
    if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
      const int sub = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub >= 0) {
        RemoveContents(sub, shownName + "/");
        ::close(sub);
      }
      if (::unlinkat(fd, name.c_str(), AT_REMOVEDIR) != 0) {
        LogRemoveError("Could not remove directory " + shownName + "/");
      }
    } else if (::unlinkat(fd, name.c_str(), 0) != 0) {
      LogRemoveError("Could not remove file " + shownName);
    }
  }
}

// Starts `command` through a middle process that waits up to `verdictMs` for
// the program's exit status and hands it on as its own, then leaves the
// program to init: nobody has to wait for it beyond that, and no zombie is
// left behind. True when the middle could be made and the program ended with
// 0 or still runs when the time is up (with `verdictMs` 0, at once).
//
// Every signal stays blocked in the middle, and in the program until its
// exec: the middle is a copy of this process, signal handlers included, and
// the toolkit's SIGCHLD handler writes into a wake-up pipe that the copy
// shares with the GUI; run there when the program ended, it wrote a second
// wake-up byte beside the one of this process, which the toolkit's event
// loop asserts against ("Too many writes to wake-up pipe?"). The program
// keeps none of this process's descriptors (the toolkit's pipes, the X
// connection, open databases) either.
bool RunDetached(const CChildCommand& command, int verdictMs) {
  if (command.IsEmpty()) return false;
  const CExecArgv argv(command);
  // Looked up before the fork: between fork and exec only async-signal-safe
  // calls. A program not found keeps its name, and its exec fails.
  const char* pathVar = std::getenv("PATH");
  const wxString found = FindProgram(wxString::FromUTF8(argv.Get()[0]),
                                     wxString::FromUTF8(pathVar ? pathVar : "/usr/bin:/bin"));
  const std::string program = found.empty() ? std::string(argv.Get()[0]) : std::string(found.utf8_str());
  const long long verdictNs = static_cast<long long>(std::max(verdictMs, 0)) * 1000 * 1000;

  sigset_t all, before;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &before);
  const pid_t middle = ::fork();
  if (middle == 0) {
    // vfork: no fork handlers run in the program (they belong to children
    // of this process's own threads), and the middle waits for its exec.
    const pid_t opener = ::vfork();
    if (opener == 0) {
      ::setsid();
      ::close_range(3, ~0U, 0);
      ::sigprocmask(SIG_SETMASK, &before, nullptr);
      ::execv(program.c_str(), argv.Get());
      ::_exit(127);
    }
    if (opener < 0) ::_exit(126);
    constexpr long kPollNs = 20 * 1000 * 1000;
    for (long long waited = 0; waited < verdictNs; waited += kPollNs) {
      int status = 0;
      if (::waitpid(opener, &status, WNOHANG) == opener) {
        ::_exit(WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1);
      }
      const timespec pause{0, kPollNs};
      ::nanosleep(&pause, nullptr);
    }
    ::_exit(0);
  }
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (middle < 0) return false;
  int status = 0;
  while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

bool HasDocumentsFolder(const wxString& root) { return IsDirectory(WithSlash(root) + "documents"); }

wxArrayString ListMountRoots(const wxArrayString& bases) {
  wxArrayString roots;
  for (const wxString& base : bases) {
    const wxString folder = WithSlash(base);
    for (const wxString& name : ListSubfolders(folder)) {
      // /media/$USER lies in /media: it holds volumes, it is not one.
      const wxString root = folder + name;
      if (bases.Index(root) == wxNOT_FOUND && bases.Index(root + "/") == wxNOT_FOUND) {
        roots.Add(root + "/");
      }
    }
  }
  return roots;
}

wxArrayString GetDeviceMountRoots() {
  const wxString user = UserName();
  wxArrayString bases;
  if (!user.empty()) {
    bases.Add("/media/" + user);
    bases.Add("/run/media/" + user);
  }
  bases.Add("/media");
  return ListMountRoots(bases);
}

bool FindReadingDevice(const wxArrayString& roots, wxString& root) {
  for (const wxString& candidate : roots) {
    if (HasDocumentsFolder(candidate)) {
      root = WithSlash(candidate);
      return true;
    }
  }
  return false;
}

bool CopyEbookToDevice(int jobResult, const wxString& bookPath, const wxArrayString& roots) {
  wxString root;
  if (jobResult < 0 || !FindReadingDevice(roots, root)) return false;
  const wxString target = root + "documents/" + wxFileName(bookPath).GetFullName();
  wxLogNull quiet;  // the result tells the caller
  return wxCopyFile(bookPath, target, true);
}

bool CopyEbookToDevice(int jobResult, const wxString& bookPath) {
  return CopyEbookToDevice(jobResult, bookPath, GetDeviceMountRoots());
}

bool LaunchDetached(const CChildCommand& command) { return RunDetached(command, 0); }

bool ShellOpen(const wxString& path, int verdictMs) {
  // xdg-open itself, not wxLaunchDefaultApplication: that starts the same
  // program but never learns how it ended, so every failure read as opened.
  CChildCommand command("xdg-open");
  command.Add(" \"" + path + "\"", path);
  return RunDetached(command, verdictMs);
}

wxString FindProgram(const wxString& program, const wxString& pathVar) {
  auto executable = [](const wxString& candidate) {
    struct stat st;
    return ::stat(candidate.fn_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(candidate.fn_str(), X_OK) == 0;
  };
  if (program.empty()) return wxString();
  if (program.Contains("/")) return executable(program) ? program : wxString();
  for (const wxString& folder : wxStringTokenize(pathVar, ":", wxTOKEN_STRTOK)) {
    const wxString candidate = WithSlash(folder) + program;
    if (executable(candidate)) return candidate;
  }
  return wxString();
}

wxString FindTextEditor(const wxString& pathVar) {
  for (const char* program : {"xdg-open", "gedit", "kate", "mousepad", "xed"}) {
    const wxString found = FindProgram(program, pathVar);
    if (!found.empty()) return found;
  }
  return wxString();
}

wxArrayString ListRegularFiles(const wxString& folder) {
  wxArrayString names;
  DIR* dir = ::opendir(folder.fn_str());
  if (!dir) return names;
  while (dirent* entry = ::readdir(dir)) {
    struct stat st;
    if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(st.st_mode)) {
      names.Add(wxString::FromUTF8(entry->d_name));
    }
  }
  ::closedir(dir);
  names.Sort();
  return names;
}

bool RemDirRF(const wxString& folder) {
  if (IsProtectedFolder(folder)) {
    LogRemoveError(
        "You asked RemDirRF() to delete a possible root directory. This is disabled by "
        "default.  If you really need to delete " +
        folder + " please alter the RemDirRF() definition.");
    return false;
  }
  const wxString path = WithSlash(folder);
  const wxString bare = path.Left(path.length() - 1);
  struct stat st;
  if (::lstat(bare.fn_str(), &st) != 0) {
    LogRemoveError(folder + " does not exist.  Could not remove directory.");
    return false;
  }
  if (S_ISLNK(st.st_mode)) {
    // A link to a folder is removed itself; what it points to stays.
    if (::unlink(bare.fn_str()) != 0) {
      LogRemoveError("Could not remove directory " + path);
      return false;
    }
    return true;
  }
  const int fd = ::open(bare.fn_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    RemoveContents(fd, path);
    ::close(fd);
  }
  if (::rmdir(bare.fn_str()) != 0) {
    LogRemoveError("Could not remove directory " + path);
    return false;
  }
  return true;
}

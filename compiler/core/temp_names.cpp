// Temporary file and folder names. Each name is taken by creating the file or
// folder itself (O_EXCL / mkdir), so two runs, or two threads, can never be
// handed the same one; an existing name only moves the search on.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "core_string.h"
#include "interrupt_cleanup.h"
#include "native_path.h"
#include "path_services.h"
#include "platform.h"

namespace {

// Names tried before giving up: every "qbtXXXX" name of a folder, and for
// work folders far more than two runs can collide on.
constexpr uint32_t kTempFileNames = 0x10000;
constexpr int kWorkFolderAttempts = 1000;

// The folder with one trailing separator dropped, then '/' and the name.
bool JoinNative(const std::string& folder, const std::string& name, std::string* out) {
  *out = folder;
  if (!out->empty() && (out->back() == '/' || out->back() == '\\')) out->pop_back();
  *out += '/';
  *out += name;
  return true;
}

}  // namespace

bool GetTempDirectoryPath(String* path, uint32_t max_chars) {
  const char* variable = std::getenv("TMPDIR");
  std::string folder = variable != nullptr && variable[0] != '\0' ? variable : "/tmp";
  if (folder.back() != '/') folder += '/';
  String result;
  result.mute = path->mute;
  result.SetEncoding(kEncodingUtf16, kCodePageUtf16);
  if (!AppendNativeName(&result, folder.data(), folder.size())) return false;
  if (result.length() / 2 > max_chars) return false;
  *path = std::move(result);
  return true;
}

bool CreateTempFileName(const String& directory, char16_t* buffer, uint32_t* capacity) {
  std::string folder;
  if (!NativePathFromString(directory, &folder)) return false;
  // Like the Windows service (GetTempFileName): four hex digits from a start
  // that differs between runs, counted up past names that are taken.
  uint32_t unique = (GetTickCount32() ^ static_cast<uint32_t>(getpid())) & 0xFFFF;
  std::string name;
  bool created = false;
  for (uint32_t tried = 0; tried < kTempFileNames && !created; ++tried, ++unique) {
    char leaf[16];
    std::snprintf(leaf, sizeof leaf, "qbt%04X.tmp", unique & 0xFFFF);
    JoinNative(folder, leaf, &name);
    InterruptCleanup::Hold hold;
    int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      close(fd);
      InterruptCleanup::Register(name.c_str());
      created = true;
    } else if (errno != EEXIST) {
      return false;  // the folder is missing or not writable: no name will do
    }
  }
  if (!created) return false;

  String wide;
  wide.SetEncoding(kEncodingUtf16, kCodePageUtf16);
  wide.mute = true;
  if (!AppendNativeName(&wide, name.data(), name.size())) {
    InterruptCleanup::UnregisterAndRemove(name.c_str());
    return false;
  }
  uint32_t units = wide.length() / 2;
  if (units + 1 > *capacity) {
    *capacity = units + 9;
    InterruptCleanup::UnregisterAndRemove(name.c_str());
    return false;
  }
  std::memcpy(buffer, wide.data(), wide.length());
  buffer[units] = 0;
  return true;
}

bool CreateTempFileNameInTempDir(char16_t* buffer, uint32_t* capacity) {
  String folder;
  return GetTempDirectoryPath(&folder, 260) && CreateTempFileName(folder, buffer, capacity);
}

bool CreateTempWorkDirectory(String* path) {
  String folder;
  if (!GetTempDirectoryPath(&folder)) return false;
  std::string native_folder;
  if (!NativePathFromString(folder, &native_folder)) return false;
  SeedRandom(static_cast<uint32_t>(std::time(nullptr)));
  for (int attempt = 0; attempt < kWorkFolderAttempts; ++attempt) {
    char16_t letters[9];
    for (int i = 0; i < 8; ++i) letters[i] = static_cast<char16_t>(u'A' + NextRandom() % 25);
    letters[8] = 0;
    String leaf(letters);
    std::string native_leaf, native;
    NativePathFromString(leaf, &native_leaf);
    JoinNative(native_folder, native_leaf, &native);
    InterruptCleanup::Hold hold;
    if (mkdir(native.c_str(), 0700) == 0) {
      InterruptCleanup::Register(native.c_str());
      String result(folder);
      result.mute = path->mute;
      result.CombinePath(leaf, false);
      *path = std::move(result);
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

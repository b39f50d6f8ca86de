// Path services: attributes, sizes, full paths and folders.

#include "path_services.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "core_string.h"
#include "native_path.h"
#include "system_services.h"

namespace {

uint64_t ToFileTime(const struct timespec& t) {
  return UnixTimeToFileTime(static_cast<int64_t>(t.tv_sec), static_cast<uint32_t>(t.tv_nsec));
}

// Whether a native name's last component starts with '.'.
bool IsHiddenName(const std::string& path) {
  // Trailing slashes are skipped first, so "/a/.b/" is judged by ".b"; a name made only of slashes
  // has no component and is not hidden.
  std::string::size_type end = path.find_last_not_of('/');
  if (end == std::string::npos) return false;
  std::string::size_type slash = path.rfind('/', end);
  std::string::size_type first = slash == std::string::npos ? 0 : slash + 1;
  return path[first] == '.';
}

}  // namespace

bool GetPathAttributes(const String& path, PathAttributeData* data) {
  std::string native;
  struct stat info;
  if (!NativePathFromString(path, &native) || stat(native.c_str(), &info) != 0) return false;
  uint32_t attributes = 0;
  if (S_ISDIR(info.st_mode)) attributes |= kPathAttributeDirectory;
  // Only the owner's write bit counts, whoever runs the process.
  if (!(info.st_mode & S_IWUSR)) attributes |= kPathAttributeReadOnly;
  if (IsHiddenName(native)) attributes |= kPathAttributeHidden;
  data->attributes = attributes ? attributes : kPathAttributeNormal;
  data->creation_time = ToFileTime(info.st_ctim);
  data->last_access_time = ToFileTime(info.st_atim);
  data->last_write_time = ToFileTime(info.st_mtim);
  data->size = S_ISDIR(info.st_mode) ? 0 : static_cast<uint64_t>(info.st_size);
  return true;
}

bool GetFileSizeOfPath(const String& path, uint32_t* size) {
  *size = 0;
  std::string native;
  struct stat info;
  if (!NativePathFromString(path, &native) || stat(native.c_str(), &info) != 0) return false;
  if (S_ISDIR(info.st_mode)) return false;
  *size = static_cast<uint32_t>(static_cast<uint64_t>(info.st_size));
  // This tests the full size, so a file of exactly 4 GiB gives true with a truncated *size of 0.
  return info.st_size > 0;
}

bool ClearReadOnlyAttribute(const String& path) {
  std::string native;
  struct stat info;
  if (!NativePathFromString(path, &native) || stat(native.c_str(), &info) != 0) return false;
  // The mask drops the file type bits and keeps the permission and set-id bits: 0444 becomes 0644.
  return chmod(native.c_str(), (info.st_mode & 07777) | S_IWUSR) == 0;
}

bool IsAbsolutePath(const String& path) {
  if (path.length() == 0) return false;
  const uint8_t* p = path.data();
  // Lengths count bytes, and UTF-16 units are stored low byte first, so '/' is the pair 2F 00.
  if (path.IsUtf16()) return path.length() >= 2 && p[0] == '/' && p[1] == 0;
  return p[0] == '/';
}

bool MayReadBelow(const String& root, const String& file) {
  if (root.empty()) return true;
  String folder(root), path(file);
  folder.mute = path.mute = true;
  folder.SelectAll();
  path.SelectAll();
  // MakeFullPath accepts an empty String, so an empty file path has to be refused here.
  if (path.empty() || !MakeFullPath(&folder) || !MakeFullPath(&path)) return false;
  // Both are UTF-16 now: compare them unit for unit, the folder with one
  // separator after it.
  uint32_t prefix = folder.length();
  // Dropping trailing separators lets the root "/" work too: its prefix becomes 0 and the
  // separator test then looks at the path's first unit.
  while (prefix >= 2 && folder.data()[prefix - 2] == '/' && folder.data()[prefix - 1] == 0) {
    prefix -= 2;
  }
  const uint8_t* p = path.data();
  // For root "/a" the prefix is 4 bytes: "/a/b" passes, "/ab" fails the separator test, and "/a/"
  // is too short at 6 bytes.
  return path.length() > prefix + 2 && std::memcmp(p, folder.data(), prefix) == 0 &&
         p[prefix] == '/' && p[prefix + 1] == 0;
}

bool MakeFullPath(String* path) {
  constexpr uint32_t kMaxFullPathChars = 519;
  if (path->length() == 0) return true;
  String full;
  full.mute = true;
  if (!IsAbsolutePath(*path)) {
    char* cwd = getcwd(nullptr, 0);
    if (cwd == nullptr) return false;
    std::string folder(cwd);
    free(cwd);
    if (!AppendNativeName(&full, folder.data(), folder.size()) || !full.AppendWide(u"/"))
      return false;
  }
  // The work is done on copies, so a failed conversion or an overlong result leaves the caller's
  // String as it was.
  String tail(path->data(), path->length(), path->code_page());
  tail.mute = true;
  if (!tail.ConvertToUtf16() || !full.AppendExact(tail)) return false;
  // Normalising follows the join so that ".." can climb out of the current folder: "../c" in
  // "/a/b" gives "/a/c". The length limit applies to this shortened result.
  full.NormalizePath();
  if (full.last_error != 0 || full.length() / 2 > kMaxFullPathChars) return false;
  // The move below replaces the whole String, so the caller's settings are carried over first;
  // wiping stays on if either String had it.
  full.mute = path->mute;
  full.set_file_slot(path->file_slot());
  full.set_wipe_on_release(path->wipe_on_release() || full.wipe_on_release());
  *path = std::move(full);
  return true;
}

bool CreateDirectoryAtPath(const String& path) {
  std::string native;
  return NativePathFromString(path, &native) && mkdir(native.c_str(), 0777) == 0;
}

bool DirectoryExists(const String& path) {
  std::string native;
  if (!NativePathFromString(path, &native)) return false;
  // The size test keeps "/" itself from becoming an empty name.
  if (native.size() > 1 && (native.back() == '/' || native.back() == '\\')) native.pop_back();
  struct stat info;
  return stat(native.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

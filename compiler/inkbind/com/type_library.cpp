/*
 * Checks a library description and keeps a per-user record of where it lies. Registering and
 * unregistering both load the description first, because its GUID and version make up the record's
 * file name, so an unchanged description leads both to the same file. The two functions without
 * arguments only supply the program's own paths. Nothing is held in memory between calls.
 */
#include "com/type_library.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "com/plugin_libraries.h"

namespace {

constexpr char kLibraryName[] = "ZAZODavado";

// The 38 characters are two braces, 32 hex digits and four dashes. With the opening brace at index
// 0, groups of 8, 4, 4, 4 and 12 digits put the dashes at 9, 14, 19 and 24.
bool IsGuidText(const std::string& text) {
  if (text.size() != 38 || text.front() != '{' || text.back() != '}') return false;
  for (size_t i = 1; i < 37; ++i) {
    const char c = text[i];
    const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
    const bool hex = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
    if (dash ? c != '-' : !hex) return false;
  }
  return true;
}

// The description beside the program: its file name with ".tlb".
std::string ProgramTypeLibrary() {
  const std::string program = ProgramPath();
  return program.empty() ? program : program + ".tlb";
}

// Creates the folder and its missing parents (0700, as the XDG rules ask)
// unless it is one already.
bool MakeFolders(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) == 0) return S_ISDIR(info.st_mode);
  const size_t slash = path.rfind('/');
  // Parents come first: for "/a/b/c" this makes "/a/b", which in turn makes "/a"; a slash at index
  // 0 ends the recursion.
  if (slash != std::string::npos && slash > 0 && !MakeFolders(path.substr(0, slash))) return false;
  // A failed mkdir still counts as success if the folder exists by now, as when another process
  // made it after the first stat.
  return mkdir(path.c_str(), 0700) == 0 ||
         (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode));
}

}  // namespace

HRESULT LoadTypeLibrary(const std::string& path, TypeLibraryInfo* info) {
  *info = TypeLibraryInfo();
  std::ifstream in(path);
  if (path.empty() || !in) return TYPE_E_CANTLOADLIBRARY;
  std::string line;
  while (std::getline(in, line)) {
    // The first line that is neither empty nor a comment decides the result; later lines are not
    // read.
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string keyword, rest;
    words >> keyword >> info->name >> info->guid >> info->version;
    if (keyword == "library" && info->name == kLibraryName && IsGuidText(info->guid) &&
        !info->version.empty() && !(words >> rest))
      return S_OK;
    return TYPE_E_CANTLOADLIBRARY;
  }
  return TYPE_E_CANTLOADLIBRARY;
}

std::string TypeLibraryRecordPath(const TypeLibraryInfo& info, const std::string& data_home) {
  return data_home + "/inkbind/typelib-" + info.guid + "-" + info.version;
}

HRESULT RegisterTypeLibraryIn(const std::string& path, const std::string& help_folder,
                              const std::string& data_home) {
  TypeLibraryInfo info;
  const HRESULT hr = LoadTypeLibrary(path, &info);
  if (Failed(hr)) return hr;
  if (data_home.empty() || !MakeFolders(data_home + "/inkbind")) return TYPE_E_REGISTRYACCESS;
  // Written beside and renamed over, so a record is whole or not there.
  const std::string record = TypeLibraryRecordPath(info, data_home);
  const std::string temporary = record + ".new";
  {
    std::ofstream out(temporary, std::ios::trunc);
    out << "name=" << info.name << "\nguid=" << info.guid << "\nversion=" << info.version
        << "\nlocale=0\npath=" << path << "\nhelpdir=" << help_folder << "\n";
    // Closing flushes the buffer, so the test below also catches a late write failure, such as a
    // full disk.
    out.close();
    if (!out) {
      std::remove(temporary.c_str());
      return TYPE_E_REGISTRYACCESS;
    }
  }
  if (std::rename(temporary.c_str(), record.c_str()) != 0) {
    std::remove(temporary.c_str());
    return TYPE_E_REGISTRYACCESS;
  }
  return S_OK;
}

HRESULT UnregisterTypeLibraryIn(const std::string& path, const std::string& data_home) {
  TypeLibraryInfo info;
  const HRESULT hr = LoadTypeLibrary(path, &info);
  if (Failed(hr)) return hr;
  if (data_home.empty()) return TYPE_E_REGISTRYACCESS;
  const std::string record = TypeLibraryRecordPath(info, data_home);
  struct stat status;
  // lstat does not follow links, so a symbolic link under the record's name is refused and left in
  // place.
  if (lstat(record.c_str(), &status) != 0 || !S_ISREG(status.st_mode) ||
      unlink(record.c_str()) != 0)
    return TYPE_E_REGISTRYACCESS;
  return S_OK;
}

HRESULT RegisterTypeLibrary() {
  return RegisterTypeLibraryIn(ProgramTypeLibrary(), ProgramFolder(), DataHomeFolder());
}

HRESULT UnregisterTypeLibrary() {
  return UnregisterTypeLibraryIn(ProgramTypeLibrary(), DataHomeFolder());
}

/*
 * Finds plug-in libraries by file name and registers a class object for each acceptable ProgID,
 * without opening the library. PluginFolders supplies the search order, and
 * RegisterPluginLibraries walks each folder's sorted names, derives a class id and registers a
 * LibraryClass. A later CreateInstance loads the library if needed, keeps its entry function and
 * calls that for each new object.
 */
#include "com/plugin_libraries.h"

#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <new>

#include "com/class_object.h"
#include "com/class_registry.h"
#include "com/com_plugin_bridge.h"
#include "com/error_info.h"
#include "com/inkbind_plugin.h"
#include "crc32_table.h"

namespace {

constexpr char kLibrarySuffix[] = ".so";

std::u16string Widen(const std::string& ascii) {
  return std::u16string(ascii.begin(), ascii.end());
}

const InkbindHost kHost = {sizeof(InkbindHost), SetErrorInfo};

// The class object of one library: loads it on the first request and asks
// its InkbindCreatePlugin for every instance.
class LibraryClass final : public ClassObject {
 public:
  LibraryClass(std::string path, std::u16string prog_id)
      : path_(std::move(path)), progId_(std::move(prog_id)) {}

  HRESULT CreateInstance(IUnknown* outer, const Guid& iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    // A failed load isn't remembered, so the next request tries again; after a success the stored
    // function is reused.
    if (create_ == nullptr && !Load()) return REGDB_E_CLASSNOTREG;
    IUnknown* created = nullptr;
    HRESULT hr = create_(&kHost, progId_.c_str(), &created);
    if (Failed(hr)) return hr;
    if (created == nullptr) return E_UNEXPECTED;
    // The query takes a reference for the caller, and the one the library handed over is then
    // released, whether or not the query succeeded.
    hr = created->QueryInterface(iid, object);
    created->Release();
    return hr;
  }

 private:
  bool Load() {
    // Never unloaded: objects of the library may live as long as the run.
    void* handle = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
    // RTLD_NOW makes unresolved functions fail in dlopen rather than at a later call. RTLD_LOCAL
    // keeps the libraries, which all export the same function name, out of each other's symbol
    // lookups.
    if (handle != nullptr)
      create_ = reinterpret_cast<InkbindCreatePluginFunction>(dlsym(handle, INKBIND_CREATE_PLUGIN));
    if (create_ != nullptr) return true;
    // Covers a failed dlopen and a failed dlsym alike, and has to be read before another dl call
    // replaces the message.
    const char* reason = dlerror();
    SetErrorInfo(Widen(path_).c_str(),
                 Widen(reason != nullptr ? reason : "not an inkbind plug-in library").c_str());
    return false;
  }

  std::string path_;
  std::u16string progId_;
  InkbindCreatePluginFunction create_ = nullptr;
};

// A class id of the ProgID's own (letter case ignored, as ProgIDs compare).
Guid ClassIdOf(const std::string& prog_id) {
  std::string folded(prog_id);
  // Only A to Z are folded, independent of locale, so "Foo.Bar" and "foo.bar" get one class id.
  for (char& c : folded)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  Crc32Table table;
  const uint32_t first = table.Compute(folded.data(), folded.size());
  folded.push_back('#');
  const uint32_t second = table.Compute(folded.data(), folded.size());
  Guid id = {first, 0x1B2F, 0x4E6D, {0xA5, 0x3C, 0, 0, 0, 0, 0, 0}};
  // Stores the low byte first on any machine: 0x11223344 becomes 44 33 22 11 in data4[4] to
  // data4[7].
  for (int i = 0; i < 4; ++i) id.data4[4 + i] = static_cast<uint8_t>(second >> (8 * i));
  id.data4[2] = static_cast<uint8_t>(prog_id.size());
  return id;
}

std::vector<std::string> LibraryNames(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  // A folder that is missing or can't be opened just yields no names.
  if (dir == nullptr) return names;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    const size_t suffix = sizeof kLibrarySuffix - 1;
    // The length test comes first so that the subtraction can't wrap. It also drops a file named
    // just ".so", while "a.so" is compared from position 1.
    if (name.size() > suffix && name.compare(name.size() - suffix, suffix, kLibrarySuffix) == 0)
      names.push_back(name);
  }
  closedir(dir);
  // readdir gives no fixed order. Sorting settles which of two names differing only in case
  // registers first: "Foo.so" comes before "foo.so".
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

std::string DataHomeFolder() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // The XDG rules ignore a relative XDG_DATA_HOME.
  if (xdg != nullptr && xdg[0] == '/') return xdg;
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::string(home) + "/.local/share";
  return std::string();
}

std::string ProgramPath() {
  char buffer[4096];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  // readlink writes no terminating zero, so the length must come from n; it is -1 on failure.
  return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

std::string ProgramFolder() {
  const std::string path = ProgramPath();
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::vector<std::string> PluginFolders() {
  std::vector<std::string> folders;
  const std::string data = DataHomeFolder();
  if (!data.empty()) folders.push_back(data + "/inkbind/plugins");
  const std::string program = ProgramFolder();
  // A program in /opt/x/bin gives /opt/x/bin/../lib/inkbind/plugins.
  if (!program.empty()) folders.push_back(program + "/../lib/inkbind/plugins");
  return folders;
}

void RegisterPluginLibraries(const std::vector<std::string>& folders,
                             std::vector<uint32_t>* cookies) {
  for (const std::string& folder : folders) {
    for (const std::string& name : LibraryNames(folder)) {
      // "Foo.Bar.so" gives "Foo.Bar": only the last three characters go.
      const std::string prog_id = name.substr(0, name.size() - (sizeof kLibrarySuffix - 1));
      const std::u16string wide = Widen(prog_id);
      // The name check leaves ASCII only, so widening byte by byte is exact.
      if (!ComPluginBridge::IsValidProgId(wide)) continue;
      const std::string path = folder + "/" + name;
      struct stat info;
      // stat follows symbolic links, so a link to a regular file is accepted, while a folder named
      // "x.so" is passed over.
      if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
      LibraryClass* library = new (std::nothrow) LibraryClass(path, wide);
      // Running out of memory ends the whole search, but libraries registered so far stay
      // registered.
      if (library == nullptr) return;
      uint32_t cookie = 0;
      // A ProgID met before (in a folder searched earlier) keeps its library.
      const HRESULT hr =
          ClassRegistry::Process().Register(ClassIdOf(prog_id), wide.c_str(), library, &cookie);
      // The local reference goes whether or not the registration succeeded; an accepted object
      // lives on through the registry's reference.
      library->Release();
      if (Succeeded(hr)) cookies->push_back(cookie);
    }
  }
}

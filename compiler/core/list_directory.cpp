// ListDirectory: the entries of a folder that match a wildcard pattern.

#include <dirent.h>
#include <fnmatch.h>

#include <string>

#include "core_string.h"
#include "native_path.h"
#include "path_services.h"

namespace {

// The last component of a pattern as an fnmatch pattern with the Windows
// wildcard rules: only '*' and '?' are special ('[' is an ordinary
// character), and "*.*" matches every name, dotted or not.
std::string ToFnmatchPattern(const std::string& name) {
  if (name == "*.*") return "*";
  std::string out;
  for (char c : name) {
    if (c == '[')
      out += "[[]";
    else
      out += c;
  }
  return out;
}

}  // namespace

bool ListDirectory(const String& pattern, Stack<String>* list) {
  constexpr uint32_t kInitialNames = 25;
  list->ResetCapacity(kInitialNames);
  list->last_error = 0;

  // The folder part, up to and including the last separator, as the entries'
  // prefix (UTF-16) and as the folder to read (native, '\\' read as '/').
  String folder(pattern.data(), pattern.length(), pattern.code_page());
  folder.mute = true;
  if (!folder.ConvertToUtf16()) return false;
  String name(folder);
  name.mute = true;
  folder.SelectDirectory(true);
  folder.CropToSelection();
  name.SetSelection(folder.length(), name.length());
  name.CropToSelection();

  std::string native_folder, native_name;
  if (!NativePathFromString(name, &native_name)) return false;
  if (folder.length() == 0) {
    // push_back rather than = ".": GCC 12 gives a false -Wrestrict on the
    // assignment of a literal at -O2.
    native_folder.push_back('.');
  } else if (!NativePathFromString(folder, &native_folder)) {
    return false;
  }
  for (char& c : native_folder)
    if (c == '\\') c = '/';

  DIR* stream = opendir(native_folder.c_str());
  if (stream == nullptr) return false;
  std::string wildcard = ToFnmatchPattern(native_name);
  bool found = false;
  while (struct dirent* entry = readdir(stream)) {
    if (fnmatch(wildcard.c_str(), entry->d_name, FNM_NOESCAPE | FNM_CASEFOLD) != 0) continue;
    found = true;
    uint32_t cursor = list->Cursor();
    String& item = list->SlotAt(cursor - 1);
    item = folder;
    if (item.length() == 0) item.SetEncoding(kEncodingUtf16, kCodePageUtf16);
    AppendNativeName(&item, entry->d_name, std::char_traits<char>::length(entry->d_name));
    list->SetCursor(cursor + 1);
  }
  closedir(stream);
  return found && list->last_error == 0;
}

/*
 * Turns a typed name into the absolute path of an existing entry, and derives the book's path and
 * the extension from a path. FindSourceFile lists the folder when the last component holds a
 * wildcard and otherwise checks the name's attributes; either result is then made absolute.
 */
#include "source_lookup.h"

#include "path_services.h"
#include "stack.h"

namespace {

// The file-name part: the text after the last separator.
String FileNamePart(const String& path) {
  String name(path.data(), path.length(), path.code_page());
  name.mute = true;
  // Selects the folder part, then runs the selection from its end to the end of the name:
  // "src/a*.xml" leaves "a*.xml".
  name.SelectDirectory(true);
  name.SetSelection(name.selection_end(), name.length());
  name.CropToSelection();
  return name;
}

bool HasWildcard(const String& name) {
  String copy(name);
  copy.mute = true;
  if (!copy.ConvertToUtf16()) return false;
  const char16_t* units = reinterpret_cast<const char16_t*>(copy.data());
  // length() counts bytes, so there are half as many UTF-16 units.
  for (uint32_t i = 0; i < copy.length() / 2; ++i) {
    if (units[i] == u'*' || units[i] == u'?') return true;
  }
  return false;
}

// The first entry of the pattern's folder that matches it, in name order
// ("." and ".." left out), as the folder part of the pattern followed by the
// entry's name.
bool FirstMatch(const String& pattern, String* match) {
  Stack<String> entries;
  entries.mute = true;
  if (!ListDirectory(pattern, &entries)) return false;
  const String* first = nullptr;
  String first_name;
  for (uint32_t i = 0; i + 1 < entries.Count(); ++i) {
    const String& entry = entries.GetOrDefault(i);
    String name = FileNamePart(entry);
    if (name.EqualsWide(u".") || name.EqualsWide(u"..")) continue;
    // Keeping the smallest name so far makes the listing's own order irrelevant.
    if (first == nullptr || name.Compare(first_name, false, true) < 0) {
      first = &entry;
      first_name = std::move(name);
    }
  }
  if (first == nullptr) return false;
  match->Assign(*first);
  return true;
}

}  // namespace

bool FindSourceFile(const String& typed, String* absolute) {
  String found;
  found.mute = true;
  if (HasWildcard(FileNamePart(typed))) {
    if (!FirstMatch(typed, &found)) return false;
  } else {
    PathAttributeData data;
    if (typed.length() == 0 || !GetPathAttributes(typed, &data)) return false;
    found.Assign(typed);
  }
  if (!MakeFullPath(&found)) return false;
  // Assigned only after every step succeeded; a failed lookup leaves the caller's string as it
  // was.
  absolute->Assign(found);
  return true;
}

void MakeOutputPath(const String& source, String* output) {
  output->Assign(source);
  output->SelectAll();
  output->OverwriteExtension(String(u"tavr"));
}

String SourceExtension(const String& path) {
  String extension(path.data(), path.length(), path.code_page());
  extension.mute = true;
  extension.SelectExtension(false);
  extension.CropToSelection();
  return extension;
}

// Path services of the compiler: questions about paths and folders, listing,
// deleting trees and the names of temporary files and folders.
//
// Paths are Strings in any encoding (the compiler passes UTF-16); they are
// handed to the file system as UTF-8 (native_path.h). The separator is '/';
// an absolute path starts with '/'. Where a service accepts a folder part it
// also takes '\\' as a separator, because hrefs in source documents may be
// written with it.
//
// Temporary names are made so that two runs can never share one: the file or
// folder is created atomically (O_EXCL, mkdir) and the next name is tried when
// it exists. They keep the compiler's prefixes ("qbt" for files) and live in
// $TMPDIR, else /tmp.
//
// Nothing here reports messages: every failure is a false result, and the
// callers report. Thread-safe except CreateTempWorkDirectory, which seeds the
// calling thread's run-time generator (platform.h).
#ifndef COMPILER_CORE_PATH_SERVICES_H_
#define COMPILER_CORE_PATH_SERVICES_H_

#include <cstdint>

#include "stack.h"

class String;

// Attribute bits of PathAttributeData, with the numbers the compiler's callers
// test.
enum : uint32_t {
  kPathAttributeReadOnly = 0x01,   // the owner may not write it
  kPathAttributeHidden = 0x02,     // its name starts with '.'
  kPathAttributeDirectory = 0x10,  // a folder
  kPathAttributeNormal = 0x80,     // none of the others
};

// What GetPathAttributes learns of a path. Times are file times: 100 ns units
// since 1601-01-01 00:00 UTC (system_services.h turns them into time values),
// taken from stat with their nanoseconds; creation_time is the status-change
// time, the nearest thing Linux keeps.
struct PathAttributeData {
  uint32_t attributes = 0;
  uint64_t creation_time = 0;
  uint64_t last_access_time = 0;
  uint64_t last_write_time = 0;
  uint64_t size = 0;  // 0 for a folder
};

// The attributes, times and size of the path (symbolic links followed);
// false when it does not exist or cannot be examined.
bool GetPathAttributes(const String& path, PathAttributeData* data);

// The low 32 bits of the size of an existing non-folder file. True only for a
// file of non-zero size: a missing path or a folder gives size 0 and false,
// and so does an empty file (with its size, 0).
bool GetFileSizeOfPath(const String& path, uint32_t* size);

// Lets the owner write the file again; false when it does not exist or the
// change fails.
bool ClearReadOnlyAttribute(const String& path);

// True when the path's first character is '/'.
bool IsAbsolutePath(const String& path);

// Replaces the path by its absolute form: a relative path is put after the
// current folder, then "." and ".." steps and repeated separators are
// resolved on the text (the file system is not asked; links stay as they
// are). The String becomes UTF-16. True for an empty String; false, with the
// String unchanged, when the path cannot be converted or the result would
// exceed 519 characters.
bool MakeFullPath(String* path);

// Whether a file may be read when reads are confined below `root`: with an
// empty root every file may; otherwise only a file whose absolute,
// normalised path lies strictly below the root's. The test is on the text
// (links are not followed), which suffices for folders that hold no links.
bool MayReadBelow(const String& root, const String& file);

// Creates one folder (no parents); false when it exists or cannot be made.
bool CreateDirectoryAtPath(const String& path);

// True when the path (one trailing separator ignored) is an existing folder.
bool DirectoryExists(const String& path);

// Deletes a file, or a folder with everything below it. Symbolic links are
// removed, never followed. Refused (false, nothing touched): "/", the home
// folder, and any path that has fewer than two components once made absolute
// (so "/tmp" or "/home" can never go). True only when everything was
// deleted; a missing path gives false.
bool DeleteTree(const String& path);

// Lists the folder entries that match the pattern's last component ('*' and
// '?' wildcards, letter case ignored, "*.*" meaning every name) into `list`,
// which is first reset to room for 25 names. Each entry is the pattern's
// folder part (up to and including its last separator, empty when it has
// none) followed by the name, in UTF-16, in the order the system gives them,
// "." and ".." included when they match. False when nothing matches, the
// folder cannot be read, or the Stack recorded an error.
bool ListDirectory(const String& pattern, Stack<String>* list);

// The temporary folder ($TMPDIR when set, else /tmp) with a trailing '/', in
// UTF-16; false when it exceeds `max_chars` characters.
bool GetTempDirectoryPath(String* path, uint32_t max_chars = 1024);

// Creates a new empty file "qbtXXXX.tmp" (XXXX: four hex digits) in the folder
// and writes its full name, zero-terminated, into `buffer` of `*capacity`
// units. The file is left in place so that the name stays reserved; callers
// open it with "create always" and delete it when done. When the name with its
// terminator does not fit, *capacity becomes its length + 9, the file is
// removed and the result is false. False too when no file could be created.
bool CreateTempFileName(const String& directory, char16_t* buffer, uint32_t* capacity);

// CreateTempFileName in the temporary folder (at most 260 characters).
bool CreateTempFileNameInTempDir(char16_t* buffer, uint32_t* capacity);

// Creates a new folder in the temporary folder named by 8 capital letters
// 'A' to 'Y' (the run-time generator seeded with the time in seconds, each
// letter 'A' + value % 25) and sets the String to its path (UTF-16). When the
// name exists the next 8 letters are tried, so the folder is always new.
// False when no temporary folder is known or no folder could be made.
bool CreateTempWorkDirectory(String* path);

#endif  // COMPILER_CORE_PATH_SERVICES_H_

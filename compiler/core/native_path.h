// Conversions between the compiler's path texts and the file system's.
//
// The compiler names files with String (any encoding, usually UTF-16) or with
// zero-terminated UTF-16 text; Linux takes byte strings, which this system
// reads and writes as UTF-8. Every file service converts through here, so a
// name survives the round trip String -> disk -> ListDirectory -> String.
//
// A name that cannot be converted (no encoding it could be read in, or one
// holding a NUL character, which no file name can contain) is refused rather
// than cut short, so a service never acts on a different file than asked.
// Pure functions; thread-safe.
#ifndef COMPILER_CORE_NATIVE_PATH_H_
#define COMPILER_CORE_NATIVE_PATH_H_

#include <string>

class String;

// The String's whole text as UTF-8. False for an empty text, a failed
// conversion or a text holding a NUL character.
bool NativePathFromString(const String& path, std::string* out);

// The same for zero-terminated UTF-16 text (null or empty: false).
bool NativePathFromWide(const char16_t* path, std::string* out);

// Appends a file-system name (UTF-8; bytes that do not decode become U+FFFD)
// to a UTF-16 String, whose selection becomes whole.
bool AppendNativeName(String* out, const char* name, size_t length);

#endif  // COMPILER_CORE_NATIVE_PATH_H_

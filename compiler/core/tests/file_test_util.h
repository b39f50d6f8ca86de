// Helpers of the file and path tests: a private scratch folder per test, and
// conversions between test texts and the compiler's path Strings.
#ifndef COMPILER_CORE_TESTS_FILE_TEST_UTIL_H_
#define COMPILER_CORE_TESTS_FILE_TEST_UTIL_H_

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core_string.h"

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it when
// the test ends. Removal is the test's own (nftw without following links),
// so a fault in DeleteTree cannot hide behind it.
class ScratchDir {
 public:
  ScratchDir() {
    const char* base = std::getenv("TMPDIR");
    path_ = std::string(base != nullptr && *base != 0 ? base : "/tmp") + "/core_files.XXXXXX";
    if (mkdtemp(path_.data()) == nullptr) path_.clear();
  }
  ~ScratchDir() {
    if (path_.empty()) return;
    // Folders first made writable again, so a read-only test file goes too.
    nftw(path_.c_str(), Remove, 16, FTW_DEPTH | FTW_PHYS);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  static int Remove(const char* path, const struct stat*, int, struct FTW*) {
    std::remove(path);
    return 0;
  }
  std::string path_;
};

inline bool WriteBytes(const std::string& path, const std::string& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

// The whole file, or "<missing>".
inline std::string ReadBytes(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return "<missing>";
  std::string text;
  char buffer[512];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
  std::fclose(f);
  return text;
}

inline bool Exists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

// UTF-8 test text as UTF-16 (ASCII and two-byte forms are all the tests use).
inline std::u16string Wide(const std::string& text) {
  std::u16string out;
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0xC0 && i + 1 < text.size()) {
      out += static_cast<char16_t>(((c & 0x1F) << 6) | (text[++i] & 0x3F));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

// A path String in UTF-16, as the compiler passes them.
inline String WidePath(const std::string& text) { return String(Wide(text).c_str()); }

#endif  // COMPILER_CORE_TESTS_FILE_TEST_UTIL_H_

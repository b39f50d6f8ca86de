// Test helpers for the settings and job tests: a private temporary folder tree
// per test (so parallel runs never share a path), file helpers that make the
// folders on the way, and scoped changes of the environment and the current
// folder.
#pragma once

#include <sys/stat.h>
#include <unistd.h>
#include <wx/string.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace fixture {

// Removed with everything in it when the test ends.
class TempTree {
 public:
  TempTree() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/folivane_engine_XXXXXX";
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
  }
  ~TempTree() {
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
  }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  // Without trailing separator.
  const std::string& path() const { return m_path; }
  // path() + "/" + name.
  wxString operator/(const std::string& name) const {
    return wxString::FromUTF8(m_path + "/" + name);
  }

 private:
  std::string m_path;
};

// Writes `bytes` to `path`, making the folders on the way; mode 0755 when
// `executable`.
inline void WriteBytes(const wxString& path, const std::string& bytes, bool executable = false) {
  std::filesystem::path p(path.utf8_string());
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
  if (executable) chmod(p.c_str(), 0755);
}

// The whole file, "" when it cannot be read.
inline std::string ReadBytes(const wxString& path) {
  std::ifstream in(path.utf8_string(), std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

inline bool PathExists(const wxString& path) {
  struct stat st;
  return lstat(path.utf8_str(), &st) == 0;
}

// Permission bits of a file or folder, -1 when it does not exist.
inline int ModeOf(const wxString& path) {
  struct stat st;
  if (stat(path.utf8_str(), &st) != 0) return -1;
  return st.st_mode & 07777;
}

// Sets (or with null, removes) an environment variable for the life of this
// object and restores it afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : m_name(name) {
    const char* old = std::getenv(name);
    m_had = old != nullptr;
    if (old) m_old = old;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (m_had) {
      setenv(m_name.c_str(), m_old.c_str(), 1);
    } else {
      unsetenv(m_name.c_str());
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string m_name;
  std::string m_old;
  bool m_had = false;
};

// Changes the current folder for the life of this object.
class ScopedCwd {
 public:
  explicit ScopedCwd(const std::string& folder) : m_old(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~ScopedCwd() {
    std::error_code ignored;
    std::filesystem::current_path(m_old, ignored);
  }
  ScopedCwd(const ScopedCwd&) = delete;
  ScopedCwd& operator=(const ScopedCwd&) = delete;

 private:
  std::filesystem::path m_old;
};

}  // namespace fixture

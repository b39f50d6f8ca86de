// Test helpers for the writer and child-program tests: a unique temporary
// folder per test, small file helpers, toolkit start-up and a capture of the
// toolkit's error log.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <wx/init.h>
#include <wx/log.h>
#include <wx/string.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace testutil {

// wxWidgets is started once for the whole test program and never shut down
// (the tests may run in any order and any number).
inline void EnsureWx() { static wxInitializer init; }

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it at
// the end of the test. Path() ends with '/'.
class ScratchDir {
 public:
  ScratchDir() {
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/e1b-test-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data())) m_path = std::string(buf.data()) + "/";
  }
  ~ScratchDir() {
    if (!m_path.empty()) (void)system(("rm -rf '" + m_path + "'").c_str());
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& Path() const { return m_path; }
  wxString WxPath() const { return wxString::FromUTF8(m_path.c_str()); }
  std::string operator/(const std::string& name) const { return m_path + name; }

 private:
  std::string m_path;
};

inline void WriteFile(const std::string& path, const std::string& bytes, mode_t mode = 0644) {
  std::ofstream(path, std::ios::binary) << bytes;
  chmod(path.c_str(), mode);
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// Collects the messages of wxLogError while it lives.
class LogCapture : public wxLog {
 public:
  LogCapture() { m_old = wxLog::SetActiveTarget(this); }
  ~LogCapture() override { wxLog::SetActiveTarget(m_old); }
  const std::vector<wxString>& Errors() const { return m_errors; }

 protected:
  void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo&) override {
    if (level == wxLOG_Error) m_errors.push_back(msg);
  }

 private:
  wxLog* m_old = nullptr;
  std::vector<wxString> m_errors;
};

}  // namespace testutil

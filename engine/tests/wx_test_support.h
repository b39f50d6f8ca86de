// Toolkit helpers for the engine tests: starting wxWidgets once, and a
// capture of the toolkit's error log.
#pragma once

#include <wx/init.h>
#include <wx/log.h>
#include <wx/string.h>

#include <vector>

namespace fixture {

// wxWidgets is started once for the whole test program and never shut down
// (the tests may run in any order and any number).
inline void EnsureWx() { static wxInitializer init; }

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

}  // namespace fixture

// Counts the errors and warnings the toolkit's log receives while it lives
// (they would otherwise go to a message box or standard error unnoticed).
#pragma once

#include <wx/log.h>

class LogCounter : public wxLog {
 public:
  LogCounter() : m_old(wxLog::SetActiveTarget(this)) {}
  ~LogCounter() override { wxLog::SetActiveTarget(m_old); }
  int Count() const { return m_count; }

 protected:
  void DoLogRecord(wxLogLevel level, const wxString&, const wxLogRecordInfo&) override {
    if (level <= wxLOG_Warning) ++m_count;
  }

 private:
  wxLog* m_old;
  int m_count = 0;
};

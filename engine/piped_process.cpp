/*
 * A wxProcess with redirected streams that keeps the pid and step TrackChild is given.
 */
#include "piped_process.h"

wxIMPLEMENT_DYNAMIC_CLASS(CPipedProcess, wxProcess);

CPipedProcess::CPipedProcess(IImportListener* owner) : m_owner(owner) { Redirect(); }
CPipedProcess::~CPipedProcess() = default;
long CPipedProcess::Start(const CChildCommand&) { return 0; }
void CPipedProcess::TrackChild(long pid, int step) {
  m_pid = pid;
  m_step = step;
}
void CPipedProcess::KillChild() {}
bool CPipedProcess::ReadLine() { return false; }
// The base version is not called, so the object does not delete itself here.
void CPipedProcess::OnTerminate(int, int status) { m_status = status; }
void CPipedProcess::Drain() {}
bool CPipedProcess::TakeLine(wxString&, bool) { return false; }

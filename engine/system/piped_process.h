// The extractor import child: started asynchronously, its standard output
// read line by line on the main thread, its end reported to the owner.
//
// The owner (the conversion wizard) implements `IImportListener`; the engine
// knows nothing of windows. Standard error is drained and dropped whenever
// output is read, so the child never blocks on a full pipe. The end of the
// child arrives through the toolkit's event loop (`OnTerminate`) and reaches
// the owner from the event queue, never before the caller of Start has
// taken the child on; lines still in the pipe at that moment are handed to
// the owner first.
//
// Main thread only.
#pragma once

#include <wx/process.h>

#include <string>

#include "child_command.h"
#include "shared_ptr.h"

class IImportListener {
 public:
  virtual ~IImportListener() = default;
  // True when the import was abandoned or is not running: lines are dropped.
  virtual bool IsImportIdle() const = 0;
  // One non-empty line of the child's standard output (e.g. "PN:3/10").
  virtual void OnImportProgress(const wxString& line) = 0;
  // The child ended with `status`; `step` is the one given to TrackChild.
  virtual void OnImportTerminated(int status, int step) = 0;
};

class CPipedProcess : public wxProcess {
 public:
  // A process object with redirected input and output, no child tracked.
  explicit CPipedProcess(IImportListener* owner = nullptr);
  ~CPipedProcess() override;

  // Starts `command` asynchronously as process-group leader, its output
  // redirected to this object, its environment variables set; the child ends
  // with this process (child_death.h). Returns the process id, 0 when it
  // could not start or the end of an earlier child has not arrived yet. The
  // caller then calls TrackChild. One object serves one child after another.
  long Start(const CChildCommand& command);

  // Remembers the child's id and the step reported at its end.
  void TrackChild(long pid, int step);
  // Kills a tracked child and its process group (SIGKILL) and forgets its
  // id. The child has stopped when this returns (it writes nothing more);
  // its end is still reported through the event loop. A child whose end has
  // already arrived is not killed (its id may be another process's now).
  void KillChild();
  // Leaves a child to itself: the owner hears nothing more of it, and this
  // object, which must be alive when the child's end arrives, keeps itself
  // through `self` (a handle to it) until then and goes afterwards. For an
  // owner that goes before its child has ended.
  void Abandon(const CSharedPtr<CPipedProcess>& self);
  // Reads one complete line of standard output when one is available and,
  // unless the owner is idle, hands it to the owner when not empty. True
  // when a line was handed over. Never blocks.
  bool ReadLine();
  // The toolkit's report of the child's end: the owner is told the exit
  // status and the remembered step from the event queue. The toolkit calls
  // this from inside Start when the child has already ended (one that fails
  // at once, on a loaded machine), before the caller has called TrackChild.
  void OnTerminate(int pid, int status) override;

  long GetChildPid() const { return m_pid; }
  int GetExitStatus() const { return m_status; }

 private:
  // Moves what is waiting in the pipes into m_pending (stdout) or drops it
  // (stderr). Never blocks.
  void Drain();
  // Takes one complete line out of m_pending; false when none is complete.
  bool TakeLine(wxString& line, bool atEnd);
  // Hands the last lines and the end to the owner (or lets an abandoned
  // object go).
  void ReportEnd(int status);

  IImportListener* m_owner;
  long m_pid = 0;
  bool m_running = false;            // started, its end not reported yet
  bool m_exited = false;             // reaped by the toolkit, its end queued
  CSharedPtr<CPipedProcess> m_self;  // set by Abandon
  int m_status = 0;
  int m_step = 0;
  // Standard output is UTF-8 unless it starts with a UTF-16 byte-order mark.
  enum class Encoding { kUnknown, kUtf8, kUtf16Le, kUtf16Be };

  std::string m_pending;  // bytes of standard output not yet handed out
  Encoding m_encoding = Encoding::kUnknown;

  wxDECLARE_DYNAMIC_CLASS(CPipedProcess);
};

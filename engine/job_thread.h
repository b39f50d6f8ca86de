// CJobThread: the worker that runs one conversion job.
//
// The road of a run: load and run the job's rule script; unless the job's
// database was analysed before, clear the derived tables and analyse fonts,
// text runs and lines; call the script's main with the job as its e-book
// object; add the finished book to the history table t_jobs. The job's state,
// progress and result tell the main thread where the run stands and how it
// ended (job.h lists the values):
//   -1  the script could not be loaded or its chunk failed (logged)
//   -2  font analysis (script failure logged) or text runs failed
//   -3  no text inside the text rectangle (logged) or the line analysis failed
//   -4  main raised an error (logged) or returned a non-zero number
//    1  a stop was requested (tested before and after loading the script and
//       after the analysis; the script itself can poll need_shutdown)
//    0  done (state 7); 2 when the book is done but the history row failed.
// Every end other than 0 and 2 leaves state 6. The result is written before
// the final state, so a reader that sees state 6 or 7 sees the final result.
//
// Ownership and threads: a detached thread that deletes itself when Entry
// returns; it holds a handle to the job until then. The job's m_thread points
// to it while it exists and is cleared (under a lock) as it goes, so the main
// thread reaches a running worker only through the static functions below,
// never through m_thread directly. No exception and no Lua error leaves Entry.
#pragma once

#include <wx/string.h>
#include <wx/thread.h>

#include <atomic>

#include "job.h"
#include "shared_ptr.h"

class CJobThread : public wxThread {
 public:
  // Holds a copy of `job`, sets its m_result to 0 and becomes its m_thread.
  // `historyDatabasePath` is the application database that receives the
  // t_jobs row.
  CJobThread(const CSharedPtr<CJob>& job, const wxString& historyDatabasePath);
  // Clears the job's m_thread, then releases the job.
  ~CJobThread() override;
  CJobThread(const CJobThread&) = delete;
  CJobThread& operator=(const CJobThread&) = delete;

  // Asks this worker to stop; it notices at its next stop test. Also works
  // before Run, so that the run ends at once with result 1.
  void RequestStop() { m_stopRequested = true; }

  // Asks the worker of `job` to stop. False when the job has no worker (it
  // never started or has already ended).
  static bool RequestStop(CJob& job);
  // Waits until the worker of `job` is gone: it has finished its run and let
  // go of the job. A negative timeout waits as long as it takes. True when no
  // worker is left.
  static bool WaitForEnd(CJob& job, int timeoutMs);
  // Whether a worker still holds `job`.
  static bool HasWorker(CJob& job);

  // True once a stop was asked for, through RequestStop or the toolkit's
  // Delete.
  bool TestDestroy() override;

 protected:
  ExitCode Entry() override;
  void OnExit() override {}

 private:
  struct Outcome {
    int state;
    int result;
  };

  // The road; the step that is running keeps m_failure up to date, so that
  // an unexpected exception still ends the job with that step's result.
  Outcome RunRoad(CJob& job);
  // The analysis steps; JOB_RESULT_DONE or the result to fail with.
  int Analyse(CJob& job);
  // Inserts the t_jobs row; false on a database error.
  bool AddHistoryRow(const CJob& job);

  CSharedPtr<CJob> m_job;
  wxString m_historyPath;
  std::atomic<bool> m_stopRequested{false};
  int m_failure = JOB_RESULT_SCRIPT_LOAD;
};

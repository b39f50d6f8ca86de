// CJobThread: the worker that runs one conversion job.
//
// The road of a run: load and run the job's rule script; unless the job's
// database was analysed before, clear the derived tables and analyse fonts,
// text runs and lines; call the script's main with the job as its e-book
// object; add the finished book to the history table t_jobs. The job's state,
// progress and result tell the main thread where the run stands and how it
// ended (job.h lists the values):
//   -1  the script could not be loaded or its chunk failed
//   -2  font analysis or text runs failed
//   -3  no text inside the text rectangle, or the line analysis failed
//   -4  main raised an error or returned a non-zero number, or the book could
//       not be written
//    1  a stop was requested (CJob::m_stopRequested or the toolkit's Delete):
//       tested before and after loading the script, by the analysis steps
//       once per page, after the analysis and after main; the script itself
//       can poll need_shutdown. A stopped run never counts as done, even when
//       main ignored the request and returned 0.
//    0  done (state 7); 2 when the book is done but the history database
//       refused its row. A row another program keeps out by holding the
//       database locked is no failure: it waits in the history backlog,
//       which writes it once the database is free, and the job log says so.
// Every end other than 0 and 2 leaves state 6. A failing step writes its
// reason to the job log. The result is written before the final state, so a
// reader that sees state 6 or 7 sees the final result.
//
// Ownership and threads: a detached thread that deletes itself when Entry
// returns; it holds a handle to the job until then. The job's m_thread points
// to it while it runs and is cleared (under a lock) only when the system
// thread itself ends, after the toolkit has booked the thread's end: a
// waiter let go any earlier could end the process and tear the toolkit down
// under a thread that is still leaving. The main
// thread never calls the thread object, it stops a run through the job's
// flag and waits for the worker's end through the static functions below.
// No exception and no Lua error leaves Entry.
#pragma once

#include <wx/string.h>
#include <wx/thread.h>

#include <memory>

#include "font_analysis.h"
#include "job.h"
#include "shared_ptr.h"
#include "text_runs.h"

class CJobThread : public wxThread {
 public:
  // Holds a copy of `job`, sets its m_result to 0 and becomes its m_thread.
  // `historyDatabasePath` is the application database that receives the
  // t_jobs row.
  CJobThread(const CSharedPtr<CJob>& job, const wxString& historyDatabasePath);
  // Releases the job. A thread that never ran also clears the job's
  // m_thread; one that ran leaves that to the end of its system thread.
  ~CJobThread() override;
  CJobThread(const CJobThread&) = delete;
  CJobThread& operator=(const CJobThread&) = delete;

  // Asks the run of `job` to stop: sets its stop flag, which the worker
  // notices at its next stop test. Before the start the run ends at once with
  // result 1. Safe from any thread, with or without a worker.
  static void RequestStop(CJob& job) { job.m_stopRequested = true; }
  // Waits until the worker of `job` is gone: it has finished its run and let
  // go of the job. A negative timeout waits as long as it takes. True when no
  // worker is left.
  static bool WaitForEnd(CJob& job, int timeoutMs);
  // Whether a worker still holds `job`.
  static bool HasWorker(CJob& job);

  // True once a stop was asked for: the job's flag or the toolkit's Delete.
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
  // The end of a run that threw `what`: logged, with the result of the step
  // that was running.
  Outcome Unexpected(CJob& job, const char* what);
  // The analysis steps; JOB_RESULT_DONE or the result to fail with. The runs
  // of t_strings may be left to *runTable, which writes them while main
  // runs. This thread's heap is opened by `heapBytes` during the font step.
  // `widthScan` is the font step's width scan when it was started ahead.
  int Analyse(CJob& job, size_t heapBytes, std::unique_ptr<CRunTableWriter>* runTable,
              FontWidthScanPtr widthScan);
  // Inserts the t_jobs row with the current second, or the next free one
  // when another job took it, or leaves it to the history backlog while the
  // database is locked; false (logged) when the database refused it.
  bool AddHistoryRow(CJob& job);

  CSharedPtr<CJob> m_job;
  wxString m_historyPath;
  int m_failure = JOB_RESULT_SCRIPT_LOAD;
  // Set once Entry has handed the job's release to the end of the system
  // thread.
  bool m_endHandedOver = false;
};

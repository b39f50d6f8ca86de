// CJobManager: the queue and registry of conversion jobs.
//
// The wizard queues a job (AddJob); the main window's one-second timer takes
// at most one job off the queue per tick and starts it (StartJob), so several
// jobs may run at once, each on its own worker thread (CJobThread) with its
// own script state. Every job ever queued stays in the map until the manager
// goes; destroying the manager releases them (the work folders of EPUB and
// tavr jobs nobody else holds are then removed).
//
// Threads: main thread only. The workers never touch the manager.
#pragma once

#include <wx/string.h>
#include <wx/thread.h>

#include <deque>
#include <map>

#include "job.h"
#include "shared_ptr.h"

class CJobThread;

class CJobManager {
 public:
  using JobMap = std::map<int, CSharedPtr<CJob>>;

  // The process-wide manager, built on first use, destroyed at exit.
  static CJobManager& Get();

  // An empty manager; the history rows go to CAppPaths' database unless
  // SetHistoryDatabasePath says otherwise.
  CJobManager() = default;
  virtual ~CJobManager() = default;
  CJobManager(const CJobManager&) = delete;
  CJobManager& operator=(const CJobManager&) = delete;

  // Gives the job its id: the current time in seconds, or the next second
  // no job in the map has when a job was queued in the same second, so every
  // queued job can be found again. Queues it and stores it in the map under
  // that id. Returns the id.
  int AddJob(const CSharedPtr<CJob>& job);
  // Copies the job stored under `id` into *job; false when there is none.
  bool FindJob(int id, CSharedPtr<CJob>* job) const;
  // Every job ever queued, by ascending id.
  const JobMap& GetJobs() const { return m_jobs; }

  // The queue of jobs waiting to start, oldest first.
  bool IsQueueEmpty() const { return m_queue.empty(); }
  // Whether `job` waits in the queue (queued and not started yet).
  bool IsQueued(const CJob& job) const;
  // An empty handle when the queue is empty.
  CSharedPtr<CJob> QueueFront() const;
  void PopQueueFront();

  // Starts a worker for `job` with a new script state (the state of an
  // earlier run is freed first). When the script state or the thread cannot
  // be made or started, the job ends at once with state 6, result -1 and a
  // log line, and the result is false. Also false, with the job left as it
  // is, when a worker of an earlier run still holds it after a short wait
  // (that run is still going: its script state cannot be freed under it).
  bool StartJob(const CSharedPtr<CJob>& job);

  // At the program's end: drops the queue, asks every running worker to
  // stop and waits for them, `timeoutMs` in all. True when no worker is left
  // (false: a script ignores the request; its state must not be torn down).
  bool StopAll(int timeoutMs);

  // Where the workers add the history row; "" (the default) means
  // CAppPaths::Get().GetDatabasePath().
  void SetHistoryDatabasePath(const wxString& path) { m_historyPath = path; }

 protected:
  // Creates the system thread of a new worker (not yet running). Tests stand
  // in for a system that refuses threads.
  virtual wxThreadError CreateWorkerThread(CJobThread& thread);

 private:
  wxString HistoryDatabasePath() const;
  // Ends a job that could not be started: log line, state 6, result -1.
  static void FailStart(CJob& job, const char* reason);

  std::deque<CSharedPtr<CJob>> m_queue;
  JobMap m_jobs;
  wxString m_historyPath;
};

#include "job_manager.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <new>

#include "app_paths.h"
#include "job_thread.h"
#include "lua_state.h"
#include "sqlite_initializer.h"
#include "thread_heap.h"

namespace {

// How long StartJob waits for the worker of an earlier run to let go of the
// job. A worker that has set its final state is gone within microseconds; one
// that is still running (a job queued again while it runs) is refused rather
// than waited for on the main thread.
constexpr int kEarlierWorkerWaitMs = 1000;

}  // namespace

CJobManager& CJobManager::Get() {
  static CJobManager instance;
  return instance;
}

int CJobManager::AddJob(const CSharedPtr<CJob>& job) {
  job->SetIdToNow();
  while (m_jobs.count(job->m_id) != 0) ++job->m_id;
  m_queue.push_back(job);
  m_jobs[job->m_id] = job;
  return job->m_id;
}

bool CJobManager::FindJob(int id, CSharedPtr<CJob>* job) const {
  auto found = m_jobs.find(id);
  if (found == m_jobs.end()) return false;
  *job = found->second;
  return true;
}

bool CJobManager::IsQueued(const CJob& job) const {
  for (const CSharedPtr<CJob>& queued : m_queue) {
    if (queued.Get() == &job) return true;
  }
  return false;
}

CSharedPtr<CJob> CJobManager::QueueFront() const {
  return m_queue.empty() ? CSharedPtr<CJob>() : m_queue.front();
}

void CJobManager::PopQueueFront() {
  if (!m_queue.empty()) m_queue.pop_front();
}

bool CJobManager::StopAll(int timeoutMs) {
  m_queue.clear();
  for (const auto& [id, job] : m_jobs) CJobThread::RequestStop(*job);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (const auto& [id, job] : m_jobs) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (!CJobThread::WaitForEnd(*job, std::max<int>(0, static_cast<int>(left.count())))) {
      return false;
    }
  }
  return true;
}

wxString CJobManager::HistoryDatabasePath() const {
  return m_historyPath.empty() ? CAppPaths::Get().GetDatabasePath() : m_historyPath;
}

bool CJobManager::StartJob(const CSharedPtr<CJob>& job) {
  if (!job) return false;
  // A worker of an earlier run still owns the script state; the job is
  // running and will report its own end, so it is left alone.
  if (!CJobThread::WaitForEnd(*job, kEarlierWorkerWaitMs)) return false;
  const char* failure = nullptr;
  try {
    // The workers only ever see the finished SQLite initialisation.
    CSQLiteInitializer::Get();
    // Before any worker allocates: a long book's job must not keep its
    // heaps' free memory.
    FixHeapThresholds();
    const wxString historyPath = HistoryDatabasePath();

    delete job->m_lua;
    job->m_lua = new CLuaState;
    if (!job->m_lua->IsOk()) {
      delete job->m_lua;
      job->m_lua = nullptr;
      failure = "the script state could not be made";
    } else {
      auto* thread = new CJobThread(job, historyPath);  // becomes job->m_thread
      if (CreateWorkerThread(*thread) != wxTHREAD_NO_ERROR) {
        delete job->m_lua;
        job->m_lua = nullptr;
        delete thread;  // never ran: deleting it clears m_thread
        failure = "the worker thread could not be created";
      } else if (thread->Run() != wxTHREAD_NO_ERROR) {
        // The job keeps its script state; the thread object stays with the
        // toolkit, which owns a detached thread once it was created.
        failure = "the worker thread could not be started";
      }
    }
  } catch (const std::exception&) {
    // Out of memory for the state or the thread object.
    failure = "out of memory";
  }
  if (!failure) return true;
  FailStart(*job, failure);
  return false;
}

wxThreadError CJobManager::CreateWorkerThread(CJobThread& thread) { return thread.Create(); }

void CJobManager::FailStart(CJob& job, const char* reason) {
  // No worker runs the job, so the main thread may write its log. The result
  // goes first, as the worker does it: a reader that sees state 6 sees -1.
  job.WriteLog(wxString("JOB ERROR:the conversion could not be started: ") + reason + "\n");
  job.CloseLog();
  job.m_progress = 0;
  job.m_result = JOB_RESULT_SCRIPT_LOAD;
  job.m_state = JOB_IDLE;
}

#include "job_manager.h"

#include <exception>
#include <new>

#include "app_paths.h"
#include "job_thread.h"
#include "lua_state.h"
#include "sqlite_initializer.h"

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

CSharedPtr<CJob> CJobManager::QueueFront() const {
  return m_queue.empty() ? CSharedPtr<CJob>() : m_queue.front();
}

void CJobManager::PopQueueFront() {
  if (!m_queue.empty()) m_queue.pop_front();
}

wxString CJobManager::HistoryDatabasePath() const {
  return m_historyPath.empty() ? CAppPaths::Get().GetDatabasePath() : m_historyPath;
}

bool CJobManager::StartJob(const CSharedPtr<CJob>& job) {
  if (!job) return false;
  if (!CJobThread::WaitForEnd(*job, kEarlierWorkerWaitMs)) return false;
  try {
    // The workers only ever see the finished SQLite initialisation.
    CSQLiteInitializer::Get();
    const wxString historyPath = HistoryDatabasePath();

    delete job->m_lua;
    job->m_lua = new CLuaState;
    if (!job->m_lua->IsOk()) {
      delete job->m_lua;
      job->m_lua = nullptr;
      return false;
    }
    auto* thread = new CJobThread(job, historyPath);  // becomes job->m_thread
    if (thread->Create() != wxTHREAD_NO_ERROR) {
      delete job->m_lua;
      job->m_lua = nullptr;
      delete thread;  // never ran: deleting it clears m_thread
      return false;
    }
    // A failed Run leaves the job as it is, script state included; it is not
    // queued again.
    return thread->Run() == wxTHREAD_NO_ERROR;
  } catch (const std::exception&) {
    // Out of memory for the state or the thread object.
    return false;
  }
}

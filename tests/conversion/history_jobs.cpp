// history_jobs: a test tool that runs several conversion jobs at once in one
// process, all recording their books in one history database, as one
// folivane window does when the user queues several books.
//
//   history_jobs DATABASE RULE_SCRIPT HISTORY OUTPUT_FOLDER COUNT
//
// Each job gets its own work folder with a copy of the extraction DATABASE
// and of RULE_SCRIPT, and writes OUTPUT_FOLDER/book<pid>-<n>.epub; all are
// started together. Prints one line "result=R state=S" per job, in job order.
// Exit code 0 when every job ended with state 7 and result 0, 1 otherwise, 2
// for a usage or set-up error.
#include <unistd.h>
#include <wx/filefn.h>
#include <wx/init.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "job.h"
#include "job_manager.h"
#include "job_thread.h"
#include "sqlite_initializer.h"

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: history_jobs DATABASE RULE_SCRIPT HISTORY OUTPUT_FOLDER COUNT\n");
    return 2;
  }
  wxInitializer initializer;
  if (!initializer.IsOk()) return 2;
  CSQLiteInitializer::Get();
  const wxString database = wxString::FromUTF8(argv[1]);
  const wxString script = wxString::FromUTF8(argv[2]);
  const int count = std::atoi(argv[5]);
  CJobManager manager;
  manager.SetHistoryDatabasePath(wxString::FromUTF8(argv[3]));
  std::vector<CSharedPtr<CJob>> jobs;
  for (int i = 1; i <= count; ++i) {
    CSharedPtr<CJob> job(new CJob);
    job->SetOutputType(OUTPUT_EPUB);
    job->CreateWriter(OUTPUT_EPUB);
    job->m_outputPath =
        wxString::FromUTF8(argv[4]) + wxString::Format("/book%ld-%d.epub", long(getpid()), i);
    job->m_pdfPath = "/documents/book.pdf";
    if (job->GetWorkDir().empty() || !wxCopyFile(database, job->m_databasePath) ||
        !wxCopyFile(script, job->m_rulePath)) {
      std::fprintf(stderr, "history_jobs: the work folder of job %d could not be made\n", i);
      return 2;
    }
    job->LoadPageInfo();
    job->ResetForRun();
    jobs.push_back(job);
  }
  // All at once, as queued jobs are after a few timer ticks.
  for (CSharedPtr<CJob>& job : jobs) {
    manager.AddJob(job);
    manager.PopQueueFront();
    if (!manager.StartJob(job)) return 2;
  }
  bool allDone = true;
  for (CSharedPtr<CJob>& job : jobs) {
    CJobThread::WaitForEnd(*job, -1);
    std::printf("result=%d state=%d\n", int(job->m_result), int(job->m_state));
    allDone = allDone && job->m_state == JOB_DONE && job->m_result == JOB_RESULT_DONE;
  }
  return allDone ? 0 : 1;
}

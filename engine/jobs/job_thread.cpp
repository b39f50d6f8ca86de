#include "job_thread.h"

#include <cxxabi.h>
#include <pthread.h>
#include <wx/filename.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "debug_output.h"
#include "ebook.h"
#include "font_analysis.h"
#include "history_backlog.h"
#include "line_analysis.h"
#include "lua_state.h"
#include "page_crops.h"
#include "settings.h"
#include "sqlite_statement.h"
#include "text_runs.h"
#include "thread_heap.h"
#include "work_database.h"

namespace {

// A t_raw_chars of this many rows or more is read in pieces at once; the
// text runs' pieces take about as many rows each (four or five pages of a
// dense manual).
constexpr long long kMinRowsToSplit = 20000;

// The heap opened for the worker before its analysis and main (see
// ReserveThreadHeap): the script's memory grows with the document, by about
// a quarter of a MiB a page on the long manuals. At most 60 MiB: one heap
// of a thread's arena holds 64, and what is asked beyond its room goes to a
// heap of its own, which the C library drops again once empty.
constexpr size_t kWorkerHeapBytesPerPage = size_t{256} << 10;
constexpr size_t kWorkerHeapMaxBytes = size_t{60} << 20;

// How long the worker waits for another worker (or program) writing to the
// history database before its row goes to the backlog.
constexpr int kHistoryBusyTimeoutMs = 10000;

// Guards every CJob::m_thread and signals when a worker lets go of its job.
// Never destroyed: a detached worker may still be ending while the process
// runs its static destructors.
std::mutex& WorkerMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}

std::condition_variable& WorkerEnded() {
  static auto* ended = new std::condition_variable;
  return *ended;
}

// Clears the job's m_thread if it is still `thread`, drops the handle and
// wakes the waiters, all under the lock, so whoever waits for the worker's
// end may then take the job over (free its script state, start it again)
// without meeting this thread.
void LetGoOfJob(CSharedPtr<CJob>& job, const CJobThread* thread) {
  std::lock_guard<std::mutex> lock(WorkerMutex());
  if (job && job->m_thread == thread) job->m_thread = nullptr;
  job.Release();
  WorkerEnded().notify_all();
}

// Lets go of a worker's job as its system thread ends, in the system's
// per-thread clean-up: the toolkit deletes a detached thread's object and
// then still books the thread's end in its own state, and it frees its own
// per-thread values in that clean-up too. Whoever waits for the worker may
// exit at once, and the exit unregisters the toolkit's per-thread keys; a
// value the thread had not freed by then is never freed. So the end is
// handed over in the clean-up's second round, after every key's first round
// has freed its value. Not later: tools that watch threads drop their own
// state for the thread in the last round.
struct WorkerThreadEnd {
  CSharedPtr<CJob> job;
  const CJobThread* thread = nullptr;
  int roundsLeft = 1;
};

void EndWorkerThread(void* value);

// The key that holds a worker's WorkerThreadEnd; false when the system had
// none left (the thread object's destructor lets go then).
bool WorkerEndKey(pthread_key_t& key) {
  static pthread_key_t s_key;
  static const bool s_made = pthread_key_create(&s_key, EndWorkerThread) == 0;
  key = s_key;
  return s_made;
}

void EndWorkerThread(void* value) {
  std::unique_ptr<WorkerThreadEnd> end(static_cast<WorkerThreadEnd*>(value));
  pthread_key_t key;
  if (end->roundsLeft-- > 0 && WorkerEndKey(key) && pthread_setspecific(key, end.get()) == 0) {
    end.release();  // back in the key, for the next round
    return;
  }
  // Nothing of the thread's own may be left once the waiters wake.
  CSharedPtr<CJob> job = end->job;
  const CJobThread* thread = end->thread;
  end.reset();
  LetGoOfJob(job, thread);
}

// Whether the import found drawings (t_images rows of type 1): only their
// pages may be asked rendered with their text by the script.
bool HasDrawings(const wxString& databasePath) {
  try {
    CWorkDatabase db;
    OpenWorkDatabase(databasePath, db);
    CSqliteStatement drawing(db, "select 1 from t_images where type=1 limit 1");
    return drawing.Step();
  } catch (const wxSQLite3Exception&) {
    return false;  // the analysis meets the error itself
  }
}

// Lets go of the job's page renders when the road ends before main does so
// (none of their pages was cut).
struct PageRendersEnd {
  CJob& job;
  ~PageRendersEnd() { job.EndPageRenders(); }
};

}  // namespace

CJobThread::CJobThread(const CSharedPtr<CJob>& job, const wxString& historyDatabasePath)
    : wxThread(wxTHREAD_DETACHED), m_job(job), m_historyPath(historyDatabasePath) {
  if (!m_job) return;
  m_job->m_result = JOB_RESULT_DONE;
  std::lock_guard<std::mutex> lock(WorkerMutex());
  m_job->m_thread = this;
}

CJobThread::~CJobThread() {
  if (!m_endHandedOver) LetGoOfJob(m_job, this);
}

bool CJobThread::WaitForEnd(CJob& job, int timeoutMs) {
  std::unique_lock<std::mutex> lock(WorkerMutex());
  auto gone = [&job] { return job.m_thread == nullptr; };
  if (timeoutMs < 0) {
    WorkerEnded().wait(lock, gone);
    return true;
  }
  return WorkerEnded().wait_for(lock, std::chrono::milliseconds(timeoutMs), gone);
}

bool CJobThread::HasWorker(CJob& job) {
  std::lock_guard<std::mutex> lock(WorkerMutex());
  return job.m_thread != nullptr;
}

bool CJobThread::TestDestroy() {
  return (m_job && m_job->m_stopRequested) || wxThread::TestDestroy();
}

wxThread::ExitCode CJobThread::Entry() {
  if (!m_job) return reinterpret_cast<ExitCode>(static_cast<intptr_t>(JOB_RESULT_SCRIPT_LOAD));
  pthread_key_t endKey;
  if (WorkerEndKey(endKey)) {
    auto* end = new (std::nothrow) WorkerThreadEnd{m_job, this};
    if (end && pthread_setspecific(endKey, end) == 0) {
      m_endHandedOver = true;
    } else {
      delete end;
    }
  }
  CJob& job = *m_job;
  Outcome outcome{JOB_IDLE, JOB_RESULT_SCRIPT_LOAD};
  try {
    outcome = RunRoad(job);
  } catch (abi::__forced_unwind&) {
    throw;  // the thread is being torn down; this must reach the system
  } catch (const std::exception& e) {
    outcome = Unexpected(job, e.what());
  } catch (...) {
    outcome = Unexpected(job, "unknown exception");
  }
  try {
    if (job.m_lua) job.m_lua->SetStopRequestTest(nullptr);
    job.CloseLog();
  } catch (...) {
  }
  // The result goes first: a reader that sees the final state must see the
  // final result with it.
  job.m_progress = 0;
  job.m_result = outcome.result;
  job.m_state = outcome.state;
  return reinterpret_cast<ExitCode>(static_cast<intptr_t>(outcome.result));
}

CJobThread::Outcome CJobThread::Unexpected(CJob& job, const char* what) {
  // Nothing may end the process from here: the job fails with the result of
  // the step that was running. A history row that threw leaves a finished
  // book.
  try {
    job.WriteLog("JOB ERROR:the conversion stopped on an unexpected error: " +
                 wxString::FromUTF8(what) + "\n");
  } catch (...) {
  }
  if (m_failure == JOB_RESULT_NO_HISTORY) return {JOB_DONE, JOB_RESULT_NO_HISTORY};
  return {JOB_IDLE, m_failure};
}

CJobThread::Outcome CJobThread::RunRoad(CJob& job) {
  const Outcome cancelled{JOB_IDLE, JOB_RESULT_CANCELLED};
  m_failure = JOB_RESULT_SCRIPT_LOAD;
  job.SetState(JOB_LOADING_SCRIPT);
  if (TestDestroy()) return cancelled;
  // The script's thread opens its heap for the memory the run will take:
  // here, or by an analysis during its font step.
  const int pages = job.m_writer ? job.m_writer->GetPageCount() : 0;
  const size_t heapBytes = std::min(
      kWorkerHeapMaxBytes, static_cast<size_t>(std::max(pages, 0)) * kWorkerHeapBytesPerPage);
  if (job.m_analysed) ReserveThreadHeap(heapBytes);

  // The extractor run that renders the script's figure pages starts now,
  // when there are drawings: the program and the PDF are loaded while the
  // analysis runs, not when main asks for its first page.
  const PageRendersEnd rendersEnd{job};
  if (HasDrawings(job.m_databasePath)) {
    if (CPageRenders* renders = job.PageRenders()) renders->Start();
  }

  // The font step's widths are read while the script loads (reading only:
  // the analysis writes nothing before it has them); a failed load drops
  // them unread.
  FontWidthScanPtr widthScan;
  if (!job.m_analysed) widthScan = StartFontWidthScan(job.m_databasePath, kMinRowsToSplit);
  CLuaState* lua = job.m_lua;
  wxString error = "the script state could not be made";
  // The stop test is in place before any script code runs: a chunk that
  // never returns must be stoppable too.
  if (lua) lua->SetStopRequestTest([this] { return TestDestroy(); });
  if (!lua || !lua->LoadScript(job.m_rulePath, &error)) {
    if (TestDestroy()) return cancelled;
    const wxString message = "LUA RULE ERROR:failed to execute script: " + error + "\n";
    WriteDebugOutput(message);
    job.WriteLog(message);
    return {JOB_IDLE, JOB_RESULT_SCRIPT_LOAD};
  }
  if (TestDestroy()) return cancelled;

  // The text runs the analysis leaves for t_strings, written while main runs.
  std::unique_ptr<CRunTableWriter> runTable;
  // Gives the analysis's memory back beside main (joined when it goes).
  std::jthread memoryReturn;
  if (!job.m_analysed) {
    const int failed = Analyse(job, heapBytes, &runTable, std::move(widthScan));
    // A step that saw the stop request ends early with false: the stop, not
    // the step, decides the result.
    if (TestDestroy()) return cancelled;
    if (failed != JOB_RESULT_DONE) return {JOB_IDLE, failed};
    // The analysis's reading threads are gone; the memory they freed stays
    // with them, where the script's thread could never take it up: it goes
    // back to the system while main starts, on a thread of its own (a few
    // milliseconds on a long book, and the script's own memory comes from
    // its pool meanwhile).
    try {
      memoryReturn = std::jthread(ReturnFreeHeapMemory);
    } catch (const std::system_error&) {
      ReturnFreeHeapMemory();
    }
  }
  job.m_analysed = true;

  m_failure = JOB_RESULT_SCRIPT_MAIN;
  // The book's images are deflated beside main, not after it.
  auto* ebook = dynamic_cast<CEbook*>(job.m_writer.Get());
  if (ebook) ebook->DeflateImagesAhead();
  const bool written = lua->RunMain(job);
  if (ebook) ebook->StopImagesAhead();
  if (runTable) {
    // The rows went into t_strings while main ran; the last may still be
    // going. A stopped run leaves them out, and the next run analyses again.
    if (TestDestroy()) {
      runTable.reset();
      job.m_analysed = false;
      return cancelled;
    }
    wxString error;
    int page = 0;
    if (!runTable->Finish(&error, &page)) {
      job.m_analysed = false;
      const wxString where = page > 0 ? wxString::Format(" of page %d", page) : wxString();
      job.WriteLog("ANALYSIS ERROR:the text runs" + where + " could not be built in " +
                   job.m_databasePath + ": " + error + "\n");
      return {JOB_IDLE, JOB_RESULT_ANALYSIS};
    }
    runTable.reset();
  }
  // A run the user stopped is never reported as a finished book, whatever
  // main answered.
  if (TestDestroy()) return cancelled;
  if (!written) return {JOB_IDLE, JOB_RESULT_SCRIPT_MAIN};

  // The history row is written before the state becomes 7, so the result
  // that goes with state 7 is already the final one. The log stays open
  // until Entry ends: reopening it for a history failure would empty it of
  // the script's lines.
  m_failure = JOB_RESULT_NO_HISTORY;
  if (!AddHistoryRow(job)) return {JOB_DONE, JOB_RESULT_NO_HISTORY};
  return {JOB_DONE, JOB_RESULT_DONE};
}

int CJobThread::Analyse(CJob& job, size_t heapBytes, std::unique_ptr<CRunTableWriter>* runTable,
                        FontWidthScanPtr widthScan) {
  // Read once, so that every step of this analysis uses the same factor even
  // when the options change meanwhile.
  const double spaceFactor = GetSpaceWidthFactor();
  m_failure = JOB_RESULT_ANALYSIS;
  // Once its own piece of the font step is read, while the other pieces may
  // still be, this thread opens its heap.
  const auto meanwhile = [&] { ReserveThreadHeap(heapBytes); };
  // The font step's reading of t_raw_chars also finds the characters the
  // text runs' character fixes need, which spares them a reading of their
  // own.
  NoScriptChars noScript;
  job.m_pageLineIds.clear();
  const bool fontsAnalysed =
      AnalyzeFonts(*job.m_lua, job, kMinRowsToSplit, meanwhile, std::move(widthScan), &noScript);
  // Emptied once the width scan's readers are gone (a write would meet
  // them), whether or not the font step succeeded.
  ClearDerivedTables(job.m_databasePath);
  if (!fontsAnalysed) return JOB_RESULT_ANALYSIS;
  // What the text runs need before the characters.
  std::unique_ptr<CTextRunsStart> runsStart;
  try {
    runsStart = std::make_unique<CTextRunsStart>(job, kMinRowsToSplit, &noScript);
  } catch (const std::bad_alloc&) {
    // The text runs read it themselves.
  }
  NoScriptChars().swap(noScript);
  int runs = 0;
  // Runs read in the extractor's order are not in t_strings yet: nothing
  // reads the table before main ends, so they are written meanwhile, each
  // page as soon as it is read (its rows wait outside data.sqlite), so that
  // the runs held do not grow with the book. Opened before the lines
  // write anything.
  auto table = std::make_unique<CRunTableWriter>(job.m_databasePath);
  // The lines are joined and written while the runs are read.
  CLineBuilder lines(job, spaceFactor);
  if (!BuildTextRuns(job, spaceFactor, &runs, kMinRowsToSplit, nullptr, false, &lines,
                     std::move(runsStart), table.get())) {
    return JOB_RESULT_ANALYSIS;
  }
  if (TestDestroy()) return JOB_RESULT_CANCELLED;

  m_failure = JOB_RESULT_LINES;
  if (runs == 0) {
    // The one analysis failure the user can mend himself: a text rectangle
    // that holds no text, or a document without pages.
    job.WriteLog("ANALYSIS ERROR:no text inside the text rectangle on any page of " +
                 job.m_pdfPath + "\n");
    return JOB_RESULT_LINES;
  }
  if (table->Discarded()) {
    // The runs were read again page by page into t_strings (the lines
    // builder and the table's writer let go of what they had): the lines
    // come from the table.
    if (!BuildLines(job, spaceFactor)) return JOB_RESULT_LINES;
    return JOB_RESULT_DONE;
  }
  // The strings' page index is made beside main, by the writer of the
  // runs: the phrase reading finds the pages by their ids meanwhile.
  if (!lines.Finish(false)) return JOB_RESULT_LINES;
  table->IndexLinesFirst();
  table->EndPages();
  *runTable = std::move(table);
  return JOB_RESULT_DONE;
}

bool CJobThread::AddHistoryRow(CJob& job) {
  const wxFileName output(job.m_outputPath);
  HistoryRow row;
  row.timestamp = static_cast<long long>(std::time(nullptr));
  row.name = output.GetFullName();
  row.path = output.GetPath(wxPATH_GET_VOLUME | wxPATH_GET_SEPARATOR);
  row.pdf = job.m_pdfPath;
  wxString error;
  switch (WriteHistoryRow(m_historyPath, row, kHistoryBusyTimeoutMs, &error)) {
    case HistoryWrite::kWritten:
      return true;
    case HistoryWrite::kBusy:
      // Another program keeps the history locked; the book is done all the
      // same, and its row is written once the database is free.
      CHistoryBacklog::Get().Keep(m_historyPath, row);
      job.WriteLog("HISTORY WARNING:the book could not be added to " + m_historyPath +
                   " yet: " + error + "; it is added as soon as the database is free again\n");
      return true;
    case HistoryWrite::kFailed:
      break;
  }
  job.WriteLog("HISTORY ERROR:the book could not be added to " + m_historyPath + ": " + error +
               "\n");
  return false;
}

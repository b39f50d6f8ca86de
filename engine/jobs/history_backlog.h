// The history rows of finished books (t_jobs in app_data.sqlite) and the
// backlog of rows that could not be written yet.
//
// The worker writes a book's row at once (WriteHistoryRow). When another
// program holds the history database locked for longer than the worker
// waits, the book is still done: its row goes to the backlog, which writes
// it once the database is free again, as long as the program runs. Rows
// the database refuses for good (no t_jobs table, a file that is no
// database) are not kept: the worker reports them in the job log, the
// backlog on the debugger output.
#pragma once

#include <wx/string.h>

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

// One t_jobs row. `timestamp` is the second the book was finished; the row
// takes the next free second when another book has that one.
struct HistoryRow {
  long long timestamp = 0;
  wxString name;  // the book's file name with extension
  wxString path;  // its folder, with trailing separator
  wxString pdf;   // the source PDF
};

enum class HistoryWrite {
  kWritten,
  kBusy,    // the database stayed locked by another connection
  kFailed,  // any other database error
};

// Inserts `row` into t_jobs of the database at `databasePath`, waiting up to
// `busyTimeoutMs` for other writers. *error (when given) receives the
// database's message when the row was not written.
HistoryWrite WriteHistoryRow(const wxString& databasePath, const HistoryRow& row,
                             int busyTimeoutMs, wxString* error);

// Rows kept for a locked history database, written by a thread of the
// backlog's own. Thread-safe. The destructor stops that thread and makes one
// last, short attempt; a row still locked out then is reported on the
// debugger output and lost with the process.
class CHistoryBacklog {
 public:
  // The process-wide backlog, made on first use and destroyed at exit.
  static CHistoryBacklog& Get();

  CHistoryBacklog();
  ~CHistoryBacklog();
  CHistoryBacklog(const CHistoryBacklog&) = delete;
  CHistoryBacklog& operator=(const CHistoryBacklog&) = delete;

  // Keeps `row` for the database at `databasePath` and writes it as soon as
  // the database is free.
  void Keep(const wxString& databasePath, const HistoryRow& row);
  // How many rows wait.
  size_t Count() const;
  // Waits until no row waits; false when `timeoutMs` passed first.
  bool WaitUntilEmpty(int timeoutMs);

 private:
  struct KeptRow {
    wxString databasePath;
    HistoryRow row;
  };

  void Run();
  // One attempt at every row in `rows`; returns those still locked out.
  static std::vector<KeptRow> Attempt(std::vector<KeptRow> rows, int busyTimeoutMs);

  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<KeptRow> m_rows;  // guarded by m_mutex
  size_t m_attempting = 0;      // rows the thread has taken out; guarded by m_mutex
  bool m_stopping = false;      // guarded by m_mutex
  std::thread m_thread;         // started by the first Keep
};

#include "history_backlog.h"

#include <wx/wxsqlite3.h>
// clang-format off
// After the wrapper, whose enumerations take names sqlite3.h defines as macros.
#include <sqlite3.h>
// clang-format on

#include <chrono>
#include <set>
#include <system_error>
#include <utility>

#include "debug_output.h"
#include "sqlite_initializer.h"

namespace {

// The backlog's wait for a locked database per attempt, and its pause
// between attempts: a row is written within about two seconds of the
// database coming free, and a database locked for hours costs one short
// attempt every two seconds.
constexpr int kRetryBusyMs = 1000;
constexpr auto kRetryPause = std::chrono::milliseconds(1000);
// The last attempt when the program ends: short, as the program is closing.
constexpr int kLastBusyMs = 2000;

// The timestamp is the table's key: a book that finishes in the same second
// as another takes the next free second, so that both keep their row.
constexpr int kMaxTries = 3600;

bool IsBusy(const wxSQLite3Exception& e) {
  return e.GetErrorCode() == SQLITE_BUSY || e.GetErrorCode() == SQLITE_LOCKED;
}

}  // namespace

HistoryWrite WriteHistoryRow(const wxString& databasePath, const HistoryRow& row,
                             int busyTimeoutMs, wxString* error) {
  try {
    CSQLiteInitializer::Get();
    wxSQLite3Database db;
    db.Open(databasePath);
    db.SetBusyTimeout(busyTimeoutMs);
    wxSQLite3Statement insert = db.PrepareStatement("insert into t_jobs values (?,?,?,?);");
    wxSQLite3Statement taken = db.PrepareStatement("select 1 from t_jobs where timestamp=?;");
    // Two workers may insert at once, so the free second is found by
    // inserting.
    wxLongLong stamp(row.timestamp);
    for (int tries = 1;; ++tries) {
      insert.Bind(1, stamp);
      insert.Bind(2, row.name);
      insert.Bind(3, row.path);
      insert.Bind(4, row.pdf);
      try {
        insert.ExecuteUpdate();
        break;
      } catch (const wxSQLite3Exception&) {
        insert.Reset();
        taken.Bind(1, stamp);
        const bool keyTaken = taken.ExecuteQuery().NextRow();
        taken.Reset();
        if (!keyTaken || tries == kMaxTries) throw;
        ++stamp;
      }
    }
    insert.Finalize();
    taken.Finalize();
    db.Close();
  } catch (const wxSQLite3Exception& e) {
    if (error) *error = e.GetMessage();
    return IsBusy(e) ? HistoryWrite::kBusy : HistoryWrite::kFailed;
  }
  return HistoryWrite::kWritten;
}

CHistoryBacklog& CHistoryBacklog::Get() {
  static CHistoryBacklog backlog;
  return backlog;
}

CHistoryBacklog::CHistoryBacklog() {
  // Made first, so the library is shut down only after the last attempt.
  CSQLiteInitializer::Get();
}

CHistoryBacklog::~CHistoryBacklog() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stopping = true;
  }
  m_changed.notify_all();
  if (m_thread.joinable()) m_thread.join();
  for (const KeptRow& kept : Attempt(std::move(m_rows), kLastBusyMs)) {
    WriteDebugOutput("HISTORY ERROR:the book " + kept.row.path + kept.row.name +
                     " could not be added to " + kept.databasePath +
                     ": the database stayed locked until the program ended\n");
  }
}

void CHistoryBacklog::Keep(const wxString& databasePath, const HistoryRow& row) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_rows.push_back({databasePath, row});
  if (!m_thread.joinable()) {
    try {
      m_thread = std::thread(&CHistoryBacklog::Run, this);
    } catch (const std::system_error&) {
      // No thread: the rows wait for the last attempt at the end.
    }
  }
  m_changed.notify_all();
}

size_t CHistoryBacklog::Count() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_rows.size() + m_attempting;
}

bool CHistoryBacklog::WaitUntilEmpty(int timeoutMs) {
  std::unique_lock<std::mutex> lock(m_mutex);
  return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                            [this] { return m_rows.empty() && m_attempting == 0; });
}

void CHistoryBacklog::Run() {
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    m_changed.wait(lock, [this] { return m_stopping || !m_rows.empty(); });
    if (m_stopping) return;
    std::vector<KeptRow> rows;
    rows.swap(m_rows);
    m_attempting = rows.size();
    lock.unlock();
    std::vector<KeptRow> left = Attempt(std::move(rows), kRetryBusyMs);
    lock.lock();
    m_attempting = 0;
    // Older rows first, so they keep the earlier free seconds.
    m_rows.insert(m_rows.begin(), std::make_move_iterator(left.begin()),
                  std::make_move_iterator(left.end()));
    m_changed.notify_all();
    if (!left.empty()) m_changed.wait_for(lock, kRetryPause, [this] { return m_stopping; });
  }
}

std::vector<CHistoryBacklog::KeptRow> CHistoryBacklog::Attempt(std::vector<KeptRow> rows,
                                                                int busyTimeoutMs) {
  std::vector<KeptRow> left;
  // A database found locked is not waited for again in the same round.
  std::set<wxString> locked;
  for (KeptRow& kept : rows) {
    if (locked.count(kept.databasePath) > 0) {
      left.push_back(std::move(kept));
      continue;
    }
    wxString error;
    switch (WriteHistoryRow(kept.databasePath, kept.row, busyTimeoutMs, &error)) {
      case HistoryWrite::kWritten:
        break;
      case HistoryWrite::kBusy:
        locked.insert(kept.databasePath);
        left.push_back(std::move(kept));
        break;
      case HistoryWrite::kFailed:
        WriteDebugOutput("HISTORY ERROR:the book " + kept.row.path + kept.row.name +
                         " could not be added to " + kept.databasePath + ": " + error + "\n");
        break;
    }
  }
  return left;
}

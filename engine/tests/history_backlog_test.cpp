// The history backlog: rows kept while another connection holds the history
// database locked, written once it is free, on real SQLite files.
#include "history_backlog.h"

#include <gtest/gtest.h>
#include <wx/wxsqlite3.h>

#include <string>
#include <vector>

#include "app_paths.h"
#include "sqlite_initializer.h"
#include "temp_tree.h"
#include "wx_test_support.h"

namespace {

using fixture::TempTree;

// A history database with its t_jobs table, and a second connection that
// can hold it locked as another program would.
class LockedHistory {
 public:
  explicit LockedHistory(const wxString& path) : m_path(path) {
    fixture::EnsureWx();
    CSQLiteInitializer::Get();
    m_holder.Open(path);
    m_holder.ExecuteUpdate(kCreateJobsTable);
  }
  ~LockedHistory() { Unlock(); }
  void Lock() { m_holder.Begin(WXSQLITE_TRANSACTION_EXCLUSIVE); }
  void Unlock() {
    if (m_holder.GetAutoCommit()) return;
    m_holder.Commit();
  }
  // "timestamp|name" per row, in timestamp order.
  std::vector<std::string> Rows() {
    std::vector<std::string> rows;
    wxSQLite3ResultSet set =
        m_holder.ExecuteQuery("select timestamp,name from t_jobs order by timestamp");
    while (set.NextRow()) {
      rows.push_back(std::string(set.GetAsString(0).utf8_str()) + "|" +
                     std::string(set.GetAsString(1).utf8_str()));
    }
    return rows;
  }

 private:
  wxString m_path;
  wxSQLite3Database m_holder;
};

HistoryRow Row(long long timestamp, const char* name) {
  HistoryRow row;
  row.timestamp = timestamp;
  row.name = name;
  row.path = "/books/";
  row.pdf = "/docs/a.pdf";
  return row;
}

TEST(HistoryBacklogTest, WriteHistoryRowTellsALockFromARefusal) {
  TempTree tree;
  LockedHistory history(tree / "app_data.sqlite");
  wxSQLite3Database noTable;
  noTable.Open(tree / "no_table.sqlite");
  noTable.Close();
  history.Lock();
  wxString error;
  EXPECT_EQ(WriteHistoryRow(tree / "app_data.sqlite", Row(100, "a.epub"), 0, &error),
            HistoryWrite::kBusy);
  EXPECT_TRUE(error.EndsWith(": database is locked")) << error;
  EXPECT_EQ(WriteHistoryRow(tree / "no_table.sqlite", Row(100, "a.epub"), 0, &error),
            HistoryWrite::kFailed);
  EXPECT_TRUE(error.EndsWith(": no such table: t_jobs")) << error;
  history.Unlock();
  EXPECT_EQ(WriteHistoryRow(tree / "app_data.sqlite", Row(100, "a.epub"), 0, &error),
            HistoryWrite::kWritten);
  EXPECT_EQ(history.Rows(), std::vector<std::string>{"100|a.epub"});
}

// Regression: a history database locked by another program for longer than
// the worker waited lost the book's row.
TEST(HistoryBacklogTest, KeptRowsAreWrittenOnceTheLockGoes) {
  TempTree tree;
  LockedHistory history(tree / "app_data.sqlite");
  history.Lock();
  CHistoryBacklog backlog;
  // Two books of one second, and one whose second a row already has.
  backlog.Keep(tree / "app_data.sqlite", Row(100, "a.epub"));
  backlog.Keep(tree / "app_data.sqlite", Row(100, "b.epub"));
  backlog.Keep(tree / "app_data.sqlite", Row(102, "c.epub"));
  // Nothing can be written while the lock is held.
  EXPECT_EQ(backlog.Count(), 3u);
  EXPECT_TRUE(history.Rows().empty());
  history.Unlock();
  ASSERT_TRUE(backlog.WaitUntilEmpty(60000)) << "the kept rows were not written";
  EXPECT_EQ(history.Rows(), (std::vector<std::string>{"100|a.epub", "101|b.epub", "102|c.epub"}));
}

TEST(HistoryBacklogTest, RowsTheDatabaseRefusesAreNotKept) {
  TempTree tree;
  wxSQLite3Database noTable;
  noTable.Open(tree / "no_table.sqlite");
  noTable.Close();
  CHistoryBacklog backlog;
  backlog.Keep(tree / "no_table.sqlite", Row(100, "a.epub"));
  EXPECT_TRUE(backlog.WaitUntilEmpty(60000)) << "a refused row is still kept";
}

TEST(HistoryBacklogTest, TheEndWritesWhatIsFreeAndLetsGoOfWhatIsNot) {
  TempTree tree;
  LockedHistory freed(tree / "freed.sqlite");
  LockedHistory locked(tree / "locked.sqlite");
  freed.Lock();
  locked.Lock();
  {
    CHistoryBacklog backlog;
    backlog.Keep(tree / "freed.sqlite", Row(100, "a.epub"));
    backlog.Keep(tree / "locked.sqlite", Row(100, "b.epub"));
    freed.Unlock();
  }  // the backlog ends here, with the program
  EXPECT_EQ(freed.Rows(), std::vector<std::string>{"100|a.epub"});
  locked.Unlock();
  EXPECT_TRUE(locked.Rows().empty());
}

}  // namespace

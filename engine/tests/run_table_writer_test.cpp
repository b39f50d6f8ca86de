// CRunTableWriter: the rows it writes while the rule script runs must not
// stay in memory until Finish, and they go into t_strings while other
// connections read the database. (SQLite's own header is used here, so
// this file keeps apart from the wrapper's, see sqlite_statement.h.)
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <string>
#include <vector>

#include "extraction_schema.h"
#include "temp_tree.h"
#include "text_runs.h"

namespace {

using fixture::TempTree;

// `pages` pages of `runs` runs, each with a text of `textBytes` bytes that
// names its page and place.
std::vector<PageRuns> LongBook(int pages, int runs, size_t textBytes) {
  std::vector<PageRuns> book;
  for (int page = 1; page <= pages; ++page) {
    PageRuns& p = book.emplace_back();
    p.page = page;
    for (int k = 0; k < runs; ++k) {
      TextRun run;
      run.text = std::to_string(page) + ":" + std::to_string(k) + " ";
      run.text.resize(textBytes, 'x');
      run.strLen = static_cast<int>(textBytes);
      run.x = k;
      run.y = 2.5 * k;
      run.w = 40;
      run.h = 10;
      run.baseline = 2.5 * k + 8;
      run.fontNum = 1;
      run.fontSize = 10;
      p.runs.push_back(std::move(run));
    }
  }
  return book;
}

// The first column of the first row of `sql`, as text.
std::string Scalar(const wxString& path, const char* sql) {
  sqlite3* db = nullptr;
  std::string value = "(no database)";
  if (sqlite3_open_v2(path.utf8_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* stmt = nullptr;
    value = "(no row)";
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW) {
      value = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    } else {
      value = sqlite3_errmsg(db);
    }
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
  return value;
}

// Regression: the writer held every row of the book in SQLite's cache until
// Finish (its connection could not spill to data.sqlite while the script's
// connections read it), about 25 KB a page of a long book. The rows now wait
// in a file: what SQLite takes stays far below what they hold.
TEST(RunTableWriterTest, RowsWaitingForFinishStayOutOfMemory) {
  TempTree tree;
  const wxString path = tree / "data.sqlite";
  ASSERT_TRUE(CreateExtractionSchema(path));
  // 120 pages of 100 runs of 1000 bytes: 12 MB of texts, against the 2 MB
  // of cache each of the writer's databases has.
  constexpr int kPages = 120;
  constexpr int kRuns = 100;
  constexpr size_t kTextBytes = 1000;
  constexpr sqlite3_int64 kRowBytes = sqlite3_int64{kPages} * kRuns * kTextBytes;
  sqlite3_int64 before = 0;
  sqlite3_int64 highest = 0;
  // Starts the high-water mark from what SQLite holds now.
  ASSERT_EQ(sqlite3_status64(SQLITE_STATUS_MEMORY_USED, &before, &highest, 1), SQLITE_OK);
  {
    CRunTableWriter writer(path, LongBook(kPages, kRuns, kTextBytes));
    wxString error;
    int page = -1;
    ASSERT_TRUE(writer.Finish(&error, &page)) << error << " on page " << page;
  }
  sqlite3_int64 now = 0;
  ASSERT_EQ(sqlite3_status64(SQLITE_STATUS_MEMORY_USED, &now, &highest, 0), SQLITE_OK);
  EXPECT_LT(highest - before, kRowBytes / 2)
      << "SQLite took " << (highest - before) << " bytes for " << kRowBytes << " bytes of rows";

  // Every row arrived, in page order, with its own values.
  EXPECT_EQ(Scalar(path, "select count(*) from t_strings"), std::to_string(kPages * kRuns));
  EXPECT_EQ(Scalar(path, "select sum(length(str)) from t_strings"), std::to_string(kRowBytes));
  EXPECT_EQ(Scalar(path,
                   "select count(*) from t_strings where str not like page||':'||"
                   "(id-(page-1)*100)||' x%' or render_order<>id or y<>2.5*(id%100)"),
            "0");
  EXPECT_EQ(Scalar(path, "select max(id)||' '||max(page) from t_strings"),
            std::to_string(kPages * kRuns - 1) + " " + std::to_string(kPages));
}

// The rows go on into t_strings as soon as the last page is in, while the
// job's readers (with their busy timeout, kJobReadWaitMs of
// work_database.h) keep reading the database: none of their reads fails,
// Finish finds every row in place, and a writer abandoned once it had
// copied them takes them out again.
TEST(RunTableWriterTest, RowsGoIntoTheTableBesideTheReaders) {
  // 60 pages of 100 runs of 300 bytes: 1.8 MB of texts, a few of the
  // copy's transactions.
  constexpr int kPages = 60;
  constexpr int kRuns = 100;
  constexpr size_t kTextBytes = 300;
  const std::string all = std::to_string(kPages * kRuns);
  for (const bool finish : {true, false}) {
    SCOPED_TRACE(finish ? "finished" : "abandoned");
    TempTree tree;
    const wxString path = tree / "data.sqlite";
    ASSERT_TRUE(CreateExtractionSchema(path));
    CRunTableWriter writer(path, LongBook(kPages, kRuns, kTextBytes));
    sqlite3* reader = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.utf8_str(), &reader, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_busy_timeout(reader, 10000);
    // Reads until the reader sees every row (or a generous minute passes).
    int reads = 0;
    int failures = 0;
    std::string rows = "0";
    std::string lastError;
    const auto bound = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (rows != all && std::chrono::steady_clock::now() < bound) {
      sqlite3_stmt* stmt = nullptr;
      ++reads;
      if (sqlite3_prepare_v2(reader, "select count(*) from t_strings", -1, &stmt, nullptr) ==
              SQLITE_OK &&
          sqlite3_step(stmt) == SQLITE_ROW) {
        rows = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
      } else {
        ++failures;
        lastError = sqlite3_errmsg(reader);
      }
      sqlite3_finalize(stmt);
    }
    sqlite3_close(reader);
    EXPECT_EQ(rows, all) << "t_strings held " << rows << " rows after " << reads
                         << " reads; the writer did not copy them before Finish";
    EXPECT_EQ(failures, 0) << "of " << reads << " reads, the last: " << lastError;
    if (finish) {
      wxString error;
      int page = -1;
      ASSERT_TRUE(writer.Finish(&error, &page)) << error << " on page " << page;
      EXPECT_EQ(Scalar(path, "select count(*)||' '||max(id) from t_strings"),
                all + " " + std::to_string(kPages * kRuns - 1));
    } else {
      writer.Abandon();
      EXPECT_EQ(Scalar(path, "select count(*) from t_strings"), "0");
    }
  }
}

}  // namespace

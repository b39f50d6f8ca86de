// TakeStoredRows against TakeEachRow on the same real databases: the same
// rows with the same values in the same order, for every kind of stored
// number, ranges of rowids across many pages, and the rows SQLite must read
// itself (texts, rows too long for their page, columns added later, a
// database in write-ahead-log mode, pending writes).
#include "stored_rows.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "temp_tree.h"
#include "work_database.h"
#include "wx_test_support.h"

namespace {

// A column's value as each of the four readings gives it.
using Reading = std::tuple<int, long long, double, bool>;
using Rows = std::vector<std::vector<Reading>>;

struct Taken {
  Rows rows;
  int fromPages = 0;  // rows decoded from the pages, not read by SQLite
};

template <typename Row>
std::vector<Reading> Read(const Row& row, int columns) {
  std::vector<Reading> values;
  for (int i = 0; i < columns; ++i) {
    values.emplace_back(row.Int(i), row.Int64(i), row.Double(i), row.IsNumber(i));
  }
  return values;
}

int CountColumns(const std::string& columns) {
  return static_cast<int>(SplitColumnNames(columns).size());
}

// What TakeEachRow hands over: the reference.
Rows Expected(CWorkDatabase& db, const std::string& table, const std::string& columns,
              const RowIdRange& range, size_t most = SIZE_MAX) {
  Rows rows;
  TakeEachRow(db, columns, StoredOrderFrom(table, range), [&](const CRowValues& row) {
    rows.push_back(Read(row, CountColumns(columns)));
    return rows.size() < most;
  });
  return rows;
}

Taken Stored(CWorkDatabase& db, const std::string& table, const std::string& columns,
             const RowIdRange& range, size_t most = SIZE_MAX, bool* complete = nullptr) {
  Taken taken;
  const bool all = TakeStoredRows(db, table, columns, range, [&](const auto& row) {
    if constexpr (std::is_same_v<std::decay_t<decltype(row)>, CStoredRow>) ++taken.fromPages;
    taken.rows.push_back(Read(row, CountColumns(columns)));
    return taken.rows.size() < most;
  });
  if (complete) *complete = all;
  return taken;
}

class StoredRowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fixture::EnsureWx();
    m_db.Open(m_tree / "t.sqlite");
    // As t_raw_chars: no integer primary key, REAL columns that SQLite stores
    // as integers where it can.
    m_db.ExecuteUpdate(
        "create table t(id integer, i integer, r real, n, s text, k integer, b blob);");
  }
  void TearDown() override { m_db.Close(); }

  // `count` rows with rowids from `first` on, every column a number.
  void Fill(long long first, int count) {
    m_db.Begin();
    CSqliteStatement insert(m_db, "insert into t(rowid,id,i,r,n,k) values (?,?,?,?,?,?);");
    for (int row = 0; row < count; ++row) {
      insert.Bind(1, first + row);
      insert.Bind(2, row);
      insert.Bind(3, static_cast<long long>(row) * 7919 - 40000);
      insert.Bind(4, row % 3 == 0 ? row * 0.5 : static_cast<double>(row));
      insert.Bind(5, row * 1.25);
      insert.Bind(6, row % 5);
      insert.Execute();
    }
    m_db.Commit();
  }

  fixture::TempTree m_tree;
  CWorkDatabase m_db;
};

// Every size of stored integer, both constants, reals with and without a
// fraction, in REAL, INTEGER and untyped columns, NULLs, and the rowid
// under its three names.
TEST_F(StoredRowsTest, EveryKindOfStoredNumberReadsAsSQLiteReadsIt) {
  m_db.ExecuteUpdate(
      "insert into t(id,i,r,n,k) values "
      "(0,1,1,1,null),(-1,127,-128,128,0),(32767,-32768,32768,8388607,1),"
      "(-8388608,8388608,2147483647,-2147483648,2147483648),"
      "(140737488355327,-140737488355328,140737488355328,9223372036854775807,"
      "-9223372036854775808),(9007199254740993,9007199254740993,9007199254740993,0.5,-0.0),"
      "(null,1e300,-1e300,2.5,-7.75),(7.9,-7.9,1e19,-1e19,3.0),(null,null,null,null,null);");
  const std::string columns = "id,i,r,n,k,rowid,_rowid_,oid";
  const Taken taken = Stored(m_db, "t", columns, {});
  EXPECT_EQ(taken.rows, Expected(m_db, "t", columns, {}));
  EXPECT_EQ(taken.fromPages, 9);
}

// Ranges over a table of many pages (its b-tree has inner pages), open or
// bounded at either end, beginning and ending inside pages and at negative
// rowids; a scan that `take` stops ends there.
TEST_F(StoredRowsTest, RangesOfRowIdsTakeTheirRowsAloneAcrossManyPages) {
  Fill(-3000, 20000);
  const std::string columns = "k,rowid,r,i";
  using Range = std::pair<std::optional<long long>, std::optional<long long>>;
  for (const auto& [from, end] : std::vector<Range>{{std::nullopt, std::nullopt},
                                                    {-2990, std::nullopt},
                                                    {std::nullopt, -1},
                                                    {0, 1},
                                                    {5000, 5001},
                                                    {12345, 16000},
                                                    {16999, std::nullopt},
                                                    {17000, std::nullopt},
                                                    {-5000, -4000},
                                                    {800, 700}}) {
    const RowIdRange range{from, end};
    const std::string what = StoredOrderFrom("t", range);
    const Taken taken = Stored(m_db, "t", columns, range);
    EXPECT_EQ(taken.rows, Expected(m_db, "t", columns, range)) << what;
    EXPECT_EQ(taken.fromPages, static_cast<int>(taken.rows.size())) << what;
  }
  for (const size_t most : {size_t{1}, size_t{777}}) {
    bool complete = true;
    const Taken taken = Stored(m_db, "t", columns, {}, most, &complete);
    EXPECT_FALSE(complete);
    EXPECT_EQ(taken.rows, Expected(m_db, "t", columns, {}, most)) << most;
  }
}

// A text, a blob or a row too long for its page among the columns asked
// for, and a column added to the table after its rows (whose default only
// the schema holds): the page with such a row is read by SQLite, the others
// still from the pages. A long text in a column not asked for is passed
// over.
TEST_F(StoredRowsTest, RowsOnlySQLiteCanReadComeAsItReadsThem) {
  Fill(1, 3000);
  enum FromPages { kAll, kMost, kNone };
  const auto check = [&](const std::string& columns, FromPages fromPages) {
    const Taken taken = Stored(m_db, "t", columns, {});
    EXPECT_EQ(taken.rows, Expected(m_db, "t", columns, {})) << columns;
    const int rows = static_cast<int>(taken.rows.size());
    switch (fromPages) {
      case kAll:
        EXPECT_EQ(taken.fromPages, rows) << columns;
        break;
      case kMost:
        EXPECT_GT(taken.fromPages, 2000) << columns;
        EXPECT_LT(taken.fromPages, rows) << columns;
        break;
      case kNone:
        EXPECT_EQ(taken.fromPages, 0) << columns;
        break;
    }
  };
  m_db.ExecuteUpdate("update t set s=printf('%.200c', 'a') where rowid between 100 and 200;");
  check("r,n,k,id", kAll);
  m_db.ExecuteUpdate("update t set s='12abc', i='x', r='3.5e1' where rowid=1500;");
  m_db.ExecuteUpdate("update t set b=zeroblob(9000) where rowid=2600;");
  m_db.ExecuteUpdate("update t set k=x'31' where rowid=2900;");
  check("id,i,r,s,k", kMost);
  check("id,b", kMost);
  m_db.ExecuteUpdate("alter table t add column late integer default 7;");
  m_db.ExecuteUpdate("insert into t(rowid,id,late) values (5000,1,8);");
  check("id,k,late", kNone);
}

// Where the file alone is not what the connection sees, SQLite reads every
// row: a database in write-ahead-log mode, a connection with writes of its
// own pending. A temporary table of the same name is the one read.
TEST_F(StoredRowsTest, WhereTheFileIsNotTheDatabaseSQLiteReadsEveryRow) {
  Fill(1, 2000);
  const std::string columns = "id,i,r";
  m_db.Begin();
  m_db.ExecuteUpdate("update t set i=i+1 where rowid<10;");
  Taken taken = Stored(m_db, "t", columns, {});
  EXPECT_EQ(taken.rows, Expected(m_db, "t", columns, {}));
  EXPECT_EQ(taken.fromPages, 0);
  m_db.Commit();

  m_db.ExecuteUpdate("create temp table t(id, i, r);");
  m_db.ExecuteUpdate("insert into temp.t values (1,2,3);");
  taken = Stored(m_db, "t", columns, {});
  EXPECT_EQ(taken.rows, Expected(m_db, "t", columns, {}));
  EXPECT_EQ(taken.rows.size(), 1u);
  m_db.ExecuteUpdate("drop table temp.t;");

  m_db.ExecuteQuery("pragma journal_mode=wal;").NextRow();
  CWorkDatabase writer;
  writer.Open(m_tree / "t.sqlite");
  writer.ExecuteUpdate("update t set r=-r where rowid%7=0;");
  taken = Stored(m_db, "t", columns, {});
  EXPECT_EQ(taken.rows, Expected(m_db, "t", columns, {}));
  EXPECT_EQ(taken.fromPages, 0);
}

// While the pages are read, no other connection can write the file.
TEST_F(StoredRowsTest, NoOtherConnectionWritesWhileThePagesAreRead) {
  Fill(1, 100);
  CWorkDatabase writer;
  writer.Open(m_tree / "t.sqlite");
  writer.SetBusyTimeout(0);
  int failedWrites = 0;
  TakeStoredRows(m_db, "t", "id", {}, [&](const auto&) {
    try {
      writer.ExecuteUpdate("update t set i=0;");
    } catch (const wxSQLite3Exception&) {
      ++failedWrites;
    }
    return false;
  });
  EXPECT_EQ(failedWrites, 1);
  writer.ExecuteUpdate("update t set i=0;");  // once the scan is over
  EXPECT_EQ(ReadInt64(m_db, "select count(*) from t where i=0;"), 100);
}

}  // namespace

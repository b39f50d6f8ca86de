// CSqliteStatement over a real database: the values it reads and binds, a
// statement run again with new values, and failures as the wrapper's
// exception. TakeEachRow: the rows it hands over and how it ends.
#include "sqlite_statement.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "temp_tree.h"
#include "work_database.h"
#include "wx_test_support.h"

namespace {

class SqliteStatementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fixture::EnsureWx();
    m_db.Open(m_tree / "t.sqlite");
    m_db.ExecuteUpdate("create table t(id integer primary key, i integer, r real, s text);");
  }
  void TearDown() override { m_db.Close(); }

  fixture::TempTree m_tree;
  CWorkDatabase m_db;
};

TEST_F(SqliteStatementTest, ValuesBoundAreReadBackAndNullReadsAsZeroOrEmpty) {
  {
    CSqliteStatement insert(m_db, "insert into t values (?,?,?,?);");
    insert.Bind(1, 1);
    insert.Bind(2, 5000000000LL);
    insert.Bind(3, 2.5);
    insert.Bind(4, std::string_view("\xC3\xA9t\xC3\xA9"));
    insert.Execute();
    // The same statement again, with other values.
    insert.Bind(1, 2);
    insert.BindNull(2);
    insert.BindNull(3);
    insert.Bind(4, std::string_view());
    insert.Execute();
  }
  CSqliteStatement rows(m_db, "select i,r,s,s is null from t order by id;");
  ASSERT_TRUE(rows.Step());
  EXPECT_EQ(rows.Int64(0), 5000000000LL);
  EXPECT_EQ(rows.Double(1), 2.5);
  EXPECT_EQ(rows.Text(2), "\xC3\xA9t\xC3\xA9");
  ASSERT_TRUE(rows.Step());
  EXPECT_EQ(rows.Int(0), 0);
  EXPECT_EQ(rows.Double(1), 0.0);
  EXPECT_EQ(rows.Text(2), "");
  EXPECT_EQ(rows.Int(3), 0) << "an empty text is bound as text, not NULL";
  EXPECT_FALSE(rows.Step());
}

// A text bound without a copy is stored as it stood when the statement ran,
// the same statement taking another such text next.
TEST_F(SqliteStatementTest, KeptTextsAreStoredAsTheyStood) {
  CSqliteStatement insert(m_db, "insert into t(id,s) values (?,?);");
  std::string text = "\xC3\xA9t\xC3\xA9";
  insert.Bind(1, 1);
  insert.BindKept(2, text);
  insert.Execute();
  std::string other = "autre";
  insert.Bind(1, 2);
  insert.BindKept(2, other);
  insert.Execute();
  text = "changed after the run";
  EXPECT_EQ(ReadInt64(m_db, "select count(*) from t where s='\xC3\xA9t\xC3\xA9' and id=1;"), 1);
  EXPECT_EQ(ReadInt64(m_db, "select count(*) from t where s='autre' and id=2;"), 1);
}

TEST_F(SqliteStatementTest, AStatementStepsAgainWithNewValuesAfterItsLastRow) {
  m_db.ExecuteUpdate("insert into t values (1,10,0,'a'),(2,20,0,'b'),(3,20,0,'c');");
  CSqliteStatement rows(m_db, "select s from t where i=? order by id;");
  for (const auto& [value, expected] : {std::pair{20, std::string("bc")}, {10, "a"}, {30, ""}}) {
    rows.Bind(1, value);
    std::string texts;
    while (rows.Step()) texts += rows.Text(0);
    EXPECT_EQ(texts, expected) << value;
  }
}

TEST_F(SqliteStatementTest, FailuresArriveAsTheWrappersException) {
  EXPECT_THROW(CSqliteStatement(m_db, "select * from missing;"), wxSQLite3Exception);
  CSqliteStatement insert(m_db, "insert into t(id) values (?);");
  insert.Bind(1, 7);
  insert.Execute();
  insert.Bind(1, 7);
  try {
    insert.Execute();
    ADD_FAILURE() << "a second row with the same key was taken";
  } catch (const wxSQLite3Exception& e) {
    EXPECT_NE(e.GetMessage().Find("UNIQUE"), wxNOT_FOUND) << e.GetMessage();
  }
  // The statement stays usable after the failure.
  insert.Bind(1, 8);
  insert.Execute();
  CWorkDatabase closed;
  EXPECT_THROW(CSqliteStatement(closed, "select 1;"), wxSQLite3Exception);
}

// The rows come in the query's order with the values a statement's Int,
// Int64, Double and IsNumber would read (NULL as 0, a text by its number, a
// real cut to an integer), each row once; a range of rowids takes its rows
// alone; `take` answering false ends the query there.
TEST_F(SqliteStatementTest, EveryRowReachesTheCallbackAsAStatementWouldReadIt) {
  m_db.ExecuteUpdate(
      "insert into t values (5,1,0.5,'x'),(2,null,null,'7'),(9,-3,'2.25','4.5'),(4,7.9,1e300,"
      "null),(7,6000000000,-0.0,'');");
  using Row = std::tuple<int, long long, double, bool, int>;
  for (const std::string& from : {std::string("t"), std::string("t where rowid>=4 and rowid<9")}) {
    std::vector<Row> expected;
    CSqliteStatement rows(m_db, ("select i,r,s from " + from).c_str());
    while (rows.Step()) {
      expected.emplace_back(rows.Int(0), rows.Int64(0), rows.Double(1), rows.IsNumber(2),
                            rows.Int(2));
    }
    std::vector<Row> taken;
    EXPECT_TRUE(TakeEachRow(m_db, "i,r,s", from, [&](const CRowValues& row) {
      taken.emplace_back(row.Int(0), row.Int64(0), row.Double(1), row.IsNumber(2), row.Int(2));
      return true;
    }));
    EXPECT_EQ(taken, expected) << from;
  }
  int calls = 0;
  EXPECT_TRUE(TakeEachRow(m_db, "i", "t where 0", [&](const CRowValues&) { return ++calls > 0; }));
  EXPECT_EQ(calls, 0);
  EXPECT_FALSE(TakeEachRow(m_db, "i", "t", [&](const CRowValues&) { return ++calls < 2; }));
  EXPECT_EQ(calls, 2);
}

// An exception from the callback ends the query and reaches the caller as
// it was thrown; a query that does not compile throws the wrapper's
// exception. The connection serves on in both cases, the function then
// gone.
TEST_F(SqliteStatementTest, AFailureOfTheRowsEndsTheQueryAndTheConnectionServesOn) {
  m_db.ExecuteUpdate("insert into t values (1,1,1,'a'),(2,2,2,'b'),(3,3,3,'c');");
  int calls = 0;
  EXPECT_THROW(TakeEachRow(m_db, "i", "t",
                           [&](const CRowValues&) {
                             if (++calls == 2) throw std::runtime_error("full");
                             return true;
                           }),
               std::runtime_error);
  EXPECT_EQ(calls, 2);
  EXPECT_THROW(TakeEachRow(m_db, "i", "missing", [](const CRowValues&) { return true; }),
               wxSQLite3Exception);
  EXPECT_THROW(CSqliteStatement(m_db, "select folivane_each_row(i) from t;"), wxSQLite3Exception);
  EXPECT_EQ(ReadInt64(m_db, "select count(*) from t;"), 3);
}

}  // namespace

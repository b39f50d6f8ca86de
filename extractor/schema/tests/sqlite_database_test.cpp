// SqliteDatabase and SqliteStatement on real files: the stored values match
// what the toolkit's wrapper (which folivane reads with) stores for the same
// binds, and errors leave the connection usable.
#include "sqlite_database.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <wx/filename.h>
#include <wx/wxsqlite3.h>

#include <filesystem>
#include <string>

namespace {

// Gives each test its own new directory and database path. A test's local connections and
// statements are destroyed before TearDown runs, so the directory is removed after they are gone.
class SqliteDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (wxFileName::GetTempDir() + "/sqlite_db_test_XXXXXX").ToStdString();
    // mkdtemp fills in the X's of `pattern` in place, so dir_ is copied only afterwards. When it
    // fails, the test body is skipped and TearDown gets an empty dir_, for which remove_all does
    // nothing.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    path_ = wxString::FromUTF8(dir_ + "/t.sqlite");
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // The value stored in row `rowid` of t(v), as the toolkit's wrapper reads
  // it: its type name and its text.
  std::string Stored(int rowid) {
    // A connection of its own reads the file, so the test's connection should have finished
    // writing before this is called.
    wxSQLite3Database db;
    db.Open(path_);
    wxSQLite3ResultSet rs =
        db.ExecuteQuery(wxString::Format("select typeof(v), v from t where rowid=%d;", rowid));
    std::string value = rs.NextRow()
                            ? (rs.GetAsString(0) + ":" + rs.GetAsString(1)).ToStdString(wxConvUTF8)
                            : "no row";
    rs.Finalize();
    db.Close();
    return value;
  }

  std::string dir_;
  wxString path_;
};

TEST_F(SqliteDatabaseTest, BoundValuesAreStoredAsTheToolkitWrapperStoresThem) {
  const struct {
    const char* what;
    void (*bind)(SqliteStatement&);
    const char* stored;
  } cases[] = {
      {"int", [](SqliteStatement& s) { s.bind(1, -7); }, "integer:-7"},
      {"int64", [](SqliteStatement& s) { s.bind(1, int64_t{1} << 40); }, "integer:1099511627776"},
      {"double", [](SqliteStatement& s) { s.bind(1, 0.5); }, "real:0.5"},
      {"UTF-8 bytes", [](SqliteStatement& s) { s.bind(1, "\xc4\x80x"); }, "text:\xc4\x80x"},
      {"wxString", [](SqliteStatement& s) { s.bind(1, wxString(L"\u00e9t\u00e9")); },
       "text:\xc3\xa9t\xc3\xa9"},
      {"empty wxString", [](SqliteStatement& s) { s.bind(1, wxString()); }, "text:"},
  };
  SqliteDatabase db;
  db.open(path_);
  // Without a declared type the column has no affinity: SQLite keeps each value in the type it was
  // bound with, and typeof shows the bind's own choice.
  db.execute("create table t(v);");
  {
    // The block ends the statement's life before close(), since SQLite cannot fully close a
    // connection that still has an unfinalized statement.
    SqliteStatement insert(db, "insert into t values (?);");
    for (const auto& c : cases) {
      c.bind(insert);
      insert.execute();
    }
  }
  db.close();
  // Rows of a new table get rowids 1, 2, 3 and so on in insertion order, so the n-th case is read
  // back from row n.
  int rowid = 1;
  for (const auto& c : cases) EXPECT_EQ(c.stored, Stored(rowid++)) << c.what;
}

TEST_F(SqliteDatabaseTest, AFailedStepKeepsTheStatementAndTheTransactionUsable) {
  SqliteDatabase db;
  db.open(path_);
  db.execute("create table t(v unique);");
  SqliteStatement insert(db, "insert into t values (?);");
  db.begin();
  insert.bind(1, 1);
  insert.execute();
  try {
    // Nothing is bound in between, so this relies on the 1 staying bound after the first
    // execute().
    insert.execute();  // the same value again
    FAIL() << "a duplicate was inserted";
  } catch (const SqliteError& e) {
    EXPECT_NE(std::string(e.what()).find("UNIQUE"), std::string::npos) << e.what();
  }
  // A constraint failure undoes only the failing insert; the transaction and its first row stay.
  EXPECT_TRUE(db.inTransaction());
  insert.bind(1, 2);
  insert.execute();
  db.commit();
  EXPECT_FALSE(db.inTransaction());
  // 1 + 2: the row from before the failure and the one after it, with no duplicate.
  EXPECT_EQ(db.scalar("select sum(v) from t;"), 3);
}

TEST_F(SqliteDatabaseTest, FilesThatAreNoDatabaseFail) {
  const struct {
    const char* what;
    bool folder;
  } cases[] = {{"a folder", true}, {"a text file", false}};
  for (const auto& c : cases) {
    std::error_code ec;
    // Clears what the previous case left: fopen could not write over its folder.
    std::filesystem::remove_all(path_.ToStdString(), ec);
    if (c.folder) {
      std::filesystem::create_directory(path_.ToStdString());
    } else {
      FILE* f = fopen(path_.utf8_str(), "w");
      ASSERT_NE(f, nullptr);
      fputs("This is a text file, not SQLite.\n", f);
      fclose(f);
    }
    SqliteDatabase db;
    // Both calls are inside because SQLite may read the header only at the first query, so a text
    // file can pass open().
    EXPECT_THROW(
        {
          db.open(path_);
          db.scalar("select count(*) from sqlite_master;");
        },
        SqliteError)
        << c.what;
  }
}

TEST_F(SqliteDatabaseTest, TableExistsIgnoresLetterCase) {
  SqliteDatabase db;
  db.open(path_);
  db.execute("create table t_chars(a);");
  EXPECT_TRUE(db.tableExists("t_chars"));
  EXPECT_TRUE(db.tableExists("T_CHARS"));
  // A name that is only the beginning of an existing one must not match.
  EXPECT_FALSE(db.tableExists("t_char"));
}

}  // namespace

/*
 * Checks where CAppPaths puts the data folder, the INI and the history database, using temporary
 * trees and real SQLite files. Constructing the object is enough to get the database and its
 * t_jobs table, so the tests inspect the file straight after the constructor. Configuration home
 * and program folder are passed in as arguments, which keeps those tests independent of the user's
 * own environment. The static functions that find these two folders are tested separately at the
 * end.
 */
#include "app_paths.h"

#include <gtest/gtest.h>
#include <wx/wxsqlite3.h>

#include "app_config.h"
#include "temp_tree.h"

namespace {

using namespace fixture;

// Open creates a missing file by default, so an absent database gives false here instead of an
// exception, as long as its folder exists.
bool HasJobsTable(const wxString& dbPath) {
  wxSQLite3Database db;
  db.Open(dbPath);
  bool has = db.TableExists("t_jobs");
  db.Close();
  return has;
}

TEST(AppPaths, DataFolderIniAndDatabaseLocations) {
  TempTree tmp;
  wxString exeDir = tmp / "bin";
  WriteBytes(exeDir + "/folivane", "", true);
  WriteBytes(tmp / "other/placeholder", "");
  struct Case {
    const char* name;
    wxString configFile;  // the -c value
    wxString configHome;
    wxString dataDir, iniPath, dbPath;
  } cases[] = {
      // The user's configuration folder need not exist yet: it is made, with
      // folivane's folder inside it.
      {"xdg", "", tmp / "home/.config", tmp / "home/.config/folivane",
       tmp / "home/.config/folivane/main.ini", tmp / "home/.config/folivane/app_data.sqlite"},
      {"no home: the program's folder", "", "", exeDir, exeDir + "/main.ini",
       exeDir + "/app_data.sqlite"},
      {"-c with a folder", tmp / "other/my.ini", tmp / "home/.config", tmp / "other",
       tmp / "other/my.ini", tmp / "other/app_data.sqlite"},
  };
  // All cases share one tree, so the last one runs with a configuration home that already exists
  // and must still prefer the folder of the -c file.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CAppPaths paths(c.configFile, c.configHome, exeDir);
    EXPECT_EQ(paths.GetDataDir(), c.dataDir);
    EXPECT_EQ(paths.GetIniPath(), c.iniPath);
    EXPECT_EQ(paths.GetDatabasePath(), c.dbPath);
    EXPECT_EQ(paths.GetExeDir(), exeDir);
    EXPECT_TRUE(HasJobsTable(c.dbPath));
  }
  // 0700 gives the owner full access and everyone else none.
  EXPECT_EQ(ModeOf(tmp / "home/.config/folivane"), 0700);
}

TEST(AppPaths, ConfigOptionWithBareFileNameUsesCurrentFolder) {
  TempTree tmp;
  // Relative names now resolve inside the tree. Being declared after tmp, this object is destroyed
  // before it.
  ScopedCwd cwd(tmp.path());
  CAppPaths paths("my.ini", tmp / "home/.config", tmp / "bin");
  EXPECT_EQ(paths.GetDataDir(), "");
  EXPECT_EQ(paths.GetIniPath(), "my.ini");
  // With an empty data folder the name gets no leading slash, which would point at the file
  // system's root.
  EXPECT_EQ(paths.GetDatabasePath(), "app_data.sqlite");
  EXPECT_TRUE(PathExists(tmp / "app_data.sqlite"));
  LoadAppConfig(paths.GetIniPath(), paths.GetExeDir());
  EXPECT_TRUE(PathExists(tmp / "my.ini"));
  EXPECT_FALSE(PathExists(tmp / "home")) << "no data folder is made when -c names the INI";
}

// Regression: the table used to be made only together with a new file, so a
// database without it made every history insert fail.
TEST(AppPaths, JobsTableIsCreatedWhenMissingAndRowsAreKept) {
  struct Case {
    const char* name;
    const char* setup;  // SQL run on a database made before the start; null: no file
    int rowsAfter;
  } cases[] = {
      {"no file", nullptr, 0},
      {"empty file", "", 0},
      {"file with another table", "create table other(x INTEGER);", 0},
      {"file with the table and a row",
       "create table t_jobs (timestamp INTEGER PRIMARY KEY NOT NULL,name TEXT,path TEXT,pdf "
       "TEXT); insert into t_jobs values (5,'a.epub','/b/','/c.pdf');",
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree tmp;
    wxString ini = tmp / "main.ini";
    wxString dbPath = tmp / "app_data.sqlite";
    if (c.setup) {
      wxSQLite3Database db;
      db.Open(dbPath);
      // With no statement to run, opening and closing alone leaves a database without tables.
      if (*c.setup) db.ExecuteUpdate(c.setup);
      db.Close();
    }
    CAppPaths paths(ini, "", tmp / "bin");
    wxSQLite3Database db;
    db.Open(dbPath);
    ASSERT_TRUE(db.TableExists("t_jobs"));
    EXPECT_EQ(db.ExecuteScalar("select count(*) from t_jobs"), c.rowsAfter);
    // Key 7 differs from the 5 of the prepared row; timestamp is the primary key, so a repeated
    // value would be refused.
    db.ExecuteUpdate("insert into t_jobs values (7,'x.epub','/out/','/in.pdf');");
    // SQLite stores the statement with its opening words as "CREATE TABLE", so the lower-case
    // setup compares equal too.
    wxSQLite3ResultSet rs = db.ExecuteQuery("select sql from sqlite_master where name='t_jobs'");
    ASSERT_TRUE(rs.NextRow());
    EXPECT_EQ(rs.GetAsString(0).utf8_string(),
              "CREATE TABLE t_jobs (timestamp INTEGER PRIMARY KEY NOT NULL,name TEXT,path "
              "TEXT,pdf TEXT)");
    rs.Finalize();
    db.Close();
  }
}

TEST(AppPaths, DatabaseThatCannotBeMadeIsNotFatal) {
  TempTree tmp;
  // A folder where the database file should be: opening fails, nothing throws.
  std::filesystem::create_directories(tmp.path() + "/app_data.sqlite");
  CAppPaths paths(tmp / "main.ini", "", tmp / "bin");
  // The constructor has already survived the failure; a direct call reports it as false.
  EXPECT_FALSE(paths.CreateJobsTable());
}

TEST(AppPaths, ConfigHomeFromEnvironment) {
  struct Case {
    const char* xdg;
    const char* home;
    const char* expected;
  } cases[] = {
      {"/x/conf", "/home/u", "/x/conf"},
      {"relative/conf", "/home/u", "/home/u/.config"},  // relative XDG values are ignored
      {nullptr, "/home/u", "/home/u/.config"},
      {"", "/home/u", "/home/u/.config"},
      {nullptr, nullptr, ""},
  };
  for (const Case& c : cases) {
    // A std::string must not be built from a null pointer, hence the substitutes.
    SCOPED_TRACE(std::string(c.xdg ? c.xdg : "(unset)") + " / " + (c.home ? c.home : "(unset)"));
    ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
    ScopedEnv home("HOME", c.home);
    // An empty result is what makes the constructor fall back to the program's folder.
    EXPECT_EQ(CAppPaths::FindConfigHome(), c.expected);
  }
}

TEST(AppPaths, ExecutableFolderIsTheTestProgramsFolder) {
  EXPECT_EQ(CAppPaths::FindExecutableDir(), FOLIVANE_BINARY_DIR "/tests");
}

}  // namespace

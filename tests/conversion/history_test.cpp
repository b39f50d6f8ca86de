// One history database shared by two folivane processes (two windows of one
// user), each finishing eight jobs at once: every finished book keeps its
// t_jobs row, none is lost to a busy database or a taken second.
#include <gtest/gtest.h>
#include <wx/wxsqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app_paths.h"
#include "child_command.h"
#include "sqlite_initializer.h"
#include "sync_run.h"

namespace fs = std::filesystem;

namespace {

// A set FOLIVANE_BIN wins even when it is empty; otherwise the path is two string literals joined
// at compile time.
std::string BinDir() {
  const char* bin = std::getenv("FOLIVANE_BIN");
  return bin ? bin : FOLIVANE_BINARY_DIR "/bin";
}

// args[0] is the program, so the list must not be empty. Standard error is appended to `out` after
// standard output, so a line count taken from `out` covers both.
CSyncRunResult RunTool(const std::vector<std::string>& args, wxArrayString* out) {
  CChildCommand command(wxString::FromUTF8(args[0]));
  for (size_t i = 1; i < args.size(); ++i)
    command.Add(" " + wxString::FromUTF8(args[i]), wxString::FromUTF8(args[i]));
  wxArrayString err;
  const CSyncRunResult result = RunSync(command, 5 * 60 * 1000, out, &err);
  for (const wxString& line : err) out->Add(line);
  return result;
}

void RunShared();

// The body lives in a void function because a failed ASSERT only returns from the function it
// stands in; a database exception from there becomes a test failure with its message.
TEST(SharedHistory, TwoProcessesOfEightJobsKeepEveryRow) {
  try {
    RunShared();
  } catch (const wxSQLite3Exception& e) {
    FAIL() << e.GetMessage().utf8_string();
  }
}

void RunShared() {
  // mkdtemp replaces the X's in place, so `pattern` holds the real folder name only after the
  // call.
  std::string pattern = (fs::temp_directory_path() / "folivane_history_XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const fs::path dir = pattern;
  wxArrayString out;
  const std::string pdf = (dir / "small.pdf").string();
  ASSERT_EQ(RunTool({"/usr/bin/python3", FOLIVANE_SOURCE_DIR "/tests/fixtures/make_pdf.py", "text",
                     pdf, "--pages", "1"},
                    &out)
                .exitCode,
            0);
  ASSERT_EQ(RunTool({BinDir() + "/sheetmine", "-d", dir.string(), pdf}, &out).exitCode, 0);
  // The temporary stream closes at the end of this statement, so the script is fully on disk
  // before a process reads it.
  std::ofstream(dir / "rule.lua") << "function analyze_font_name_ext(name) end\n"
                                     "function main(book) book:create_new_ebook() "
                                     "book:new_file('OEBPS/a.html', '<p>a</p>') end\n";
  const std::string history = (dir / "app_data.sqlite").string();
  CSQLiteInitializer::Get();
  {
    // The table exists and this connection is closed before the processes start, so the two
    // compete only with each other.
    wxSQLite3Database db;
    db.Open(wxString::FromUTF8(history));
    db.ExecuteUpdate(kCreateJobsTable);
    db.Close();
  }
  fs::create_directory(dir / "out");

  wxArrayString outputs[2];
  CSyncRunResult runs[2];
  std::vector<std::thread> processes;
  for (int p = 0; p < 2; ++p) {
    // Each thread blocks on one process. `p` is copied because the loop changes it; the arrays are
    // shared by reference without a lock, as each thread writes only its own slot.
    processes.emplace_back([&, p] {
      runs[p] = RunTool({BinDir() + "/../tests/history_jobs", (dir / "data.sqlite").string(),
                         (dir / "rule.lua").string(), history, (dir / "out").string(), "8"},
                        &outputs[p]);
    });
  }
  for (std::thread& t : processes) t.join();
  for (int p = 0; p < 2; ++p) {
    std::string text;
    for (const wxString& line : outputs[p]) text += line.utf8_string() + "\n";
    EXPECT_EQ(runs[p].exitCode, 0) << text;
    // One line per job; a stray line on standard error would make it nine and fail too.
    EXPECT_EQ(outputs[p].size(), 8u) << text;
  }
  wxSQLite3Database db;
  db.Open(wxString::FromUTF8(history));
  wxSQLite3ResultSet rows = db.ExecuteQuery("select timestamp, name from t_jobs;");
  // Sets drop duplicates, so 2 x 8 jobs give 16 only when all differ: two rows with one timestamp
  // would leave 15 stamps.
  std::set<std::string> names;
  std::set<long long> stamps;
  while (rows.NextRow()) {
    names.insert(rows.GetString(1).utf8_string());
    stamps.insert(rows.GetInt64(0).GetValue());
  }
  // SQLite refuses to close a connection that still has an open statement.
  rows.Finalize();
  db.Close();
  EXPECT_EQ(names.size(), 16u) << "a finished book lost its history row";
  EXPECT_EQ(stamps.size(), 16u);
  fs::remove_all(dir);
}

}  // namespace

// The worker's road end to end: real rule scripts, real extraction and
// history databases, a real detached thread per run.
#include "job_thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>

#include "history_backlog.h"
#include "worker_fixture.h"

namespace {

using fixture::WorkerBench;

constexpr char kMainOnly[] = "function main(book) book:create_new_ebook() end\n";
constexpr char kAnalysisOnly[] =
    "function analyze_font_name_ext(name) end\n"
    "function main(book) book:create_new_ebook() ";

TEST(JobThreadTest, OutcomesOfFailingRuns) {
  const struct {
    const char* name;
    std::string script;
    const char* sql;
    int result;
    // The log must start with this text; "" when the run leaves no log.
    std::string log;
  } cases[] = {
      {"syntax error", "function main(book", fixture::kSmallDocument, JOB_RESULT_SCRIPT_LOAD,
       "LUA RULE ERROR:failed to execute script: "},
      {"chunk error", "error('chunk failed', 0)", fixture::kSmallDocument, JOB_RESULT_SCRIPT_LOAD,
       "LUA RULE ERROR:failed to execute script: chunk failed\r\n"},
      {"missing script file", "", fixture::kSmallDocument, JOB_RESULT_SCRIPT_LOAD,
       "LUA RULE ERROR:failed to execute script: cannot open "},
      {"no analyze_font_name_ext", kMainOnly, fixture::kSmallDocument, JOB_RESULT_ANALYSIS,
       "LUA RULE ERROR:failed to run function `analyze_font_name_ext': attempt to call a nil "
       "value\r\n"},
      {"no text in the rectangle", std::string(kAnalysisOnly) + "end", fixture::kEmptyRectangle,
       JOB_RESULT_LINES,
       "ANALYSIS ERROR:no text inside the text rectangle on any page of /docs/small.pdf\r\n"},
      {"error in main", std::string(kAnalysisOnly) + "error('no chapters', 0) end",
       fixture::kSmallDocument, JOB_RESULT_SCRIPT_MAIN,
       "LUA RULE ERROR:failed to run function `main': no chapters\r\n"},
      {"main returns 1", std::string(kAnalysisOnly) + "return 1 end", fixture::kSmallDocument,
       JOB_RESULT_SCRIPT_MAIN, "LUA RULE ERROR:function `main' returned 1\r\n"},
      {"main opens no book", "function analyze_font_name_ext(name) end function main(book) end",
       fixture::kSmallDocument, JOB_RESULT_SCRIPT_MAIN, "BOOK WRITE ERROR:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WorkerBench bench(c.script, c.sql);
    if (std::string(c.name) == "missing script file") wxRemoveFile(bench.job()->m_rulePath);
    bench.Run();
    EXPECT_EQ(bench.job()->m_state, JOB_IDLE);
    EXPECT_EQ(bench.job()->m_result, c.result);
    if (c.log.empty()) {
      EXPECT_FALSE(bench.HasLog()) << bench.Log();
    } else {
      EXPECT_EQ(bench.Log().substr(0, c.log.size()), c.log) << bench.Log();
    }
    EXPECT_TRUE(bench.HistoryRows().empty());
    // Only main's failures come after a finished analysis.
    EXPECT_EQ(bench.job()->m_analysed, c.result == JOB_RESULT_SCRIPT_MAIN);
  }
}

TEST(JobThreadTest, SuccessWritesTheBookAndTheHistoryRow) {
  WorkerBench bench("", fixture::kSmallDocument, "it's.epub");
  const std::string seenPath = bench.tree().path() + "/seen.txt";
  fixture::WriteBytes(bench.job()->m_rulePath, fixture::WritingScript(seenPath));
  const long long before = std::time(nullptr);
  bench.Run();
  EXPECT_EQ(bench.job()->m_state, JOB_DONE);
  EXPECT_EQ(bench.job()->m_result, JOB_RESULT_DONE);
  EXPECT_TRUE(bench.job()->m_analysed);
  EXPECT_FALSE(bench.HasLog());
  EXPECT_EQ(bench.job()->GetProgressPos(), bench.job()->GetProgressRange());
  EXPECT_FALSE(fixture::ReadBytes(bench.job()->m_outputPath).empty());
  EXPECT_EQ(fixture::ReadBytes(seenPath), "Times-Roman\n");
  // The name keeps its quote: the row is bound, not pasted into the SQL.
  const std::string folder = bench.tree().path() + "/out/";
  EXPECT_EQ(bench.HistoryRows(),
            std::vector<std::string>{"it's.epub|" + folder + "|/docs/small.pdf"});
  const auto stamps = WorkerBench::QueryRows(bench.HistoryPath(), "select timestamp from t_jobs");
  ASSERT_EQ(stamps.size(), 1u);
  EXPECT_GE(std::stoll(stamps[0]), before);
  EXPECT_LE(std::stoll(stamps[0]), static_cast<long long>(std::time(nullptr)));
  EXPECT_EQ(bench.Rows("select str,page from t_strings order by id"),
            (std::vector<std::string>{"Hii|1", "H|2"}));
}

// Two jobs finishing in the same second once lost the second history row.
TEST(JobThreadTest, HistoryRowTakesTheNextFreeSecond) {
  WorkerBench bench(std::string(kAnalysisOnly) + "end", fixture::kSmallDocument);
  const long long now = std::time(nullptr);
  {
    wxSQLite3Database db;
    db.Open(bench.HistoryPath());
    for (long long s = now - 1; s <= now + 30; ++s) {
      db.ExecuteUpdate(wxString::Format("insert into t_jobs values (%lld,'x','y','z');", s));
    }
    db.Close();
  }
  bench.Run();
  EXPECT_EQ(bench.job()->m_result, JOB_RESULT_DONE);
  EXPECT_EQ(WorkerBench::QueryRows(bench.HistoryPath(),
                                   "select timestamp,name from t_jobs where name<>'x'"),
            std::vector<std::string>{std::to_string(now + 31) + "|book.epub"});
}

// Regression: the history failure reopened the log closed after main, which
// emptied it of the script's own lines.
TEST(JobThreadTest, MissingHistoryTableLeavesADoneBookWithResultTwo) {
  WorkerBench bench(std::string(kAnalysisOnly) + "book:log('written') end",
                    fixture::kSmallDocument);
  bench.manager().SetHistoryDatabasePath(bench.tree() / "no_table.sqlite");
  bench.Run();
  EXPECT_EQ(bench.job()->m_state, JOB_DONE);
  EXPECT_EQ(bench.job()->m_result, JOB_RESULT_NO_HISTORY);
  const std::string log = bench.Log();
  EXPECT_EQ(log.rfind("lua:written\r\nHISTORY ERROR:", 0), 0u) << log;
}

// Regression: another program holding app_data.sqlite locked for longer
// than the worker waits (10 s) failed the finished book and lost its row.
TEST(JobThreadTest, LockedHistoryLeavesADoneBookAndWritesItsRowLater) {
  WorkerBench bench(std::string(kAnalysisOnly) + "book:log('written') end",
                    fixture::kSmallDocument);
  wxSQLite3Database holder;
  holder.Open(bench.HistoryPath());
  holder.Begin(WXSQLITE_TRANSACTION_EXCLUSIVE);
  const long long before = std::time(nullptr);
  bench.Run();
  const long long after = std::time(nullptr);
  EXPECT_EQ(bench.job()->m_state, JOB_DONE);
  EXPECT_EQ(bench.job()->m_result, JOB_RESULT_DONE);
  EXPECT_FALSE(fixture::ReadBytes(bench.job()->m_outputPath).empty());
  // The database's own message stands between the two parts.
  const std::string log = bench.Log();
  const std::string head = "lua:written\r\nHISTORY WARNING:the book could not be added to " +
                           std::string(bench.HistoryPath().utf8_str()) + " yet: ";
  const std::string tail =
      ": database is locked; it is added as soon as the database is free again\r\n";
  EXPECT_EQ(log.rfind(head, 0), 0u) << log;
  EXPECT_TRUE(log.size() > tail.size() && log.ends_with(tail)) << log;
  EXPECT_EQ(CHistoryBacklog::Get().Count(), 1u);
  holder.Commit();
  holder.Close();
  ASSERT_TRUE(CHistoryBacklog::Get().WaitUntilEmpty(60000)) << "the kept row was not written";
  EXPECT_EQ(bench.HistoryRows(),
            std::vector<std::string>{"book.epub|" + bench.tree().path() + "/out/|/docs/small.pdf"});
  // The row keeps the second the book was finished in.
  const auto stamps = WorkerBench::QueryRows(bench.HistoryPath(), "select timestamp from t_jobs");
  ASSERT_EQ(stamps.size(), 1u);
  EXPECT_GE(std::stoll(stamps[0]), before);
  EXPECT_LE(std::stoll(stamps[0]), after);
}

TEST(JobThreadTest, StopBeforeTheStartEndsCancelledWithoutRunningTheScript) {
  WorkerBench bench("", fixture::kSmallDocument);
  const std::string seenPath = bench.tree().path() + "/seen.txt";
  fixture::WriteBytes(bench.job()->m_rulePath, fixture::WritingScript(seenPath));
  bench.job()->ResetForRun();
  bench.manager().AddJob(bench.job());
  CJobThread::RequestStop(*bench.job());
  ASSERT_TRUE(bench.manager().StartJob(bench.job()));
  ASSERT_TRUE(CJobThread::WaitForEnd(*bench.job(), 60000));
  EXPECT_EQ(bench.job()->m_state, JOB_IDLE);
  EXPECT_EQ(bench.job()->m_result, JOB_RESULT_CANCELLED);
  EXPECT_FALSE(bench.HasLog());
  EXPECT_FALSE(fixture::PathExists(wxString::FromUTF8(seenPath)));
  EXPECT_TRUE(bench.HistoryRows().empty());
}

// A script that ignores the stop request and returns 0 once counted as a
// finished book.
TEST(JobThreadTest, StopDuringMainIsSeenByTheScriptAndNeverReportedAsDone) {
  WorkerBench bench(std::string(kAnalysisOnly) +
                        "book:notify_main_app(1)\n"
                        "local t = dbg_time()\n"
                        "while not book:need_shutdown() do\n"
                        "  if dbg_time() - t > 120000 then error('no stop seen', 0) end\n"
                        "end\n"
                        "book:log('stop seen')\n"
                        "return 0 end",
                    fixture::kSmallDocument);
  ASSERT_TRUE(bench.Start());
  // (Generous bounds: on a loaded machine the analysis before main may take
  // long; a stop asked before main polls it would test something else.)
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!(bench.job()->m_state == JOB_SCRIPT_MAIN && bench.job()->m_progress == 1) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(bench.job()->m_state == JOB_SCRIPT_MAIN && bench.job()->m_progress == 1)
      << "main never reported its first page";
  CJobThread::RequestStop(*bench.job());
  ASSERT_TRUE(CJobThread::WaitForEnd(*bench.job(), 60000));
  EXPECT_EQ(bench.job()->m_state, JOB_IDLE);
  EXPECT_EQ(bench.job()->m_result, JOB_RESULT_CANCELLED);
  EXPECT_EQ(bench.Log(), "lua:stop seen\r\n");
  EXPECT_TRUE(bench.HistoryRows().empty());
  // The text runs were still to be written when main ended: they are left
  // out, and the next run analyses again.
  EXPECT_FALSE(bench.job()->m_analysed);
  EXPECT_TRUE(bench.Rows("select * from t_strings").empty());
}

// Regression: a script that never returns and never polls need_shutdown
// kept its job (and work folder) forever. Wherever it loops, the stop ends
// it within a second, as a stopped run without a script error, and no book
// is left behind.
TEST(JobThreadTest, EndlessScriptsEndSoonAfterTheStop) {
  const struct {
    const char* where;
    std::string script;
    int stateWhileLooping;
  } cases[] = {
      {"chunk", "while true do end\n" + std::string(kAnalysisOnly) + "end", JOB_LOADING_SCRIPT},
      {"analyze_font_name_ext",
       "function analyze_font_name_ext(name) while true do end end\n"
       "function main(book) end",
       JOB_FONTS},
      {"main", std::string(kAnalysisOnly) + "book:notify_main_app(1) while true do end end",
       JOB_SCRIPT_MAIN},
      {"main, catching every error",
       std::string(kAnalysisOnly) +
           "book:notify_main_app(1) while true do pcall(function() while true do end end) end end",
       JOB_SCRIPT_MAIN},
      {"a coroutine",
       std::string(kAnalysisOnly) +
           "book:notify_main_app(1) coroutine.wrap(function() while true do end end)() end",
       JOB_SCRIPT_MAIN},
      // Regression: xpcall's message handler runs before the error unwinds,
      // and for the stop error inside the hook that raised it, where hooks
      // are off: an endless handler kept the job for ever.
      {"xpcall's message handler",
       std::string(kAnalysisOnly) +
           "book:notify_main_app(1) "
           "xpcall(function() error(\"x\") end, function(e) while true do end end) end",
       JOB_SCRIPT_MAIN},
      {"the handler of a stopped loop",
       std::string(kAnalysisOnly) +
           "book:notify_main_app(1) "
           "xpcall(function() while true do end end, function(e) while true do end end) end",
       JOB_SCRIPT_MAIN},
      {"nested xpcall handlers",
       std::string(kAnalysisOnly) +
           "book:notify_main_app(1) "
           "local function forever(e) while true do end end "
           "xpcall(function() xpcall(function() error('x') end, forever) end, forever) "
           "while true do end end",
       JOB_SCRIPT_MAIN},
      {"pcall inside the handler",
       std::string(kAnalysisOnly) +
           "book:notify_main_app(1) "
           "xpcall(function() error('x') end, function(e) "
           "while true do pcall(function() while true do end end) end end) end",
       JOB_SCRIPT_MAIN},
      {"an error object that is a table",
       std::string(kAnalysisOnly) +
           "book:notify_main_app(1) "
           "while true do xpcall(function() error({}) end, "
           "function(e) while true do end end) end end",
       JOB_SCRIPT_MAIN},
      {"a handler that catches the stop again",
       std::string(kAnalysisOnly) +
           "book:notify_main_app(1) "
           "local function again(e) return select(2, xpcall(function() while true do end end, "
           "again)) end "
           "xpcall(function() error('x') end, again) end",
       JOB_SCRIPT_MAIN},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    WorkerBench bench(c.script, fixture::kSmallDocument);
    const wxString work = bench.tree() / "work";
    std::filesystem::create_directories(work.utf8_string());
    ASSERT_TRUE(bench.Start());
    // Let the loop run for a while first.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (bench.job()->m_state != c.stateWhileLooping &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_EQ(bench.job()->m_state, c.stateWhileLooping);
    // The loops never end by themselves: the worker ending at all is the
    // stop reaching them. (The bound is a slow, loaded machine's, not a
    // measure of how soon.)
    CJobThread::RequestStop(*bench.job());
    ASSERT_TRUE(CJobThread::WaitForEnd(*bench.job(), 30000)) << "the worker did not end";
    EXPECT_EQ(bench.job()->m_state, JOB_IDLE);
    EXPECT_EQ(bench.job()->m_result, JOB_RESULT_CANCELLED);
    EXPECT_FALSE(bench.HasLog()) << bench.Log();
    EXPECT_FALSE(fixture::PathExists(bench.job()->m_outputPath));
    // The worker let go of the job: its work folder goes with its writer,
    // as after any stopped run.
    EXPECT_TRUE(fixture::PathExists(work));
    bench.job()->m_writer.Reset(nullptr);
    EXPECT_FALSE(fixture::PathExists(work));
  }
}

TEST(JobThreadTest, SecondRunSkipsTheAnalysis) {
  WorkerBench bench("", fixture::kSmallDocument);
  const std::string seenPath = bench.tree().path() + "/seen.txt";
  fixture::WriteBytes(bench.job()->m_rulePath, fixture::WritingScript(seenPath));
  bench.Run();
  ASSERT_EQ(bench.job()->m_result, JOB_RESULT_DONE);
  // A marker row the analysis would delete.
  bench.Execute("insert into t_strings(id,str) values (99,'marker')");
  bench.Run();
  EXPECT_EQ(bench.job()->m_state, JOB_DONE);
  EXPECT_EQ(bench.job()->m_result, JOB_RESULT_DONE);
  EXPECT_EQ(fixture::ReadBytes(seenPath), "Times-Roman\n") << "fonts analysed once";
  EXPECT_EQ(bench.Rows("select str from t_strings where id=99"),
            std::vector<std::string>{"marker"});
  EXPECT_EQ(bench.HistoryRows().size(), 2u);

  // Going back past the rule-script step asks for the analysis again.
  bench.job()->m_analysed = false;
  bench.Run();
  EXPECT_EQ(bench.job()->m_result, JOB_RESULT_DONE);
  EXPECT_EQ(fixture::ReadBytes(seenPath), "Times-Roman\nTimes-Roman\n");
  EXPECT_TRUE(bench.Rows("select str from t_strings where id=99").empty());
}

TEST(JobThreadTest, ConcurrentJobsEachFinish) {
  WorkerBench first(std::string(kAnalysisOnly) + "end", fixture::kSmallDocument);
  WorkerBench second(std::string(kAnalysisOnly) + "end", fixture::kSmallDocument);
  // Both write their rows into the first bench's history database.
  second.manager().SetHistoryDatabasePath(first.HistoryPath());
  ASSERT_TRUE(first.Start());
  ASSERT_TRUE(second.Start());
  ASSERT_TRUE(CJobThread::WaitForEnd(*first.job(), 60000));
  ASSERT_TRUE(CJobThread::WaitForEnd(*second.job(), 60000));
  EXPECT_EQ(first.job()->m_result, JOB_RESULT_DONE);
  EXPECT_EQ(second.job()->m_result, JOB_RESULT_DONE);
  EXPECT_EQ(first.HistoryRows().size(), 2u);
}

}  // namespace

// Line building over real extraction databases built from SQL text: joining,
// duplicates, margins, indents, line-start counts, font statistics, failures.

#include "line_analysis.h"

#include <gtest/gtest.h>
// The wrapper's header first: SQLite's macros would break its enumerators.
#include <wx/wxsqlite3.h>
// clang-format off
#include <sqlite3.h>
// clang-format on

#include <cstdlib>
#include <string>
#include <vector>

#include "job.h"
#include "lua_fixture.h"
#include "page_row_reader.h"
#include "temp_tree.h"
#include "work_database.h"
#include "wx_test_support.h"

namespace {

using fixture::BuildDatabase;
using fixture::TempTree;

// A t_strings row of font 1 (size 10 unless given), 10 high with its
// baseline at y + 8.
std::string RunRow(int id, const char* text, double x, double w, double y, int page,
                   int fontSize = 10) {
  return wxString::Format(
             "insert into t_strings values(%d,'%s',%d,%g,%g,%g,10,%g,1,%d,0,%d,%d,0);\n", id, text,
             static_cast<int>(strlen(text)), x, y, w, y + 8, fontSize, page, id)
      .utf8_string();
}

// Line `i` of a page of single-run lines, 20 pt apart, named after both.
TextRun LineOfPage(int page, int i) {
  TextRun run;
  run.text = "p" + std::to_string(page) + "l" + std::to_string(i);
  run.strLen = static_cast<int>(run.text.size());
  run.x = 50;
  run.y = 20.0 * i + 10;
  run.w = 30;
  run.h = 10;
  run.baseline = run.y + 8;
  run.fontNum = 1;
  run.fontSize = 10;
  return run;
}

class LineAnalysisTest : public ::testing::Test {
 protected:
  void SetUp() override { fixture::EnsureWx(); }

  // Builds the database from `sql` and runs the step with space width 6 for
  // font 1 at size 10 and a factor of 0.3.
  // `name` keeps the databases of a table's cases apart.
  bool Build(const std::string& sql, const std::string& name = "data") {
    m_job.m_databasePath = m_tree / (name + ".sqlite");
    m_job.m_outputPath = m_tree / "book.epub";
    BuildDatabase(m_job.m_databasePath,
                  "insert into t_fonts values(0,1,'Times',0,0,10,0,0,0,0,6,0,'Times',0);\n"
                  "insert into t_fonts values(1,1,'Times',0,0,14,0,0,0,0,8,0,'Times',0);\n" +
                      sql);
    m_job.m_spaceWidths = {{{1, 10}, 6.0}, {{1, 14}, 8.0}};
    const bool ok = BuildLines(m_job, 0.3);
    m_job.CloseLog();
    return ok;
  }

  // A database `name` with font 1 at size 10 (space width 6) and no text,
  // for lines handed over page by page.
  void StartEmpty(const std::string& name) {
    m_job.m_databasePath = m_tree / (name + ".sqlite");
    m_job.m_outputPath = m_tree / "book.epub";
    BuildDatabase(m_job.m_databasePath,
                  "insert into t_fonts values(0,1,'Times',0,0,10,0,0,0,0,6,0,'Times',0);\n");
    m_job.m_spaceWidths = {{{1, 10}, 6.0}};
  }

  // Every row of `sql`, each as its values joined by "|".
  std::vector<std::string> Rows(const std::string& sql) {
    wxSQLite3Database db;
    db.Open(m_job.m_databasePath);
    wxSQLite3ResultSet rows = db.ExecuteQuery(wxString::FromUTF8(sql.c_str()));
    std::vector<std::string> result;
    while (rows.NextRow()) {
      std::string line;
      for (int i = 0; i < rows.GetColumnCount(); ++i) {
        line += (i ? "|" : "") + rows.GetAsString(i).utf8_string();
      }
      result.push_back(line);
    }
    rows.Finalize();
    db.Close();
    return result;
  }

  std::string Log() { return fixture::ReadBytes(m_job.GetLogPath()); }

  TempTree m_tree;
  CJob m_job;
};

TEST_F(LineAnalysisTest, JoiningByGapWidth) {
  struct Case {
    const char* name;
    std::string runs;
    std::vector<std::string> strings;
  } cases[] = {
      {"one space width joins with one blank",
       RunRow(0, "one", 10, 30, 100, 1) + RunRow(1, "two", 46, 30, 100, 1),
       {"one two|7|10|66"}},
      {"two space widths join with two blanks",
       RunRow(0, "one", 10, 30, 100, 1) + RunRow(1, "two", 52, 30, 100, 1),
       {"one  two|8|10|72"}},
      {"three space widths: not joined, trailing blanks stay",
       RunRow(0, "one", 10, 30, 100, 1) + RunRow(1, "two", 58, 30, 100, 1),
       {"one   |6|10|30", "two|3|58|30"}},
      {"a run that begins with a blank gets one blank fewer",
       RunRow(0, "one", 10, 30, 100, 1) + RunRow(1, " two", 46, 30, 100, 1),
       {"one two|7|10|66"}},
      {"narrow gap joins without a blank",
       RunRow(0, "on", 10, 20, 100, 1) + RunRow(1, "e", 31, 10, 100, 1),
       {"one|3|10|31"}},
      {"the same word drawn twice: the second copy stays",
       RunRow(0, "Word", 10, 40, 100, 1) + RunRow(1, "Word", 10.5, 40, 100.5, 1),
       {"Word|4|10.5|40"}},
      // (Such runs are looked for on a grid of 4 units: these lie in cells
      // side by side, and left of the page's edge.)
      {"a letter drawn again a little to its right is dropped",
       RunRow(0, "a", 7.5, 6, 100, 1) + RunRow(1, "a", 8.5, 6, 100.5, 1), {"a|1|7.5|6"}},
      {"a letter drawn again across the page's left edge is dropped",
       RunRow(0, "a", 0.5, 6, 100, 1) + RunRow(1, "a", -0.5, 6, 99.5, 1), {"a|1|0.5|6"}},
      {"the same letter further on stays",
       RunRow(0, "a", 10, 6, 100, 1) + RunRow(1, "a", 12, 6, 100, 1) +
           RunRow(2, "a", 10, 6, 114, 1),
       {"aa|2|10|8", "a|1|10|6"}},
      {"runs of different pages never join",
       RunRow(0, "one", 10, 30, 100, 1) + RunRow(1, "two", 46, 30, 100, 2),
       {"one|3|10|30", "two|3|46|30"}},
      {"next line",
       RunRow(0, "one", 10, 30, 100, 1) + RunRow(1, "two", 10, 30, 114, 1),
       {"one|3|10|30", "two|3|10|30"}},
      // Stored order would take "two" first, and "one" left of it would not
      // join.
      {"runs stored out of render order are joined in render order",
       "insert into t_strings values(0,'two',3,46,100,30,10,108,1,10,0,1,1,0);\n"
       "insert into t_strings values(1,'one',3,10,100,30,10,108,1,10,0,1,0,0);\n",
       {"one two|7|10|66"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    ASSERT_TRUE(Build(c.runs, std::to_string(++n))) << c.name;
    EXPECT_EQ(Rows("select str,str_len,printf('%g',x),printf('%g',w) from t_processed_strings "
                   "order by id"),
              c.strings)
        << c.name;
  }
}

TEST_F(LineAnalysisTest, MarginsIndentsAndLineStarts) {
  // Page 1: a paragraph at x 50 whose first line is indented to 70, and a
  // second run on the first line's baseline too far off to join (the first
  // keeps three blanks); page 2: one line.
  ASSERT_TRUE(Build(RunRow(0, "First", 70.7, 50, 100, 1) + RunRow(1, "far", 400, 30, 100, 1) +
                    RunRow(2, "second", 50.2, 60, 114, 1) + RunRow(3, "third", 50.9, 50, 128, 1) +
                    RunRow(4, "Top", 50, 30, 20, 2)));
  EXPECT_EQ(Rows("select id,str,page,render_order,flag from t_processed_strings order by id"),
            (std::vector<std::string>{"1|First   |1|0|0", "2|far|1|1|0", "3|second|1|2|0",
                                      "4|third|1|3|0", "5|Top|2|4|0"}));
  // The first margin is measured from the empty record: its baseline 108.
  EXPECT_EQ(Rows("select id,margin from v_strings_with_margin order by id"),
            (std::vector<std::string>{"1|108", "2|0", "3|14", "4|14", "5|-108"}));
  // Indents relative to the most frequent line start (50): 70 - 50 = 20.
  EXPECT_EQ(Rows("select id,indent,left_indent from v_strings_with_indent order by id"),
            (std::vector<std::string>{"1|20|70", "3|0|20", "4|0|0", "5|0|0"}));
  EXPECT_EQ(Rows("select xdiff,count from v_lines_indent"),
            (std::vector<std::string>{"50|3", "70|1"}));
  EXPECT_EQ(Log(), "");
}

TEST_F(LineAnalysisTest, FontStatistics) {
  ASSERT_TRUE(Build(RunRow(0, "aaa", 10, 30, 100, 1) + RunRow(1, "bbb", 10, 40, 114, 1) +
                    RunRow(2, "ccc", 10, 50, 100, 3) + RunRow(3, "big", 10, 60, 200, 3, 14) +
                    RunRow(4, "side", 400, 30, 200, 3, 12) +
                    "insert into t_fonts values(2,1,'Times',0,0,12,0,9,9,9,6,9,'Times',0);\n"
                    "insert into t_fonts values(3,1,'Times',0,0,16,0,9,9,9,6,9,'Times',0);\n"));
  // Size 10: pages 1 and 3, three strings, average page 2; all three start a
  // line (margins 108, 14, -14), their widths average 40. Size 14: page 3.
  // Size 12: one string beside another on its baseline (margin 0), so no
  // width. Size 16: no strings at all.
  EXPECT_EQ(
      Rows("select font_size,page_count,dup_page_count,avg_page,line_width from t_fonts "
           "order by font_size"),
      (std::vector<std::string>{"10|2|3|2.0|40.0", "12|1|1|3.0|", "14|1|1|3.0|60.0", "16|0|0||"}));
}

// The strings and margins are written in batches: a count that is no
// multiple of a batch (two full ones and a rest, over two pages) still gives
// every row once, in id order, with its own values.
TEST_F(LineAnalysisTest, ManyLinesAreEachWrittenOnce) {
  constexpr int kLines = 2 * kLinesPerInsert + 6;
  constexpr int kFirstPage = kLinesPerInsert + 8;  // lines on page 1
  std::string sql;
  std::vector<std::string> expected;
  for (int i = 0; i < kLines; ++i) {
    const int page = i < kFirstPage ? 1 : 2;
    const int y = 20 * (page == 1 ? i : i - kFirstPage) + 10;
    const std::string text = "line" + std::to_string(i);
    sql += RunRow(i, text.c_str(), 50 + i % 3, 30, y, page);
    const int margin = i == 0 ? 18 : (i == kFirstPage ? 18 - (20 * (kFirstPage - 1) + 18) : 20);
    expected.push_back(std::to_string(i + 1) + "|" + text + "|" + std::to_string(page) + "|" +
                       std::to_string(margin));
  }
  ASSERT_TRUE(Build(sql));
  EXPECT_EQ(Rows("select t.id,t.str,t.page,m.margin from t_processed_strings as t join "
                 "v_strings_with_margin as m on m.id=t.id order by t.id"),
            expected);
  EXPECT_EQ(Rows("select count(*) from v_strings_with_margin"),
            (std::vector<std::string>{std::to_string(kLines)}));
  // Every line starts a visual line of its own: one indent row each, x
  // against the most frequent start (50), and against the start before.
  std::vector<std::string> indents;
  for (int i = 0; i < kLines; ++i) {
    const int x = 50 + i % 3;
    const int before = i == 0 ? 0 : 50 + (i - 1) % 3;
    indents.push_back(std::to_string(i + 1) + "|" + std::to_string(x - 50) + "|" +
                      std::to_string(std::abs(x - before)));
  }
  EXPECT_EQ(Rows("select id,indent,left_indent from v_strings_with_indent order by id"), indents);
}

// Lines joined from the pages as they are read (the job's way) wait outside
// the table and move in at the end, with the page index made after them:
// every row arrives once, in id order, and the phrase reading's query of one
// page still goes through the index instead of reading the whole table.
TEST_F(LineAnalysisTest, LinesFromPagesAsReadKeepTheirPageIndex) {
  StartEmpty("pages");
  constexpr int kPages = 3;
  constexpr int kLinesPerPage = kLinesPerInsert + 5;
  std::vector<PageRuns> pages;
  std::vector<std::string> expected;
  for (int page = 1; page <= kPages; ++page) {
    PageRuns& runs = pages.emplace_back();
    runs.page = page;
    for (int i = 0; i < kLinesPerPage; ++i) {
      TextRun run = LineOfPage(page, i);
      expected.push_back(std::to_string(expected.size() + 1) + "|" + run.text + "|" +
                         std::to_string(page));
      runs.runs.push_back(std::move(run));
    }
  }
  ASSERT_TRUE(BuildLines(m_job, 0.3, &pages)) << Log();
  EXPECT_EQ(Rows("select id,str,page from t_processed_strings order by id"), expected);
  EXPECT_EQ(Rows("select count(*) from v_strings_with_margin"),
            (std::vector<std::string>{std::to_string(kPages * kLinesPerPage)}));
  // The plan's last column names how the page's rows are found.
  const std::vector<std::string> plan =
      Rows("explain query plan select * from t_processed_strings where page=2");
  ASSERT_EQ(plan.size(), 1u);
  EXPECT_NE(plan[0].find("USING INDEX i_processed_strings_page"), std::string::npos) << plan[0];
}

// The job's way (the lines of the pages as read wait in batches outside the
// tables until the end) writes what the way from t_strings writes: strings,
// margins, indents, line starts and font statistics alike, in id order, with
// batches that end inside a page and a rest, into empty tables and after a
// row left in one (the ids then counted on).
TEST_F(LineAnalysisTest, LinesThatWaitAreWrittenAsLinesReadFromTheTable) {
  constexpr int kPages = 3;
  constexpr int kLinesPerPage = kLinesPerInsert - 3;
  std::vector<PageRuns> pages;
  std::string runRows;
  int id = 0;
  for (int page = 1; page <= kPages; ++page) {
    PageRuns& runs = pages.emplace_back();
    runs.page = page;
    for (int i = 0; i < kLinesPerPage; ++i) {
      TextRun run = LineOfPage(page, i);
      run.x = 50 + (i * 7 + page) % 5;
      run.y += (i % 4) * 3;
      run.baseline = run.y + 8;
      runRows += RunRow(id++, run.text.c_str(), run.x, run.w, run.y, page);
      runs.runs.push_back(std::move(run));
    }
  }
  const std::string fonts =
      "insert into t_fonts values(0,1,'Times',0,0,10,0,0,0,0,6,0,'Times',0);\n";
  const std::vector<std::string> tables = {
      "select * from t_processed_strings order by id", "select * from v_strings_with_margin",
      "select * from v_strings_with_indent", "select * from v_lines_indent",
      "select * from t_fonts order by id"};
  for (const std::string before :
       {"", "insert into t_processed_strings(id,str,page) values(5000,'old',9);\n"}) {
    std::vector<std::vector<std::string>> written[2];
    for (const bool waiting : {false, true}) {
      m_job.m_databasePath =
          m_tree / ((waiting ? "waiting" : "table") + std::to_string(before.size()) + ".sqlite");
      m_job.m_outputPath = m_tree / "book.epub";
      BuildDatabase(m_job.m_databasePath,
                    fonts + before + (waiting ? "" : "begin;\n" + runRows + "commit;\n"));
      m_job.m_spaceWidths = {{{1, 10}, 6.0}};
      ASSERT_TRUE(BuildLines(m_job, 0.3, waiting ? &pages : nullptr)) << Log();
      for (const std::string& table : tables) written[waiting].push_back(Rows(table));
    }
    EXPECT_EQ(written[1], written[0]) << before;
    EXPECT_EQ(written[1][1].size(), static_cast<size_t>(kPages * kLinesPerPage)) << before;
  }
}

// Lines whose page index waits (the worker has it made beside main): the
// phrase reading finds each page's strings by their ids, the same rows the
// index finds, and a page without lines has none.
TEST_F(LineAnalysisTest, LinesWithoutTheirIndexAreFoundByTheirIds) {
  StartEmpty("ids");
  // Pages 1, 2 and 4 have lines, page 3 none.
  CLineBuilder lines(m_job, 0.3);
  for (const int page : {1, 2, 4}) {
    PageRuns runs;
    runs.page = page;
    for (int i = 0; i < page + 1; ++i) {
      runs.runs.push_back(LineOfPage(page, i));
    }
    lines.TakePage(std::move(runs));
  }
  ASSERT_TRUE(lines.Finish(false)) << Log();
  EXPECT_EQ(Rows("select count(*) from sqlite_master where name='i_processed_strings_page'"),
            std::vector<std::string>{"0"});
  const PageLineIds expectedIds = {{1, 2}, {3, 5}, {1, 0}, {6, 10}};
  EXPECT_EQ(m_job.m_pageLineIds, expectedIds);

  auto pageRows = [](CPageRowReader& reader, int page) {
    std::vector<std::string> got;
    for (const PhraseRow& row : reader.Read(page)) {
      got.push_back(std::to_string(row.id) + "|" + row.utf8 + "|" + std::to_string(row.margin));
    }
    return got;
  };
  std::vector<std::vector<std::string>> byIds;
  {
    CPageRowReader reader(m_job.m_databasePath, m_job.m_pageLineIds);
    for (int page = 0; page <= 5; ++page) byIds.push_back(pageRows(reader, page));
  }
  {
    CWorkDatabase db;
    db.Open(m_job.m_databasePath);
    WriteLinesPageIndex(db);
    db.Close();
  }
  CPageRowReader reader(m_job.m_databasePath);
  for (int page = 0; page <= 5; ++page) {
    EXPECT_EQ(byIds[page], pageRows(reader, page)) << "page " << page;
    EXPECT_EQ(byIds[page].empty(), page == 0 || page == 3 || page == 5) << "page " << page;
  }
}

// The lines that waited outside the database go into it through a small
// cache that spills to the file: a long book's strings do not wait in
// memory until the commit. (Spilling turned on inside the transaction had
// stayed off: the whole table, a megabyte a hundred pages of a manual, was
// held in SQLite's cache, and here over 3 MB.)
TEST_F(LineAnalysisTest, WaitingLinesGoToTheFileAsTheyAreWritten) {
  StartEmpty("long");
  constexpr int kPages = 150;
  constexpr int kLinesPerPage = 60;
  CLineBuilder lines(m_job, 0.3);
  for (int page = 1; page <= kPages; ++page) {
    PageRuns runs;
    runs.page = page;
    for (int i = 0; i < kLinesPerPage; ++i) {
      TextRun run = LineOfPage(page, i);
      run.text += std::string(300, 'x');
      run.strLen = static_cast<int>(run.text.size());
      runs.runs.push_back(std::move(run));
    }
    lines.TakePage(std::move(runs));
  }
  sqlite3_int64 before = 0;
  sqlite3_int64 highest = 0;
  sqlite3_status64(SQLITE_STATUS_MEMORY_USED, &before, &highest, 1);
  ASSERT_TRUE(lines.Finish(false)) << Log();
  sqlite3_int64 now = 0;
  sqlite3_status64(SQLITE_STATUS_MEMORY_USED, &now, &highest, 0);
  EXPECT_LT(highest - before, 1 << 20) << "bytes SQLite took while the lines were written";
  EXPECT_EQ(Rows("select count(*), sum(length(str)) > 2700000 from t_processed_strings"),
            std::vector<std::string>{std::to_string(kPages * kLinesPerPage) + "|1"});
}

// Into empty tables the ids are left to SQLite; rows left in a table (the
// step run without the clearing) keep the counted ids for the new rows.
TEST_F(LineAnalysisTest, IdsAreCountedWhateverTheTablesHold) {
  const std::string lines = RunRow(0, "aaa", 40, 30, 100, 1) + RunRow(1, "bbb", 40, 30, 114, 1) +
                            RunRow(2, "ccc", 40, 30, 128, 2);
  const struct {
    const char* name;
    const char* before;
    std::vector<std::string> strings;
    std::vector<std::string> margins;
  } cases[] = {
      {"empty tables", "", {"1|aaa", "2|bbb", "3|ccc"}, {"1", "2", "3"}},
      {"a string left",
       "insert into t_processed_strings(id,str,page) values(500,'old',9);\n",
       {"1|aaa", "2|bbb", "3|ccc", "500|old"},
       {"1", "2", "3"}},
      {"a margin left",
       "insert into v_strings_with_margin values(500,7);\n",
       {"1|aaa", "2|bbb", "3|ccc"},
       {"1", "2", "3", "500"}},
  };
  int n = 0;
  for (const auto& c : cases) {
    ASSERT_TRUE(Build(c.before + lines, std::to_string(++n))) << c.name;
    EXPECT_EQ(Rows("select id,str from t_processed_strings order by id"), c.strings) << c.name;
    EXPECT_EQ(Rows("select id from v_strings_with_margin order by id"), c.margins) << c.name;
  }
}

TEST_F(LineAnalysisTest, SameLineStartEverywhereGivesIndentZero) {
  ASSERT_TRUE(Build(RunRow(0, "aaa", 40, 30, 100, 1) + RunRow(1, "bbb", 40, 30, 114, 1) +
                    RunRow(2, "ccc", 40, 30, 128, 1)));
  EXPECT_EQ(Rows("select indent from v_strings_with_indent"),
            (std::vector<std::string>{"0", "0", "0"}));
  EXPECT_EQ(Rows("select xdiff,count from v_lines_indent"), (std::vector<std::string>{"40|3"}));
}

TEST_F(LineAnalysisTest, NoRunsFailsWithAReason) {
  EXPECT_FALSE(Build(""));
  EXPECT_EQ(Rows("select count(*) from t_processed_strings"), (std::vector<std::string>{"0"}));
  EXPECT_NE(Log().find("ANALYSIS ERROR:no text runs"), std::string::npos) << Log();
}

TEST_F(LineAnalysisTest, DatabaseErrorFailsWithAReasonAndWritesNothing) {
  // t_fonts is missing: the rows are written, then the statistics fail and
  // the whole step is rolled back.
  ASSERT_TRUE(Build(RunRow(0, "aaa", 40, 30, 100, 1)));
  {
    wxSQLite3Database db;
    db.Open(m_job.m_databasePath);
    for (const char* sql : {"delete from t_processed_strings", "delete from v_strings_with_margin",
                            "delete from v_strings_with_indent", "delete from v_lines_indent",
                            "drop table t_fonts"}) {
      db.ExecuteUpdate(sql);
    }
    db.Close();
  }
  EXPECT_FALSE(BuildLines(m_job, 0.3));
  m_job.CloseLog();
  EXPECT_EQ(Rows("select count(*) from t_processed_strings"), (std::vector<std::string>{"0"}));
  EXPECT_NE(Log().find("ANALYSIS ERROR:the lines could not be built: "), std::string::npos)
      << Log();
}

TEST_F(LineAnalysisTest, MissingDatabaseFailsWithAReason) {
  m_job.m_databasePath = m_tree / "missing.sqlite";
  m_job.m_outputPath = m_tree / "book.epub";
  EXPECT_FALSE(BuildLines(m_job, 0.3));
  m_job.CloseLog();
  EXPECT_FALSE(wxFileExists(m_job.m_databasePath));
  EXPECT_NE(Log().find("ANALYSIS ERROR:"), std::string::npos);
}

TEST_F(LineAnalysisTest, StopRequestEndsTheStepWithoutWriting) {
  m_job.m_stopRequested = true;
  EXPECT_FALSE(Build(RunRow(0, "aaa", 40, 30, 100, 1) + RunRow(1, "bbb", 40, 30, 100, 2)));
  EXPECT_EQ(Rows("select count(*) from t_processed_strings"), (std::vector<std::string>{"0"}));
  EXPECT_EQ(Log(), "") << "a cancel is no failure to log";
}

}  // namespace

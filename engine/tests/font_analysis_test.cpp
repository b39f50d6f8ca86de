// The font analysis over fixture fonts with real rule-script functions.
#include "font_analysis.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "lua_state.h"
#include "worker_fixture.h"

namespace {

using fixture::WorkerBench;
using Rows = std::vector<std::string>;

// Font 1 at sizes 10 and 12 (stored bold), font 2 at size 8 without
// characters and with a name that is not UTF-8 ("Caf" and byte E9).
constexpr char kFonts[] = R"SQL(
insert into t_general values('/docs/a.pdf',600,800,1,0,1,0,1);
insert into t_fonts values(1,1,'Serif',0,0,10,5,1,0,1.0,NULL,NULL,'Serif',0);
insert into t_fonts values(2,1,'Serif',1,0,12,9,1,0,1.0,NULL,NULL,'Serif',0);
insert into t_fonts values(3,2,cast(X'436166E9' as text),0,0,8,1,1,0,1.0,NULL,NULL,'Caf',0);
insert into t_raw_chars values(1,65,1,65,1,0,0,4,10,1,10,0,8);
insert into t_raw_chars values(2,66,1,66,0,4,0,6,10,1,10,0,8);
insert into t_raw_chars values(3,65,1,65,1,0,20,9,12,1,12,0,28);
)SQL";

// Runs the analysis with `script` defining analyze_font_name_ext; returns
// "id|bold|italic" per font.
Rows Analyse(WorkerBench& bench, const std::string& script, bool expectOk = true) {
  CLuaState lua;
  wxString error;
  EXPECT_TRUE(lua.RunString(script, "rule", &error)) << error;
  EXPECT_EQ(AnalyzeFonts(lua, *bench.job()), expectOk);
  EXPECT_EQ(lua_gettop(lua.GetState()), 1) << "only the metatable stays on the stack";
  return bench.Rows("select id,bold,italic from t_fonts order by id");
}

TEST(FontAnalysisTest, ScriptAnswersOnlyAddStyles) {
  const struct {
    const char* script;
    Rows fonts;
  } cases[] = {
      {"function analyze_font_name_ext(name) end", {"1|0|0", "2|1|0", "3|0|0"}},
      {"function analyze_font_name_ext(name) return 0 end", {"1|1|0", "2|1|0", "3|1|0"}},
      {"function analyze_font_name_ext(name) return false, 'yes' end", {"1|0|1", "2|1|1", "3|0|1"}},
      {"function analyze_font_name_ext(name) return nil, name == 'Caf\\233' end",
       {"1|0|0", "2|1|0", "3|0|1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    WorkerBench bench("", kFonts);
    EXPECT_EQ(Analyse(bench, c.script), c.fonts);
    EXPECT_EQ(bench.job()->m_state, JOB_FONTS);
    EXPECT_FALSE(bench.HasLog());
  }
}

TEST(FontAnalysisTest, SpaceWidthsAreAverageCharacterWidths) {
  WorkerBench bench("", kFonts);
  bench.job()->m_spaceWidths[{9, 9}] = 3;  // survives: entries are never removed
  Analyse(bench, "function analyze_font_name_ext() end");
  EXPECT_EQ(bench.Rows("select id,space from t_fonts order by id"),
            (Rows{"1|5.0", "2|9.0", "3|NULL"}));
  const SpaceWidthTable expected = {{{1, 10}, 5.0}, {{1, 12}, 9.0}, {{2, 8}, 0.0}, {{9, 9}, 3.0}};
  EXPECT_EQ(bench.job()->m_spaceWidths, expected);
}

// A long t_raw_chars is read in pieces at once (two to eight here); the widths
// are still added in stored order, so an average whose sum depends on that
// order (a width that swallows the ones after it) comes out the same.
TEST(FontAnalysisTest, PiecesAddTheWidthsInStoredOrder) {
  const double widths[] = {1e16, 1.0, -1e16, 1.0, 0.1, 0.2, 0.3, 7.0};
  std::string sql = kFonts;
  // The fixture's two characters of font 1 at size 10 come first.
  double sum = 4.0;
  sum += 6.0;
  int id = 10;
  for (const double w : widths) {
    // Font 1 at size 10 (3 of them lie in the first half), one of font 2 at
    // size 8 in the second.
    const bool other = w == 7.0;
    sql += "insert into t_raw_chars values(" + std::to_string(++id) + ",65," + (other ? "2" : "1") +
           ",65,0,0,0," + wxString::FromCDouble(w, 17).utf8_string() + ",10,1," +
           (other ? "8" : "10") + ",0,8);\n";
    if (!other) sum += w;
  }
  const double expected = sum / 9.0;
  ASSERT_NE(expected, (4.0 + 6.0 + (1.0 + 1.0 + 0.1 + 0.2 + 0.3)) / 9.0) << "the order matters";
  // Also when an index holding the three columns could serve the scan in
  // its own order.
  const std::string indexed = sql + "create index i_widths on t_raw_chars(font_num,font_size,w);\n";
  // Also when the scan was started ahead, before the script was loaded.
  for (const bool ahead : {false, true}) {
    for (const long long split : {100000LL, 1LL, 6LL, 10LL, -1LL}) {
      SCOPED_TRACE(split);
      SCOPED_TRACE(ahead);
      WorkerBench bench("", split < 0 ? indexed : sql);
      const long long minRows = split < 0 ? 100000 : split;
      FontWidthScanPtr scan;
      if (ahead) {
        scan = StartFontWidthScan(bench.job()->m_databasePath, minRows);
        ASSERT_TRUE(scan);
      }
      CLuaState lua;
      wxString error;
      ASSERT_TRUE(lua.RunString("function analyze_font_name_ext() end", "rule", &error)) << error;
      // The work beside the pieces runs once, whatever the split.
      int meanwhile = 0;
      ASSERT_TRUE(AnalyzeFonts(
          lua, *bench.job(), minRows, [&] { ++meanwhile; }, std::move(scan)));
      EXPECT_EQ(meanwhile, 1);
      EXPECT_EQ((bench.job()->m_spaceWidths[{1, 10}]), expected);
      EXPECT_EQ((bench.job()->m_spaceWidths[{2, 8}]), 7.0);
      EXPECT_EQ((bench.job()->m_spaceWidths[{1, 12}]), 9.0);
    }
  }
}

// A scan started ahead and then not wanted (the script failed to load) is
// dropped: its readers stop and are waited for, and the database is written
// as usual afterwards.
TEST(FontAnalysisTest, ScanStartedAheadMayBeDropped) {
  WorkerBench bench("", kFonts);
  StartFontWidthScan(bench.job()->m_databasePath, 1).reset();
  EXPECT_EQ(Analyse(bench, "function analyze_font_name_ext() end"),
            (Rows{"1|0|0", "2|1|0", "3|0|0"}));
  EXPECT_EQ(bench.Rows("select id,space from t_fonts order by id"),
            (Rows{"1|5.0", "2|9.0", "3|NULL"}));
}

TEST(FontAnalysisTest, ScriptFailureIsLoggedAndWritesNothing) {
  const struct {
    const char* script;
    const char* log;
  } cases[] = {
      {"x = 1",
       "LUA RULE ERROR:failed to run function `analyze_font_name_ext': attempt to call a nil "
       "value\r\n"},
      {"function analyze_font_name_ext(name) if name == 'Serif' then return true end "
       "error('unknown font', 0) end",
       "LUA RULE ERROR:failed to run function `analyze_font_name_ext': unknown font\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    WorkerBench bench("", kFonts);
    EXPECT_EQ(Analyse(bench, c.script, false), (Rows{"1|0|0", "2|1|0", "3|0|0"}));
    bench.job()->CloseLog();
    EXPECT_EQ(bench.Log(), c.log);
    EXPECT_EQ(bench.Rows("select count(*) from t_fonts where space is not null"), Rows{"0"});
    EXPECT_TRUE(bench.job()->m_spaceWidths.empty());
  }
}

TEST(FontAnalysisTest, DocumentWithoutFontsSucceeds) {
  WorkerBench bench("", "insert into t_general values('/docs/a.pdf',600,800,1,0,1,0,1);");
  EXPECT_TRUE(Analyse(bench, "function analyze_font_name_ext() error('never called') end").empty());
  EXPECT_TRUE(bench.job()->m_spaceWidths.empty());
}

TEST(FontAnalysisTest, MissingDatabaseFailsWithTheReasonInTheLog) {
  WorkerBench bench("", kFonts);
  bench.job()->m_databasePath = bench.tree() / "missing.sqlite";
  // Nothing to start ahead: the font step meets the error itself.
  EXPECT_FALSE(StartFontWidthScan(bench.job()->m_databasePath, 1));
  CLuaState lua;
  EXPECT_FALSE(AnalyzeFonts(lua, *bench.job()));
  bench.job()->CloseLog();
  EXPECT_EQ(bench.Log().rfind("ANALYSIS ERROR:the fonts could not be analysed in ", 0), 0u)
      << bench.Log();
  EXPECT_FALSE(fixture::PathExists(bench.job()->m_databasePath));
}

}  // namespace

// Text runs built from fixture characters into t_strings.
#include "text_runs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "font_analysis.h"
#include "line_analysis.h"
#include "lua_state.h"
#include "sqlite_statement.h"
#include "worker_fixture.h"

namespace {

using fixture::WorkerBench;

// Pages of 600 x 800 with the text rectangle x in (60, 540), y in (80, 720).
constexpr char kGeneral[] =
    "insert into t_general values('/docs/a.pdf',600,800,2,0.1,0.9,0.1,0.9);\n";

// One character of font 1 at size 10, colour 0, height 10, baseline y + 8:
// its t_raw_chars row. `flag` 0 continues the text being drawn.
std::string Raw(int id, int charcode, long long unicode, int flag, double x, double y, double w,
                int page = 1) {
  return "insert into t_raw_chars values(" + std::to_string(id) + "," + std::to_string(charcode) +
         ",1," + std::to_string(unicode) + "," + std::to_string(flag) + "," + std::to_string(x) +
         "," + std::to_string(y) + "," + std::to_string(w) + ",10," + std::to_string(page) +
         ",10,0," + std::to_string(y + 8) + ");\n";
}

// The fix decision of a character of font 1.
std::string Char(int charcode, int flag, const std::string& newString = "") {
  return "insert into t_chars values(" + std::to_string(charcode) + ",1," +
         std::to_string(charcode) + "," + std::to_string(flag) + ",0,0,0,0,1,'10 ','" + newString +
         "');\n";
}

// The letters a to e, the blank, and a control character as plain characters.
const std::string kPlainChars = Char(97, 0) + Char(98, 0) + Char(99, 0) + Char(100, 0) +
                                Char(101, 0) + Char(32, 0) + Char(7, 0);

// Builds the runs of `rows` with the space width 10 for font 1 at size 10 and
// returns "str|str_len|x|w" per t_strings row in id order.
std::vector<std::string> Runs(const std::string& rows, double factor,
                              const std::string& general = kGeneral) {
  WorkerBench bench("", general + kPlainChars + rows);
  bench.job()->m_spaceWidths[{1, 10}] = 10;
  int count = -1;
  EXPECT_TRUE(BuildTextRuns(*bench.job(), factor, &count));
  const auto result =
      bench.Rows("select str,str_len,printf('%g',x),printf('%g',w) from t_strings order by id");
  EXPECT_EQ(count, static_cast<int>(result.size()));
  EXPECT_FALSE(bench.HasLog()) << bench.Log();
  return result;
}

using Rows = std::vector<std::string>;

TEST(TextRunsTest, RunsOfFixtureCharacters) {
  const struct {
    const char* name;
    std::string rows;
    double factor;
    Rows expected;
  } cases[] = {
      // Threshold 0.5 x 10 = 5: a gap of exactly 5 adds nothing, 5.5 a blank.
      {"gap equal to the threshold, then just above it",
       Raw(1, 97, 97, 1, 100, 100, 5) + Raw(2, 98, 98, 0, 110, 100, 5) +
           Raw(3, 99, 99, 0, 120.5, 100, 5),
       0.5, Rows{"ab c|4|100|25.5"}},
      {"gap of 4 with factor 0.3 is a blank",
       Raw(1, 97, 97, 1, 100, 100, 5) + Raw(2, 98, 98, 0, 109, 100, 5), 0.3, Rows{"a b|3|100|14"}},
      {"gap of 4 with factor 0.5 is none",
       Raw(1, 97, 97, 1, 100, 100, 5) + Raw(2, 98, 98, 0, 109, 100, 5), 0.5, Rows{"ab|2|100|14"}},
      {"overlapping characters add no blank",
       Raw(1, 97, 97, 1, 100, 100, 5) + Raw(2, 98, 98, 0, 103, 100, 5), 0.3, Rows{"ab|2|100|8"}},
      // Hangul syllables a full em wide: a word's blank of a fifth of the
      // size, under the threshold of 3, parts two words; a gap of an eighth
      // of it, within a word, does not. Between two Latin letters the same
      // gap is no blank.
      {"a word's blank between Hangul syllables",
       Char(54620, 0) + Char(44544, 0) + Char(47928, 0) + Char(49436, 0) +
           Raw(1, 54620, 54620, 1, 100, 100, 10) + Raw(2, 44544, 44544, 0, 110, 100, 10) +
           Raw(3, 47928, 47928, 0, 122, 100, 10) + Raw(4, 49436, 49436, 0, 133.25, 100, 10) +
           Raw(5, 97, 97, 0, 145.25, 100, 5) + Raw(6, 98, 98, 0, 152.25, 100, 5),
       0.3,
       Rows{"\xED\x95\x9C\xEA\xB8\x80 \xEB\xAC\xB8\xEC\x84\x9C"
            "ab|7|100|57.25"}},
      {"control characters add no text, starting a run or inside one",
       Raw(1, 7, 7, 1, 100, 100, 5) + Raw(2, 97, 97, 0, 105, 100, 5) + Raw(3, 7, 7, 0, 110, 100, 5),
       0.3, Rows{"a|3|100|15"}},
      {"replacement text counts as one character",
       Char(500, 1, "ffi") + Raw(1, 97, 97, 1, 100, 100, 5) + Raw(2, 500, 64259, 0, 105, 100, 5),
       0.3, Rows{"affi|2|100|10"}},
      {"replacement text beyond ASCII stays whole",
       Char(500, 1, "\xC3\xA9\xE2\x80\x94") + Raw(1, 97, 97, 1, 100, 100, 5) +
           Raw(2, 500, 233, 0, 105, 100, 5),
       0.3, Rows{"a\xC3\xA9\xE2\x80\x94|2|100|10"}},
      {"glyph image marker, starting a run and inside one",
       Char(66, 2) + Raw(1, 66, 66, 1, 100, 100, 5) + Raw(2, 97, 97, 0, 105, 100, 5) +
           Raw(3, 66, 66, 0, 110, 100, 5),
       0.3, Rows{"$$IMGBEGINg1-10-66.png$$IMGENDa$$IMGBEGINg1-10-66.png$$IMGEND|3|100|15"}},
      {"an unknown decision adds nothing inside a run, its marker at a start",
       Char(67, 3) + Raw(1, 97, 97, 1, 100, 100, 5) + Raw(2, 67, 67, 0, 105, 100, 5) +
           Raw(3, 67, 67, 1, 200, 100, 5),
       0.3, Rows{"a|2|100|10", "$$IMGBEGINg1-10-67.png$$IMGEND|1|200|5"}},
      {"a blank drawn on its own beside the run is clamped to the space width",
       Raw(1, 97, 97, 1, 100, 100, 5) + Raw(2, 32, 32, 1, 105, 100, 30) +
           Raw(3, 98, 98, 1, 135, 100, 5),
       0.3, Rows{"a|1|100|5", " |1|105|10", "b|1|135|5"}},
      {"a narrow blank keeps its width",
       Raw(1, 97, 97, 1, 100, 100, 5) + Raw(2, 32, 32, 1, 105, 104, 4), 0.3,
       Rows{"a|1|100|5", " |1|105|4"}},
      {"blanks first on the page, below or above the run, or after a dropped one are dropped",
       Raw(1, 32, 32, 1, 90, 100, 5) + Raw(2, 97, 97, 1, 100, 100, 5) +
           Raw(3, 32, 32, 1, 105, 111, 5) + Raw(4, 32, 32, 1, 110, 100, 5) +
           Raw(5, 98, 98, 1, 120, 100, 5) + Raw(6, 32, 32, 1, 125, 89, 5) +
           Raw(7, 99, 99, 1, 130, 100, 5),
       0.3, Rows{"a|1|100|5", "b|1|120|5", "c|1|130|5"}},
      {"a blank drawn inside the text is text",
       Raw(1, 97, 97, 1, 100, 100, 5) + Raw(2, 32, 32, 0, 105, 100, 5) +
           Raw(3, 98, 98, 0, 110, 100, 5),
       0.3, Rows{"a b|3|100|15"}},
      {"characters on the rectangle's edges are left out",
       Raw(1, 97, 97, 1, 60, 100, 5) + Raw(2, 98, 98, 1, 60.5, 100, 5) +
           Raw(3, 99, 99, 1, 100, 80, 5) + Raw(4, 100, 100, 1, 540, 100, 5) +
           Raw(5, 101, 101, 1, 100, 720, 5) + Raw(6, 101, 101, 1, 539.5, 719.5, 5),
       0.3, Rows{"b|1|60.5|5", "e|1|539.5|5"}},
      {"a character without a t_chars row takes no part: the next one continues",
       Raw(1, 97, 97, 1, 100, 100, 5) + Raw(2, 400, 400, 1, 105, 100, 5) +
           Raw(3, 98, 98, 0, 105, 100, 5),
       0.3, Rows{"ab|2|100|10"}},
      {"a character outside the rectangle ends nothing: the next one continues",
       Raw(1, 97, 97, 1, 500, 100, 5) + Raw(2, 98, 98, 0, 540, 100, 5) +
           Raw(3, 99, 99, 0, 510, 100, 5),
       0.3, Rows{"a c|3|500|15"}},
      {"a character without a position lies in no rectangle",
       Raw(1, 97, 97, 1, 100, 100, 5) +
           "insert into t_raw_chars values(2,98,1,98,0,NULL,100,5,10,1,10,0,108);\n" +
           Raw(3, 99, 99, 0, 110, 100, 5),
       0.3, Rows{"a c|3|100|15"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Runs(c.rows, c.factor), c.expected);
  }
}

TEST(TextRunsTest, CodePointsBeyondTheBasicPlaneStayWhole) {
  WorkerBench bench("", std::string(kGeneral) + Char(97, 0) + Char(600, 0) +
                            Raw(1, 97, 97, 1, 100, 100, 5) + Raw(2, 600, 0x1F600, 0, 105, 100, 5));
  ASSERT_TRUE(BuildTextRuns(*bench.job(), 0.3));
  EXPECT_EQ(bench.Rows("select str,hex(str) from t_strings"), Rows{"a\xF0\x9F\x98\x80|61F09F9880"});
}

// A character whose code lies in no script shows as its glyph image where
// its glyph was captured (a font's own "tt" ligature read as a Linear B
// syllable, a brace's piece in a private-use area, a symbol font's icon that
// the import could only write as the replacement character), never as a
// wrong letter; a choice made for it, and a character of a script, stay.
TEST(TextRunsTest, CharactersFromNoScriptShowAsTheirGlyphImages) {
  // (t_chars keeps the low 16 bits of a character's first code.)
  WorkerBench bench("", std::string(kGeneral) + Char(97, 0) + Char(601, 0) +
                            "insert into t_chars values(602,1,63729,0,0,0,0,0,1,'10 ','');\n" +
                            Char(603, 1, "tt") + Char(604, 0) +
                            "insert into t_chars values(606,1,65533,0,0,0,0,0,1,'10 ','');\n" +
                            Raw(1, 97, 97, 1, 100, 100, 5) + Raw(2, 601, 0x10025, 0, 105, 100, 5) +
                            Raw(3, 602, 0xF8F1, 0, 110, 100, 5) + Raw(4, 603, 0x10025, 0, 115, 100, 5) +
                            Raw(5, 604, 0x1F600, 0, 120, 100, 5) + Raw(6, 606, 0xFFFD, 0, 125, 100, 5));
  ASSERT_TRUE(BuildTextRuns(*bench.job(), 0.3));
  EXPECT_EQ(bench.Rows("select str from t_strings"),
            Rows{"a$$IMGBEGINg1-10-601.png$$IMGEND$$IMGBEGINg1-10-602.png$$IMGENDtt\xF0\x9F\x98\x80"
                 "$$IMGBEGINg1-10-606.png$$IMGEND"});
  EXPECT_EQ(bench.Rows("select charcode,flag from t_chars where charcode>600 order by charcode"),
            (Rows{"601|2", "602|2", "603|1", "604|0", "606|2"}));
}

// The characters drawn with a code in a plane of no script are found by the
// font step's reading of t_raw_chars (in one piece or in several), and the
// character fixes take them from there instead of reading the table again:
// the same runs and flags as above.
TEST(TextRunsTest, FontStepFindsTheCharactersFromNoScript) {
  const std::string rows =
      std::string(kGeneral) + Char(97, 0) + Char(601, 0) +
      "insert into t_chars values(602,1,63729,0,0,0,0,0,1,'10 ','');\n" + Char(603, 1, "tt") +
      Char(604, 0) + Char(605, 0) + Raw(1, 97, 97, 1, 100, 100, 5) +
      Raw(2, 601, 0x10025, 0, 105, 100, 5) + Raw(3, 602, 0xF8F1, 0, 110, 100, 5) +
      Raw(4, 603, 0x10025, 0, 115, 100, 5) + Raw(5, 604, 0x1F600, 0, 120, 100, 5) +
      Raw(6, 601, 0x10025, 0, 125, 100, 5) + Raw(7, 605, 0xF0000, 0, 130, 100, 5);
  for (const long long split : {100000LL, 1LL, 3LL}) {
    SCOPED_TRACE(split);
    WorkerBench bench("", rows);
    CLuaState lua;
    wxString error;
    ASSERT_TRUE(lua.RunString("function analyze_font_name_ext() end", "rule", &error)) << error;
    NoScriptChars noScript = {{1, 1}};  // replaced
    ASSERT_TRUE(AnalyzeFonts(lua, *bench.job(), split, {}, nullptr, &noScript));
    EXPECT_EQ(noScript, (NoScriptChars{{601, 1}, {603, 1}, {605, 1}}));
    auto start = std::make_unique<CTextRunsStart>(*bench.job(), split, &noScript);
    ASSERT_TRUE(
        BuildTextRuns(*bench.job(), 0.3, nullptr, split, nullptr, true, nullptr, std::move(start)));
    EXPECT_EQ(bench.Rows("select str from t_strings"),
              Rows{"a$$IMGBEGINg1-10-601.png$$IMGEND$$IMGBEGINg1-10-602.png$$IMGENDtt\xF0\x9F\x98\x80"
                   "$$IMGBEGINg1-10-601.png$$IMGEND$$IMGBEGINg1-10-605.png$$IMGEND"});
    EXPECT_EQ(bench.Rows("select charcode,flag from t_chars where charcode>600 order by charcode"),
              (Rows{"601|2", "602|2", "603|1", "604|0", "605|2"}));
  }
}

// The character fixes given the characters from no script read nothing more
// of t_raw_chars for them: only those named turn into glyph images (the
// basic plane's private-use codes are t_chars' own and still do).
TEST(TextRunsTest, CharacterFixesTakeTheNamedCharactersFromNoScript) {
  const struct {
    const char* name;
    NoScriptChars noScript;
    Rows flags;
  } cases[] = {
      {"none named", {}, {"601|0", "602|2", "603|1"}},
      {"one named", {{601, 1}}, {"601|2", "602|2", "603|1"}},
      {"a choice made stays", {{601, 1}, {603, 1}}, {"601|2", "602|2", "603|1"}},
      {"another font's character is another", {{601, 2}}, {"601|0", "602|2", "603|1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WorkerBench bench("", std::string(kGeneral) + Char(601, 0) +
                              "insert into t_chars values(602,1,63729,0,0,0,0,0,1,'10 ','');\n" +
                              Char(603, 1, "tt") + Raw(1, 601, 0x10025, 1, 100, 100, 5) +
                              Raw(2, 603, 0x10025, 0, 105, 100, 5));
    CTextRunsStart start(*bench.job(), 100000, &c.noScript);
    ASSERT_TRUE(start.m_data);
    EXPECT_EQ(bench.Rows("select charcode,flag from t_chars order by charcode"), c.flags);
  }
}

// The characters of three pages, as the extractor writes them (`reversed`
// false) or in the opposite order.
std::string ThreePages(bool reversed) {
  const std::string rows[] = {
      "insert into t_raw_chars values(1,97,1,97,1,100,100,5,12,1,10,255,109);\n",
      "insert into t_raw_chars values(2,98,1,98,1,300,200,6,12,1,10,0,209);\n",
      "insert into t_raw_chars values(3,99,1,99,1,100,100,7,12,2,10,9,109);\n",
      "insert into t_raw_chars values(4,99,1,99,1,100,100,7,12,3,10,9,109);\n"};
  std::string sql;
  for (int k = 0; k < 4; ++k) sql += rows[reversed ? 3 - k : k];
  return sql;
}

// Rows in the extractor's order are read in one scan of the table; rows out
// of that order page by page through an index. Both give the same runs.
TEST(TextRunsTest, RowsCarryEveryColumnAndCountAcrossPages) {
  for (const bool reversed : {false, true}) {
    SCOPED_TRACE(reversed ? "rows stored out of order" : "rows stored in drawing order");
    WorkerBench bench("", std::string(kGeneral) + kPlainChars + ThreePages(reversed));
    int count = 0;
    ASSERT_TRUE(BuildTextRuns(*bench.job(), 0.3, &count));
    EXPECT_EQ(count, 3) << "page 3 lies beyond the writer's page count";
    EXPECT_EQ(bench.Rows("select * from t_strings order by id"),
              (Rows{"0|a|1|100.0|100.0|5.0|12.0|109.0|1|10|255|1|0|0",
                    "1|b|1|300.0|200.0|6.0|12.0|209.0|1|10|0|1|1|0",
                    "2|c|1|100.0|100.0|7.0|12.0|109.0|1|10|9|2|2|0"}));
    EXPECT_EQ(bench.job()->m_state, JOB_STRINGS);
    EXPECT_EQ(bench.job()->m_progress, 2);
    // The missing space width was read as 0 and is now in the table.
    EXPECT_EQ(bench.job()->m_spaceWidths.count({1, 10}), 1u);
    EXPECT_EQ((bench.job()->m_spaceWidths[{1, 10}]), 0.0);
    EXPECT_EQ(bench.Rows("select name from sqlite_master where type='index' and "
                         "tbl_name='t_raw_chars'"),
              reversed ? Rows{"i_raw_chars_page"} : Rows{});
  }
}

// A character that continued drawn text but starts a run (the first of the
// page, the one after a dropped blank) gives the run its own box, colour and
// baseline.
TEST(TextRunsTest, RunStartedByAContinuingCharacterHasItsOwnBox) {
  WorkerBench bench("",
                    std::string(kGeneral) + kPlainChars +
                        "insert into t_raw_chars values(1,97,1,97,0,100,100,5,12,1,10,255,109);\n"
                        "insert into t_raw_chars values(2,32,1,32,1,300,400,5,12,1,10,0,409);\n"
                        "insert into t_raw_chars values(3,98,1,98,0,300,200,6,14,1,10,7,211);\n");
  ASSERT_TRUE(BuildTextRuns(*bench.job(), 0.3));
  EXPECT_EQ(bench.Rows("select * from t_strings order by id"),
            (Rows{"0|a|1|100.0|100.0|5.0|12.0|109.0|1|10|255|1|0|0",
                  "1|b|1|300.0|200.0|6.0|14.0|211.0|1|10|7|1|1|0"}))
      << "the blank below the first run is dropped";
}

// A long table is read in pieces at once (two to six here); whatever
// the order the rows are stored in, the runs are those of one scan.
TEST(TextRunsTest, PiecesGiveTheRunsOfOneScan) {
  // Characters of font 1 as "page:id:x" in stored order; pages of 600 x 800
  // and the writer's two pages, so page 3 takes no part.
  const struct {
    const char* name;
    std::vector<std::string> rows;
  } cases[] = {
      {"in the extractor's order",
       {"1:1:100", "1:2:300", "1:3:110", "2:4:100", "2:5:120", "3:6:100"}},
      {"a page ending past the middle", {"1:1:100", "1:2:300", "1:3:110", "1:4:400", "2:5:100"}},
      {"reversed", {"3:6:100", "2:5:120", "2:4:100", "1:3:110", "1:2:300", "1:1:100"}},
      {"a page back in the second half", {"1:1:100", "1:2:300", "2:3:100", "3:4:100", "2:5:120"}},
      {"a page back across the halves", {"2:1:100", "1:2:300", "1:3:110", "2:4:120", "2:5:130"}},
      {"ids back inside a page of the second half",
       {"1:1:100", "1:2:300", "2:5:100", "2:4:120", "2:6:130"}},
      // A piece passes over the rest of the page the piece before ends with:
      // characters outside the text rectangle (x 20 and 560) there and on
      // the next page, a rest with nothing after it, a page back after it.
      {"characters outside the rectangle where pieces begin",
       {"1:1:100", "1:2:20", "1:3:560", "1:4:110", "2:5:20", "2:6:100", "2:7:560", "2:8:120",
        "3:9:20"}},
      {"the last page's rest", {"1:1:100", "2:2:100", "2:3:110", "2:4:20", "2:5:120", "2:6:560"}},
      {"a page back after a page's rest",
       {"1:1:100", "2:2:100", "2:3:110", "2:4:560", "1:5:120", "2:6:130"}},
  };
  for (const auto& c : cases) {
    std::string sql;
    for (const std::string& row : c.rows) {
      int page = 0, id = 0, x = 0;
      ASSERT_EQ(std::sscanf(row.c_str(), "%d:%d:%d", &page, &id, &x), 3);
      sql += Raw(id, 97 + id % 5, 97 + id % 5, id % 2, x, 100 + 20 * (id % 3), 5, page);
    }
    std::vector<Rows> results;
    for (const long long split : {100000LL, 1LL, 4LL, 6LL}) {
      // Also with what comes before the characters read ahead.
      for (const bool readAhead : {false, true}) {
        WorkerBench bench("", std::string(kGeneral) + kPlainChars + sql);
        bench.job()->m_spaceWidths[{1, 10}] = 10;
        int count = 0;
        auto start = readAhead ? std::make_unique<CTextRunsStart>(*bench.job(), split) : nullptr;
        ASSERT_TRUE(BuildTextRuns(*bench.job(), 0.3, &count, split, nullptr, true, nullptr,
                                  std::move(start)))
            << c.name;
        results.push_back(bench.Rows("select * from t_strings order by id"));
        EXPECT_EQ(count, static_cast<int>(results.back().size())) << c.name;
      }
    }
    EXPECT_FALSE(results[0].empty()) << c.name;
    for (size_t i = 1; i < results.size(); ++i) EXPECT_EQ(results[i], results[0]) << c.name << i;
  }
}

// The line building takes the runs as the text runs wrote them instead of
// reading them back: the lines and statistics are the same. (A lone blank
// drawn wider than a space is written, and taken, at the space's width.)
TEST(TextRunsTest, LinesOfTheWrittenRunsAreThoseOfTheTable) {
  const std::string rows = Raw(1, 97, 97, 1, 100, 100, 5) + Raw(2, 98, 98, 0, 106, 100, 5) +
                           Raw(3, 32, 32, 1, 111, 100, 30) + Raw(4, 99, 99, 1, 114, 100, 5) +
                           Raw(5, 100, 100, 1, 100, 130, 5) + Raw(6, 101, 101, 1, 100, 100, 5, 2);
  std::vector<Rows> results;
  for (const bool taken : {false, true}) {
    WorkerBench bench("", std::string(kGeneral) + kPlainChars + rows);
    bench.job()->m_spaceWidths[{1, 10}] = 10;
    std::vector<PageRuns> written;
    ASSERT_TRUE(BuildTextRuns(*bench.job(), 0.3, nullptr, 100000, &written));
    EXPECT_EQ(written.size(), 2u);
    ASSERT_TRUE(BuildLines(*bench.job(), 0.3, taken ? &written : nullptr));
    results.push_back(bench.Rows(
        "select t.*,m.margin,i.indent,i.left_indent from t_processed_strings as t join "
        "v_strings_with_margin as m on m.id=t.id left join v_strings_with_indent as i on "
        "i.id=t.id order by t.id"));
  }
  EXPECT_EQ(results[0].size(), 3u);
  EXPECT_EQ(results[1], results[0]);
}

// The lines joined and written while the runs are read (a CLineBuilder as
// BuildTextRuns' sink) are those built from the table afterwards, also when
// the rows turn out to be out of order (the builder lets go of the database
// and the runs are read again page by page into t_strings) and when the
// reading is in pieces.
TEST(TextRunsTest, LinesBuiltWhileTheRunsAreReadAreThoseBuiltAfter) {
  const std::string inOrder = Raw(1, 97, 97, 1, 100, 100, 5) + Raw(2, 98, 98, 0, 106, 100, 5) +
                              Raw(3, 32, 32, 1, 111, 100, 30) + Raw(4, 99, 99, 1, 114, 100, 5) +
                              Raw(5, 100, 100, 1, 100, 130, 5) +
                              Raw(6, 101, 101, 1, 100, 100, 5, 2) +
                              Raw(7, 97, 97, 1, 130, 100, 5, 2);
  // Pages 1, 2 and 3 (beyond the writer's two), then page 1 again: the
  // builder has written page 1's lines when the reading finds the page
  // coming back.
  const std::string outOfOrder = Raw(1, 97, 97, 1, 100, 100, 5) + Raw(2, 98, 98, 0, 106, 100, 5) +
                                 Raw(6, 101, 101, 1, 100, 100, 5, 2) +
                                 Raw(8, 101, 101, 1, 100, 100, 5, 3) +
                                 Raw(5, 100, 100, 1, 100, 130, 5);
  const char kLines[] =
      "select t.*,m.margin,i.indent,i.left_indent from t_processed_strings as t join "
      "v_strings_with_margin as m on m.id=t.id left join v_strings_with_indent as i on "
      "i.id=t.id order by t.id";
  for (const std::string& rows : {inOrder, outOfOrder}) {
    std::vector<Rows> results;
    for (const long long split : {0LL, 100000LL, 1LL}) {
      WorkerBench bench("", std::string(kGeneral) + kPlainChars + rows);
      bench.job()->m_spaceWidths[{1, 10}] = 10;
      if (split == 0) {
        ASSERT_TRUE(BuildTextRuns(*bench.job(), 0.3));
        ASSERT_TRUE(BuildLines(*bench.job(), 0.3));
      } else {
        std::vector<PageRuns> written;
        CLineBuilder lines(*bench.job(), 0.3);
        ASSERT_TRUE(BuildTextRuns(*bench.job(), 0.3, nullptr, split, &written, false, &lines));
        EXPECT_EQ(written.empty(), rows == outOfOrder);
        if (written.empty()) {
          EXPECT_FALSE(lines.Finish()) << "the builder let go of its pages";
          ASSERT_TRUE(BuildLines(*bench.job(), 0.3));
        } else {
          ASSERT_TRUE(lines.Finish());
        }
      }
      EXPECT_FALSE(bench.HasLog()) << bench.Log();
      results.push_back(bench.Rows(kLines));
      results.push_back(bench.Rows("select * from v_lines_indent order by xdiff"));
      results.push_back(bench.Rows("select * from t_fonts order by id"));
    }
    ASSERT_FALSE(results[0].empty());
    for (size_t i = 3; i < results.size(); ++i) EXPECT_EQ(results[i], results[i % 3]) << i;
  }
}

// The lines builder holds the database only from its first page on: until
// then another connection may still write (as the font step does), and the
// lines are then those of a builder made at the first page.
TEST(TextRunsTest, LinesBuilderTakesTheDatabaseAtItsFirstPage) {
  WorkerBench bench("", std::string(kGeneral) + kPlainChars + Raw(1, 97, 97, 1, 100, 100, 5));
  bench.job()->m_spaceWidths[{1, 10}] = 10;
  CLineBuilder lines(*bench.job(), 0.3);
  {
    wxSQLite3Database other;
    other.Open(bench.job()->m_databasePath);
    other.SetBusyTimeout(0);
    EXPECT_NO_THROW(other.ExecuteUpdate("update t_fonts set space=space;"));
    other.Close();
  }
  lines.TakePage({1, {TextRun{"a", 1, 100, 100, 5, 10, 108, 1, 10, 0, false}}});
  {
    wxSQLite3Database other;
    other.Open(bench.job()->m_databasePath);
    other.SetBusyTimeout(0);
    EXPECT_THROW(other.ExecuteUpdate("update t_fonts set space=space;"), wxSQLite3Exception)
        << "the builder's transaction holds the database";
    other.Close();
  }
  ASSERT_TRUE(lines.Finish()) << bench.Log();
  EXPECT_EQ(bench.Rows("select str,page from t_processed_strings"), Rows{"a|1"});
}

// A stop seen by the lines builder while the runs are read: nothing is
// written and nothing logged.
TEST(TextRunsTest, LinesBuilderStoppedWritesNothing) {
  WorkerBench bench("", std::string(kGeneral) + kPlainChars + Raw(1, 97, 97, 1, 100, 100, 5));
  bench.job()->m_spaceWidths[{1, 10}] = 10;
  CLineBuilder lines(*bench.job(), 0.3);
  bench.job()->m_stopRequested = true;
  lines.TakePage({1, {TextRun{"a", 1, 100, 100, 5, 10, 108, 1, 10, 0, false}}});
  EXPECT_FALSE(lines.Finish());
  EXPECT_FALSE(bench.HasLog()) << bench.Log();
  EXPECT_TRUE(bench.Rows("select * from t_processed_strings").empty());
}

TEST(TextRunsTest, StopRequestEndsBeforeTheNextPage) {
  WorkerBench bench("", std::string(kGeneral) + kPlainChars + Raw(1, 97, 97, 1, 100, 100, 5));
  bench.job()->m_stopRequested = true;
  EXPECT_FALSE(BuildTextRuns(*bench.job(), 0.3));
  EXPECT_TRUE(bench.Rows("select * from t_strings").empty());
  EXPECT_FALSE(bench.HasLog());
}

TEST(TextRunsTest, DatabaseErrorFailsWithTheReasonInTheLog) {
  WorkerBench bench("", std::string(kGeneral) + kPlainChars + Raw(1, 97, 97, 1, 100, 100, 5));
  bench.Execute("drop table t_strings");
  EXPECT_FALSE(BuildTextRuns(*bench.job(), 0.3));
  EXPECT_EQ(bench.Log().rfind("ANALYSIS ERROR:the text runs of page 1 could not be built in ", 0),
            0u)
      << bench.Log();
}

// What comes before the characters could not be read ahead: the text runs
// read it again and fail as they would have without it.
TEST(TextRunsTest, AFailedReadingAheadFailsAsTheRunsWould) {
  WorkerBench bench("", std::string(kGeneral) + kPlainChars + Raw(1, 97, 97, 1, 100, 100, 5));
  bench.Execute("drop table t_chars");
  auto start = std::make_unique<CTextRunsStart>(*bench.job(), 100000);
  EXPECT_FALSE(
      BuildTextRuns(*bench.job(), 0.3, nullptr, 100000, nullptr, true, nullptr, std::move(start)));
  const std::string log = bench.Log();
  EXPECT_EQ(log.rfind("ANALYSIS ERROR:the text runs could not be built in ", 0), 0u) << log;
  // Without it: the same line once more.
  EXPECT_FALSE(BuildTextRuns(*bench.job(), 0.3));
  EXPECT_EQ(bench.Log(), log + log);
}

// A write failing while the pages are still being read (in one scan or in
// pieces) stops the reading and leaves nothing written.
TEST(TextRunsTest, WriteErrorOnALaterPageLeavesNothingWritten) {
  std::string rows;
  for (int id = 1; id <= 40; ++id) rows += Raw(id, 97, 97, 1, 100, 100 + 2 * id, 5, 1 + id / 20);
  for (const long long split : {100000LL, 1LL}) {
    WorkerBench bench("",
                      "insert into t_general values('/docs/a.pdf',600,800,3,0.1,0.9,0.1,0.9);\n" +
                          kPlainChars + rows);
    bench.job()->m_spaceWidths[{1, 10}] = 10;
    bench.Execute(
        "create trigger no_page_two before insert on t_strings when new.page=2 begin select "
        "raise(abort,'page two refused'); end");
    EXPECT_FALSE(BuildTextRuns(*bench.job(), 0.3, nullptr, split)) << split;
    EXPECT_EQ(bench.Log().rfind("ANALYSIS ERROR:the text runs of page 2 could not be built in ", 0),
              0u)
        << bench.Log();
    EXPECT_NE(bench.Log().find("page two refused"), std::string::npos) << bench.Log();
    EXPECT_TRUE(bench.Rows("select * from t_strings").empty()) << split;
  }
}

// Runs left to a CRunTableWriter: t_strings stays empty until it commits,
// other connections read (and the line building writes) meanwhile, and the
// rows are those BuildTextRuns writes itself; an abandoned writer leaves
// nothing.
TEST(TextRunsTest, RunsWrittenLaterAreThoseWrittenAtOnce) {
  std::string rows;
  for (int id = 1; id <= 38; ++id) {
    rows += Raw(id, 97 + id % 5, 97 + id % 5, id % 3 == 0 ? 1 : 0, 100 + 7 * (id % 20),
                100 + 20 * (id % 4), 5, 1 + id / 20);
  }
  rows += Raw(39, 32, 32, 1, 300, 100, 40, 2);  // a lone blank wider than a space
  const std::string sql =
      "insert into t_general values('/docs/a.pdf',600,800,3,0.1,0.9,0.1,0.9);\n" + kPlainChars +
      rows;
  WorkerBench direct("", sql);
  direct.job()->m_spaceWidths[{1, 10}] = 10;
  ASSERT_TRUE(BuildTextRuns(*direct.job(), 0.3, nullptr, 1));
  const Rows expected = direct.Rows("select * from t_strings order by id");
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(direct.Rows("select cast(w as int) from t_strings where str=' '"), Rows{"10"});

  for (const bool finish : {true, false}) {
    WorkerBench bench("", sql);
    bench.job()->m_spaceWidths[{1, 10}] = 10;
    std::vector<PageRuns> written;
    int count = 0;
    ASSERT_TRUE(BuildTextRuns(*bench.job(), 0.3, &count, 1, &written, false));
    EXPECT_EQ(count, static_cast<int>(expected.size()));
    EXPECT_TRUE(bench.Rows("select * from t_strings").empty());
    ASSERT_TRUE(BuildLines(*bench.job(), 0.3, &written));
    CRunTableWriter writer(bench.job()->m_databasePath, std::move(written));
    EXPECT_FALSE(bench.Rows("select * from t_processed_strings").empty());
    if (finish) {
      wxString error;
      int page = -1;
      ASSERT_TRUE(writer.Finish(&error, &page)) << error;
      EXPECT_EQ(bench.Rows("select * from t_strings order by id"), expected);
    } else {
      writer.Abandon();
      EXPECT_TRUE(bench.Rows("select * from t_strings").empty());
    }
  }
}

// Regression: every page's runs were held until the last page was read,
// and only then handed to the writer, so that the analysis's memory grew
// with the book. Now the writer takes each page as it is read and lets go
// of it once written (keeping at most the two its statements point at),
// whether the table is read in one scan or in pieces; the rows stay those
// written at once.
TEST(TextRunsTest, RunsHandedToTheWriterGoOncePageIsWritten) {
  constexpr int kPages = 12;
  std::string rows;
  int id = 0;
  for (int page = 1; page <= kPages; ++page) {
    for (int k = 0; k < 6; ++k, ++id) {
      rows += Raw(id + 1, 97 + k, 97 + k, k == 3 ? 1 : 0, 100 + 12 * k, 100, 5, page);
    }
  }
  const std::string sql = "insert into t_general values('/docs/a.pdf',600,800," +
                          std::to_string(kPages) + ",0.1,0.9,0.1,0.9);\n" + kPlainChars + rows;
  WorkerBench direct("", sql);
  direct.job()->m_writer->SetPageInfo(kPages, 600, 800);
  direct.job()->m_spaceWidths[{1, 10}] = 10;
  ASSERT_TRUE(BuildTextRuns(*direct.job(), 0.3));
  const Rows expected = direct.Rows("select * from t_strings order by id");
  ASSERT_EQ(expected.size(), static_cast<size_t>(2 * kPages));

  // Waits, after each page, for the writer to have written it.
  class HeldPages : public IPageRunsSink {
   public:
    explicit HeldPages(const CRunTableWriter& writer) : m_writer(writer) {}
    void TakePage(PageRuns&& page) override {
      ++pages;
      const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (!failed && m_writer.PagesHeld() > 2) {
        if (std::chrono::steady_clock::now() > bound) {
          failed = true;
          ADD_FAILURE() << "the writer still held " << m_writer.PagesHeld()
                        << " pages a minute after page " << page.page;
        }
        std::this_thread::yield();
      }
    }
    void Discard() override { pages = 0; }

    int pages = 0;
    bool failed = false;

   private:
    const CRunTableWriter& m_writer;
  };

  for (const long long split : {100000LL, 1LL}) {
    WorkerBench bench("", sql);
    bench.job()->m_writer->SetPageInfo(kPages, 600, 800);
    bench.job()->m_spaceWidths[{1, 10}] = 10;
    CRunTableWriter writer(bench.job()->m_databasePath);
    HeldPages held(writer);
    int count = 0;
    ASSERT_TRUE(BuildTextRuns(*bench.job(), 0.3, &count, split, nullptr, false, &held, nullptr,
                              &writer))
        << split;
    EXPECT_EQ(held.pages, kPages) << split;
    EXPECT_FALSE(writer.Discarded()) << split;
    EXPECT_TRUE(bench.Rows("select * from t_strings").empty()) << split;
    wxString error;
    int page = -1;
    ASSERT_TRUE(writer.Finish(&error, &page)) << split << ": " << error;
    EXPECT_EQ(bench.Rows("select * from t_strings order by id"), expected) << split;
  }
}

// A write error reaches Finish with its page; nothing is written.
TEST(TextRunsTest, RunsWrittenLaterReportTheirWriteError) {
  WorkerBench bench("", std::string(kGeneral) + kPlainChars + Raw(1, 97, 97, 1, 100, 100, 5) +
                            Raw(2, 98, 98, 1, 100, 100, 5, 2));
  bench.job()->m_spaceWidths[{1, 10}] = 10;
  std::vector<PageRuns> written;
  ASSERT_TRUE(BuildTextRuns(*bench.job(), 0.3, nullptr, 100000, &written, false));
  bench.Execute(
      "create trigger no_page_two before insert on t_strings when new.page=2 begin select "
      "raise(abort,'page two refused'); end");
  CRunTableWriter writer(bench.job()->m_databasePath, std::move(written));
  wxString error;
  int page = 0;
  EXPECT_FALSE(writer.Finish(&error, &page));
  EXPECT_EQ(page, 2);
  EXPECT_NE(error.Find("page two refused"), wxNOT_FOUND) << error;
  EXPECT_TRUE(bench.Rows("select * from t_strings").empty());
}

// The runs go into t_strings many rows to a statement: pages of more runs
// than one statement takes (and a rest) keep every run's own columns, in
// each of the three ways the table is written.
TEST(TextRunsTest, LongPagesKeepEveryRunsColumns) {
  // Every character a run of its own: two statements' worth and a rest on
  // page 1, one and a rest on page 2.
  constexpr int kFirstPage = 2 * kRowsPerInsert + 11;
  constexpr int kRuns = kFirstPage + kRowsPerInsert + 5;
  std::vector<std::string> rows;
  Rows expected;
  for (int id = 1; id <= kRuns; ++id) {
    const int page = id <= kFirstPage ? 1 : 2;
    const int y = 90 + 2 * (id <= kFirstPage ? id : id - kFirstPage);
    const int x = 100 + id % 300;
    const char letter = static_cast<char>('a' + id % 5);
    rows.push_back(Raw(id, letter, letter, 1, x, y, 5, page));
    expected.push_back(std::to_string(id - 1) + "|" + letter + "|" + std::to_string(x) + "|" +
                       std::to_string(y) + "|" + std::to_string(page) + "|" +
                       std::to_string(id - 1));
  }
  const char* const kColumns =
      "select id,str,cast(x as int),cast(y as int),page,render_order from t_strings order by id";
  for (const bool reversed : {false, true}) {
    std::string sql = std::string(kGeneral) + kPlainChars;
    for (size_t k = 0; k < rows.size(); ++k) sql += rows[reversed ? rows.size() - 1 - k : k];
    SCOPED_TRACE(reversed ? "page by page" : "in one scan");
    WorkerBench bench("", sql);
    bench.job()->m_spaceWidths[{1, 10}] = 10;
    ASSERT_TRUE(BuildTextRuns(*bench.job(), 0.3));
    EXPECT_EQ(bench.Rows(kColumns), expected);
  }
  WorkerBench bench(
      "", std::string(kGeneral) + kPlainChars + [&] {
        std::string all;
        for (const std::string& row : rows) all += row;
        return all;
      }());
  bench.job()->m_spaceWidths[{1, 10}] = 10;
  std::vector<PageRuns> written;
  ASSERT_TRUE(BuildTextRuns(*bench.job(), 0.3, nullptr, 100000, &written, false));
  CRunTableWriter writer(bench.job()->m_databasePath, std::move(written));
  wxString error;
  int page = 0;
  ASSERT_TRUE(writer.Finish(&error, &page)) << error;
  EXPECT_EQ(bench.Rows(kColumns), expected) << "written later";
}

TEST(TextRunsTest, ClearingEmptiesTheDerivedTablesOnly) {
  WorkerBench bench("", std::string(kGeneral) + kPlainChars + Raw(1, 97, 97, 1, 100, 100, 5) +
                            "insert into t_strings(id,str) values(1,'s');\n"
                            "insert into t_processed_strings(id,str) values(1,'p');\n"
                            "insert into v_lines_indent values(3,4);\n"
                            "insert into v_strings_with_indent values(1,2,3);\n"
                            "insert into v_strings_with_margin values(1,2);\n");
  ClearDerivedTables(bench.job()->m_databasePath);
  EXPECT_EQ(bench.Rows("select (select count(*) from t_strings),(select count(*) from "
                       "t_processed_strings),(select count(*) from v_lines_indent),(select "
                       "count(*) from v_strings_with_indent),(select count(*) from "
                       "v_strings_with_margin),(select count(*) from t_raw_chars)"),
            Rows{"0|0|0|0|0|1"});
  // A database without one of the tables loses nothing.
  bench.Execute("insert into t_strings(id,str) values(1,'s')");
  bench.Execute("drop table v_strings_with_margin");
  ClearDerivedTables(bench.job()->m_databasePath);
  EXPECT_EQ(bench.Rows("select count(*) from t_strings"), Rows{"1"});
}

}  // namespace

// read_phrases_by_smart_algorithm over extraction databases built from SQL
// text: the phrase order of typical page layouts, the gap table, nil results
// and database errors.

#include <gtest/gtest.h>
#include <wx/wxsqlite3.h>

#include <cstring>
#include <string>

#include "lua_fixture.h"
#include "page_row_reader.h"

namespace {

// Builds the rows of t_processed_strings and v_strings_with_margin; ids are
// given in the order the rows are added, so a test can scramble the table's
// order against the page's.
class PageSql {
 public:
  // One processed string of font 1, `size` high, its baseline at y + size - 2.
  PageSql& Line(const std::string& text, int x, int y, int w, int page = 1, int size = 10) {
    ++m_id;
    m_sql +=
        wxString::Format(
            "insert into t_processed_strings values(%d,'%s',%d,%d,%d,%d,%d,%d,1,%d,0,%d,%d,0);\n"
            "insert into v_strings_with_margin values(%d,%d);\n",
            m_id, text.c_str(), static_cast<int>(text.size()), x, y, w, size, y + size - 2, size,
            page, m_id, m_id, 14)
            .utf8_string();
    return *this;
  }

  // `count` lines "<prefix>1", "<prefix>2" ... of one column, 14 apart.
  PageSql& Column(const std::string& prefix, int left, int right, int top, int count) {
    for (int i = 1; i <= count; ++i) {
      Line(prefix + std::to_string(i) + "word", left, top + 14 * (i - 1), right - left);
    }
    return *this;
  }

  // In one transaction: a file write per row would make the grids slow.
  std::string sql() const { return "begin;\n" + m_sql + "commit;\n"; }

 private:
  std::string m_sql;
  int m_id = 0;
};

// The phrase texts of page 1 joined by blanks, then the gaps as
// x,y,w,h,x1,y1.
constexpr char kReadPage[] = R"LUA(
  local gaps, phrases = book:read_phrases_by_smart_algorithm(1, 0, 10, 10)
  local texts, boxes = {}, {}
  for i, p in ipairs(phrases or {}) do
    assert(p.order == i)
    texts[#texts + 1] = p.str
  end
  for _, g in ipairs(gaps or {}) do
    boxes[#boxes + 1] = table.concat({g.x, g.y, g.w, g.h, g.x1, g.y1}, ',')
  end
  table.sort(boxes)  -- gaps with equal left edges come in any order
  return table.concat(texts, ' '), gaps and table.concat(boxes, ' ') or 'no gaps'
)LUA";

class SmartPhrasesTest : public fixture::LuaHostTest {
 protected:
  std::string ReadPage(const std::string& sql, const std::string& name) {
    MakeJob(OUTPUT_EPUB);
    m_job.m_databasePath = m_tree / (name + ".sqlite");
    fixture::BuildDatabase(m_job.m_databasePath, sql);
    m_job.m_spaceWidths = {{{1, 10}, 5.0}};
    return Eval(kReadPage);
  }
};

TEST_F(SmartPhrasesTest, PhraseOrderOfPageLayouts) {
  // The page is 600 x 800; columns 50-280 and 320-550 with a gutter of 40.
  struct Case {
    const char* name;
    PageSql page;
    const char* expected;
  } cases[] = {
      {"one column, rows stored bottom line first",
       PageSql()
           .Line("third line", 50, 128, 400)
           .Line("second line", 50, 114, 420)
           .Line("first line", 50, 100, 380),
       R"("first line second line third line", "no gaps")"},
      {"two columns: the left one wholly before the right",
       PageSql().Column("R", 320, 550, 100, 10).Column("L", 50, 280, 100, 10),
       R"("L1word L2word L3word L4word L5word L6word L7word L8word L9word L10word )"
       R"(R1word R2word R3word R4word R5word R6word R7word R8word R9word R10word", )"
       R"("280,0,40,800,320,800")"},
      {"a heading across both columns between two sections",
       PageSql()
           .Column("d", 320, 550, 300, 10)
           .Line("A heading across both", 50, 260, 500)
           .Column("b", 320, 550, 100, 10)
           .Column("c", 50, 280, 300, 10)
           .Column("a", 50, 280, 100, 10),
       R"("a1word a2word a3word a4word a5word a6word a7word a8word a9word a10word )"
       R"(b1word b2word b3word b4word b5word b6word b7word b8word b9word b10word )"
       R"(A heading across both )"
       R"(c1word c2word c3word c4word c5word c6word c7word c8word c9word c10word )"
       R"(d1word d2word d3word d4word d5word d6word d7word d8word d9word d10word", )"
       R"("280,0,40,260,320,260 280,270,40,530,320,800")"},
      // Regression: the heading's box reaches below the first lines' tops, so
      // the gutter's gap begins under them; they were read as page-wide lines
      // and the right column's first line came second.
      {"a heading drawn close above two columns",
       PageSql()
           .Column("R", 320, 550, 100, 10)
           .Column("L", 50, 280, 100, 10)
           .Line("A heading close above", 50, 80, 500, 1, 22),
       R"("A heading close above L1word L2word L3word L4word L5word L6word L7word L8word )"
       R"(L9word L10word R1word R2word R3word R4word R5word R6word R7word R8word R9word )"
       R"(R10word", "280,102,40,698,320,800")"},
      {"footnotes below two columns, stored first",
       PageSql()
           .Line("1 The first footnote text", 50, 700, 480)
           .Line("2 The second footnote text", 50, 714, 470)
           .Column("R", 320, 550, 100, 10)
           .Column("L", 50, 280, 100, 10),
       R"("L1word L2word L3word L4word L5word L6word L7word L8word L9word L10word )"
       R"(R1word R2word R3word R4word R5word R6word R7word R8word R9word R10word )"
       R"(1 The first footnote text 2 The second footnote text", "280,0,40,700,320,700")"},
      {"a one-column page with footnotes",
       PageSql().Line("1 A footnote", 50, 700, 200).Column("body", 50, 550, 100, 5),
       R"("body1word body2word body3word body4word body5word 1 A footnote", "no gaps")"},
  };
  int n = 0;
  for (const Case& c : cases) {
    EXPECT_EQ(ReadPage(c.page.sql(), std::to_string(++n)), c.expected) << c.name;
  }
}

TEST_F(SmartPhrasesTest, PhraseFields) {
  MakeJob(OUTPUT_EPUB);
  fixture::BuildDatabase(
      m_job.m_databasePath,
      "insert into t_processed_strings values(1,'Héllo',5,10.5,20.25,30,12,30.75,3,11,255,1,7,0);\n"
      "insert into v_strings_with_margin values(1,99);\n"
      "insert into t_processed_strings values(2,'next',4,10.5,40,30,12,50,3,11,0,1,8,0);\n");
  EXPECT_EQ(Eval("local g, p = book:read_phrases_by_smart_algorithm(1, 0, 10, 10) return g, p"),
            "nil, {[1]={baseline=30.75,color=255,flag=0,font_num=3,font_size=11,h=12,id=1,"
            "margin=0,order=1,page=1,str=\"Héllo\",str_len=5,w=30,x=10.5,x1=40.5,y=20.25,"
            "y1=32.25},[2]={baseline=50,color=0,flag=0,font_num=3,font_size=11,h=12,id=2,"
            "margin=0,order=2,page=1,str=\"next\",str_len=4,w=30,x=10.5,x1=40.5,y=40,y1=52}}");
}

// The texts reach the script as the bytes stored, both from the page read at
// once and from the pages read ahead of the script; bytes that are no UTF-8
// (a Latin-1 letter, a cut sequence) too.
TEST_F(SmartPhrasesTest, TextsReachTheScriptAsStored) {
  const char* const texts[] = {"Héllo wörld", "日本語の文です", "𝔘nicode 😀 ﬁ", "plain",
                               "tab\tbell\x07" "del\x7f", "caf\xe9 cr\xe8me", "cut \xe6\x97"};
  MakeJob(OUTPUT_EPUB);
  m_job.m_spaceWidths = {{{1, 10}, 5.0}};
  // Written here as hex bytes: PageSql's formatting is for ASCII, and the
  // statements pass through the toolkit's UTF-8 reading.
  std::string sql;
  int page = 0;
  for (const char* text : texts) {
    const std::string n = std::to_string(++page);
    std::string hex;
    for (const char* c = text; *c; ++c) hex += wxString::Format("%02x", *c & 0xff).utf8_string();
    sql += "insert into t_processed_strings values(" + n + ",cast(x'" + hex + "' as text)," +
           std::to_string(std::strlen(text)) + ",50,100,100,10,108,1,10,0," + n + "," + n +
           ",0);\n";
  }
  fixture::BuildDatabase(m_job.m_databasePath, sql);
  page = 0;
  for (const char* text : texts) {
    EXPECT_EQ(Eval("local _, p = book:read_phrases_by_smart_algorithm(" + std::to_string(++page) +
                   ", 0, 10, 10)\n"
                   "return p[1].str"),
              "\"" + std::string(text) + "\"")
        << "page " << page;
  }
}

// The pages of one run are read through one connection, kept from page to
// page and let go when main ends; a job pointed at another database reads
// that one.
TEST_F(SmartPhrasesTest, OneConnectionServesThePagesUntilMainEnds) {
  constexpr char kFirstTexts[] = R"LUA(
    local _, one = book:read_phrases_by_smart_algorithm(1, 0, 10, 10)
    local _, two = book:read_phrases_by_smart_algorithm(2, 0, 10, 10)
    local _, none = book:read_phrases_by_smart_algorithm(3, 0, 10, 10)
    return one[1].str, two[1].str, none
  )LUA";
  MakeJob(OUTPUT_EPUB);
  m_job.m_spaceWidths = {{{1, 10}, 5.0}};
  fixture::BuildDatabase(
      m_job.m_databasePath,
      PageSql().Line("first", 50, 100, 100, 1).Line("second", 50, 100, 100, 2).sql());
  EXPECT_EQ(Eval(kFirstTexts), "\"first\", \"second\", nil");
  EXPECT_NE(m_job.m_pageRows, nullptr);

  m_job.m_databasePath = m_tree / "other.sqlite";
  fixture::BuildDatabase(
      m_job.m_databasePath,
      PageSql().Line("other", 50, 100, 100, 1).Line("more", 50, 100, 100, 2).sql());
  EXPECT_EQ(Eval(kFirstTexts), "\"other\", \"more\", nil");

  wxString error;
  ASSERT_TRUE(
      m_lua.RunString("function main(book) book:create_new_ebook()\n"
                      "  book:read_phrases_by_smart_algorithm(1, 0, 10, 10) return 0 end",
                      "main", &error))
      << error;
  EXPECT_TRUE(m_lua.RunMain(m_job));
  EXPECT_EQ(m_job.m_pageRows, nullptr) << "the connection outlived main";
}

// The pages after the one asked for are worked out ahead; pages asked for in
// any order, again, or with other arguments still get their own phrases.
TEST_F(SmartPhrasesTest, PagesInAnyOrderGetTheirOwnPhrases) {
  MakeJob(OUTPUT_EPUB);
  m_job.m_spaceWidths = {{{1, 10}, 5.0}};
  PageSql sql;
  for (int page = 1; page <= 5; ++page) sql.Line("page" + std::to_string(page), 50, 100, 100, page);
  fixture::BuildDatabase(m_job.m_databasePath, sql.sql());
  const struct {
    const char* name;
    const char* reads;  // {page, unit} pairs
  } cases[] = {
      {"in order", "{1,10},{2,10},{3,10},{4,10},{5,10}"},
      {"backwards and again", "{4,10},{2,10},{3,10},{3,10},{1,10},{5,10}"},
      {"other arguments half way", "{1,10},{2,20},{3,20},{4,10},{5,10}"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Eval(std::string("local texts = {}\n"
                               "for _, r in ipairs({") +
                   c.reads +
                   "}) do\n"
                   "  local _, p = book:read_phrases_by_smart_algorithm(r[1], 0, 10, r[2])\n"
                   "  texts[#texts + 1] = r[1] .. '=' .. p[1].str\n"
                   "end\n"
                   "return table.concat(texts, ' ')"),
              [&] {
                std::string expected = "\"";
                std::string reads = c.reads;
                for (size_t at = reads.find('{'); at != std::string::npos;
                     at = reads.find('{', at + 1)) {
                  const std::string page(1, reads[at + 1]);
                  expected += (expected.size() > 1 ? " " : "") + page + "=page" + page;
                }
                return expected + "\"";
              }())
        << c.name;
  }
}

TEST_F(SmartPhrasesTest, NilResults) {
  struct Case {
    const char* name;
    std::string sql;
    const char* expected;
  } cases[] = {
      {"no strings on the page",
       "insert into t_processed_strings values(1,'other page',10,0,0,50,10,8,1,10,0,2,1,0);\n",
       "nil, nil"},
      {"only blanks",
       "insert into t_processed_strings values(1,'   ',3,0,0,50,10,8,1,10,0,1,1,0);\n", "nil, nil"},
      {"a lone character after a blank is no phrase",
       "insert into t_processed_strings values(1,' *',1,100,100,5,10,108,1,10,0,1,1,0);\n",
       "nil, {}"},
  };
  int n = 0;
  for (const Case& c : cases) {
    MakeJob(OUTPUT_EPUB);
    m_job.m_databasePath = m_tree / (std::to_string(++n) + ".sqlite");
    fixture::BuildDatabase(m_job.m_databasePath, c.sql);
    m_job.m_spaceWidths = {{{1, 10}, 5.0}};
    EXPECT_EQ(Eval("return book:read_phrases_by_smart_algorithm(1, 0, 10, 10)"), c.expected)
        << c.name;
  }
}

TEST_F(SmartPhrasesTest, GapsFoundButAllPruned) {
  // Three lines on each side of the gutter, each of 3 characters: the search
  // accepts the gutter, the pruning wants a block of 4 characters.
  PageSql page;
  for (int i = 0; i < 12; ++i) {
    page.Line("abc", 50, 100 + 14 * i, 230).Line("def", 320, 100 + 14 * i, 230);
  }
  MakeJob(OUTPUT_EPUB);
  fixture::BuildDatabase(m_job.m_databasePath, page.sql());
  EXPECT_EQ(Eval("local g, p = book:read_phrases_by_smart_algorithm(1, 0, 10, 10)\n"
                 "return g, #p"),
            "nil, 24")
      << "blocks of three characters bound no gap";
}

TEST_F(SmartPhrasesTest, DatabaseErrorsGiveNilNil) {
  MakeJob(OUTPUT_EPUB);
  EXPECT_EQ(Eval("return book:read_phrases_by_smart_algorithm(1, 0, 10, 10)"), "nil, nil")
      << "no database file";
  EXPECT_FALSE(wxFileExists(m_job.m_databasePath)) << "the method must not create it";
  fixture::BuildDatabase(m_job.m_databasePath, "drop table v_strings_with_margin;\n");
  EXPECT_EQ(Eval("return book:read_phrases_by_smart_algorithm(1, 0, 10, 10)"), "nil, nil")
      << "a missing table";
}

TEST_F(SmartPhrasesTest, ArgumentsAreCheckedFirst) {
  MakeJob(OUTPUT_EPUB);
  const std::string wrongPage = Eval("return book:read_phrases_by_smart_algorithm('x', 0, 10, 10)");
  EXPECT_NE(wrongPage.find("bad argument #1"), std::string::npos) << wrongPage;
  const std::string missing = Eval("return book:read_phrases_by_smart_algorithm(1, 0, 10)");
  EXPECT_NE(missing.find("bad argument #4"), std::string::npos) << missing;
  const std::string notBook = Eval("return book.read_phrases_by_smart_algorithm({}, 1, 0, 10, 10)");
  EXPECT_NE(notBook.find("Corvadel.ebook"), std::string::npos) << notBook;
}

}  // namespace

namespace {

TEST_F(SmartPhrasesTest, CandidateLimitIsLogged) {
  // A grid of single words, each its own block (neighbours on a row differ by
  // one unit of baseline): the white space between them splits into far more
  // candidates than the search may take on one page.
  PageSql page;
  for (int row = 0; row < 20; ++row) {
    for (int col = 0; col < 24; ++col) {
      page.Line("word", 10 + 24 * col, 10 + 19 * row + col % 2, 16);
    }
  }
  MakeJob(OUTPUT_EPUB);
  fixture::BuildDatabase(m_job.m_databasePath, page.sql());
  m_job.m_spaceWidths = {{{1, 10}, 5.0}};
  EXPECT_EQ(Eval("local g, p = book:read_phrases_by_smart_algorithm(1, 0, -1, 1)\nreturn #p"),
            "480");
  m_job.CloseLog();
  const std::string log = fixture::ReadBytes(m_job.GetLogPath());
  EXPECT_NE(log.find("LAYOUT WARNING:page 1: the column search stopped after 20000 candidates"),
            std::string::npos)
      << log;
}

}  // namespace

namespace {

// read_phrase_columns reads what read_phrases_by_smart_algorithm reads: the
// same gaps, and each phrase's fields at its place in the columns.
constexpr char kColumnsMatchTables[] = R"LUA(
  local columns = {}
  local function same(a, b) return a == b or (a ~= a and b ~= b) end
  for page = 1, 2 do
    local gaps, phrases = book:read_phrases_by_smart_algorithm(page, 0, 10, 10)
    local column_gaps, count = book:read_phrase_columns(page, 0, 10, 10, columns)
    assert(count == #phrases, page .. ": " .. tostring(count) .. " phrases, not " .. #phrases)
    assert((gaps and #gaps) == (column_gaps and #column_gaps), page .. ": gaps")
    for i, g in ipairs(gaps or {}) do
      for _, key in ipairs({"x", "y", "w", "h", "x1", "y1"}) do
        assert(g[key] == column_gaps[i][key], page .. ": gap " .. i .. " " .. key)
      end
    end
    for i, p in ipairs(phrases) do
      for _, key in ipairs({"str", "x", "y", "h", "x1", "y1", "baseline", "font_num",
                            "font_size"}) do
        assert(same(columns[key][i], p[key]), page .. ": phrase " .. i .. " " .. key .. ": "
               .. tostring(columns[key][i]) .. " for " .. tostring(p[key]))
      end
    end
  end
  return "same"
)LUA";

TEST_F(SmartPhrasesTest, ColumnsHoldWhatThePhraseTablesHold) {
  struct Case {
    const char* name;
    std::string sql;
  } cases[] = {
      {"two columns and a heading on page 1, one line on page 2",
       PageSql()
           .Column("b", 320, 550, 100, 10)
           .Line("A heading across both", 50, 260, 500)
           .Column("a", 50, 280, 100, 10)
           .Line("second page", 50, 100, 200, 2)
           .sql()},
      // (Page 2 has fewer phrases than page 1: the count says where its
      // phrases end in the columns page 1 filled.)
      {"fractional places, another font and size",
       "insert into t_processed_strings values(1,'Héllo "
       "',6,10.5,20.25,30,12,30.75,3,11,255,1,7,0);\n"
       "insert into v_strings_with_margin values(1,99);\n"
       "insert into t_processed_strings values(2,'next',4,10.5,40,30,12,50,3,11,0,1,8,0);\n"
       "insert into t_processed_strings values(3,'two',3,60.125,40,20,9,47.5,4,8,0,2,9,0);\n"},
  };
  int n = 0;
  for (const Case& c : cases) {
    MakeJob(OUTPUT_EPUB);
    m_job.m_databasePath = m_tree / ("columns" + std::to_string(++n) + ".sqlite");
    fixture::BuildDatabase(m_job.m_databasePath, c.sql);
    m_job.m_spaceWidths = {{{1, 10}, 5.0}};
    EXPECT_EQ(Eval(kColumnsMatchTables), "\"same\"") << c.name;
  }
}

TEST_F(SmartPhrasesTest, ColumnsWithoutPhrasesOrDatabase) {
  struct Case {
    const char* name;
    std::string sql;  // empty: no database file
    const char* expected;
  } cases[] = {
      {"no strings on the page",
       "insert into t_processed_strings values(1,'other page',10,0,0,50,10,8,1,10,0,2,1,0);\n",
       "nil, nil, \"kept\""},
      {"a lone character after a blank is no phrase",
       "insert into t_processed_strings values(1,' *',1,100,100,5,10,108,1,10,0,1,1,0);\n",
       "nil, 0, \"kept\""},
      {"no database file", "", "nil, nil, \"kept\""},
  };
  int n = 0;
  for (const Case& c : cases) {
    MakeJob(OUTPUT_EPUB);
    m_job.m_databasePath = m_tree / ("none" + std::to_string(++n) + ".sqlite");
    if (!c.sql.empty()) fixture::BuildDatabase(m_job.m_databasePath, c.sql);
    m_job.m_spaceWidths = {{{1, 10}, 5.0}};
    // (What an earlier page left in the columns stays where no phrase comes.)
    EXPECT_EQ(Eval("local columns = {str = {'kept'}}\n"
                   "local g, count = book:read_phrase_columns(1, 0, 10, 10, columns)\n"
                   "return g, count, columns.str[1]"),
              c.expected)
        << c.name;
  }
}

TEST_F(SmartPhrasesTest, ColumnArgumentsAreChecked) {
  MakeJob(OUTPUT_EPUB);
  const struct {
    const char* call;
    const char* expected;
  } cases[] = {
      {"book:read_phrase_columns(1, 0, 10, 10)", "bad argument #5"},
      {"book:read_phrase_columns(1, 0, 10, 10, 'columns')", "bad argument #5"},
      {"book:read_phrase_columns('x', 0, 10, 10, {})", "bad argument #1"},
      {"book.read_phrase_columns({}, 1, 0, 10, 10, {})", "Corvadel.ebook"},
  };
  for (const auto& c : cases) {
    const std::string result = Eval(std::string("return ") + c.call);
    EXPECT_NE(result.find(c.expected), std::string::npos) << c.call << ": " << result;
  }
}

// read_phrase_columns's leave_out: a word in far larger type set across the
// gutter of two columns (a watermark) closes the gap between them; the page
// read without its font and size has the gap and each column whole, and the
// phrases left out are in no column. The pages read ahead are not disturbed:
// the next page still reads as it is.
TEST_F(SmartPhrasesTest, ColumnsReadLeavingAFontOut) {
  PageSql page;
  page.Column("R", 320, 550, 100, 10)
      .Column("L", 50, 280, 100, 10)
      .Line("Draft", 250, 150, 100, 1, 40)
      .Line("next page", 50, 100, 200, 2);
  MakeJob(OUTPUT_EPUB);
  fixture::BuildDatabase(m_job.m_databasePath, page.sql());
  m_job.m_spaceWidths = {{{1, 10}, 5.0}, {{1, 40}, 20.0}};
  constexpr char kRead[] = R"LUA(
    local function read(page, leave_out)
      local columns = {}
      local gaps, count = book:read_phrase_columns(page, 0, 10, 10, columns, leave_out)
      local boxes = {}
      for _, g in ipairs(gaps or {}) do
        boxes[#boxes + 1] = table.concat({g.x, g.y, g.x1, g.y1}, ',')
      end
      return table.concat(columns.str, ' ', 1, count or 0) .. ' | '
          .. table.concat(boxes, ' ')
    end
    return read(1, {{font_num = 1, font_size = 40}}), read(1), read(2, {})
  )LUA";
  const std::string result = Eval(kRead);
  EXPECT_EQ(result.substr(0, result.find("\", \"") + 1),
            "\"L1word L2word L3word L4word L5word L6word L7word L8word L9word L10word "
            "R1word R2word R3word R4word R5word R6word R7word R8word R9word R10word | "
            "280,0,320,800\"")
      << result;
  EXPECT_NE(result.find("Draft"), std::string::npos) << "read as it is, the page keeps it";
  EXPECT_NE(result.find("\"next page | \""), std::string::npos) << result;
}

TEST_F(SmartPhrasesTest, LeaveOutIsChecked) {
  MakeJob(OUTPUT_EPUB);
  for (const char* call : {"book:read_phrase_columns(1, 0, 10, 10, {}, 'fonts')",
                           "book:read_phrase_columns(1, 0, 10, 10, {}, {3})",
                           "book:read_phrase_columns(1, 0, 10, 10, {}, {{font_num = 1}})"}) {
    const std::string result = Eval(std::string("return ") + call);
    EXPECT_NE(result.find("bad argument #6"), std::string::npos) << call << ": " << result;
  }
}

}  // namespace

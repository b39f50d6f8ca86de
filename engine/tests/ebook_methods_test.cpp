// The e-book object's methods, called from Lua snippets over fixture
// databases built from SQL: what each returns, and its nil and error paths.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lua_fixture.h"

namespace {

// A small document: five pages, three bookmarks, two fonts (the first name
// is Latin-1 bytes, as PDFs give them), two colours, two image regions,
// glyph-image characters and the derived tables of the analysis.
constexpr char kDocumentSql[] = R"SQL(
insert into t_general values('/docs/Ünïcode.pdf',600,800,5,0.1,0.9,0.05,0.95);
insert into t_bookmarks values(0,'Intro',1);
insert into t_bookmarks values(1,'Détail',2);
insert into t_bookmarks values(2,'Deep',5);
insert into t_fonts values(0,7,CAST(X'4172E96C2D426F6C64' AS TEXT),0,1,12,100,3,40,2.75,6.25,300.75,'Arél',99);
insert into t_fonts values(1,8,'Times-Roman',1,0,10,50,2,20,1.5,5.5,250.4,'Times',88);
insert into t_colors values(65280,10,'stale');
insert into t_colors values(1193046,3,'');
insert into t_images values('p1_0.jpg',10,20,30,40,1,1);
insert into t_images values('p2_1.jpg',5,6,7,8,2,2);
insert into t_chars values(65,7,65,2,0,0,0,0,1,'10 12 ','');
insert into t_chars values(66,8,66,0,0,0,0,0,1,'10 ','');
insert into t_chars values(67,8,67,2,0,0,0,0,1,'9 ','');
insert into t_processed_strings(id,page,str) values(1,1,'a'),(2,2,'b'),(3,2,'c'),(4,5,'d');
insert into v_strings_with_margin values(1,0),(2,14),(3,14),(4,20);
insert into v_strings_with_indent values(1,0,0),(2,10,25),(3,0,25),(4,5,10);
insert into v_lines_indent values(50,7),(60,3),(72,9);
insert into t_document_info values('Producer','pdfTeX'),('Title','Écrits'),('Author','A. Writer');
)SQL";

enum Database { kDocument, kSchemaOnly, kMissing };

struct MethodCase {
  Database db;
  const char* body;
  const char* expected;  // $TREE stands for the test's temporary folder
  const char* output = "out/book.epub";
};

// clang-format off
const MethodCase kMethodCases[] = {
    // read_general_information
    // (with the title and the author of the PDF's document information)
    {kDocument, "return book:read_general_information()",
     "{author=\"A. Writer\",page_count=5,page_height=800,page_width=600,"
     "pdf_path=\"/docs/Ünïcode.pdf\",text_rect_bottom=0.95,text_rect_left=0.1,"
     "text_rect_right=0.9,text_rect_top=0.05,title=\"Écrits\"}"},
    {kSchemaOnly, "return book:read_general_information()", "nil"},
    {kMissing, "return book:read_general_information()", "nil"},
    // read_bookmarks: the array and the deepest level
    {kDocument, "return book:read_bookmarks()",
     "{[1]={level=0,page=1,title=\"Intro\"},[2]={level=1,page=2,title=\"Détail\"},"
     "[3]={level=2,page=5,title=\"Deep\"}}, 2"},
    {kSchemaOnly, "return book:read_bookmarks()", "{}, -1"},
    {kMissing, "return book:read_bookmarks()", "nil, -1"},
    // read_symbols: one name per size of each glyph-image character
    {kDocument, "return book:read_symbols()",
     "{[1]=\"g7-10-65.png\",[2]=\"g7-12-65.png\",[3]=\"g8-9-67.png\"}"},
    {kSchemaOnly, "return book:read_symbols()", "nil"},
    {kMissing, "return book:read_symbols()", "nil"},
    // read_images: x1/y1 computed, the page column left out; no rows is nil
    {kDocument, "return book:read_images('where page=2')",
     "{[1]={filename=\"p2_1.jpg\",h=8,type=2,w=7,x=5,x1=12,y=6,y1=14}}"},
    {kDocument, "return #book:read_images('')", "2"},
    {kDocument, "return book:read_images('where page=9')", "nil"},
    {kDocument, "return book:read_images('where nosuch=1')", "nil"},
    {kMissing, "return book:read_images('')", "nil"},
    {kDocument, "return book:read_images()",
     "error: bad argument #1 to 'read_images' (string expected, got no value)"},
    // read_line_indent_statistics: most frequent first; may be empty
    {kDocument, "return book:read_line_indent_statistics()",
     "{[1]={count=9,x=72},[2]={count=7,x=50},[3]={count=3,x=60}}"},
    {kSchemaOnly, "return book:read_line_indent_statistics()", "{}"},
    {kMissing, "return book:read_line_indent_statistics()", "nil"},
    // guess_left_indent_from_database: the most frequent positive left indent
    {kDocument, "return book:guess_left_indent_from_database()", "{left_indent=25,total=2}"},
    {kSchemaOnly, "return book:guess_left_indent_from_database()", "nil"},
    {kMissing, "return book:guess_left_indent_from_database()", "nil"},
    // read_popular_margin: first row's margin; no row 0; bad tail nil
    {kDocument, "return book:read_popular_margin('group by margin order by count(*) desc')", "14"},
    {kDocument, "return book:read_popular_margin('where margin>100')", "0"},
    {kSchemaOnly, "return book:read_popular_margin('')", "0"},
    {kDocument, "return book:read_popular_margin('where (')", "nil"},
    {kMissing, "return book:read_popular_margin('')", "nil"},
    // read_fonts: the raw name bytes, flags as booleans, averages truncated
    {kDocument, "return book:read_fonts('where font_num=7')",
     "{[1]={avg_page=2,bold=false,count=100,dup_page_count=40,font_name=\"Ar\xE9l-Bold\","
     "font_num=7,font_size=12,fontname_hash=99,italic=true,line_width=300,page_count=3,"
     "space=6.25,stripped_fontname=\"Arél\"}}"},
    {kDocument, "local f = book:read_fonts('order by font_num desc') return #f, f[1].font_name, f[1].bold",
     "2, \"Times-Roman\", true"},
    {kDocument, "return book:read_fonts('where font_num=99')", "{}"},
    {kDocument, "return book:read_fonts('order by')", "nil"},
    {kDocument, "return book:read_fonts(42)", "nil"},  // a number is a string to Lua: " 42" is bad SQL
    {kMissing, "return book:read_fonts('')", "nil"},
    {kDocument, "return book:read_fonts()",
     "error: bad argument #1 to 'read_fonts' (string expected, got no value)"},
    // read_colors: hexcolor computed from color, not read
    {kDocument, "return book:read_colors('order by color')",
     "{[1]={color=65280,count=10,hexcolor=\"00FF00\"},[2]={color=1193046,count=3,hexcolor=\"123456\"}}"},
    {kSchemaOnly, "return book:read_colors('')", "{}"},
    {kDocument, "return book:read_colors('where')", "nil"},
    {kMissing, "return book:read_colors('')", "nil"},
    // extract_chapters: page -> position in query order, a map
    {kDocument, "return book:extract_chapters('')", "{[1]=1,[2]=2,[5]=3}"},
    {kDocument, "return book:extract_chapters('order by page desc')", "{[1]=3,[2]=2,[5]=1}"},
    {kDocument, "return #book:extract_chapters('where page>1')", "0"},  // {[2]=1,[5]=2}: no sequence
    {kSchemaOnly, "return book:extract_chapters('')", "{}"},
    {kDocument, "return book:extract_chapters('where nosuch')", "nil"},
    {kMissing, "return book:extract_chapters('')", "nil"},
    {kDocument, "return book:extract_chapters({})",
     "error: bad argument #1 to 'extract_chapters' (string expected, got table)"},
    // read_cover_info, page_count
    {kMissing, "return book:read_cover_info()",
     "{back_cover=2,back_cover_filename=\"/covers/back.jpg\",front_cover=1,"
     "front_cover_filename=\"/covers/front.jpg\"}"},
    {kMissing, "return book:page_count()", "5"},
    // read_phrases_by_smart_algorithm: its arguments are checked (what it
    // reads is the phrase reader's own test)
    {kDocument, "return book:read_phrases_by_smart_algorithm(1, 100, 'x', 10)",
     "error: bad argument #3 to 'read_phrases_by_smart_algorithm' (number expected, got string)"},
    {kDocument, "return book:read_phrases_by_smart_algorithm(1, 100, 3)",
     "error: bad argument #4 to 'read_phrases_by_smart_algorithm' (number expected, got no value)"},
    {kMissing, "return book:read_phrases_by_smart_algorithm(1, 100, 3, 10)", "nil, nil"},
    // need_shutdown without a stop request, notify_main_app's argument
    {kMissing, "return book:need_shutdown()", "false"},
    {kMissing, "return book:notify_main_app(7)", ""},
    {kMissing, "return book:notify_main_app('x')",
     "error: bad argument #1 to 'notify_main_app' (number expected, got string)"},
    // The object itself is checked by every method.
    {kDocument, "return book.read_fonts(1, '')",
     "error: bad argument #1 to 'read_fonts' (Corvadel.ebook expected, got number)"},
    {kDocument, "return book.type({})",
     "error: bad argument #1 to 'type' (Corvadel.ebook expected, got table)"},
    {kMissing, "return book.page_count(io.stdout)",
     "error: bad argument #1 to 'page_count' (Corvadel.ebook expected, got userdata)"},
    // Output methods before any output is open, and their argument checks.
    {kMissing, "return book:output_text('x')",
     "error: no output file is open (call create_new_ebook first)"},
    {kMissing, "return book:new_file('a.html', 'x')",
     "error: no output file is open (call create_new_ebook first)"},
    {kMissing, "return book:new_file('a.html')",
     "error: bad argument #2 to 'new_file' (string expected, got no value)"},
    {kMissing, "return book:output_text()", ""},  // nothing to write: no error
    {kMissing, "return book:output_text({})", ""},
    // create_new_ebook opens the book; then entries and text can be written.
    {kMissing, "book:create_new_ebook() book:new_file('a.txt', '') return book:output_text('x')",
     ""},
    {kMissing, "return book:create_new_ebook()",
     "error: Could not open $TREE/out for writing: Is a directory", "out"},
    {kMissing, "pcall(book.create_new_ebook, book) return book:output_text('x')",
     "error: no output file is open (call create_new_ebook first)", "out"},
    // Entry names that would put unsafe or empty names into the book are
    // refused before anything is written; the book stays usable.
    {kMissing, "book:create_new_ebook() return book:new_file('../x.html', '')",
     "error: bad argument #1 to 'new_file' (entry name steps out of the book (..))"},
    {kMissing, "book:create_new_ebook() return book:new_file('OEBPS\\\\..\\\\..\\\\x', '')",
     "error: bad argument #1 to 'new_file' (entry name steps out of the book (..))"},
    {kMissing, "book:create_new_ebook() return book:new_file('a/..', '')",
     "error: bad argument #1 to 'new_file' (entry name steps out of the book (..))"},
    {kMissing, "book:create_new_ebook() return book:new_file('/etc/x', '')",
     "error: bad argument #1 to 'new_file' (entry name is an absolute path)"},
    {kMissing, "book:create_new_ebook() return book:new_file('\\\\x', '')",
     "error: bad argument #1 to 'new_file' (entry name is an absolute path)"},
    {kMissing, "book:create_new_ebook() return book:new_file('', '')",
     "error: bad argument #1 to 'new_file' (entry name is empty)"},
    {kMissing, "book:create_new_ebook() return book:new_file('a\\0b', '')",
     "error: bad argument #1 to 'new_file' (entry name holds a NUL byte)"},
    {kMissing, "book:create_new_ebook() return book:new_file(string.rep('a', 65536), '')",
     "error: bad argument #1 to 'new_file' (entry name is longer than 65535 bytes)"},
    {kMissing, "book:create_new_ebook() pcall(book.new_file, book, '../x', '') "
               "book:new_file('a..b/...', '') return book:new_file(string.rep('a', 65535), 'y')",
     ""},
    // log: the job log (beside the output) and the debugger output
    {kMissing, "return book:log('a', 1)", ""},
    {kMissing, "return book.log('x')",
     "error: bad argument #1 to 'log' (Corvadel.ebook expected, got string)"},
    // dbg_draw_rectangles' argument checks
    {kMissing, "return book:dbg_draw_rectangles('d', 10, 10)",
     "error: bad argument #4 to 'dbg_draw_rectangles' (table expected, got no value)"},
    {kMissing, "return book:dbg_draw_rectangles('d', 0, 10, {})",
     "error: bad argument #2 to 'dbg_draw_rectangles' (width out of range)"},
    {kMissing, "return book:dbg_draw_rectangles('d', 10, 16385, {})",
     "error: bad argument #3 to 'dbg_draw_rectangles' (height out of range)"},
    {kMissing, "return book:dbg_draw_rectangles('d', 16384, 16384, {})",
     "error: bad argument #3 to 'dbg_draw_rectangles' (picture too large)"},
    {kMissing, "return book:dbg_draw_rectangles({}, 10, 10, {})",
     "error: bad argument #1 to 'dbg_draw_rectangles' (string expected, got table)"},
    // crop_page_regions: a table of regions; a job without an import command
    // renders nothing (what it cuts is page_crops_test's)
    {kMissing, "return book:crop_page_regions()",
     "error: bad argument #1 to 'crop_page_regions' (table expected, got no value)"},
    {kMissing, "return book:crop_page_regions({{page = 1, x = 0, y = 0, w = 5, h = 5, "
               "filename = 'a.jpg'}})", "nil"},
    {kMissing, "return book:render_pages(3)",
     "error: bad argument #1 to 'render_pages' (table expected, got number)"},
    {kMissing, "return book:render_pages({1, 2})", "nil"},
    {kMissing, "return book:render_pages({})", "0"},
};
// clang-format on

class EbookMethodsTest : public fixture::LuaHostTest {};

TEST_F(EbookMethodsTest, SnippetsGiveTheirResults) {
  MakeJob(OUTPUT_EPUB);
  m_job.m_frontCover = 1;
  m_job.m_backCover = 2;
  m_job.m_frontCoverFile = "/covers/front.jpg";
  m_job.m_backCoverFile = "/covers/back.jpg";
  const wxString document = m_tree / "document.sqlite";
  const wxString schemaOnly = m_tree / "schema.sqlite";
  fixture::BuildDatabase(document, kDocumentSql);
  fixture::BuildDatabase(schemaOnly, "");
  for (const MethodCase& c : kMethodCases) {
    m_job.m_databasePath = c.db == kDocument     ? document
                           : c.db == kSchemaOnly ? schemaOnly
                                                 : m_tree / "missing.sqlite";
    m_job.m_outputPath = m_tree / c.output;
    m_job.m_writer->Close();  // each case starts with no output open
    std::string result = Eval(c.body);
    for (size_t at; (at = result.find(m_tree.path())) != std::string::npos;) {
      result.replace(at, m_tree.path().size(), "$TREE");
    }
    EXPECT_EQ(result, c.expected) << "database " << c.db << ": " << c.body;
  }
  // A read never creates a missing database.
  EXPECT_FALSE(fixture::PathExists(m_tree / "missing.sqlite"));
}

// The read methods of one run query through one connection, kept until main
// ends: each query sees what other connections committed meanwhile (rows
// and tables), a failed query leaves the connection to the next one, and a
// job pointed at another database reads that one.
TEST_F(EbookMethodsTest, ReadsShareOneConnectionUntilMainEnds) {
  MakeJob(OUTPUT_EPUB);
  fixture::BuildDatabase(m_job.m_databasePath, kDocumentSql);
  EXPECT_EQ(Eval("return #book:read_fonts('')"), "2");
  EXPECT_NE(m_job.m_scriptReads, nullptr);
  const struct {
    const char* change;  // run through a connection of its own first
    const char* body;
    const char* expected;
  } cases[] = {
      {"insert into t_fonts(id,font_num,font_size) values(2,9,8)", "return #book:read_fonts('')",
       "3"},
      {"update v_strings_with_margin set margin=30 where id=4",
       "return book:read_popular_margin('where margin>15')", "30"},
      {"", "return book:read_fonts('where (')", "nil"},
      {"create table t_extra(page integer)", "return #book:read_fonts('where font_num=9')", "1"},
      {"insert into t_bookmarks values(3,'Late',4)", "local b = book:read_bookmarks() return #b",
       "4"},
  };
  for (const auto& c : cases) {
    if (*c.change) {
      wxSQLite3Database other;
      other.Open(m_job.m_databasePath);
      other.ExecuteUpdate(c.change);
      other.Close();
    }
    EXPECT_EQ(Eval(c.body), c.expected) << c.change << ": " << c.body;
  }

  m_job.m_databasePath = m_tree / "other.sqlite";
  fixture::BuildDatabase(m_job.m_databasePath, "");
  EXPECT_EQ(Eval("return #book:read_fonts('')"), "0");

  wxString error;
  ASSERT_TRUE(m_lua.RunString("function main(book) book:create_new_ebook()\n"
                              "  book:read_fonts('') return 0 end",
                              "main", &error))
      << error;
  EXPECT_TRUE(m_lua.RunMain(m_job));
  EXPECT_EQ(m_job.m_scriptReads, nullptr) << "the connection outlived main";
}

// A read method that fails still gives nil, and the log says which method
// failed and what SQLite answered.
TEST_F(EbookMethodsTest, ReadFailuresAreLoggedWithTheMethodAndTheReason) {
  MakeJob(OUTPUT_EPUB);
  const wxString document = m_tree / "document.sqlite";
  const wxString garbage = m_tree / "garbage.sqlite";
  fixture::BuildDatabase(document, kDocumentSql);
  fixture::WriteBytes(garbage, std::string(4096, 'x'));
  const struct {
    const char* call;
    bool badTail;  // on the document with a bad tail; else on a file that is no database
    const char* expected;
  } cases[] = {
      {"read_fonts('where ((((')", true, "read_fonts: SQL logic error[1]: near \";\": syntax error"},
      {"read_images('where ((((')", true, "read_images: SQL logic error[1]: near \";\": syntax error"},
      {"read_colors('where')", true, "read_colors: SQL logic error[1]: near \";\": syntax error"},
      {"read_popular_margin('where nosuch=1')", true,
       "read_popular_margin: SQL logic error[1]: no such column: nosuch"},
      {"extract_chapters('order')", true, "extract_chapters: SQL logic error[1]: near \";\": syntax error"},
      {"read_symbols()", false, "read_symbols: file is not a database[26]: file is not a database"},
      {"read_bookmarks()", false, "read_bookmarks: file is not a database[26]"},
      {"read_line_indent_statistics()", false, "read_line_indent_statistics: file is not a database[26]"},
      {"read_general_information()", false, "read_general_information: file is not a database[26]"},
      {"guess_left_indent_from_database()", false,
       "guess_left_indent_from_database: file is not a database[26]"},
      {"read_phrases_by_smart_algorithm(1, 100, 3, 10)", false,
       "read_phrases_by_smart_algorithm: file is not a database[26]"},
      {"read_fonts('')", false, "read_fonts: file is not a database[26]"},
  };
  const wxString log = m_tree / "out/book.log";
  for (const auto& c : cases) {
    m_job.m_databasePath = c.badTail ? document : garbage;
    const std::string result = Eval(std::string("return book:") + c.call);
    EXPECT_EQ(result.substr(0, 3), "nil") << c.call;
    m_job.CloseLog();
    const std::string text = fixture::ReadBytes(log);
    EXPECT_EQ(text.rfind("LUA RULE ERROR:" + std::string(c.expected), 0), 0u)
        << c.call << ": " << text;
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n") << c.call;
    std::filesystem::remove(log.utf8_string());
  }
}

TEST_F(EbookMethodsTest, TypeFollowsTheOutputType) {
  MakeJob(OUTPUT_EPUB);
  const struct {
    int type;
    const char* expected;
  } cases[] = {
      {OUTPUT_EPUB, "\"epub\""}, {OUTPUT_TAVR, "\"epub\""}, {OUTPUT_HTML, "\"html\""}, {7, "nil"}};
  for (const auto& c : cases) {
    m_job.m_outputType = c.type;
    EXPECT_EQ(Eval("return book:type()"), c.expected) << "type " << c.type;
  }
}

TEST_F(EbookMethodsTest, ProgressAndStopRequestReachTheJob) {
  MakeJob(OUTPUT_EPUB);
  EXPECT_EQ(Eval("book:notify_main_app(42)"), "");
  EXPECT_EQ(m_job.m_progress, 42);
  bool stop = false;
  m_lua.SetStopRequestTest([&] { return stop; });
  EXPECT_EQ(Eval("return book:need_shutdown()"), "false");
  stop = true;
  EXPECT_EQ(Eval("return book:need_shutdown()"), "true");
}

TEST_F(EbookMethodsTest, MetatableHoldsTheTwentyNineMethods) {
  MakeJob(OUTPUT_EPUB);
  EXPECT_EQ(Eval("local mt = getmetatable(book) local n = 0 "
                 "for k, v in pairs(mt) do if type(v) == 'function' then n = n + 1 end end "
                 "return n, mt.__index == mt, mt == debug.getregistry()['Corvadel.ebook']"),
            "29, true, true");
}

}  // namespace

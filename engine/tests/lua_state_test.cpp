// The rule-script host: loading the script, analyze_font_name_ext, running
// main into real EPUB and HTML books, the log, the globals and the debug
// drawing.

#include <gtest/gtest.h>
#include <unistd.h>
#include <wx/image.h>
#include <wx/wfstream.h>
#include <wx/zipstrm.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "child_command.h"
#include "lua_fixture.h"

namespace {

using fixture::ReadBytes;
using fixture::WriteBytes;

// The entries of a zip file in archive order: name and content.
std::vector<std::pair<std::string, std::string>> ZipEntries(const wxString& path) {
  std::vector<std::pair<std::string, std::string>> entries;
  wxFFileInputStream file(path, "rb");
  if (!file.IsOk()) return entries;
  wxZipInputStream zip(file);
  for (std::unique_ptr<wxZipEntry> entry(zip.GetNextEntry()); entry;
       entry.reset(zip.GetNextEntry())) {
    std::string content;
    char buffer[4096];
    while (zip.Read(buffer, sizeof buffer).LastRead() > 0) content.append(buffer, zip.LastRead());
    entries.emplace_back(entry->GetName(wxPATH_UNIX).utf8_string(), content);
  }
  return entries;
}

// Captures what is written to standard error (the debugger output) while it
// lives.
class StderrCapture {
 public:
  explicit StderrCapture(const wxString& file) : m_file(file) {
    fflush(stderr);
    m_saved = dup(STDERR_FILENO);
    FILE* f = fopen(file.utf8_str(), "wb");
    dup2(fileno(f), STDERR_FILENO);
    fclose(f);
  }
  ~StderrCapture() { Restore(); }
  std::string Text() {
    Restore();
    return ReadBytes(m_file);
  }

 private:
  void Restore() {
    if (m_saved < 0) return;
    fflush(stderr);
    dup2(m_saved, STDERR_FILENO);
    close(m_saved);
    m_saved = -1;
  }
  wxString m_file;
  int m_saved = -1;
};

class LuaStateTest : public fixture::LuaHostTest {
 protected:
  // Loads `script` as the job's rule.lua; false with the message otherwise.
  bool Load(const std::string& script, wxString* error = nullptr) {
    WriteBytes(m_tree / "work/rule.lua", script);
    return m_lua.LoadScript(m_tree / "work/rule.lua", error);
  }
  std::string Log() { return ReadBytes(m_job.GetLogPath()); }
  bool LogExists() { return fixture::PathExists(m_job.GetLogPath()); }
};

TEST_F(LuaStateTest, LoadScriptReportsSyntaxAndChunkErrors) {
  MakeJob(OUTPUT_EPUB);
  const struct {
    const char* script;
    const char* error;  // "" when the load succeeds
  } cases[] = {
      {"function main(b) end", ""},
      {"return 1, 2, 3", ""},  // results of the chunk are dropped
      {"function main(b)", "rule.lua:1: 'end' expected near '<eof>'"},
      {"error('chunk failed')", "rule.lua:1: chunk failed"},
      {"error({})", "(error object is a table value)"},
  };
  for (const auto& c : cases) {
    lua_State* L = m_lua.GetState();
    const int top = lua_gettop(L);
    wxString error;
    const bool ok = Load(c.script, &error);
    EXPECT_EQ(ok, *c.error == 0) << c.script;
    EXPECT_TRUE(error.EndsWith(wxString::FromUTF8(c.error))) << c.script << " gave " << error;
    EXPECT_EQ(lua_gettop(L), top) << c.script;
  }
  wxString error;
  EXPECT_FALSE(m_lua.LoadScript(m_tree / "work/none.lua", &error));
  EXPECT_TRUE(error.StartsWith("cannot open")) << error;
  // An empty name fails like a missing file; Lua never reads standard input.
  EXPECT_FALSE(m_lua.LoadScript(wxString(), &error));
  EXPECT_TRUE(error.StartsWith("cannot open")) << error;
}

TEST_F(LuaStateTest, AnalyzeFontNameGetsRawBytesAndAnswersTruth) {
  MakeJob(OUTPUT_EPUB);
  ASSERT_TRUE(Load(R"(
    function analyze_font_name_ext(name)
      if name == 'Ar\233l-Bold' then return true, nil end  -- Latin-1, not UTF-8
      if name == 'zero' then return 0, false end           -- 0 is true in Lua
      if name == 'both' then return 'yes', {} end
      if name == 'bad' then error('no such font') end
    end)"));
  const struct {
    std::string name;
    bool ok, bold, italic;
  } cases[] = {
      {"Ar\xE9l-Bold", true, true, false}, {"zero", true, true, false},  {"both", true, true, true},
      {"other", true, false, false},       {"bad", false, false, false},
  };
  for (const auto& c : cases) {
    bool bold = !c.bold, italic = !c.italic;
    wxString error;
    EXPECT_EQ(m_lua.AnalyzeFontName(c.name, &bold, &italic, &error), c.ok) << c.name;
    EXPECT_EQ(bold, c.bold) << c.name;
    EXPECT_EQ(italic, c.italic) << c.name;
    if (!c.ok) {
      EXPECT_TRUE(error.EndsWith("no such font")) << error;
    }
  }
  // Every call leaves the stack as it found it, so a long font loop cannot
  // make it grow.
  lua_State* L = m_lua.GetState();
  const int top = lua_gettop(L);
  for (int i = 0; i < 1000; ++i)
    m_lua.AnalyzeFontName(i % 2 ? "bad" : "both", nullptr, nullptr, nullptr);
  EXPECT_EQ(lua_gettop(L), top);
  wxString error;
  ASSERT_TRUE(Load("analyze_font_name_ext = nil"));
  EXPECT_FALSE(m_lua.AnalyzeFontName("x", nullptr, nullptr, &error));
  EXPECT_EQ(error, "attempt to call a nil value");
}

// Regression: NaN, 2^63 and fractions were converted to an integer before
// the test, and a failing result left the finished book in place without a
// word in the log.
TEST_F(LuaStateTest, MainResultDecidesSuccess) {
  const struct {
    const char* ret;
    const char* value;  // logged for a failure, null for success
  } cases[] = {
      {"", nullptr},
      {"return nil", nullptr},
      {"return 0", nullptr},
      {"return -0", nullptr},
      {"return '0'", nullptr},
      {"return true", nullptr},
      {"return {}", nullptr},
      {"return 'abc'", nullptr},
      {"return 1", "1"},
      {"return '2'", "2"},
      {"return -1", "-1"},
      {"return 0.5", "0.5"},
      {"return 2^63", "9.2233720368548e+18"},
      {"return 0/0", "nan"},  // printed "-nan" or "nan" by the C library
      {"return 1/0", "inf"},
  };
  MakeJob(OUTPUT_EPUB);
  const int top = lua_gettop(m_lua.GetState());
  for (const auto& c : cases) {
    ASSERT_TRUE(Load("function main(book) book:create_new_ebook() " + std::string(c.ret) + " end"));
    m_job.m_result = 99;
    EXPECT_EQ(m_lua.RunMain(m_job), c.value == nullptr) << c.ret;
    EXPECT_EQ(m_job.m_result, JOB_RESULT_DONE) << c.ret;
    EXPECT_EQ(m_job.m_state, JOB_SCRIPT_MAIN) << c.ret;
    EXPECT_FALSE(m_job.m_writer->IsOpen()) << c.ret << ": the book is closed";
    m_job.CloseLog();
    if (c.value == nullptr) {
      EXPECT_FALSE(LogExists()) << c.ret;
      EXPECT_TRUE(fixture::PathExists(m_job.m_outputPath)) << c.ret;
    } else {
      const std::string log = Log();
      EXPECT_EQ(log.rfind("LUA RULE ERROR:function `main' returned ", 0), 0u) << c.ret << log;
      EXPECT_NE(log.find(std::string(c.value) + "\r\n"), std::string::npos) << c.ret << log;
      EXPECT_FALSE(fixture::PathExists(m_job.m_outputPath)) << c.ret << ": no book is left";
      wxRemoveFile(m_job.GetLogPath());
    }
    EXPECT_EQ(lua_gettop(m_lua.GetState()), top) << c.ret << ": the result is popped";
  }
}

TEST_F(LuaStateTest, EpubBookHoldsEntriesImagesAndScriptBytes) {
  MakeJob(OUTPUT_TAVR);
  fixture::BuildDatabase(m_job.m_databasePath, R"SQL(
insert into t_chars values(65,7,65,2,0,0,0,0,1,'12 ','');
insert into t_glyphs values(65,7,12,0,2,1,'ab');
)SQL");
  WriteBytes(m_job.m_writer->GetImagesDir() + "p1_0.jpg", "JPEG");
  ASSERT_TRUE(Load(R"(
    function main(book)
      book:create_new_ebook()
      book:new_file('OEBPS\\text.html', 'caf\195\169\n')
      book:output_text('Latin-1 \233 stays\n')
      book:output_text(12)
    end)"));
  ASSERT_TRUE(m_lua.RunMain(m_job));
  const auto entries = ZipEntries(m_job.m_outputPath);
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0],
            std::make_pair(std::string("mimetype"), std::string("application/epub+zip")));
  EXPECT_EQ(entries[1], std::make_pair(std::string("OEBPS/text.html"),
                                       std::string("caf\xC3\xA9\r\nLatin-1 \xE9 stays\r\n12")));
  std::vector<std::string> images = {entries[2].first, entries[3].first};
  std::sort(images.begin(), images.end());
  EXPECT_EQ(images,
            (std::vector<std::string>{"OEBPS/images/g7-12-65.png", "OEBPS/images/p1_0.jpg"}));
  EXPECT_FALSE(LogExists());
}

// create_new_ebook opens the HTML job's own file and makes its folder the
// output folder; an absolute name moves the output folder, and the images
// follow it.
TEST_F(LuaStateTest, HtmlBookFilesFollowTheOutputFolder) {
  MakeJob(OUTPUT_HTML);
  WriteBytes(m_job.m_writer->GetImagesDir() + "cover.jpg", "JPEG");
  ASSERT_TRUE(Load(R"(
    function main(book)
      book:create_new_ebook()
      book:output_text('<p>index</p>')
      book:new_file('chapter1.html', '<p>one</p>')
      book:output_text('\n<p>\255</p>')
      return 0
    end)"));
  ASSERT_TRUE(m_lua.RunMain(m_job));
  EXPECT_EQ(ReadBytes(m_tree / "out/book.html"), "<p>index</p>");
  EXPECT_EQ(ReadBytes(m_tree / "out/chapter1.html"), "<p>one</p>\r\n<p>\xFF</p>");
  EXPECT_EQ(ReadBytes(m_tree / "out/images/cover.jpg"), "JPEG");

  MakeJob(OUTPUT_HTML);
  WriteBytes(m_job.m_writer->GetImagesDir() + "cover.jpg", "JPEG");
  ASSERT_TRUE(Load("function main(book) book:new_file('" + m_tree.path() +
                   "/moved/index.html', 'x') book:new_file('two.html', 'y') end"));
  ASSERT_TRUE(m_lua.RunMain(m_job));
  EXPECT_EQ(ReadBytes(m_tree / "moved/index.html"), "x");
  EXPECT_EQ(ReadBytes(m_tree / "moved/two.html"), "y");
  EXPECT_EQ(ReadBytes(m_tree / "moved/images/cover.jpg"), "JPEG");
}

// Failures that must never end as a finished book, each with its log line:
// the log starts with `logStart` and holds `detail` (a Lua error carries
// the script's position, "<path>/rule.lua:1: ").
TEST_F(LuaStateTest, FailedBooksAreNeverSuccess) {
  const char kMainError[] = "LUA RULE ERROR:failed to run function `main': ";
  const char kWriteError[] = "BOOK WRITE ERROR:";
  const struct {
    int type;
    const char* outputPath;  // relative to the temporary tree
    const char* main;
    const char* logStart;
    const char* detail;
  } cases[] = {
      {OUTPUT_EPUB, "out/book.epub", "book:output_text('x')", kMainError,
       "rule.lua:1: no output file is open (call create_new_ebook first)\r\n"},
      {OUTPUT_EPUB, "out/book.epub", "book:new_file('a.html', 'x')", kMainError,
       "rule.lua:1: no output file is open (call create_new_ebook first)\r\n"},
      // An HTML job knows its output folder only from create_new_ebook or
      // an absolute name.
      {OUTPUT_HTML, "out/book.html", "book:new_file('a.html', 'x')", kMainError,
       "rule.lua:1: no output file is open (call create_new_ebook first)\r\n"},
      {OUTPUT_EPUB, "out/book.epub", "error('boom')", kMainError, "rule.lua:1: boom\r\n"},
      {OUTPUT_EPUB, "out/book.epub", "book.log(1)", kMainError,
       "rule.lua:1: bad argument #1 to 'log' (Corvadel.ebook expected, got number)"},
      // The output path is a folder: it cannot be opened. The script's error
      // came from the book, so the book is blamed.
      {OUTPUT_EPUB, "out/dir.epub", "book:create_new_ebook()", kWriteError,
       "dir.epub for writing: Is a directory\r\n"},
      // The script swallows the error; the book is still not written.
      {OUTPUT_EPUB, "out/dir.epub", "pcall(book.create_new_ebook, book) return 0", kWriteError,
       "Could not open "},
      {OUTPUT_HTML, "out/book.html",
       "book:create_new_ebook() pcall(book.new_file, book, 'sub/x/y.html', '') return 0",
       kWriteError, "Could not "},
      {OUTPUT_EPUB, "out/book.epub", "return 0", kWriteError,
       "function `main' opened no output file (call create_new_ebook first)"},
      // A full disk (full.* links to /dev/full) shows when the buffered bytes
      // are flushed at the close.
      {OUTPUT_EPUB, "out/full.epub", "book:create_new_ebook() book:new_file('a', 'x')", kWriteError,
       "Could not "},
      {OUTPUT_HTML, "out/full.html", "book:create_new_ebook() book:output_text('x')", kWriteError,
       "Could not write "},
  };
  for (const auto& c : cases) {
    MakeJob(c.type);
    m_job.m_outputPath = m_tree / c.outputPath;
    if (wxString(c.outputPath).Contains("full.")) {
      ASSERT_EQ(symlink("/dev/full", m_job.m_outputPath.utf8_str()), 0);
    }
    if (wxString(c.outputPath).Contains("dir.")) {
      std::filesystem::create_directories(m_job.m_outputPath.utf8_string());
    }
    ASSERT_TRUE(Load("function main(book) " + std::string(c.main) + " end"));
    EXPECT_FALSE(m_lua.RunMain(m_job)) << c.main;
    m_job.CloseLog();
    const std::string log = Log();
    EXPECT_EQ(log.rfind(c.logStart, 0), 0u) << c.main << "\nlog: " << log;
    EXPECT_NE(log.find(c.detail), std::string::npos) << c.main << "\nlog: " << log;
    if (!wxString(c.outputPath).Contains("full.") && !wxString(c.outputPath).Contains("dir.")) {
      EXPECT_FALSE(fixture::PathExists(m_job.m_outputPath)) << c.main << ": no book is left";
    }
    wxRemoveFile(m_job.GetLogPath());
    unlink(m_job.m_outputPath.utf8_str());
  }
}

// An allocator that refuses every allocation while `failing` is set, over
// the state's own one.
struct RefusingAllocator {
  static void* Allocate(void* ud, void* ptr, size_t osize, size_t nsize) {
    auto* self = static_cast<RefusingAllocator*>(ud);
    if (self->failing && nsize > osize) return nullptr;
    return self->real(self->realUd, ptr, osize, nsize);
  }
  lua_Alloc real = nullptr;
  void* realUd = nullptr;
  bool failing = false;
};

// Regression: the pushes before the protected call ran unprotected, and a
// Lua error there (memory exhausted) ends the process through Lua's panic
// function instead of failing the step.
TEST_F(LuaStateTest, MemoryExhaustedFailsTheStepAndTheProcessLives) {
  MakeJob(OUTPUT_EPUB);
  ASSERT_TRUE(
      Load("function analyze_font_name_ext(n) return true end\n"
           "function main(book) book:create_new_ebook() end"));
  lua_State* L = m_lua.GetState();
  RefusingAllocator allocator;
  allocator.real = lua_getallocf(L, &allocator.realUd);
  lua_setallocf(L, RefusingAllocator::Allocate, &allocator);
  const int top = lua_gettop(L);
  allocator.failing = true;
  wxString error;
  bool bold = false;
  // A name never seen before must be made into a new Lua string.
  EXPECT_FALSE(m_lua.AnalyzeFontName("a font name no script has seen", &bold, nullptr, &error));
  EXPECT_EQ(error, "not enough memory");
  EXPECT_FALSE(m_lua.LoadScript(m_tree / "work/rule.lua", &error));
  EXPECT_EQ(error, "not enough memory");
  EXPECT_FALSE(m_lua.RunMain(m_job));
  allocator.failing = false;
  EXPECT_EQ(lua_gettop(L), top);
  m_job.CloseLog();
  EXPECT_EQ(Log(), "LUA RULE ERROR:failed to run function `main': not enough memory\r\n");
  // The state is still usable afterwards.
  EXPECT_TRUE(m_lua.AnalyzeFontName("x", &bold, nullptr, &error)) << error;
  EXPECT_TRUE(bold);
  EXPECT_TRUE(m_lua.RunMain(m_job));
  lua_setallocf(L, allocator.real, allocator.realUd);
}

// A script that holds much while it churns: the garbage waiting for the
// collector stays well below what is live (with Lua's default pause the
// heap grew to twice the live data and more before a cycle began), so a long
// book's peak is not its live data doubled. Counted in the heap's own size.
TEST_F(LuaStateTest, GarbageStaysAFractionOfTheLiveHeap) {
  MakeJob(OUTPUT_EPUB);
  const std::string ratio = Eval(R"(
    local kept = {}
    for i = 1, 50000 do kept[i] = {i, tostring(i)} end
    collectgarbage('collect')
    local live = collectgarbage('count')
    local most = live
    for i = 1, 400000 do
      local t = {i, i + 1}
      if i % 64 == 0 then most = math.max(most, collectgarbage('count')) end
    end
    return math.floor(most / live * 100 + 0.5) / 100)");
  EXPECT_LT(std::stod(ratio), 1.8) << "the heap peaked at " << ratio << " times the live data";
}

// Where the host works outside the script with much memory of its own (the
// figures' pages decoded, the book finished after main), the garbage the
// script left goes first: a long book's garbage would otherwise lie under
// that memory. What the heap holds right after crop_page_regions (seen by
// main) and right after main (seen here) is about the script's live data,
// not the tables it dropped just before.
TEST_F(LuaStateTest, GarbageGoesBeforeTheHostsOwnLargeWork) {
  const char* const kLastSteps[] = {
      "book:crop_page_regions({{page = 1, x = 0, y = 0, w = 5, h = 5, filename = 'a.jpg'}}) "
      "counted = collectgarbage('count')",
      "",
  };
  for (const char* last : kLastSteps) {
    MakeJob(OUTPUT_EPUB);
    // Renders nothing (the program is missing), but the crop goes its way.
    m_job.m_importCommand = MakeImportCommand(m_tree / "no-extractor", 96, "", m_tree / "work",
                                              m_tree / "document.pdf");
    ASSERT_TRUE(Load(std::string("function main(book) counted = nil book:create_new_ebook() "
                                 "local dropped = {} for i = 1, 40000 do dropped[i] = {i} end "
                                 "dropped = nil ") +
                     last + " end"));
    lua_State* L = m_lua.GetState();
    lua_gc(L, LUA_GCCOLLECT, 0);
    const int live = lua_gc(L, LUA_GCCOUNT, 0);
    EXPECT_TRUE(m_lua.RunMain(m_job)) << last;
    lua_getglobal(L, "counted");
    const int seen =
        lua_isnumber(L, -1) ? static_cast<int>(lua_tonumber(L, -1)) : lua_gc(L, LUA_GCCOUNT, 0);
    lua_pop(L, 1);
    // The dropped tables alone take over 2 MiB.
    EXPECT_LT(seen - live, 512) << "KiB more than live after: " << last;
  }
}

// The script's xpcall is guarded against stop requests (see the worker's
// tests); without one it answers as Lua's own.
TEST_F(LuaStateTest, XpcallAnswersAsLuasOwnWhileNoStopIsAsked) {
  MakeJob(OUTPUT_EPUB);
  m_lua.SetStopRequestTest([] { return false; });
  const struct {
    const char* body;
    const char* expected;
  } cases[] = {
      {"return xpcall(function() return 1, nil, 'two' end, print)", "true, 1, nil, \"two\""},
      {"return xpcall(function() error('x', 0) end, function(e) return 'handled ' .. e end)",
       "false, \"handled x\""},
      {"return xpcall(function() error({1}) end, function(e) return e end)", "false, {[1]=1}"},
      {"return xpcall(function() error('x', 0) end, function(e) end)", "false, nil"},
      // The handler's own error goes to the handler again, until Lua gives up.
      {"return xpcall(function() error('x', 0) end, function(e) error('again', 0) end)",
       "false, \"error in error handling\""},
      {"return xpcall(function() error('x', 0) end, 42)", "false, \"error in error handling\""},
      {"return xpcall(function() return xpcall(error, function(e) return 'in' end) end, "
       "function(e) return 'out' end)",
       "true, false, \"in\""},
      {"return pcall(xpcall, function() end)",
       "false, \"bad argument #2 to '?' (value expected)\""},
  };
  for (const auto& c : cases) EXPECT_EQ(Eval(c.body), c.expected) << c.body;
}

TEST_F(LuaStateTest, LogMethodWritesLogAndDebugOutput) {
  MakeJob(OUTPUT_EPUB);
  ASSERT_TRUE(Load(R"(
    function main(book)
      book:log('pages ', 5, nil, {}, ' done')
      lua_log('plain', 1.5, true)
      book:log('second')
      book:create_new_ebook()
    end)"));
  StderrCapture err(m_tree / "stderr.txt");
  ASSERT_TRUE(m_lua.RunMain(m_job));
  m_job.CloseLog();
  EXPECT_EQ(err.Text(), "lua:pages 5 done\nlua:plain1.5\nlua:second\n");
  EXPECT_EQ(Log(), "lua:pages 5 done\r\nlua:second\r\n");
}

TEST_F(LuaStateTest, DbgTimeIsAnIntegerTickCount) {
  MakeJob(OUTPUT_EPUB);
  EXPECT_EQ(Eval("local a = dbg_time() local b = dbg_time() "
                 "return type(a), a == math.floor(a), a >= 0, b >= a, a < 2^32"),
            "\"number\", true, true, true, true");
}

TEST_F(LuaStateTest, DbgDrawRectanglesSavesAJpeg) {
  MakeJob(OUTPUT_EPUB);
  EXPECT_EQ(
      Eval("book:dbg_draw_rectangles('layout', 120, 80, "
           "{{x=10, y=10, x1=60, y1=40, order=3}, 'skipped', {x1=90, str='t', showtext=true}},"
           " {{x=70, y=50, x1=110, y1=75}})"),
      "");
  wxImage image;
  if (!wxImage::FindHandler(wxBITMAP_TYPE_JPEG)) wxImage::AddHandler(new wxJPEGHandler);
  ASSERT_TRUE(image.LoadFile(m_job.m_writer->GetWorkDir() + "layout.jpg", wxBITMAP_TYPE_JPEG));
  EXPECT_EQ(image.GetWidth(), 120);
  EXPECT_EQ(image.GetHeight(), 80);
  // JPEG blurs a one-pixel line into its neighbours: compare against mid
  // levels. Black outline (top edge of the first rectangle), red outline
  // (top edge of the second, away from its label), white background.
  EXPECT_LT(image.GetRed(30, 10), 100);
  EXPECT_LT(image.GetGreen(30, 10), 100);
  EXPECT_GT(image.GetRed(80, 50), 120);
  EXPECT_GT(image.GetRed(80, 50), image.GetGreen(80, 50) + 60);
  EXPECT_GT(image.GetGreen(5, 70), 200);

  // Folder parts of the name are dropped: the picture stays in the work
  // folder.
  for (const char* name : {"../../escape", "..\\\\escape", "/tmp/../escape"}) {
    EXPECT_EQ(Eval(std::string("book:dbg_draw_rectangles('") + name + "', 8, 8, {})"), "") << name;
    EXPECT_TRUE(fixture::PathExists(m_job.m_writer->GetWorkDir() + "escape.jpg")) << name;
    EXPECT_FALSE(fixture::PathExists(m_tree / "escape.jpg")) << name;
    wxRemoveFile(m_job.m_writer->GetWorkDir() + "escape.jpg");
  }
}

}  // namespace

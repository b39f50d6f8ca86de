// End-to-end runs of sheetmine: image mode, progress lines, the general row
// and the database that cannot be opened or written.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "decoded_jpeg.h"
#include "device_fixtures.h"
#include "extraction_schema.h"
#include "sheetmine_runner.h"
#include "test_dir.h"

namespace {

namespace fs = std::filesystem;

TEST(SheetmineImageMode, WritesOneJpegPerPageOfTheRightSize) {
  // Pages of 144 x 216 points: 144 x 216 pixels at 72 dpi, 300 x 450 at 150.
  TestDir dir;
  const std::string pdf =
      MakeFixture(dir.path(), "text", "three.pdf", {"--pages", "3", "--sizes", "144x216"});
  const struct {
    const char* dpi;
    int width, height;
  } cases[] = {{"72", 144, 216}, {"150", 300, 450}};
  for (const auto& c : cases) {
    const std::string work = dir.path() + "/dpi" + c.dpi;
    fs::create_directory(work);
    RunResult r = RunSheetmine({"-o", "image", "-r", c.dpi, "-d", work, pdf}, dir.path());
    EXPECT_EQ(0, r.exit_code) << c.dpi << "\n" << r.err;
    EXPECT_EQ("", r.out) << "no progress lines without -v";
    for (int p = 1; p <= 3; ++p) {
      const std::string jpg = work + "/page" + std::to_string(p) + ".jpg";
      EXPECT_EQ(std::make_pair(c.width, c.height), JpegSize(jpg)) << jpg;
    }
    EXPECT_FALSE(fs::exists(work + "/page4.jpg"));
    EXPECT_FALSE(fs::exists(work + "/data.sqlite")) << "image mode makes no database";
  }
}

TEST(SheetmineImageMode, OnlyTheChosenPageAndItsPixels) {
  // The drawing fixture has a green filled rectangle at (50, 100)-(250, 200)
  // points from the top left; at 72 dpi its middle is pixel (150, 150).
  TestDir dir;
  const std::string pdf =
      MakeFixture(dir.path(), "drawing", "drawing.pdf", {"--pages", "3", "--sizes", "612x400"});
  RunResult r = RunSheetmine({"-o", "image", "-p", "2", "-d", dir.path(), pdf}, dir.path());
  ASSERT_EQ(0, r.exit_code) << r.err;
  EXPECT_FALSE(fs::exists(dir.path() + "/page1.jpg"));
  EXPECT_FALSE(fs::exists(dir.path() + "/page3.jpg"));
  const std::string jpg = dir.path() + "/page2.jpg";
  ASSERT_EQ(std::make_pair(612, 400), JpegSize(jpg));

  const DecodedJpeg d = DecodeJpeg(jpg);
  ASSERT_EQ(3, d.components);
  const std::vector<uint8_t> corner = d.at(5, 395);
  const std::vector<uint8_t> green = d.at(150, 150);
  for (uint8_t v : corner) EXPECT_GE(v, 245) << "paper is white";
  // Fill colour (0.2, 0.6, 0.2) = (51, 153, 51); rows top-down, RGB order.
  EXPECT_NEAR(51, green[0], 12);
  EXPECT_NEAR(153, green[1], 12);
  EXPECT_NEAR(51, green[2], 12);
}

TEST(SheetmineImageMode, UnwritableFolderEndsWithExitTwo) {
  TestDir dir;
  const std::string pdf = MakeFixture(dir.path(), "text", "two.pdf", {"--pages", "2"});
  RunResult r = RunSheetmine({"-v", "-o", "image", "-d", dir.path() + "/no/such", pdf}, dir.path());
  EXPECT_EQ(2, r.exit_code) << r.err;
  // Every page is still tried; each failure names its file.
  EXPECT_EQ("PN:1/2\nPN:2/2\n", r.out);
  EXPECT_NE(std::string::npos, r.err.find("no/such/page1.jpg")) << r.err;
  EXPECT_NE(std::string::npos, r.err.find("no/such/page2.jpg")) << r.err;
}

// At 3000 dpi the second page (US letter) would need a bitmap of 841 million
// pixels, which the renderer once failed to allocate (the run then passed a
// 1 x 1 picture off as the page) and which takes gigabytes where it can. It
// is rendered at the largest resolution whose bitmap stays within 100
// million pixels (about 1034 dpi), said on standard error, and its rows keep
// the units of 3000 dpi; the first page (20 x 20 points) keeps its own
// resolution.
TEST(SheetmineDatabaseMode, PageTooLargeForItsResolutionIsRenderedWithinTheBound) {
  TestDir dir;
  const std::string pdf =
      MakeFixture(dir.path(), "drawing", "big.pdf", {"--pages", "2", "--sizes", "20x20,612x792"});
  RunResult r = RunSheetmine({"-v", "-r", "3000", "-d", dir.path(), pdf}, dir.path());
  EXPECT_EQ(0, r.exit_code) << r.err;
  EXPECT_EQ("PN:1/2\nPN:2/2\n", r.out);
  EXPECT_NE(std::string::npos,
            r.err.find("page 2 of \"" + pdf +
                       "\" would take a bitmap of 25500 x 33000 pixels at 3000 dpi, more than "
                       "100000000 pixels: it is rendered at "))
      << r.err;
  EXPECT_EQ(std::string::npos, r.err.find("page 1 of")) << r.err;
  const std::string db = dir.path() + "/data.sqlite";
  EXPECT_EQ("1,2", QueryRows(db, "select group_concat(distinct page) from t_images")[0][0]);
  // The page's bitmap is 8790 pixels wide; its regions reach well beyond
  // that, and stay within the page at 3000 dpi.
  const auto reach = QueryRows(
      db, "select max(x+w),max(y+h),min(x),min(y) from t_images where page=2")[0];
  EXPECT_GT(std::stoi(reach[0]), 12000);
  EXPECT_LE(std::stoi(reach[0]), 25500);
  EXPECT_GT(std::stoi(reach[1]), 12000);
  EXPECT_LE(std::stoi(reach[1]), 33000);
  EXPECT_GE(std::stoi(reach[2]), 0);
  EXPECT_GE(std::stoi(reach[3]), 0);
}

TEST(SheetmineProgress, LinesForRenderedPagesOnly) {
  TestDir dir;
  const std::string pdf = MakeFixture(dir.path(), "text", "three.pdf", {"--pages", "3"});
  const struct {
    std::vector<std::string> args;
    const char* out;
  } cases[] = {
      {{"-v"}, "PN:1/3\nPN:2/3\nPN:3/3\n"},
      {{"-v", "-p", "2"}, "PN:2/3\n"},
      {{"-v", "-p", "3"}, "PN:3/3\n"},
      {{"-v", "-p", "4"}, ""},
      {{"-p", "2"}, ""},
      {{}, ""},
      {{"-v", "-o", "image", "-p", "1"}, "PN:1/3\n"},
      // Several pages in one run, each once and in page order.
      {{"-v", "-o", "image", "-p", "3", "-p", "1", "-p", "3"}, "PN:1/3\nPN:3/3\n"},
      {{"-v", "-p", "2", "-p", "3"}, "PN:2/3\nPN:3/3\n"},
      {{"-v", "-p", "2", "-p", "0"}, "PN:1/3\nPN:2/3\nPN:3/3\n"},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string work = dir.path() + "/w" + std::to_string(n++);
    fs::create_directory(work);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-d", work, pdf});
    RunResult r = RunSheetmine(args, dir.path());
    EXPECT_EQ(0, r.exit_code) << "case " << n << "\n" << r.err;
    EXPECT_EQ(c.out, r.out) << "case " << n;
  }
}

// Pages named on the input, as the engine names the pages of a book's
// figures while its script reads them: each line is answered when its page
// is done, in the order asked; a page outside the document is answered too,
// so that the caller can count, and fails the run.
TEST(SheetmineProgress, PagesNamedOnTheInputAreAnsweredInTheOrderAsked) {
  TestDir dir;
  const std::string pdf = MakeFixture(dir.path(), "text", "three.pdf", {"--pages", "3"});
  const std::string work = dir.path() + "/w";
  fs::create_directory(work);
  RunResult r = RunProgram({"/bin/sh", "-c",
                            "printf '3\\n1\\n\\nx\\n9\\n3\\n' | \"$0\" -v -i -o image -d \"$1\" "
                            "\"$2\"",
                            SheetminePath(), work, pdf},
                           dir.path());
  EXPECT_EQ(2, r.exit_code) << r.err;
  EXPECT_EQ("PN:3/3\nPN:1/3\nPN:9/3\nPN:3/3\n", r.out);
  EXPECT_NE(std::string::npos, r.err.find("page 9 is not in")) << r.err;
  const std::vector<std::pair<std::string, bool>> files = {
      {"page1.jpg", true}, {"page2.jpg", false}, {"page3.jpg", true}, {"data.sqlite", false}};
  for (const auto& [name, made] : files) {
    EXPECT_EQ(made, fs::exists(work + "/" + name)) << name;
  }
}

// The pages named on the input are written with plain Huffman tables, which
// only the file's size may show: the engine cuts pictures out of the pixels
// they decode to, which must be those of the page images -p writes.
TEST(SheetmineImageMode, PagesNamedOnTheInputDecodeToThePixelsOfPageImages) {
  TestDir dir;
  const std::string pdf =
      MakeFixture(dir.path(), "drawing", "drawing.pdf", {"--pages", "2", "--sizes", "300x200"});
  const std::string fed = dir.path() + "/fed", named = dir.path() + "/named";
  fs::create_directory(fed);
  fs::create_directory(named);
  RunResult r =
      RunProgram({"/bin/sh", "-c", "printf '2\\n' | \"$0\" -v -i -o image -d \"$1\" \"$2\"",
                  SheetminePath(), fed, pdf},
                 dir.path());
  ASSERT_EQ(0, r.exit_code) << r.err;
  r = RunSheetmine({"-o", "image", "-p", "2", "-d", named, pdf}, dir.path());
  ASSERT_EQ(0, r.exit_code) << r.err;
  const DecodedJpeg a = DecodeJpeg(fed + "/page2.jpg");
  const DecodedJpeg b = DecodeJpeg(named + "/page2.jpg");
  ASSERT_EQ(std::make_pair(300, 200), std::make_pair(a.width, a.height));
  EXPECT_EQ(a.width, b.width);
  EXPECT_EQ(a.height, b.height);
  EXPECT_TRUE(a.pixels == b.pixels) << "the decoded pixels differ";
  EXPECT_GT(fs::file_size(fed + "/page2.jpg"), fs::file_size(named + "/page2.jpg"))
      << "the page named on the input was written with optimised tables";
}

TEST(SheetmineGeneralRow, MiddlePageSizeAndPageCount) {
  // Every page has its own size so the row shows which page was kept.
  TestDir dir;
  const std::string one =
      MakeFixture(dir.path(), "text", "one.pdf", {"--pages", "1", "--sizes", "200x300"});
  const std::string five =
      MakeFixture(dir.path(), "text", "five.pdf",
                  {"--pages", "5", "--sizes", "100x150,120x170,140x190,160x210,180x230"});
  const struct {
    const char* what;
    std::string pdf;
    std::vector<std::string> args;
    std::vector<std::string> row;  // page_width, page_height, page_count
  } cases[] = {
      {"one page keeps page 1", one, {}, {"200", "300", "1"}},
      {"five pages keep page 2", five, {}, {"120", "170", "5"}},
      {"resolution scales it", five, {"-r", "144"}, {"240", "340", "5"}},
      {"page 2 alone is the middle page", five, {"-p", "2"}, {"120", "170", "5"}},
      {"page 3 alone is not", five, {"-p", "3"}, {"0", "0", "5"}},
      {"page beyond the count", five, {"-p", "9"}, {"0", "0", "5"}},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string work = dir.path() + "/w" + std::to_string(n++);
    fs::create_directory(work);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-d", work, c.pdf});
    RunResult r = RunSheetmine(args, dir.path());
    ASSERT_EQ(0, r.exit_code) << c.what << "\n" << r.err;
    auto rows = QueryRows(work + "/data.sqlite",
                          "select pdf_path, page_width, page_height, page_count, text_rect_left, "
                          "text_rect_right, text_rect_top, text_rect_bottom from t_general");
    ASSERT_EQ(1u, rows.size()) << c.what;
    const std::vector<std::string> expected = {c.pdf, c.row[0], c.row[1], c.row[2],
                                               "0.0", "1.0",    "0.0",    "1.0"};
    EXPECT_EQ(expected, rows[0]) << c.what;
    EXPECT_TRUE(fs::is_directory(work + "/images")) << c.what;
  }
}

TEST(SheetmineGeneralRow, PdfPathIsKeptAsGiven) {
  TestDir dir;
  MakeFixture(dir.path(), "text", "rel.pdf", {"--pages", "1"});
  fs::create_directory(dir.path() + "/out");
  RunResult r = RunSheetmine({"-d", "out", "rel.pdf"}, dir.path(), dir.path());
  ASSERT_EQ(0, r.exit_code) << r.err;
  auto rows = QueryRows(dir.path() + "/out/data.sqlite", "select pdf_path from t_general");
  ASSERT_EQ(1u, rows.size());
  EXPECT_EQ("rel.pdf", rows[0][0]);
}

TEST(SheetmineGeneralRow, NonAsciiPathsUnderTheCLocale) {
  // Without LANG the names must still reach the file system and the row
  // byte for byte (regression: they were read as Latin-1 and not found).
  for (bool c_locale : {true, false}) {
    TestDir dir;
    MakeFixture(dir.path(), "text", "\u00dcbung \u00fc.pdf", {"--pages", "1"});
    const std::string work = dir.path() + "/out \u00e4";
    fs::create_directory(work);
    RunResult r =
        RunSheetmine({"-d", work, "\u00dcbung \u00fc.pdf"}, dir.path(), dir.path(), c_locale);
    ASSERT_EQ(0, r.exit_code) << "C locale " << c_locale << "\n" << r.err;
    auto rows = QueryRows(work + "/data.sqlite", "select pdf_path from t_general");
    ASSERT_EQ(1u, rows.size());
    EXPECT_EQ("\u00dcbung \u00fc.pdf", rows[0][0]) << "C locale " << c_locale;
  }
}

TEST(SheetmineGeneralRow, EmptyWorkFolderMeansTheCurrentOne) {
  TestDir dir;
  MakeFixture(dir.path(), "text", "one.pdf", {"--pages", "1"});
  RunResult r = RunSheetmine({"-d", "", "one.pdf"}, dir.path(), dir.path());
  ASSERT_EQ(0, r.exit_code) << r.err;
  EXPECT_TRUE(fs::exists(dir.path() + "/data.sqlite"));
}

TEST(SheetmineDatabase, NewDatabaseHasEveryTable) {
  TestDir dir;
  const std::string pdf = MakeFixture(dir.path(), "text", "one.pdf", {"--pages", "1"});
  RunResult r = RunSheetmine({"-d", dir.path(), pdf}, dir.path());
  ASSERT_EQ(0, r.exit_code) << r.err;
  EXPECT_EQ("", r.out);
  auto rows = QueryRows(dir.path() + "/data.sqlite",
                        "select name from sqlite_master where type='table' order by rowid");
  std::vector<std::string> names;
  for (const auto& row : rows) names.push_back(row[0]);
  std::vector<std::string> expected;
  for (const ExtractionTable& t : kExtractionTables) expected.push_back(t.name);
  EXPECT_EQ(expected, names);
}

TEST(SheetmineDatabase, ExistingDatabaseIsReusedUnchanged) {
  // A second run adds its rows to those of the first; nothing is recreated.
  TestDir dir;
  const std::string pdf = MakeFixture(dir.path(), "outline", "outline.pdf");
  for (int run = 1; run <= 2; ++run) {
    RunResult r = RunSheetmine({"-d", dir.path(), pdf}, dir.path());
    ASSERT_EQ(0, r.exit_code) << "run " << run << "\n" << r.err;
  }
  const std::string db = dir.path() + "/data.sqlite";
  EXPECT_EQ("2", QueryRows(db, "select count(*) from t_general")[0][0]);
  EXPECT_EQ("28", QueryRows(db, "select count(*) from t_bookmarks")[0][0]);
}

TEST(SheetmineDatabase, DatabaseThatCannotBeOpenedEndsWithExitTwo) {
  const struct {
    const char* what;
    bool folder;
    const char* content;
  } cases[] = {
      {"data.sqlite is a folder", true, ""},
      {"data.sqlite is not a database", false, "This is a text file, not SQLite.\n"},
  };
  for (const auto& c : cases) {
    TestDir dir;
    const std::string pdf = MakeFixture(dir.path(), "text", "one.pdf", {"--pages", "1"});
    const std::string db = dir.path() + "/data.sqlite";
    if (c.folder) {
      fs::create_directory(db);
    } else {
      std::ofstream(db) << c.content;
    }
    RunResult r = RunSheetmine({"-v", "-d", dir.path(), pdf}, dir.path());
    EXPECT_EQ(2, r.exit_code) << c.what << "\n" << r.err;
    EXPECT_EQ("", r.out) << c.what << ": no page is rendered";
    EXPECT_NE(std::string::npos, r.err.find(db)) << c.what << ": " << r.err;
    if (!c.folder) {
      EXPECT_EQ(c.content, ReadFileText(db)) << c.what << ": file left alone";
    }
  }
}

// Creates data.sqlite in `dir` with every table but `missing`.
void MakeDatabaseWithout(const std::string& dir, const char* missing) {
  const std::string db = dir + "/data.sqlite";
  ASSERT_TRUE(CreateExtractionSchema(wxString::FromUTF8(db)));
  wxSQLite3Database conn;
  conn.Open(wxString::FromUTF8(db));
  conn.ExecuteUpdate(wxString::Format("drop table %s;", missing));
  conn.Close();
}

TEST(SheetmineDatabase, FailedGeneralRowEndsWithExitTwo) {
  TestDir dir;
  const std::string pdf = MakeFixture(dir.path(), "text", "one.pdf", {"--pages", "1"});
  MakeDatabaseWithout(dir.path(), "t_general");
  RunResult r = RunSheetmine({"-v", "-d", dir.path(), pdf}, dir.path());
  EXPECT_EQ(2, r.exit_code) << r.err;
  EXPECT_EQ("PN:1/1\n", r.out) << "the pages are still rendered";
  EXPECT_NE(std::string::npos, r.err.find("general row")) << r.err;
  EXPECT_NE(std::string::npos, r.err.find("t_general")) << r.err;
}

// The pages and the other tables are still written, but with bookmark rows
// missing the run must not end as a success.
TEST(SheetmineDatabase, FailedBookmarksDoNotStopTheRun) {
  TestDir dir;
  const std::string pdf = MakeFixture(dir.path(), "outline", "outline.pdf");
  MakeDatabaseWithout(dir.path(), "t_bookmarks");
  RunResult r = RunSheetmine({"-d", dir.path(), pdf}, dir.path());
  EXPECT_EQ(2, r.exit_code) << r.err;
  EXPECT_NE(std::string::npos, r.err.find("bookmarks")) << r.err;
  const std::string db = dir.path() + "/data.sqlite";
  EXPECT_EQ("7", QueryRows(db, "select page_count from t_general")[0][0]);
  EXPECT_EQ("7", QueryRows(db, "select count(distinct page) from t_raw_chars")[0][0]);
}

// Any device writer that fails is reported and ends the run with exit code 2,
// while the rows of the other tables and the general row are still written.
TEST(SheetmineDatabase, FailedDeviceWriterEndsWithExitTwo) {
  const struct {
    const char* missing;
    const char* still_written;  // a table that must keep its rows
  } cases[] = {
      {"t_raw_chars", "t_glyphs"}, {"t_glyphs", "t_raw_chars"}, {"t_fonts", "t_raw_chars"},
      {"t_chars", "t_images"},     {"t_colors", "t_chars"},     {"t_images", "t_raw_chars"},
  };
  for (const auto& c : cases) {
    TestDir dir;
    const std::string pdf = MakeFixture(dir.path(), "drawing", "drawing.pdf", {"--pages", "2"});
    MakeDatabaseWithout(dir.path(), c.missing);
    RunResult r = RunSheetmine({"-v", "-d", dir.path(), pdf}, dir.path());
    EXPECT_EQ(2, r.exit_code) << c.missing << "\n" << r.err;
    EXPECT_EQ("PN:1/2\nPN:2/2\n", r.out) << c.missing;
    EXPECT_NE(std::string::npos, r.err.find(c.missing)) << c.missing << ": " << r.err;
    const std::string db = dir.path() + "/data.sqlite";
    EXPECT_EQ("1", QueryRows(db, "select count(*) from t_general")[0][0]) << c.missing;
    EXPECT_NE("0", QueryRows(db, std::string("select count(*) from ") + c.still_written)[0][0])
        << c.missing;
  }
}

// The page tree claims five pages but holds two: the missing pages are
// reported and skipped, and the rows of the real pages are still written
// although the run's last page is never rendered.
TEST(SheetmineDatabase, StatedPageCountAboveTheRealPages) {
  TestDir dir;
  const std::string pdf = dir.path() + "/short.pdf";
  ASSERT_TRUE(WriteFixture(
      pdf, {{"BT /F1 12 Tf 72 700 Td (ab) Tj ET"}, {"BT /F1 12 Tf 72 700 Td (cd) Tj ET"}}, 5));
  RunResult r = RunSheetmine({"-v", "-d", dir.path(), pdf}, dir.path());
  EXPECT_EQ(0, r.exit_code) << r.err;
  EXPECT_EQ("PN:1/5\nPN:2/5\n", r.out);
  EXPECT_NE(std::string::npos, r.err.find("page 3")) << r.err;
  const std::string db = dir.path() + "/data.sqlite";
  EXPECT_EQ("97@1,98@1,99@2,100@2",
            QueryRows(db, "select group_concat(unicode || '@' || page) from t_raw_chars")[0][0]);
  EXPECT_EQ("4", QueryRows(db, "select count(*) from t_glyphs")[0][0]);
  EXPECT_EQ("4", QueryRows(db, "select count(*) from t_chars")[0][0]);
  EXPECT_EQ("612,792,5", QueryRows(db,
                                   "select page_width || ',' || page_height || ',' || page_count "
                                   "from t_general")[0][0]);
}

}  // namespace

// A parent that dies closes the pipe the progress lines go to: the next line
// must not kill the run (the SIGTERM sent at that death ends it cleanly),
// and with a parent still there the extraction is finished and stored.
TEST(SheetmineProgress, AClosedProgressPipeDoesNotKillTheRun) {
  TestDir dir;
  const std::string pdf = MakeFixture(dir.path(), "text", "three.pdf", {"--pages", "3"});
  int fds[2];
  ASSERT_EQ(0, pipe(fds));
  close(fds[0]);  // nobody reads the progress lines
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(fds[1], STDOUT_FILENO);
    const std::string sheetmine = SheetminePath();
    execl(sheetmine.c_str(), sheetmine.c_str(), "-v", "-d", dir.path().c_str(), pdf.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  ASSERT_FALSE(WIFSIGNALED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(3u, QueryRows(dir.path() + "/data.sqlite", "select distinct page from t_raw_chars")
                    .size());
}

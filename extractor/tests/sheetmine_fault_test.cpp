// sheetmine on input that used to block it, keep it busy without end or let
// it end as a success with nothing read: input that is not a regular file,
// images whose declared size the renderer cannot draw in reasonable time, and
// documents none of whose pages can be read.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "device_fixtures.h"
#include "sheetmine_runner.h"
#include "test_dir.h"

namespace {

namespace fs = std::filesystem;

// The faults below used to hang: a run that has not ended within this is
// taken for hanging. It is a guard, not a measure of speed: the huge pages'
// render alone takes tens of seconds under the sanitizers on a loaded
// machine.
constexpr int kSeconds = 300;

RunResult RunBounded(const std::vector<std::string>& args, const std::string& scratch) {
  std::vector<std::string> argv = {SheetminePath()};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProgram(argv, scratch, "", false, kSeconds);
}

TEST(SheetmineFaults, InputThatIsNotARegularFileIsRefusedAtOnce) {
  TestDir dir;
  const std::string fifo = dir.path() + "/pipe.pdf";
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  for (const std::string& input : {fifo, std::string("/dev/zero")}) {
    const std::string work = dir.path() + "/work";
    fs::create_directory(work);
    const auto start = std::chrono::steady_clock::now();
    RunResult r = RunBounded({"-v", "-d", work, input}, dir.path());
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start)
            .count();
    EXPECT_EQ(1, r.exit_code) << input << "\n" << r.err;
    EXPECT_LT(seconds, 10) << input;
    EXPECT_NE(std::string::npos, r.err.find("\"" + input + "\": it is not a regular file"))
        << r.err;
    EXPECT_TRUE(fs::is_empty(work)) << input;
    fs::remove_all(work);
  }
}

// A page with the text "ok" and one image XObject /Im drawn 100 x 50 points.
std::string PageWithImage(const std::string& imageDict, const std::string& maskDict = "") {
  PdfBuilder b;
  const int font = b.addStandardFont("Helvetica");
  std::string dict = imageDict;
  if (!maskDict.empty()) {
    const int mask = b.addStream(std::string(16, '\x80'), maskDict);
    dict += (maskDict.find("/ImageMask") != std::string::npos ? " /Mask " : " /SMask ") +
            std::to_string(mask) + " 0 R";
  }
  const int image = b.addStream(std::string(300, '\x80'), "/Type /XObject /Subtype /Image " + dict);
  PdfBuilder::Page page;
  page.content = "BT /F1 12 Tf 72 700 Td (ok) Tj ET q 100 0 0 50 72 300 cm /Im Do Q";
  page.resources = "/Font << /F1 " + std::to_string(font) + " 0 R >> /XObject << /Im " +
                   std::to_string(image) + " 0 R >>";
  b.addPage(page);
  return b.finish();
}

TEST(SheetmineFaults, ImagesTooLargeToDrawAreSkippedAndTheTextKept) {
  const std::string gray = " /ColorSpace /DeviceGray /BitsPerComponent 8";
  const struct {
    const char* what;
    std::string image;
    std::string mask;
  } cases[] = {
      {"image of 2^31 - 1 rows", "/Width 10 /Height 2147483647" + gray, ""},
      {"image of 2^31 - 1 columns", "/Width 2147483647 /Height 1" + gray, ""},
      {"stencil mask of 2^31 - 1 rows",
       "/Width 10 /Height 2147483647 /ImageMask true /BitsPerComponent 1", ""},
      {"soft mask of 2^31 - 1 rows", "/Width 4 /Height 4" + gray,
       "/Type /XObject /Subtype /Image /Width 10 /Height 2147483647" + gray},
      {"stencil of 2^31 - 1 rows under an image", "/Width 4 /Height 4" + gray,
       "/Type /XObject /Subtype /Image /Width 10 /Height 2147483647 /ImageMask true "
       "/BitsPerComponent 1"},
  };
  TestDir dir;
  for (const auto& c : cases) {
    const std::string pdf = dir.path() + "/tall.pdf";
    ASSERT_TRUE(PdfBuilder::WriteFile(pdf, PageWithImage(c.image, c.mask)));
    // Image mode draws the same way; one case shows it.
    for (const char* mode : {"database", "image"}) {
      if (&c != &cases[0] && std::string(mode) == "image") continue;
      const std::string work = dir.path() + "/" + mode;
      fs::remove_all(work);
      fs::create_directory(work);
      RunResult r = RunBounded({"-v", "-o", mode, "-d", work, pdf}, dir.path());
      EXPECT_EQ(2, r.exit_code) << c.what << " " << mode << "\n" << r.err;
      EXPECT_EQ("PN:1/1\n", r.out) << c.what << " " << mode;
      EXPECT_NE(std::string::npos, r.err.find("page 1: an image of ")) << c.what << ": " << r.err;
      EXPECT_NE(std::string::npos, r.err.find("too large to draw; skipped")) << c.what;
      if (std::string(mode) == "database") {
        EXPECT_EQ("111,107", QueryRows(work + "/data.sqlite",
                                       "select group_concat(unicode) from t_raw_chars")[0][0])
            << c.what;
        EXPECT_EQ("0", QueryRows(work + "/data.sqlite", "select count(*) from t_images")[0][0])
            << c.what;
      } else {
        EXPECT_TRUE(fs::exists(work + "/page1.jpg")) << c.what;
      }
    }
  }
}

TEST(SheetmineFaults, ImageWithinTheBoundsIsStillDrawn) {
  TestDir dir;
  const std::string pdf = dir.path() + "/fine.pdf";
  ASSERT_TRUE(PdfBuilder::WriteFile(
      pdf, PageWithImage("/Width 10 /Height 30 /ColorSpace /DeviceGray /BitsPerComponent 8")));
  RunResult r = RunBounded({"-d", dir.path(), pdf}, dir.path());
  EXPECT_EQ(0, r.exit_code) << r.err;
  EXPECT_EQ("", r.err);
  EXPECT_EQ("1", QueryRows(dir.path() + "/data.sqlite", "select count(*) from t_images")[0][0]);
}

// One page of `width` x `height` points turned by `rotate`: the text "ok" in
// Helvetica 12 at (72, height - 100) and a blue rectangle of 2000 x 1000
// points at (1000, 1000).
std::string LargePage(double width, double height, int rotate) {
  PdfBuilder b;
  const int font = b.addStandardFont("Helvetica");
  PdfBuilder::Page page;
  page.width = width;
  page.height = height;
  page.rotate = rotate;
  page.content = "BT /F1 12 Tf 72 " + std::to_string(height - 100) +
                 " Td (ok) Tj ET q 0 0 1 rg 1000 1000 2000 1000 re f Q";
  page.resources = "/Font << /F1 " + std::to_string(font) + " 0 R >>";
  b.addPage(page);
  return b.finish();
}

// Regression: a page of 14400 x 14400 points took a bitmap of 207 million
// pixels at 72 dpi (gigabytes through the whole road). A page whose bitmap
// would pass 100 million pixels is rendered at the largest resolution within
// that, and every table keeps the positions and sizes of the asked one.
TEST(SheetmineFaults, HugePagesAreRenderedWithinTheBoundInTheJobsPixels) {
  const struct {
    const char* what;
    double width, height;
    int rotate;
    const char* general;  // page_width|page_height
    double region[4];     // x, y, w, h of the rectangle in t_images
    bool text;            // whether the upright "ok" is looked at
  } cases[] = {
      {"square page", 14400, 14400, 0, "14400|14400", {1000, 12400, 2000, 1000}, true},
      {"turned page", 14400, 9000, 90, "9000|14400", {1000, 1000, 1000, 2000}, false},
  };
  TestDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string pdf = dir.path() + "/huge.pdf";
    ASSERT_TRUE(PdfBuilder::WriteFile(pdf, LargePage(c.width, c.height, c.rotate)));
    const std::string work = dir.path() + "/work";
    fs::remove_all(work);
    fs::create_directory(work);
    RunResult r = RunBounded({"-r", "72", "-d", work, pdf}, dir.path());
    EXPECT_EQ(0, r.exit_code) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("page 1 of \"" + pdf + "\" would take a bitmap of "))
        << r.err;
    EXPECT_NE(std::string::npos, r.err.find("positions and sizes are given at 72 dpi")) << r.err;
    const std::string db = work + "/data.sqlite";
    EXPECT_EQ(c.general,
              QueryRows(db, "select page_width||'|'||page_height from t_general")[0][0]);
    const auto regions = QueryRows(db, "select x,y,w,h from t_images");
    ASSERT_EQ(1u, regions.size());
    for (int i = 0; i < 4; ++i) {
      // The rendered pixels are 1.44 or 1.6 of the job's; the box takes
      // whole ones and the edges of antialiased drawing.
      EXPECT_NEAR(c.region[i], std::stod(regions[0][i]), 4) << "column " << i;
    }
    if (c.text) {
      const auto chars = QueryRows(db, "select x,baseline,font_size from t_raw_chars order by id");
      ASSERT_EQ(2u, chars.size());
      EXPECT_NEAR(72, std::stod(chars[0][0]), 0.01);
      EXPECT_NEAR(100, std::stod(chars[0][1]), 0.01);
      EXPECT_EQ("12", chars[0][2]);
      EXPECT_EQ("12 ",
                QueryRows(db, "select font_size from t_chars where unicode=111")[0][0]);
    }
  }
  // The page bitmap is what the pages take: 4 bytes a pixel, 400 MB within
  // the bound, 830 MB for the square page at 72 dpi.
  rusage usage{};
  ASSERT_EQ(0, getrusage(RUSAGE_CHILDREN, &usage));
  EXPECT_LT(usage.ru_maxrss, 640L * 1024) << "peak resident kilobytes of one run";
}

// A page box no document has (a million points a side) is not rendered at a
// fraction of a dot per inch: it fails as too large to render.
TEST(SheetmineFaults, AbsurdPageBoxFailsAsTooLargeToRender) {
  TestDir dir;
  const std::string pdf = dir.path() + "/absurd.pdf";
  ASSERT_TRUE(PdfBuilder::WriteFile(pdf, LargePage(999999, 999999, 0)));
  RunResult r = RunBounded({"-r", "72", "-d", dir.path(), pdf}, dir.path());
  EXPECT_EQ(2, r.exit_code) << r.err;
  EXPECT_NE(std::string::npos, r.err.find("is too large to render at 72 dpi")) << r.err;
  EXPECT_EQ(std::string::npos, r.err.find("would take a bitmap")) << r.err;
}

// Regression: SIGTERM took seconds to end a run on a large page, which
// clears and paints its bitmap without looking at the stop request.
TEST(SheetmineFaults, StopEndsARunOnAHugePageAtOnce) {
  TestDir dir;
  const std::string pdf = dir.path() + "/huge.pdf";
  ASSERT_TRUE(PdfBuilder::WriteFile(pdf, LargePage(14400, 14400, 0)));
  const std::string err = dir.path() + "/err.txt";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, STDERR_FILENO);
    const std::string sheetmine = SheetminePath();
    execl(sheetmine.c_str(), sheetmine.c_str(), "-r", "72", "-d", dir.path().c_str(),
          pdf.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // The line comes just before the page is rendered.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kSeconds);
  while (ReadFileText(err).find("would take a bitmap") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const auto asked = std::chrono::steady_clock::now();
  kill(child, SIGTERM);
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  const auto took = std::chrono::steady_clock::now() - asked;
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM)
      << "status " << status << "\n" << ReadFileText(err);
  // Generous for a loaded machine: a stop is answered within half a second
  // of the request, where the page alone took seconds.
  EXPECT_LT(took, std::chrono::seconds(5));
  // A stopped run leaves no database, not even its stand-in.
  EXPECT_FALSE(fs::exists(dir.path() + "/data.sqlite"));
  EXPECT_FALSE(fs::exists(dir.path() + "/data.sqlite.part"));
}

TEST(SheetmineFaults, NoReadablePageEndsWithExitTwo) {
  // The page tree promises three pages and holds none; each is reported, and
  // the database, complete as far as it goes, holds no page.
  TestDir dir;
  const std::string pdf = dir.path() + "/hollow.pdf";
  ASSERT_TRUE(WriteFixture(pdf, {}, 3));
  for (const char* mode : {"database", "image"}) {
    const std::string work = dir.path() + "/" + mode;
    fs::create_directory(work);
    RunResult r = RunBounded({"-v", "-o", mode, "-d", work, pdf}, dir.path());
    EXPECT_EQ(2, r.exit_code) << mode << "\n" << r.err;
    EXPECT_EQ("", r.out) << mode;
    for (const char* text : {"page 1 of", "page 3 of", "cannot be read; skipped"}) {
      EXPECT_NE(std::string::npos, r.err.find(text)) << mode << ": " << r.err;
    }
  }
  EXPECT_NE(std::string::npos, RunBounded({"-d", dir.path() + "/database", pdf}, dir.path())
                                   .err.find("no page of \"" + pdf + "\" could be read"));
  EXPECT_EQ("0", QueryRows(dir.path() + "/database/data.sqlite",
                           "select count(*) from t_raw_chars")[0][0]);
}

}  // namespace

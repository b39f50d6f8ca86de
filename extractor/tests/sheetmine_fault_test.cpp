// sheetmine on input that used to block it, keep it busy without end or let
// it end as a success with nothing read: input that is not a regular file,
// images whose declared size the renderer cannot draw in reasonable time, and
// documents none of whose pages can be read.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "device_fixtures.h"
#include "sheetmine_runner.h"
#include "test_dir.h"

namespace {

namespace fs = std::filesystem;

// Each run must end well within this; the faults below used to hang.
constexpr int kSeconds = 60;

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

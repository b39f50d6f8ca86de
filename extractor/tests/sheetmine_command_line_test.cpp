// sheetmine's command line and the runs that must end before any work:
// usage, option errors and PDFs that cannot be opened.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "sheetmine_runner.h"
#include "test_dir.h"

namespace {

namespace fs = std::filesystem;

// Names of the entries in `dir`, ignoring the captured-output files.
std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name[0] != '.') names.push_back(name);
  }
  return names;
}

TEST(SheetmineCommandLine, HelpPrintsUsageAndWritesNothing) {
  for (const char* help : {"-h", "--help"}) {
    TestDir dir;
    fs::create_directory(dir.path() + "/work");
    RunResult r = RunSheetmine({help, "-d", dir.path() + "/work", "x.pdf"}, dir.path());
    EXPECT_EQ(0, r.exit_code) << help;
    EXPECT_EQ("", r.out) << help;
    for (const char* text :
         {"show this help message", "be verbose", "working directory", "specify config file",
          "root directory of encoding data", "output format: database(default), image", "DPI",
          "all pages by default", "PDF file"}) {
      EXPECT_NE(std::string::npos, r.err.find(text)) << help << " lacks \"" << text << "\"";
    }
    EXPECT_TRUE(Entries(dir.path() + "/work").empty()) << help;
  }
}

// Every case must end with exit code 1, an empty standard output, a message
// on standard error containing `message`, and no file in the work folder.
struct FailCase {
  const char* what;
  std::vector<std::string> args;  // "PDF" stands for a valid fixture, "WORK" for the work folder
  const char* message;
};

TEST(SheetmineCommandLine, ErrorsEndWithExitCodeOne) {
  const FailCase cases[] = {
      {"unknown option", {"-x", "PDF"}, "Unknown option"},
      {"unknown long option", {"--colour", "PDF"}, "Unknown long option"},
      {"missing value", {"PDF", "-r"}, "Option 'r' requires a value"},
      {"value not a number", {"-r", "abc", "PDF"}, "'abc' is not a correct numeric value"},
      {"page not a number", {"-p", "2x", "PDF"}, "is not a correct numeric value"},
      {"no PDF", {"-v"}, "The required parameter 'PDF file' was not specified"},
      {"two PDFs", {"PDF", "PDF"}, "Unexpected parameter"},
      {"bad output", {"-o", "png", "PDF"}, "unknown output format \"png\""},
      {"output is case-sensitive", {"-o", "Image", "PDF"}, "unknown output format"},
      {"dpi zero", {"-r", "0", "PDF"}, "resolution"},
      {"dpi negative", {"-r", "-72", "PDF"}, "resolution"},
      {"dpi beyond int", {"-r", "99999999999", "PDF"}, "too large"},
      {"second page beyond int", {"-p", "1", "-p", "99999999999", "PDF"}, "too large"},
      {"pages on the input in database mode", {"-i", "PDF"}, "-i renders in image mode only"},
      {"pages on the input and -p", {"-o", "image", "-i", "-p", "1", "PDF"}, "without -p"},
      {"missing PDF", {"-d", "WORK", "WORK/none.pdf"}, "none.pdf"},
      {"PDF is a folder", {"-d", "WORK", "WORK"}, "it is a folder"},
  };
  TestDir dir;
  const std::string pdf = MakeFixture(dir.path(), "text", "ok.pdf", {"--pages", "1"});
  const std::string work = dir.path() + "/work";
  fs::create_directory(work);
  for (const FailCase& c : cases) {
    std::vector<std::string> args;
    for (const std::string& a : c.args) {
      if (a == "PDF") {
        args.push_back(pdf);
      } else if (a.rfind("WORK", 0) == 0) {
        args.push_back(work + a.substr(4));
      } else {
        args.push_back(a);
      }
    }
    if (std::find(args.begin(), args.end(), std::string("-d")) == args.end()) {
      args.insert(args.begin(), {"-d", work});
    }
    RunResult r = RunSheetmine(args, dir.path());
    EXPECT_EQ(1, r.exit_code) << c.what << "\n" << r.err;
    EXPECT_EQ("", r.out) << c.what;
    EXPECT_NE(std::string::npos, r.err.find(c.message)) << c.what << ": " << r.err;
    EXPECT_TRUE(Entries(work).empty()) << c.what;
  }
}

TEST(SheetmineCommandLine, UnreadablePdfsStopBeforeAnyFile) {
  // Each broken fixture, in both modes: message naming the file, exit 1, and
  // neither data.sqlite, nor images/, nor a page image.
  const struct {
    const char* kind;
    const char* reason;
  } cases[] = {
      {"garbage", "damaged"},  {"empty", "damaged"},      {"truncated", "damaged"},
      {"nopages", "no pages"}, {"encrypted", "password"},
  };
  TestDir dir;
  for (const auto& c : cases) {
    const std::string pdf = MakeFixture(dir.path(), c.kind, std::string(c.kind) + ".pdf");
    for (const char* mode : {"database", "image"}) {
      const std::string work = dir.path() + "/work_" + c.kind + "_" + mode;
      fs::create_directory(work);
      RunResult r = RunSheetmine({"-v", "-o", mode, "-d", work, pdf}, dir.path());
      EXPECT_EQ(1, r.exit_code) << c.kind << " " << mode << "\n" << r.err;
      EXPECT_EQ("", r.out) << c.kind << " " << mode;
      EXPECT_NE(std::string::npos, r.err.find(pdf)) << c.kind << ": " << r.err;
      EXPECT_NE(std::string::npos, r.err.find(c.reason)) << c.kind << ": " << r.err;
      EXPECT_TRUE(Entries(work).empty()) << c.kind << " " << mode;
    }
  }
}

TEST(SheetmineCommandLine, AcceptedForms) {
  // Long forms with '=' and with a separate value, -c ignored, -e naming an
  // empty data folder, and a page below 1 meaning all pages: all must run.
  TestDir dir;
  const std::string pdf = MakeFixture(dir.path(), "text", "two.pdf", {"--pages", "2"});
  const std::vector<std::vector<std::string>> cases = {
      {"--verbose", "--output=image", "--dpi=36", "--page", "-4"},
      {"-v", "-o", "image", "-r", "36", "-c", "/no/such/config"},
      {"-v", "-o", "image", "-r", "36", "-e", dir.path()},
      {"-v", "-o", "image", "-r", "36", "--config", "", "-p", "0"},
      // Short options with '=', as folivane writes its import command line.
      {"-v", "-o=image", "-r=36", "-e=" + dir.path()},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const std::string work = dir.path() + "/w" + std::to_string(i);
    fs::create_directory(work);
    std::vector<std::string> args = cases[i];
    args.insert(args.end(), {"-d", work, pdf});
    RunResult r = RunSheetmine(args, dir.path());
    EXPECT_EQ(0, r.exit_code) << "case " << i << "\n" << r.err;
    EXPECT_EQ("PN:1/2\nPN:2/2\n", r.out) << "case " << i;
    EXPECT_TRUE(fs::exists(work + "/page2.jpg")) << "case " << i;
  }
}

// A console program: the GUI toolkit's libraries (GTK and the toolkit's
// own GUI part, brought in by its SQLite wrapper library) once took most of
// every run's start, page preview runs included.
TEST(SheetmineCommandLine, LoadsNoGuiLibrary) {
  TestDir dir;
  RunResult r = RunProgram({"/usr/bin/ldd", SheetminePath()}, dir.path());
  ASSERT_EQ(0, r.exit_code) << r.err;
  ASSERT_NE(std::string::npos, r.out.find("libpoppler")) << r.out;
  for (const char* gui : {"libgtk", "libgdk", "libwx_gtk", "libX11", "libwxsqlite3"}) {
    EXPECT_EQ(std::string::npos, r.out.find(gui)) << gui << " is loaded:\n" << r.out;
  }
}

}  // namespace

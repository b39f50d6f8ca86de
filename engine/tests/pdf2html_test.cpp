/*
 * Drives the HTML writer CPdf2Html through real files in temporary folders, with CEbook beside it
 * where the two treat their work folder differently. An absolute path sets the output folder,
 * against which later relative names are resolved. Text then passes through the writer into the
 * open file, with line feeds rewritten, and is read back after Close. Failures show up as false
 * results plus GetLastError.
 */
#include "pdf2html.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "ebook.h"
#include "temp_tree.h"
#include "wx_test_support.h"

namespace {

TEST(IEbookImpl, SetOutputDirFromPath) {
  // The folder is everything up to and including the last '/', so "/book.html" gives "/" and a
  // path that ends in '/' is its own folder.
  const std::pair<wxString, wxString> accepted[] = {
      {"/a/b/book.html", "/a/b/"},
      {"/book.html", "/"},
      {"/a/b/", "/a/b/"},
  };
  for (const auto& [path, folder] : accepted) {
    CPdf2Html writer;
    EXPECT_TRUE(writer.SetOutputDirFromPath(path)) << path;
    EXPECT_EQ(writer.GetOutputDir(), folder) << path;
  }
  for (const wxString path : {"book.html", "a/b.html", "", "./x"}) {
    CPdf2Html writer;
    // Sets a folder first, so that a refused path that cleared or changed it would show. "./x" has
    // a '/' but does not start with one, and is refused like a bare name.
    writer.SetOutputDirFromPath("/keep/x");
    EXPECT_FALSE(writer.SetOutputDirFromPath(path)) << path;
    EXPECT_EQ(writer.GetOutputDir(), "/keep/") << path;
  }
}

TEST(IEbookImpl, WorkFolderAndItsSubfolders) {
  fixture::TempTree dir;
  const wxString work = dir / "corvadel123";
  ASSERT_EQ(mkdir(work.utf8_str(), 0700), 0);
  {
    CPdf2Html writer;
    writer.SetWorkDir(work);
    EXPECT_EQ(writer.GetWorkDir(), work + "/");
    EXPECT_EQ(writer.GetImagesDir(), work + "/images/");
    EXPECT_EQ(writer.GetFontsDir(), work + "/fonts/");
    EXPECT_EQ(fixture::ModeOf(work + "/images"), 0700);
    EXPECT_EQ(fixture::ModeOf(work + "/fonts"), 0700);
    // An empty work folder stays empty: no '/' is added, and the images folder is empty too rather
    // than "/images/" at the root.
    writer.SetWorkDir("");
    EXPECT_EQ(writer.GetWorkDir(), "");
    EXPECT_EQ(writer.GetImagesDir(), "");
    // The subfolders exist from the first call by now, and setting the same folder again must
    // accept them.
    writer.SetWorkDir(work + "/");  // already with its '/'
    EXPECT_EQ(writer.GetWorkDir(), work + "/");
  }
  EXPECT_TRUE(fixture::PathExists(work + "/images")) << "an HTML job leaves its work folder";
  {
    CEbook book;
    // The images and fonts folders of the earlier writer are still inside, so the removal at the
    // end of this scope has to take a folder that is not empty.
    book.SetWorkDir(work);
  }
  EXPECT_FALSE(fixture::PathExists(work)) << "an EPUB job takes its work folder with it";
  {
    CEbook book;  // no work folder yet: nothing to remove, nothing refused
    fixture::LogCapture log;
    book.SetWorkDir("");
  }
}

TEST(CPdf2Html, FilesGoToTheOutputFolderWhichAnAbsoluteNameMoves) {
  fixture::TempTree dir;
  fixture::EnsureWx();
  ASSERT_EQ(mkdir((dir / "out").utf8_str(), 0700), 0);
  ASSERT_EQ(mkdir((dir / "out2").utf8_str(), 0700), 0);
  ASSERT_EQ(mkdir((dir / "work").utf8_str(), 0700), 0);
  CPdf2Html writer;
  writer.SetWorkDir(dir / "work");
  fixture::WriteBytes(dir / "work/images/p1_0.jpg", "JPEG");
  fixture::WriteBytes(dir / "work/images/.hidden", "H");
  ASSERT_EQ(mkdir((dir / "work/images/sub").utf8_str(), 0700), 0);

  ASSERT_TRUE(writer.CreateNewEbook(dir / "out/index.html")) << writer.GetLastError();
  ASSERT_TRUE(writer.WriteText("<p>a\nb</p>\r\n"));
  // Bytes go out as they are, a byte that is no UTF-8 too.
  ASSERT_TRUE(
      writer.WriteUtf8(std::string_view("\xff"
                                        "c\n",
                                        3)));
  // The backslash counts as a folder separator, and the missing folder "part" is made under out,
  // the current output folder.
  ASSERT_TRUE(writer.NewFile("part\\2.html", wxString::FromUTF8("\u00e9\n")));
  // From here on out2 is the output folder, so 4.html and the copied images land there and not in
  // out.
  ASSERT_TRUE(writer.NewFile(dir / "out2/3.html", "three"));
  ASSERT_TRUE(writer.NewFile("4.html", ""));
  ASSERT_TRUE(writer.CopyImages()) << writer.GetLastError();
  ASSERT_TRUE(writer.Close());

  const std::pair<std::string, std::string> files[] = {
      {"out/index.html",
       "<p>a\r\nb</p>\r\n\xff"
       "c\r\n"},
      {"out/part/2.html", "\xc3\xa9\r\n"},
      {"out2/3.html", "three"},
      {"out2/4.html", ""},
      {"out2/images/p1_0.jpg", "JPEG"},
      {"out2/images/.hidden", "H"},
  };
  // Existence is checked apart from the content because 4.html is expected to be empty.
  for (const auto& [name, content] : files) {
    EXPECT_TRUE(fixture::PathExists(dir / name)) << name;
    EXPECT_EQ(fixture::ReadBytes(dir / name), content) << name;
  }
  EXPECT_FALSE(fixture::PathExists(dir / "out2/images/sub"));
  EXPECT_EQ(fixture::ModeOf(dir / "out/part"), 0700);
  EXPECT_EQ(fixture::ModeOf(dir / "out2/images"), 0700);
}

// Every line feed goes out as CR LF, one already after a CR as it is; the
// text is taken as it comes in each call.
TEST(CPdf2Html, LineFeedsBecomeCrLf) {
  fixture::TempTree dir;
  fixture::EnsureWx();
  ASSERT_EQ(mkdir((dir / "out").utf8_str(), 0700), 0);
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},         {"no feed", "no feed"},         {"\n", "\r\n"},
      {"\r\n", "\r\n"}, {"a\n\nb\n", "a\r\n\r\nb\r\n"}, {"x\r\n\ny", "x\r\n\r\ny"},
      {"\r", "\r"},     {"\r\r\n\n\r", "\r\r\n\r\n\r"},
  };
  // Each case writes the same a.html again, so leftovers of a longer earlier text would show. In
  // the last case CR CR LF stays, the next LF follows an LF and gains a CR, and the final lone CR
  // stays.
  for (const auto& [text, written] : cases) {
    CPdf2Html writer;
    ASSERT_TRUE(writer.CreateNewEbook(dir / "out/a.html")) << writer.GetLastError();
    ASSERT_TRUE(writer.WriteUtf8(text));
    ASSERT_TRUE(writer.Close());
    EXPECT_EQ(fixture::ReadBytes(dir / "out/a.html"), written) << text;
  }
}

TEST(CPdf2Html, FailuresAreReported) {
  fixture::TempTree dir;
  CPdf2Html writer;
  {
    // No output folder yet: the images stay where they are, and nothing is
    // made in the current folder.
    fixture::ScopedCwd cwd(dir.path());
    ASSERT_EQ(mkdir((dir / "work").utf8_str(), 0700), 0);
    writer.SetWorkDir(dir / "work");
    fixture::WriteBytes(dir / "work/images/p1_0.jpg", "JPEG");
    EXPECT_TRUE(writer.CopyImages());
    EXPECT_FALSE(fixture::PathExists(dir / "images"));
  }
  EXPECT_FALSE(writer.WriteText("x")) << "no file open";
  EXPECT_FALSE(writer.WriteUtf8("x")) << "no file open";
  // Neither a nor a/b exists, so this name would need two new levels.
  EXPECT_FALSE(writer.NewFile(dir / "a/b/c.html", "x")) << "only one folder level is made";
  EXPECT_FALSE(writer.GetLastError().empty());
  // Opening /dev/full works and the single byte is accepted, but the device refuses the data once
  // it is really written. The error therefore surfaces only in Close, whose result callers must
  // check.
  ASSERT_TRUE(writer.NewFile("/dev/full", "x"));
  EXPECT_FALSE(writer.Close());
  EXPECT_TRUE(writer.GetLastError().Contains("/dev/full")) << writer.GetLastError();
}

}  // namespace

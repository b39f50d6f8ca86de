#include "shell_tools.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include "scratch_dir.h"

namespace {

using testutil::Exists;
using testutil::ScratchDir;

void MakeDir(const std::string& path) { ASSERT_EQ(mkdir(path.c_str(), 0700), 0) << path; }

TEST(FindReadingDevice, FirstRootWithADocumentsFolder) {
  ScratchDir dir;
  for (const char* d : {"a", "b", "c", "c/documents", "d", "d/documents", "e", "e/Documents"}) {
    MakeDir(dir / d);
  }
  testutil::WriteFile(dir / "b/documents", "a file, not a folder");
  const wxString base = dir.WxPath();
  struct Case {
    const char* what;
    wxArrayString roots;
    bool found;
    wxString root;
  };
  auto roots = [&](std::initializer_list<const char*> names) {
    wxArrayString r;
    for (const char* n : names) r.Add(base + n);
    return r;
  };
  const Case cases[] = {
      {"skips roots without the folder, takes the first in order", roots({"a", "b", "d", "c"}),
       true, base + "d/"},
      {"a trailing slash is kept single", roots({"c/"}), true, base + "c/"},
      {"name is case-sensitive", roots({"e"}), false, ""},
      {"a missing root", roots({"zz"}), false, ""},
      {"no roots", wxArrayString(), false, ""},
  };
  for (const Case& c : cases) {
    wxString root = "unchanged";
    EXPECT_EQ(FindReadingDevice(c.roots, root), c.found) << c.what;
    if (c.found) {
      EXPECT_EQ(root, c.root) << c.what;
    }
  }
}

TEST(CopyEbookToDevice, CopiesOnlyForAGoodJobAndReportsTheCopy) {
  ScratchDir dir;
  MakeDir(dir / "dev");
  MakeDir(dir / "dev/documents");
  MakeDir(dir / "dev/documents/blocked.tavr");  // a folder where the book should go
  testutil::WriteFile(dir / "book.tavr", "BOOK");
  testutil::WriteFile(dir / "blocked.tavr", "BOOK");
  testutil::WriteFile(dir / "dev/documents/book.tavr", "OLD");
  const wxArrayString device(1, &(const wxString&)(dir.WxPath() + "dev"));
  const wxArrayString none(1, &(const wxString&)(dir.WxPath() + "nothing"));

  EXPECT_FALSE(CopyEbookToDevice(-4, dir.WxPath() + "book.tavr", device));
  EXPECT_EQ(testutil::ReadFile(dir / "dev/documents/book.tavr"), "OLD");
  EXPECT_FALSE(CopyEbookToDevice(0, dir.WxPath() + "book.tavr", none));
  EXPECT_TRUE(CopyEbookToDevice(2, dir.WxPath() + "book.tavr", device));
  EXPECT_EQ(testutil::ReadFile(dir / "dev/documents/book.tavr"), "BOOK");
  EXPECT_FALSE(CopyEbookToDevice(0, dir.WxPath() + "blocked.tavr", device));
  EXPECT_FALSE(CopyEbookToDevice(0, dir.WxPath() + "missing.tavr", device));
}

TEST(FindTextEditor, DesktopOpenerFirstThenTheListInOrder) {
  ScratchDir dir;
  MakeDir(dir / "p1");
  MakeDir(dir / "p2");
  const std::string path = dir / "p1" + ":" + (dir / "p2");
  struct Case {
    std::vector<std::string> programs;  // made executable
    std::string expected;
  };
  const Case cases[] = {
      {{}, ""},
      {{"p2/xed"}, "p2/xed"},
      {{"p2/xed", "p1/mousepad"}, "p1/mousepad"},
      {{"p2/kate", "p1/mousepad"}, "p2/kate"},
      {{"p2/gedit", "p1/gedit"}, "p1/gedit"},
      {{"p2/xdg-open", "p1/gedit"}, "p2/xdg-open"},
  };
  for (const Case& c : cases) {
    (void)system(("rm -f '" + (dir / "p1") + "'/* '" + (dir / "p2") + "'/*").c_str());
    testutil::WriteFile(dir / "p1/kate", "not executable", 0644);
    std::string label;
    for (const std::string& p : c.programs) {
      testutil::WriteFile(dir / p, "#!/bin/sh\n", 0755);
      label += p + " ";
    }
    const wxString expected = c.expected.empty() ? wxString() : wxString(dir / c.expected);
    EXPECT_EQ(FindTextEditor(path), expected) << label;
  }
}

TEST(ListRegularFiles, FilesOnlySortedHiddenIncluded) {
  ScratchDir dir;
  MakeDir(dir / "sub");
  testutil::WriteFile(dir / "b.jpg", "b");
  testutil::WriteFile(dir / ".hidden", "h");
  testutil::WriteFile(dir / "a.png", "a");
  ASSERT_EQ(symlink("/etc/passwd", (dir / "link").c_str()), 0);
  const wxArrayString names = ListRegularFiles(dir.WxPath());
  EXPECT_EQ(std::vector<wxString>(names.begin(), names.end()),
            (std::vector<wxString>{".hidden", "a.png", "b.jpg"}));
  EXPECT_TRUE(ListRegularFiles(dir.WxPath() + "missing").empty());
}

class RemDirRFTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testutil::EnsureWx();
    // A stand-in home folder, so a faulty guard could never reach the real one.
    const char* home = getenv("HOME");
    m_oldHome = home ? home : "";
    MakeDir(dir / "home");
    testutil::WriteFile(dir / "home/keep", "keep");
    setenv("HOME", (dir / "home").c_str(), 1);
  }
  void TearDown() override { setenv("HOME", m_oldHome.c_str(), 1); }

  ScratchDir dir;
  std::string m_oldHome;
};

TEST_F(RemDirRFTest, RefusesRootsHomeAndShortPaths) {
  MakeDir(dir / "t");
  ASSERT_EQ(symlink((dir / "home").c_str(), (dir / "t/homelink").c_str()), 0);
  const std::string refused[] = {
      "/", "", "/a", "C:\\", "//", "/tmp", "/tmp/", "/usr/..", dir.Path() + "../..",
      dir / "home", dir / "home/", dir / "home/.", dir / "t/../home", dir / "t/homelink",
  };
  for (const std::string& path : refused) {
    testutil::LogCapture log;
    EXPECT_FALSE(RemDirRF(wxString::FromUTF8(path.c_str()))) << path;
    ASSERT_EQ(log.Errors().size(), 1u) << path;
    EXPECT_EQ(log.Errors()[0],
              "You asked RemDirRF() to delete a possible root directory. This is disabled by "
              "default.  If you really need to delete " +
                  wxString::FromUTF8(path.c_str()) + " please alter the RemDirRF() definition.")
        << path;
  }
  EXPECT_EQ(testutil::ReadFile(dir / "home/keep"), "keep");
}

TEST_F(RemDirRFTest, RemovesTheTreeButNeverFollowsALink) {
  MakeDir(dir / "outside");
  testutil::WriteFile(dir / "outside/precious", "precious");
  const std::string tree = dir / "tree";
  for (const char* d : {"", "/images", "/images/deep", "/.hidden-dir"}) MakeDir(tree + d);
  for (const char* f : {"/rule.lua", "/.hidden", "/images/p1_0.jpg", "/images/deep/x",
                        "/.hidden-dir/y"}) {
    testutil::WriteFile(tree + f, "x");
  }
  ASSERT_EQ(symlink((dir / "outside").c_str(), (tree + "/dirlink").c_str()), 0);
  ASSERT_EQ(symlink((dir / "outside/precious").c_str(), (tree + "/images/filelink").c_str()), 0);
  ASSERT_EQ(symlink("/nowhere", (tree + "/dangling").c_str()), 0);

  testutil::LogCapture log;
  EXPECT_TRUE(RemDirRF(wxString::FromUTF8(tree.c_str())));
  EXPECT_TRUE(log.Errors().empty());
  EXPECT_FALSE(Exists(tree));
  EXPECT_EQ(testutil::ReadFile(dir / "outside/precious"), "precious");

  // The folder given may itself be a link: the link goes, its target stays.
  ASSERT_EQ(symlink((dir / "outside").c_str(), (dir / "toplink").c_str()), 0);
  EXPECT_TRUE(RemDirRF(wxString::FromUTF8((dir / "toplink/").c_str())));
  EXPECT_FALSE(Exists(dir / "toplink"));
  EXPECT_EQ(testutil::ReadFile(dir / "outside/precious"), "precious");
}

TEST_F(RemDirRFTest, MissingFolderAndUndeletableEntriesAreReported) {
  {
    testutil::LogCapture log;
    const wxString missing = dir.WxPath() + "missing";
    EXPECT_FALSE(RemDirRF(missing));
    ASSERT_EQ(log.Errors().size(), 1u);
    EXPECT_EQ(log.Errors()[0], missing + " does not exist.  Could not remove directory.");
  }
  const std::string tree = dir / "tree";
  MakeDir(tree);
  MakeDir(tree + "/locked");
  testutil::WriteFile(tree + "/locked/f", "x");
  testutil::WriteFile(tree + "/g", "x");
  // A file that cannot be deleted: a read-only folder stops a normal user;
  // root needs the immutable attribute.
  const std::string attr = "chattr +i '" + tree + "/locked/f' 2>/dev/null";
  if (geteuid() == 0 && system(attr.c_str()) != 0) GTEST_SKIP() << "no way to lock a file";
  chmod((tree + "/locked").c_str(), 0500);
  testutil::LogCapture log;
  EXPECT_FALSE(RemDirRF(wxString::FromUTF8(tree.c_str())));
  chmod((tree + "/locked").c_str(), 0700);
  if (geteuid() == 0) (void)system(("chattr -i '" + tree + "/locked/f'").c_str());
  const wxString shown = wxString::FromUTF8(tree.c_str()) + "/";
  EXPECT_EQ(std::vector<wxString>(log.Errors().begin(), log.Errors().end()),
            (std::vector<wxString>{"Could not remove file " + shown + "locked/f",
                                   "Could not remove directory " + shown + "locked/",
                                   "Could not remove directory " + shown}));
  EXPECT_FALSE(Exists(tree + "/g"));  // the walk went on
}

}  // namespace

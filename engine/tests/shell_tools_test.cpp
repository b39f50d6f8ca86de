#include "shell_tools.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "temp_tree.h"
#include "wx_test_support.h"

namespace {

void MakeDir(const wxString& path) { ASSERT_EQ(mkdir(path.utf8_str(), 0700), 0) << path; }

// The path as the file functions want it.
std::string U8(const wxString& path) { return path.utf8_string(); }

// The file a detached program writes, once it holds a whole line; what it
// holds after a minute otherwise. The program runs on its own, so on a busy
// machine it may start well after the call that launched it returned.
std::string ReadLineWhenWritten(const wxString& path) {
  const auto start = std::chrono::steady_clock::now();
  std::string text;
  while (true) {
    text = fixture::PathExists(path) ? fixture::ReadBytes(path) : std::string();
    if ((!text.empty() && text.back() == '\n') ||
        std::chrono::steady_clock::now() - start > std::chrono::seconds(60)) {
      return text;
    }
    usleep(20000);
  }
}

TEST(FindReadingDevice, FirstRootWithADocumentsFolder) {
  fixture::TempTree dir;
  for (const char* d : {"a", "b", "c", "c/documents", "d", "d/documents", "e", "e/Documents"}) {
    MakeDir(dir / d);
  }
  fixture::WriteBytes(dir / "b/documents", "a file, not a folder");
  const wxString base = dir / "";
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

TEST(ListMountRoots, VolumesOfEachBaseInNameOrder) {
  fixture::TempTree dir;
  for (const char* d : {"media", "media/root", "media/root/reader", "media/root/A disk",
                        "media/usb", "run", "run/b", "run/a"}) {
    MakeDir(dir / d);
  }
  fixture::WriteBytes(dir / "media/a-file", "not a volume");
  wxArrayString bases;
  for (const char* b : {"media/root", "run/", "missing", "media"}) bases.Add(dir / b);
  const wxArrayString roots = ListMountRoots(bases);
  std::vector<wxString> expected;
  // "media/root" is a base itself, so "media" does not list it as a volume.
  for (const char* r :
       {"media/root/A disk/", "media/root/reader/", "run/a/", "run/b/", "media/usb/"}) {
    expected.push_back(dir / r);
  }
  EXPECT_EQ(std::vector<wxString>(roots.begin(), roots.end()), expected);
}

TEST(LaunchDetached, RunsWithoutWaiting) {
  fixture::TempTree dir;
  const wxString marker = dir / "marker";
  // The program writes its marker only after a while: a launcher that waited
  // would return with the marker already there.
  fixture::WriteBytes(dir / "prog", "#!/bin/sh\nsleep 2; echo \"$1\" > \"$2\"\n", true);
  CChildCommand command(dir / "prog");
  command.Add(" a b", "a b").Add(" m", marker);
  ASSERT_TRUE(LaunchDetached(command));
  EXPECT_FALSE(fixture::PathExists(marker));
  EXPECT_EQ(ReadLineWhenWritten(marker), "a b\n");
  EXPECT_FALSE(LaunchDetached(CChildCommand()));
}

// Regression: every open was reported as done, so a desktop that could not
// open the book (no opener, no program for the type) went unsaid. A fake
// xdg-open first on the PATH ends as each case says; the path reaches it
// whole.
TEST(ShellOpen, TheOpenersVerdict) {
  fixture::TempTree dir;
  MakeDir(dir / "bin");
  const char* path = std::getenv("PATH");
  const std::string savedPath = path ? path : "/usr/bin:/bin";
  const struct {
    const char* name;
    const char* body;  // of the fake xdg-open; null: none on the PATH
    int verdictMs;
    bool opened;
  } cases[] = {
      {"ends with 0", "exit 0", kOpenerVerdictMs, true},
      {"no program for the type", "exit 3", kOpenerVerdictMs, false},
      {"the action failed", "exit 4", kOpenerVerdictMs, false},
      {"killed", "kill -9 $$", kOpenerVerdictMs, false},
      // Without a desktop the opener runs the viewer until it is closed.
      {"still running", "exec /bin/sleep 5 >/dev/null 2>&1", 300, true},
      {"no opener at all", nullptr, kOpenerVerdictMs, false},
      // Not waited for: only a failed start would be false.
      {"failure not waited for", "exit 4", 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const wxString bin = dir / "bin";
    std::remove(U8(bin + "/xdg-open").c_str());
    if (c.body) {
      fixture::WriteBytes(
          bin + "/xdg-open",
          std::string("#!/bin/sh\nprintf '%s\\n' \"$1\" > \"${0%/*}/got\"\n") + c.body + "\n",
          true);
    }
    // Only the fake's folder, and none of the system's openers.
    setenv("PATH", (U8(bin) + ":/nonexistent").c_str(), 1);
    std::remove(U8(bin + "/got").c_str());
    const bool opened = ShellOpen(dir / "my book's name.epub", c.verdictMs);
    setenv("PATH", savedPath.c_str(), 1);
    EXPECT_EQ(opened, c.opened);
    if (c.body && c.verdictMs > 0) {
      // An opener still running at the verdict may not have written yet.
      EXPECT_EQ(ReadLineWhenWritten(bin + "/got"), U8(dir / "my book's name.epub") + "\n");
    }
  }
}

TEST(CopyEbookToDevice, CopiesOnlyForAGoodJobAndReportsTheCopy) {
  fixture::TempTree dir;
  MakeDir(dir / "dev");
  MakeDir(dir / "dev/documents");
  MakeDir(dir / "dev/documents/blocked.tavr");  // a folder where the book should go
  fixture::WriteBytes(dir / "book.tavr", "BOOK");
  fixture::WriteBytes(dir / "blocked.tavr", "BOOK");
  fixture::WriteBytes(dir / "dev/documents/book.tavr", "OLD");
  wxArrayString device, none;
  device.Add(dir / "dev");
  none.Add(dir / "nothing");

  EXPECT_FALSE(CopyEbookToDevice(-4, dir / "book.tavr", device));
  EXPECT_EQ(fixture::ReadBytes(dir / "dev/documents/book.tavr"), "OLD");
  EXPECT_FALSE(CopyEbookToDevice(0, dir / "book.tavr", none));
  EXPECT_TRUE(CopyEbookToDevice(2, dir / "book.tavr", device));
  EXPECT_EQ(fixture::ReadBytes(dir / "dev/documents/book.tavr"), "BOOK");
  EXPECT_FALSE(CopyEbookToDevice(0, dir / "blocked.tavr", device));
  EXPECT_FALSE(CopyEbookToDevice(0, dir / "missing.tavr", device));
}

TEST(FindTextEditor, DesktopOpenerFirstThenTheListInOrder) {
  fixture::TempTree dir;
  MakeDir(dir / "p1");
  MakeDir(dir / "p2");
  const std::string path = U8(dir / "p1") + ":" + U8(dir / "p2");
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
    (void)system(("rm -f '" + U8(dir / "p1") + "'/* '" + U8(dir / "p2") + "'/*").c_str());
    fixture::WriteBytes(dir / "p1/kate", "not executable");
    std::string label;
    for (const std::string& p : c.programs) {
      fixture::WriteBytes(dir / p, "#!/bin/sh\n", true);
      label += p + " ";
    }
    const wxString expected = c.expected.empty() ? wxString() : dir / c.expected;
    EXPECT_EQ(FindTextEditor(path), expected) << label;
  }
}

TEST(FindProgram, PathsAndNamesOnTheSearchPath) {
  fixture::TempTree dir;
  MakeDir(dir / "p1");
  MakeDir(dir / "p2");
  MakeDir(dir / "p1/folder");
  fixture::WriteBytes(dir / "p1/plain", "not executable");
  fixture::WriteBytes(dir / "p2/plain", "#!/bin/sh\n", true);
  fixture::WriteBytes(dir / "p2/tool", "#!/bin/sh\n", true);
  fixture::WriteBytes(dir / "p1/tool", "#!/bin/sh\n", true);
  const wxString path = dir / "p1:" + dir / "p2";
  const struct {
    wxString program;
    wxString expected;
  } cases[] = {
      {"tool", dir / "p1/tool"},    // the first folder wins
      {"plain", dir / "p2/plain"},  // not executable in p1
      {"folder", ""},               // a folder is no program
      {"missing", ""},
      {"", ""},
      {dir / "p2/tool", dir / "p2/tool"},  // a path is taken as it is
      {dir / "p1/plain", ""},
      {"p1/tool", ""},  // relative with '/': the current folder, not the search path
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FindProgram(c.program, path), c.expected) << c.program;
  }
}

TEST(ListRegularFiles, FilesOnlySortedHiddenIncluded) {
  fixture::TempTree dir;
  MakeDir(dir / "sub");
  fixture::WriteBytes(dir / "b.jpg", "b");
  fixture::WriteBytes(dir / ".hidden", "h");
  fixture::WriteBytes(dir / "a.png", "a");
  ASSERT_EQ(symlink("/etc/passwd", (dir / "link").utf8_str()), 0);
  const wxArrayString names = ListRegularFiles(dir / "");
  EXPECT_EQ(std::vector<wxString>(names.begin(), names.end()),
            (std::vector<wxString>{".hidden", "a.png", "b.jpg"}));
  EXPECT_TRUE(ListRegularFiles(dir / "missing").empty());
}

class RemDirRFTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fixture::EnsureWx();
    // A stand-in home folder, so a faulty guard could never reach the real one.
    MakeDir(dir / "home");
    fixture::WriteBytes(dir / "home/keep", "keep");
    m_home = std::make_unique<fixture::ScopedEnv>("HOME", U8(dir / "home").c_str());
  }

  fixture::TempTree dir;
  std::unique_ptr<fixture::ScopedEnv> m_home;
};

TEST_F(RemDirRFTest, RefusesRootsHomeAndShortPaths) {
  MakeDir(dir / "t");
  ASSERT_EQ(symlink((dir / "home").utf8_str(), (dir / "t/homelink").utf8_str()), 0);
  const wxString refused[] = {
      "/",
      "",
      "/a",
      "C:\\",
      "//",
      "/tmp",
      "/tmp/",
      "/usr/..",
      dir / "../..",
      dir / "home",
      dir / "home/",
      dir / "home/.",
      dir / "t/../home",
      dir / "t/homelink",
  };
  for (const wxString& path : refused) {
    fixture::LogCapture log;
    EXPECT_FALSE(RemDirRF(path)) << path;
    ASSERT_EQ(log.Errors().size(), 1u) << path;
    EXPECT_EQ(log.Errors()[0],
              "You asked RemDirRF() to delete a possible root directory. This is disabled by "
              "default.  If you really need to delete " +
                  path + " please alter the RemDirRF() definition.")
        << path;
  }
  EXPECT_EQ(fixture::ReadBytes(dir / "home/keep"), "keep");
}

TEST_F(RemDirRFTest, RemovesTheTreeButNeverFollowsALink) {
  MakeDir(dir / "outside");
  fixture::WriteBytes(dir / "outside/precious", "precious");
  const wxString tree = dir / "tree";
  for (const char* d : {"", "/images", "/images/deep", "/.hidden-dir"}) MakeDir(tree + d);
  for (const char* f :
       {"/rule.lua", "/.hidden", "/images/p1_0.jpg", "/images/deep/x", "/.hidden-dir/y"}) {
    fixture::WriteBytes(tree + f, "x");
  }
  ASSERT_EQ(symlink((dir / "outside").utf8_str(), (tree + "/dirlink").utf8_str()), 0);
  ASSERT_EQ(symlink((dir / "outside/precious").utf8_str(), (tree + "/images/filelink").utf8_str()),
            0);
  ASSERT_EQ(symlink("/nowhere", (tree + "/dangling").utf8_str()), 0);

  fixture::LogCapture log;
  EXPECT_TRUE(RemDirRF(tree));
  EXPECT_TRUE(log.Errors().empty());
  EXPECT_FALSE(fixture::PathExists(tree));
  EXPECT_EQ(fixture::ReadBytes(dir / "outside/precious"), "precious");

  // The folder given may itself be a link: the link goes, its target stays.
  ASSERT_EQ(symlink((dir / "outside").utf8_str(), (dir / "toplink").utf8_str()), 0);
  EXPECT_TRUE(RemDirRF(wxString::FromUTF8((dir / "toplink/").utf8_str())));
  EXPECT_FALSE(fixture::PathExists(dir / "toplink"));
  EXPECT_EQ(fixture::ReadBytes(dir / "outside/precious"), "precious");
}

TEST_F(RemDirRFTest, MissingFolderAndUndeletableEntriesAreReported) {
  {
    fixture::LogCapture log;
    const wxString missing = dir / "missing";
    EXPECT_FALSE(RemDirRF(missing));
    ASSERT_EQ(log.Errors().size(), 1u);
    EXPECT_EQ(log.Errors()[0], missing + " does not exist.  Could not remove directory.");
  }
  const wxString tree = dir / "tree";
  MakeDir(tree);
  MakeDir(tree + "/locked");
  fixture::WriteBytes(tree + "/locked/f", "x");
  fixture::WriteBytes(tree + "/g", "x");
  // A file that cannot be deleted: a read-only folder stops a normal user;
  // root needs the immutable attribute.
  const std::string attr = "chattr +i '" + U8(tree) + "/locked/f' 2>/dev/null";
  if (geteuid() == 0 && system(attr.c_str()) != 0) GTEST_SKIP() << "no way to lock a file";
  chmod((tree + "/locked").utf8_str(), 0500);
  fixture::LogCapture log;
  EXPECT_FALSE(RemDirRF(tree));
  chmod((tree + "/locked").utf8_str(), 0700);
  if (geteuid() == 0) (void)system(("chattr -i '" + U8(tree) + "/locked/f'").c_str());
  const wxString shown = tree + "/";
  EXPECT_EQ(std::vector<wxString>(log.Errors().begin(), log.Errors().end()),
            (std::vector<wxString>{"Could not remove file " + shown + "locked/f",
                                   "Could not remove directory " + shown + "locked/",
                                   "Could not remove directory " + shown}));
  EXPECT_FALSE(fixture::PathExists(tree + "/g"));  // the walk went on
}

}  // namespace

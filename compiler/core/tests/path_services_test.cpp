/*
 * Checks the path helpers against the real file system, mostly inside scratch folders: sizes and
 * attributes, full paths, tree deletion, directory listing and temporary names. Paths go in as
 * String values, and results are turned back into UTF-8 to be compared or handed to system calls.
 * Some tests change state that the whole process shares, namely the HOME and TMPDIR variables, the
 * working folder and the tick source, so the order in which they change it and set it back
 * matters.
 */
#include "path_services.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <set>
#include <string>

#include "file_test_util.h"
#include "native_path.h"
#include "platform.h"
#include "string_test_util.h"
#include "system_services.h"

namespace {

// Gives a String path as UTF-8 text, the form that the expected paths and calls such as stat()
// use.
std::string Utf8(const String& s) {
  std::string out;
  NativePathFromString(s, &out);
  return out;
}

// Sets an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    // The value is copied before setenv runs, because the text that getenv points to may change
    // with the environment.
    if (had_) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    // Unset and empty are different states: a variable that did not exist before is removed again,
    // not left as an empty string.
    if (had_)
      setenv(name_, old_.c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name must outlive this object. The tests pass string
  // literals.
  const char* name_;
  bool had_;
  std::string old_;
};

TEST(PathServices, FileSizeOfPathTable) {
  ScratchDir dir;
  ASSERT_TRUE(WriteBytes(dir / "empty", ""));
  ASSERT_TRUE(WriteBytes(dir / "five", "12345"));
  const struct {
    std::string path;
    bool result;
    uint32_t size;
  } kCases[] = {
      {dir / "five", true, 5},
      {dir / "empty", false, 0},  // an empty file counts as no file
      {dir / "missing", false, 0},
      {dir.path(), false, 0},  // a folder
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    // No case expects 99, so a call that fails without setting the size to 0 is caught.
    uint32_t size = 99;
    EXPECT_EQ(GetFileSizeOfPath(WidePath(c.path), &size), c.result);
    EXPECT_EQ(size, c.size);
  }
}

TEST(PathServices, IsAbsolutePathTable) {
  const struct {
    const char* path;
    bool absolute;
  } kCases[] = {{"/", true},
                {"/tmp/x", true},
                {"x/y", false},
                {"", false},
                {"\\\\server\\x", false},  // no network paths here
                {"C:\\x", false},
                {"./x", false}};
  for (const auto& c : kCases) {
    EXPECT_EQ(IsAbsolutePath(WidePath(c.path)), c.absolute) << c.path;
    // The same path is tried in the other encoding, since the answer must not depend on it.
    EXPECT_EQ(IsAbsolutePath(Text(c.path)), c.absolute) << c.path << " (UTF-8)";
  }
}

TEST(PathServices, MakeFullPathTable) {
  // With a null buffer getcwd allocates the text itself, so it has to be released with free.
  char* cwd_text = getcwd(nullptr, 0);
  ASSERT_NE(cwd_text, nullptr);
  std::string cwd(cwd_text);
  free(cwd_text);
  // In "/a/b/../c/./d" the ".." takes "b" away and the "." vanishes, which leaves "/a/c/d". A
  // closing slash is kept, and ".." at the root stays at the root.
  const struct {
    std::string path;
    std::string expected;
  } kCases[] = {
      {"/a/b/../c/./d", "/a/c/d"}, {"/a//b/", "/a/b/"}, {"x.htm", cwd + "/x.htm"},
      {"sub/../y", cwd + "/y"},    {"/..", "/"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    String path = Text(c.path);
    ASSERT_TRUE(MakeFullPath(&path));
    EXPECT_TRUE(path.IsUtf16());
    EXPECT_EQ(Utf8(path), c.expected);
  }
  String empty;
  EXPECT_TRUE(MakeFullPath(&empty));
  String too_long = WidePath("/" + std::string(519, 'a'));  // 520 characters
  EXPECT_FALSE(MakeFullPath(&too_long));
  // length() counts bytes: 520 characters of two bytes each make 1040.
  EXPECT_EQ(too_long.length(), 1040u);  // left as it was
}

TEST(PathServices, FoldersAndAttributes) {
  ScratchDir dir;
  String folder = WidePath(dir / "new");
  EXPECT_FALSE(DirectoryExists(folder));
  EXPECT_TRUE(CreateDirectoryAtPath(folder));
  EXPECT_FALSE(CreateDirectoryAtPath(folder));  // one folder, once
  // Only the last folder of a path is made. Here its parent "no" is missing, so the call fails
  // instead of building the chain.
  EXPECT_FALSE(CreateDirectoryAtPath(WidePath(dir / "no/parents")));
  EXPECT_TRUE(DirectoryExists(folder));
  EXPECT_TRUE(DirectoryExists(WidePath(dir / "new/")));
  ASSERT_TRUE(WriteBytes(dir / "file", "abc"));
  EXPECT_FALSE(DirectoryExists(WidePath(dir / "file")));

  PathAttributeData data;
  ASSERT_TRUE(GetPathAttributes(WidePath(dir / "file"), &data));
  EXPECT_EQ(data.attributes, kPathAttributeNormal);
  EXPECT_EQ(data.size, 3u);
  // The expected time is built from stat with its nanoseconds, so losing the part below one second
  // would show.
  struct stat info;
  ASSERT_EQ(stat((dir / "file").c_str(), &info), 0);
  EXPECT_EQ(data.last_write_time,
            UnixTimeToFileTime(info.st_mtim.tv_sec, static_cast<uint32_t>(info.st_mtim.tv_nsec)));
  ASSERT_TRUE(GetPathAttributes(folder, &data));
  EXPECT_EQ(data.attributes, kPathAttributeDirectory);
  ASSERT_TRUE(WriteBytes(dir / ".hidden", ""));
  ASSERT_TRUE(GetPathAttributes(WidePath(dir / ".hidden"), &data));
  // The leading dot makes the file hidden. The file is also empty, which this call accepts, while
  // GetFileSizeOfPath counts an empty file as none.
  EXPECT_EQ(data.attributes, kPathAttributeHidden);
  EXPECT_FALSE(GetPathAttributes(WidePath(dir / "missing"), &data));

  // Mode 0444 has no write bit, which is reported as read-only. Clearing the attribute must bring
  // the file back to normal.
  ASSERT_EQ(chmod((dir / "file").c_str(), 0444), 0);
  ASSERT_TRUE(GetPathAttributes(WidePath(dir / "file"), &data));
  EXPECT_EQ(data.attributes, kPathAttributeReadOnly);
  EXPECT_TRUE(ClearReadOnlyAttribute(WidePath(dir / "file")));
  ASSERT_TRUE(GetPathAttributes(WidePath(dir / "file"), &data));
  EXPECT_EQ(data.attributes, kPathAttributeNormal);
  EXPECT_FALSE(ClearReadOnlyAttribute(WidePath(dir / "missing")));
}

TEST(DeleteTree, RemovesAFolderTreeButNeverFollowsLinks) {
  ScratchDir dir;
  ASSERT_EQ(mkdir((dir / "keep").c_str(), 0700), 0);
  ASSERT_TRUE(WriteBytes(dir / "keep/precious", "x"));
  ASSERT_EQ(mkdir((dir / "tree").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((dir / "tree/a").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((dir / "tree/a/b").c_str(), 0700), 0);
  ASSERT_TRUE(WriteBytes(dir / "tree/a/b/leaf", "1"));
  ASSERT_TRUE(WriteBytes(dir / "tree/top", "2"));
  // Both links lead out of the tree into "keep". Following the folder link would delete
  // "precious", so the file's survival shows that only the links themselves were removed.
  ASSERT_EQ(symlink((dir / "keep").c_str(), (dir / "tree/a/link").c_str()), 0);
  ASSERT_EQ(symlink((dir / "keep/precious").c_str(), (dir / "tree/filelink").c_str()), 0);

  EXPECT_TRUE(DeleteTree(WidePath(dir / "tree")));
  EXPECT_FALSE(Exists(dir / "tree"));
  EXPECT_EQ(ReadBytes(dir / "keep/precious"), "x");

  // A link named directly is removed as a link.
  ASSERT_EQ(symlink((dir / "keep").c_str(), (dir / "direct").c_str()), 0);
  EXPECT_TRUE(DeleteTree(WidePath(dir / "direct")));
  EXPECT_FALSE(Exists(dir / "direct"));
  EXPECT_TRUE(Exists(dir / "keep/precious"));

  // A single file; then nothing left to delete.
  EXPECT_TRUE(DeleteTree(WidePath(dir / "keep/precious")));
  EXPECT_FALSE(Exists(dir / "keep/precious"));
  EXPECT_FALSE(DeleteTree(WidePath(dir / "keep/precious")));
}

TEST(DeleteTree, RefusesTheRootHomeAndShortPaths) {
  ScratchDir dir;
  ASSERT_EQ(mkdir((dir / "home").c_str(), 0700), 0);
  ASSERT_TRUE(WriteBytes(dir / "home/file", "x"));
  // With HOME pointing into the scratch folder, the rule for the home folder can be tried without
  // naming the real one.
  ScopedEnv home("HOME", dir / "home");
  // The refusal has to judge the path after it is cleaned up: "/usr/.." is the root, and a closing
  // slash, "/./" or "home/../home" still names the home folder.
  const std::string kRefused[] = {
      "/",
      "/tmp",
      "/tmp/",
      "//",
      "/usr/..",
      dir / "home",
      dir / "home/",
      dir / "home/../home",
      dir.path() + "/./home",
  };
  for (const std::string& path : kRefused) {
    EXPECT_FALSE(DeleteTree(WidePath(path))) << path;
  }
  EXPECT_TRUE(Exists(dir / "home/file"));
  EXPECT_TRUE(Exists("/tmp"));
  // A relative path counts by its full form: here it names a deep file.
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  ASSERT_TRUE(WriteBytes(dir / "rel", "x"));
  EXPECT_TRUE(DeleteTree(WidePath("rel")));
  EXPECT_FALSE(Exists(dir / "rel"));
  // Makes "/" the base for the next relative path and takes the process out of the scratch folder.
  ASSERT_EQ(chdir("/"), 0);
  EXPECT_FALSE(DeleteTree(WidePath("tmp")));  // "/tmp" once made absolute
}

// Collects the listed names. The cursor is one more than their number, so a cursor of 2 means one
// name, in slot 0; with i + 1 on the left the loop also stays out when the cursor is 0. The set
// drops order and repeats, so comparisons through it check neither.
std::set<std::string> Listed(const Stack<String>& list) {
  std::set<std::string> names;
  for (uint32_t i = 0; i + 1 < list.Cursor(); ++i) names.insert(Utf8(list.GetOrDefault(i)));
  return names;
}

TEST(ListDirectory, PatternsTable) {
  ScratchDir dir;
  for (const char* name : {"a.htm", "B.HTM", "c.html", "d.css", "noext", "x[1].htm"})
    ASSERT_TRUE(WriteBytes(dir / name, ""));
  ASSERT_EQ(mkdir((dir / "sub").c_str(), 0700), 0);
  const std::string d = dir.path() + "/";
  // Names come back with the folder part of the pattern in front, just as it was written, so the
  // last case keeps its backslash. "*.*" matches the same names as "*", those without a dot
  // included.
  const struct {
    std::string pattern;
    // False when nothing matches, whether the folder has no such name or is itself missing.
    bool result;
    std::set<std::string> names;
  } kCases[] = {
      {d + "*",
       true,
       {d + ".", d + "..", d + "a.htm", d + "B.HTM", d + "c.html", d + "d.css", d + "noext",
        d + "sub", d + "x[1].htm"}},
      {d + "*.htm", true, {d + "a.htm", d + "B.HTM", d + "x[1].htm"}},  // letter case ignored
      {d + "*.*",
       true,
       {d + ".", d + "..", d + "a.htm", d + "B.HTM", d + "c.html", d + "d.css", d + "noext",
        d + "sub", d + "x[1].htm"}},
      {d + "?.css", true, {d + "d.css"}},
      {d + "x[1].htm", true, {d + "x[1].htm"}},  // '[' is an ordinary character
      {d + "*.pdf", false, {}},
      {d + "missing/*", false, {}},
      {dir.path() + "\\*.css", true, {dir.path() + "\\d.css"}},  // '\' read as '/'
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.pattern);
    Stack<String> list;
    EXPECT_EQ(ListDirectory(WidePath(c.pattern), &list), c.result);
    EXPECT_EQ(Listed(list), c.names);
    for (uint32_t i = 0; i + 1 < list.Cursor(); ++i) EXPECT_TRUE(list.GetOrDefault(i).IsUtf16());
  }
}

// Regression: a name on disk that is not UTF-8 (a Latin-1 "é") swallowed the
// bytes after it as trail bytes, so the listed name lost its ".htm".
TEST(ListDirectory, NamesThatAreNotUtf8KeepTheirOtherCharacters) {
  // Each byte that cannot be decoded becomes one U+FFFD, so the cut sequence E2 82 gives two. The
  // overlong C0 AF gives two as well and must not turn into a slash, which would read as a
  // separator.
  const struct {
    std::string on_disk;
    std::u16string listed;
  } kCases[] = {
      {"caf\xE9.htm", u"caf\uFFFD.htm"},
      {"\xC3\xA9t\xC3\xA9.htm", u"\u00E9t\u00E9.htm"},  // UTF-8 itself
      {"a\xE2\x82.htm", u"a\uFFFD\uFFFD.htm"},          // a sequence cut short
      {"b\xC0\xAF.htm", u"b\uFFFD\uFFFD.htm"},          // an overlong '/'
      {"c\xF0\x9F\x98\x80.htm", u"c\U0001F600.htm"},    // beyond the 16-bit range
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.on_disk);
    ScratchDir dir;
    ASSERT_TRUE(WriteBytes(dir / c.on_disk, ""));
    Stack<String> list;
    ASSERT_TRUE(ListDirectory(WidePath(dir / "*.htm"), &list));
    ASSERT_EQ(list.Cursor(), 2u);
    const String& item = list.GetOrDefault(0);
    // length() is in bytes, so it is halved to count UTF-16 units. U+1F600 takes two of them.
    std::u16string name(reinterpret_cast<const char16_t*>(item.data()), item.length() / 2);
    EXPECT_EQ(name, Wide(dir.path() + "/") + c.listed);
  }
}

TEST(ListDirectory, PatternWithoutSeparatorListsBareNames) {
  ScratchDir dir;
  ASSERT_TRUE(WriteBytes(dir / "one.css", ""));
  char* old = getcwd(nullptr, 0);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  Stack<String> list;
  // The result is only stored here and checked after the working folder is restored, because a
  // failing ASSERT returns at once and would leave later tests in the scratch folder.
  bool listed = ListDirectory(Text("*.css"), &list);
  ASSERT_EQ(chdir(old), 0);
  free(old);
  EXPECT_TRUE(listed);
  EXPECT_EQ(Listed(list), std::set<std::string>{"one.css"});
}

TEST(TempNames, TempFileNamesAreCreatedAndNeverRepeat) {
  ScratchDir dir;
  std::set<std::string> names;
  for (int i = 0; i < 5; ++i) {
    char16_t buffer[1024];
    // The capacity goes in and out: a call with too small a buffer writes the needed size into it,
    // so it is set afresh for each call.
    uint32_t capacity = 1024;
    ASSERT_TRUE(CreateTempFileName(WidePath(dir.path()), buffer, &capacity));
    String name(buffer);
    std::string text = Utf8(name);
    EXPECT_EQ(text.substr(0, dir.path().size() + 4), dir.path() + "/qbt");
    EXPECT_EQ(text.size(), dir.path().size() + 12) << text;  // "/qbtXXXX.tmp"
    EXPECT_TRUE(Exists(text));  // kept, so no other run can take the name
    names.insert(text);
  }
  EXPECT_EQ(names.size(), 5u);
}

TEST(TempNames, SmallBufferGivesTheNeededCapacityAndLeavesNoFile) {
  ScratchDir dir;
  char16_t buffer[5];
  uint32_t capacity = 5;
  EXPECT_FALSE(CreateTempFileName(WidePath(dir.path()), buffer, &capacity));
  // For a folder path of 20 characters this is 20 + 12 + 9 = 41, where 12 counts "/qbtXXXX.tmp".
  EXPECT_EQ(capacity, dir.path().size() + 12 + 9);  // name length + 9
  Stack<String> list;
  // A listing that finds nothing shows that the refused call left no file behind.
  EXPECT_FALSE(ListDirectory(WidePath(dir / "qbt*"), &list));
  uint32_t none = 64;
  EXPECT_FALSE(CreateTempFileName(WidePath(dir / "missing"), buffer, &none));
}

TEST(TempNames, TempDirectoryComesFromTmpdir) {
  ScratchDir dir;
  ScopedEnv tmpdir("TMPDIR", dir.path());
  String folder;
  ASSERT_TRUE(GetTempDirectoryPath(&folder));
  // TMPDIR is given without a closing slash and the result has one, so a file name can be appended
  // directly.
  EXPECT_EQ(Utf8(folder), dir.path() + "/");
  char16_t buffer[300];
  uint32_t capacity = 300;
  ASSERT_TRUE(CreateTempFileNameInTempDir(buffer, &capacity));
  EXPECT_EQ(Utf8(String(buffer)).substr(0, dir.path().size() + 4), dir.path() + "/qbt");
}

// A constant tick count, which lets a test work out the first temporary name beforehand.
uint32_t FixedTicks() { return 0x1234ABCDu; }

// The name a taken one leads to is the next number: a file of the same name
// made by another run only moves the search on.
TEST(TempNames, ATakenTempFileNameMovesOnToTheNext) {
  ScratchDir dir;
  SetTickCountSource(&FixedTicks);
  // The search starts at the low 16 bits of the tick count xor the process number. With process
  // number 0x1000, 0xABCD ^ 0x1000 = 0xBBCD, so the first name is qbtBBCD.tmp.
  const uint32_t first = (FixedTicks() ^ static_cast<uint32_t>(getpid())) & 0xFFFF;
  auto leaf = [](uint32_t n) {
    char text[16];
    // The mask makes the number wrap after FFFF: if first is 0xFFFE, first + 2 is 0x10000 and
    // gives qbt0000.tmp.
    std::snprintf(text, sizeof text, "qbt%04X.tmp", n & 0xFFFF);
    return std::string(text);
  };
  ASSERT_TRUE(WriteBytes(dir / leaf(first), "another run's"));
  ASSERT_TRUE(WriteBytes(dir / leaf(first + 1), "another run's"));
  char16_t buffer[1024];
  uint32_t capacity = 1024;
  bool made = CreateTempFileName(WidePath(dir.path()), buffer, &capacity);
  // The fixed source is taken out before the result is asserted, since a failing ASSERT would
  // return and leave it in place for later tests.
  SetTickCountSource(nullptr);
  ASSERT_TRUE(made);
  EXPECT_EQ(Utf8(String(buffer)), dir / leaf(first + 2));
  EXPECT_EQ(ReadBytes(dir / leaf(first)), "another run's");  // left alone
  EXPECT_EQ(ReadBytes(dir / leaf(first + 2)), "");
}

// The 8 letters the generator gives after `draws` letters, seeded with `seconds`.
std::string WorkFolderLetters(uint32_t seconds, int draws) {
  CrtRandom random(seconds);
  // A name uses 8 draws, so 0 draws give the first name of a seed and 8 give the second.
  for (int i = 0; i < draws; ++i) random.Next();
  std::string letters;
  // The remainder runs from 0 to 24, so the letters run from A to Y and Z does not occur. This has
  // to match the way CreateTempWorkDirectory draws its names, or the test blocks the wrong ones.
  for (int i = 0; i < 8; ++i) letters += static_cast<char>('A' + random.Next() % 25);
  return letters;
}

TEST(TempNames, ATakenWorkFolderNameMovesOnToTheNextDraw) {
  ScratchDir dir;
  ScopedEnv tmpdir("TMPDIR", dir.path());
  const uint32_t before = static_cast<uint32_t>(std::time(nullptr));
  // Another run took the first name of this second and of the next ones.
  std::set<std::string> taken;
  // The clock may move on before the call below reads it, so the first names of five seconds are
  // blocked, not just that of the current one.
  for (uint32_t t = before; t < before + 5; ++t) {
    taken.insert(dir / WorkFolderLetters(t, 0));
    ASSERT_EQ(mkdir((dir / WorkFolderLetters(t, 0)).c_str(), 0700), 0);
  }
  String path;
  ASSERT_TRUE(CreateTempWorkDirectory(&path));
  // If both clock readings agree, the seed is known and the exact name can be checked. Otherwise
  // only the weaker checks apply.
  const uint32_t after = static_cast<uint32_t>(std::time(nullptr));
  std::string made = Utf8(path);
  EXPECT_EQ(taken.count(made), 0u) << made;
  struct stat info;
  ASSERT_EQ(stat(made.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  // Seeded within one second, the second name of that second's sequence.
  if (before == after) {
    EXPECT_EQ(made, dir / WorkFolderLetters(before, 8));
  }
}

TEST(TempNames, WorkDirectoriesAreNewEvenWithinOneSecond) {
  ScratchDir dir;
  ScopedEnv tmpdir("TMPDIR", dir.path());
  std::set<std::string> made;
  for (int i = 0; i < 4; ++i) {
    // Each call seeds with the same second most of the time, so the first
    // name drawn is taken and the next must be used.
    String path;
    ASSERT_TRUE(CreateTempWorkDirectory(&path));
    EXPECT_TRUE(path.IsUtf16());
    std::string text = Utf8(path);
    // The 9 counts the slash and the 8 letters.
    ASSERT_EQ(text.size(), dir.path().size() + 9) << text;
    std::string letters = text.substr(dir.path().size() + 1);
    EXPECT_TRUE(std::all_of(letters.begin(), letters.end(), [](char c) {
      return c >= 'A' && c <= 'Y';
    })) << letters;
    struct stat info;
    ASSERT_EQ(stat(text.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    made.insert(text);
  }
  // Equal paths would fall together in the set, so 4 entries mean four different folders.
  EXPECT_EQ(made.size(), 4u);
}

}  // namespace

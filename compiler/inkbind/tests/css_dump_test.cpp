// The css road through the real inkbind: a style sheet in, "dump.css" beside
// it out, byte for byte; and what bad input does.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "inkbind_test_util.h"
#include "test_dir.h"

namespace {

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

bool Exists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

RunResult Dump(const TestDir& dir, const std::string& name) {
  return RunInkbindIn(dir.path(), {name});
}

// ASCII text as UTF-16 little-endian bytes.
std::string Utf16(const std::string& ascii) {
  std::string out;
  for (char c : ascii) out += c, out += '\0';
  return out;
}

struct DumpCase {
  const char* name;
  std::string css;
  std::string dump;
};

TEST(CssDump, SheetInDumpOut) {
  const DumpCase kCases[] = {
      {"case of selectors", "h1, H1, h2 { color: red }", "h1, h2\r\n{\r\n\tcolor:red;\r\n}\r\n"},
      {"descendant", "div p { color: red }", "div p\r\n{\r\n\tcolor:red;\r\n}\r\n"},
      {"compound selectors", "p.a:hover{a:b}\np#x.y{c:d}\np.a.b{e:f}",
       "p.a:hover\r\n{\r\n\ta:b;\r\n}\r\np#x.y\r\n{\r\n\tc:d;\r\n}\r\np.a.b\r\n{\r\n\te:f;\r\n}"
       "\r\n"},
      {"comment markers", "<!--\np { a: b }\n-->\n", "p\r\n{\r\n\ta:b;\r\n}\r\n"},
      {"'<' ends the sheet", "p{a:b}\n</style>\nq{c:d}", "p\r\n{\r\n\ta:b;\r\n}\r\n"},
      {"name without value", "p { color }", "p\r\n{\r\n}\r\n"},
      {"double semicolon", "p { color: red;; margin: 0 }", "p\r\n{\r\n\tcolor:red;\r\n}\r\n"},
      {"comment in a value", "p { font-family: a /* b */ c }",
       "p\r\n{\r\n\tfont-family:a   c;\r\n}\r\n"},
      {"at-rules", "@import url(x.css);\n@media print { p { color: red; } }\nq { a: b }",
       "q\r\n{\r\n\ta:b;\r\n}\r\n"},
      {"ends inside a block", "p { color: red", "p\r\n{\r\n\tcolor:red;\r\n}\r\n"},
      {"block without selector", "{ color: red }", "\r\n{\r\n\tcolor:red;\r\n}\r\n"},
      {"link and p", "a:link,p{color:red}", "a:link, p\r\n{\r\n\tcolor:red;\r\n}\r\n"},
      // In Shift-JIS 0x83 0x7D is one character; read as Windows-1252 its
      // second byte is '}'.
      {"charset first", "@charset \"shift_jis\";\np{a:\x83\x7D;b:c}",
       "p\r\n{\r\n\ta:\x83\x7D;\r\n\tb:c;\r\n}\r\n"},
      {"charset after a comment", "/* x */@charset \"shift_jis\";\np{a:\x83\x7D;b:c}",
       "p\r\n{\r\n\ta:\x83;\r\n}\r\n"},
      // A byte-order mark settles the encoding; "@charset" then counts for
      // nothing (in Shift-JIS 0x81 would take the '}' after it).
      {"UTF-8 with mark", "\xEF\xBB\xBF@charset \"shift_jis\";p{a:\xC4\x81}q{b:c}",
       "p\r\n{\r\n\ta:\xC4\x81;\r\n}\r\nq\r\n{\r\n\tb:c;\r\n}\r\n"},
      {"UTF-16", "\xFF\xFE" + Utf16("@charset \"shift_jis\";p, q{a:b}"),
       "\xFF\xFE" + Utf16("p, q\r\n{\r\n\ta:b;\r\n}\r\n")},
      {"empty", "", ""},
  };
  for (const DumpCase& c : kCases) {
    TestDir dir;
    WriteFile(dir.path() + "/x.css", c.css);
    RunResult run = Dump(dir, "x.css");
    EXPECT_EQ(run.exit_code, 0) << c.name << "\n" << run.out;
    EXPECT_EQ(run.out.find("Error"), std::string::npos) << c.name << "\n" << run.out;
    EXPECT_EQ(run.err, "") << c.name;
    EXPECT_EQ(ReadFileText(dir.path() + "/dump.css"), c.dump) << c.name;
  }
}

TEST(CssDump, ReplacesAnEarlierDump) {
  TestDir dir;
  WriteFile(dir.path() + "/X.CSS", "p{a:b}");
  WriteFile(dir.path() + "/dump.css", std::string(1000, 'x'));
  RunResult run = Dump(dir, "X.CSS");
  EXPECT_EQ(run.exit_code, 0) << run.out;
  EXPECT_EQ(ReadFileText(dir.path() + "/dump.css"), "p\r\n{\r\n\ta:b;\r\n}\r\n");
}

// Tests run as root: unreadable and unwritable paths are folders.
TEST(CssDump, BadInput) {
  {
    // A folder is no readable sheet: the reader's error shows, the sheet's
    // own error 29 stays off the console, and an earlier dump is kept.
    TestDir dir;
    ASSERT_EQ(mkdir((dir.path() + "/x.css").c_str(), 0700), 0);
    WriteFile(dir.path() + "/dump.css", "earlier");
    RunResult run = Dump(dir, "x.css");
    EXPECT_EQ(run.exit_code, 2) << run.out;
    EXPECT_NE(run.out.find("Error(core): Could not access file."), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("Could no load"), std::string::npos) << run.out;
    EXPECT_EQ(ReadFileText(dir.path() + "/dump.css"), "earlier");
    EXPECT_EQ(run.err, "");
  }
  {
    // "dump.css" cannot be written: error 23 and exit code 2.
    TestDir dir;
    WriteFile(dir.path() + "/x.css", "p{a:b}");
    ASSERT_EQ(mkdir((dir.path() + "/dump.css").c_str(), 0700), 0);
    RunResult run = Dump(dir, "x.css");
    EXPECT_EQ(run.exit_code, 2) << run.out;
    EXPECT_NE(run.out.find("Error(parsing): Could not access file."), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("dump.css"), std::string::npos) << run.out;
  }
  {
    // Any bytes: whatever was understood, exit code 0.
    TestDir dir;
    std::string bytes;
    uint32_t seed = 28;
    for (int i = 0; i < 20000; ++i) {
      seed = seed * 214013 + 2531011;
      bytes += static_cast<char>((seed >> 16) & 0xFF);
    }
    bytes += std::string("\0p{a:b}", 7);
    WriteFile(dir.path() + "/x.css", bytes);
    RunResult run = Dump(dir, "x.css");
    EXPECT_EQ(run.exit_code, 0) << run.out;
    EXPECT_TRUE(Exists(dir.path() + "/dump.css"));
    EXPECT_EQ(run.err, "");
  }
}

}  // namespace

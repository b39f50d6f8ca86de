// The end-to-end fixture of inkbind's roads: a source folder with its own
// $TMPDIR (which must be empty again after every run), the real inkbind run
// in it, and the books read back through the independent checker
// (tavr_inspect.py) into the facts the tests look at.
#ifndef COMPILER_INKBIND_TESTS_BOOK_ROAD_TEST_UTIL_H_
#define COMPILER_INKBIND_TESTS_BOOK_ROAD_TEST_UTIL_H_

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "inkbind_test_util.h"
#include "scoped_env.h"
#include "test_dir.h"

namespace book_road {

namespace fs = std::filesystem;

// Reads a book through the checker and prints what the tests look at, one
// fact a line: the checker's status and violations, the full name, the
// code page, the extended-header records (numbers for the numeric ones, text
// for the others) and the image records (kind, and size for JPEG).
inline const char kFactsScript[] = R"(import json, struct, subprocess, sys
sys.stdout.reconfigure(encoding="utf-8")
tool, book, dump = sys.argv[1:4]
run = subprocess.run([sys.executable, tool, "--compact", book, "--dump-text", dump],
                     capture_output=True, text=True)
print("checker\t%d" % run.returncode)
summary = json.loads(run.stdout)
for v in summary.get("violations", []):
    print("violation\t" + v)
r0 = summary.get("record0", {})
cp = r0.get("code_page", 0)
text_code = "utf-8" if cp == 65001 else "cp1252"
print("name\t" + r0.get("full_name", "").encode("latin-1").decode(text_code))
print("code_page\t%d" % cp)
print("compression\t%d" % r0.get("compression", 0))
for e in r0.get("exth", []):
    if e["type"] in (116, 201, 202, 203, 204, 205, 206, 207):
        print("exth\t%d %d" % (e["type"], e.get("value", -1)))
    elif e["type"] < 120:
        raw = bytes.fromhex(e["hex"])
        print("exth\t%d %s" % (e["type"], raw.decode(text_code)))
data = open(book, "rb").read()
count = struct.unpack_from(">H", data, 76)[0]
offsets = [struct.unpack_from(">I", data, 78 + 8 * i)[0] for i in range(count)] + [len(data)]
first, end = summary.get("sections", {}).get("images", [0, 0])
for i in range(first, end):
    rec = data[offsets[i]:offsets[i + 1]]
    if rec[:3] == b"\xff\xd8\xff":
        p, size = 2, ""
        while p + 4 <= len(rec):
            marker, length = rec[p + 1], struct.unpack_from(">H", rec, p + 2)[0]
            if 0xC0 <= marker <= 0xC2:
                h, w = struct.unpack_from(">HH", rec, p + 5)
                size = " %dx%d" % (w, h)
                break
            p += 2 + length
        print("image\tjpeg" + size)
    elif rec == b"\0\0\0\0":
        print("image\tplaceholder")
    else:
        print("image\tother")
)";

struct Book {
  int checker = -1;
  std::vector<std::string> violations;
  std::string name;
  int code_page = 0;
  int compression = 0;
  std::vector<std::string> exth;    // "100 Ann One", "201 0"
  std::vector<std::string> images;  // "jpeg 800x1000", "placeholder"
  std::string text;

  bool HasExth(const std::string& record) const {
    return std::find(exth.begin(), exth.end(), record) != exth.end();
  }
  int CountExth(int type) const {
    int n = 0;
    for (const std::string& e : exth) n += e.rfind(std::to_string(type) + " ", 0) == 0;
    return n;
  }
};

// A source folder with its own $TMPDIR, and inkbind run in it.
class BookRoad : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directory(tmp_); }

  std::string Path(const std::string& name) const { return dir_.path() + "/" + name; }
  void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(Path(name), std::ios::binary) << bytes;
  }

  // Runs inkbind on the source and checks that it left nothing in $TMPDIR and
  // nothing on standard error.
  RunResult Run(std::vector<std::string> args) {
    RunResult run;
    {
      ScopedEnv tmpdir("TMPDIR", tmp_.c_str());
      run = RunInkbindIn(dir_.path(), args);
    }
    EXPECT_TRUE(fs::is_empty(tmp_)) << "temporary files left behind";
    EXPECT_EQ(run.err, "");
    return run;
  }

  Book Read(const std::string& name) {
    Book book;
    Write(".facts.py", kFactsScript);
    const std::vector<std::string> argv = {
        "/usr/bin/python3", Path(".facts.py"),
        std::string(FOLIVANE_SOURCE_DIR) + "/compiler/output/tools/tavr_inspect.py", Path(name),
        Path(".text")};
    const RunResult facts = RunProgram(argv, dir_.path());
    std::istringstream lines(facts.out);
    std::string line;
    while (std::getline(lines, line)) {
      const size_t tab = line.find('\t');
      const std::string key = line.substr(0, tab), value = line.substr(tab + 1);
      if (key == "checker") book.checker = std::stoi(value);
      if (key == "violation") book.violations.push_back(value);
      if (key == "name") book.name = value;
      if (key == "code_page") book.code_page = std::stoi(value);
      if (key == "compression") book.compression = std::stoi(value);
      if (key == "exth") book.exth.push_back(value);
      if (key == "image") book.images.push_back(value);
    }
    book.text = ReadFileText(Path(".text"));
    EXPECT_EQ(book.checker, 0) << facts.out << facts.err;
    return book;
  }

  TestDir dir_;
  std::string tmp_ = dir_.path() + "/.tmp";
};

}  // namespace book_road

#endif  // COMPILER_INKBIND_TESTS_BOOK_ROAD_TEST_UTIL_H_

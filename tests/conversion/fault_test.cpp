// Conversions that meet a fault: a full disk under the EPUB or the HTML
// book, an output folder that is missing, read-only or a file, and a rule
// script whose main fails after it wrote the book or whose reads fail. Each
// case runs convert_pdf (the real extractor, worker and writers) and checks
// its exit code, the reason it gives (in the job log, which convert_pdf
// prints, or on standard error when no log could be written) and what is
// left on disk: never a book that looks finished, never a work folder.
//
// The full-disk and read-only cases mount a small tmpfs and so need root;
// elsewhere they are skipped with a note.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "child_command.h"
#include "sync_run.h"

namespace fs = std::filesystem;

namespace {

// A main that writes a book of about 160 KB (hexadecimal digits of a
// pseudo-random sequence deflate to about half their size), then returns
// RESULT.
const char kBigBook[] = R"(
function analyze_font_name_ext(name) end
function main(book)
  book:create_new_ebook()
  if book:type() == 'epub' then book:new_file('OEBPS/a.html', '') end
  local parts, x = {}, 12345
  for i = 1, 40000 do
    x = (x * 1103515245 + 12345) % 2147483648
    parts[#parts + 1] = string.format('%08x', x)
  end
  book:output_text(table.concat(parts))
  return RESULT
end
)";

// A main whose reads fail on bad SQL; the book itself is fine.
const char kBadReads[] = R"(
function analyze_font_name_ext(name) end
function main(book)
  book:create_new_ebook()
  if book:type() == 'epub' then book:new_file('OEBPS/a.html', '') end
  book:output_text('<p>text</p>')
  local results = {book:read_fonts('where (((('), book:read_images('where (('),
                   book:read_colors('where'), book:read_popular_margin('where nosuch=1'),
                   book:extract_chapters('order')}
  if next(results) ~= nil then error('a bad read gave a result') end
  return 0
end
)";

enum class Place {
  kTmpfs,     // a fresh tmpfs of `size` (root only)
  kReadOnly,  // a read-only tmpfs (root only; root ignores permission bits)
  kMissing,   // a folder that does not exist
  kFile,      // a regular file where the folder should be
  kFolder,    // a plain folder
};

struct FaultCase {
  const char* name;
  Place place;
  const char* size;  // tmpfs size
  const char* type;  // "epub" or "html"
  const char* script;
  const char* result;   // main's return value, pasted into the script
  int exitCode;         // of convert_pdf: 0 book written, 1 job failed
  std::string message;  // must appear in the output; "$BOOK" stands for the book's path
  bool bookLeft;
};

std::ostream& operator<<(std::ostream& out, const FaultCase& c) { return out << c.name; }

const char kNoSpace[] = "BOOK WRITE ERROR:Could not write $BOOK: No space left on device";

// clang-format off
const FaultCase kFaultCases[] = {
    {"epub_full_disk_16k", Place::kTmpfs, "16k", "epub", kBigBook, "0", 1, kNoSpace, false},
    {"epub_full_disk_48k", Place::kTmpfs, "48k", "epub", kBigBook, "0", 1, kNoSpace, false},
    {"epub_full_disk_100k", Place::kTmpfs, "100k", "epub", kBigBook, "0", 1, kNoSpace, false},
    {"epub_full_disk_152k", Place::kTmpfs, "152k", "epub", kBigBook, "0", 1, kNoSpace, false},
    // The pictures fill the disk while they are copied into the book; the
    // zip stream's destructor used to crash after that.
    {"epub_pictures_full_disk_8k", Place::kTmpfs, "8k", "epub", nullptr, "", 1, kNoSpace, false},
    {"epub_fits_256k", Place::kTmpfs, "256k", "epub", kBigBook, "0", 0, "result=0 state=7", true},
    {"html_full_disk_16k", Place::kTmpfs, "16k", "html", kBigBook, "0", 1, kNoSpace, false},
    {"html_full_disk_200k", Place::kTmpfs, "200k", "html", kBigBook, "0", 1, kNoSpace, false},
    {"epub_read_only_folder", Place::kReadOnly, "64k", "epub", kBigBook, "0", 1,
     "BOOK WRITE ERROR:Could not open $BOOK for writing: Read-only file system", false},
    {"html_read_only_folder", Place::kReadOnly, "64k", "html", kBigBook, "0", 1,
     "BOOK WRITE ERROR:Could not open $BOOK for writing: Read-only file system", false},
    {"epub_missing_folder", Place::kMissing, "", "epub", kBigBook, "0", 1,
     "BOOK WRITE ERROR:Could not open $BOOK for writing: No such file or directory", false},
    {"html_file_as_folder", Place::kFile, "", "html", kBigBook, "0", 1,
     "BOOK WRITE ERROR:Could not open $BOOK for writing: Not a directory", false},
    {"main_returns_minus_one", Place::kFolder, "", "epub", kBigBook, "-1", 1,
     "LUA RULE ERROR:function `main' returned -1", false},
    {"main_returns_one", Place::kFolder, "", "html", kBigBook, "1", 1,
     "LUA RULE ERROR:function `main' returned 1", false},
    {"main_returns_nan", Place::kFolder, "", "epub", kBigBook, "0/0", 1,
     "LUA RULE ERROR:function `main' returned ", false},
    {"bad_sql_in_reads", Place::kFolder, "", "epub", kBadReads, "", 0,
     "LUA RULE ERROR:read_fonts: SQL logic error[1]: near \";\": syntax error\n"
     "LUA RULE ERROR:read_images: SQL logic error[1]: near \";\": syntax error\n"
     "LUA RULE ERROR:read_colors: SQL logic error[1]: near \";\": syntax error\n"
     "LUA RULE ERROR:read_popular_margin: SQL logic error[1]: no such column: nosuch\n"
     "LUA RULE ERROR:extract_chapters: SQL logic error[1]: near \";\": syntax error\n",
     true},
};
// clang-format on

std::string BinDir() {
  const char* bin = std::getenv("FOLIVANE_BIN");
  return bin ? bin : FOLIVANE_BINARY_DIR "/bin";
}

void WriteText(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

struct ToolRun {
  int exitCode = -1;
  std::string text;  // standard output, then standard error
};

ToolRun RunTool(const std::vector<std::string>& args, const std::string& tmpdir) {
  // The job's work folder goes to TMPDIR, a folder of this case, so that a
  // folder left behind can be seen.
  setenv("TMPDIR", tmpdir.c_str(), 1);
  CChildCommand command(wxString::FromUTF8(args[0]));
  for (size_t i = 1; i < args.size(); ++i)
    command.Add(" " + wxString::FromUTF8(args[i]), wxString::FromUTF8(args[i]));
  wxArrayString out, err;
  const CSyncRunResult result = RunSync(command, 5 * 60 * 1000, &out, &err);
  unsetenv("TMPDIR");
  ToolRun run;
  run.exitCode = result.exitCode;
  for (const wxString& line : out) run.text += line.utf8_string() + "\n";
  for (const wxString& line : err) run.text += line.utf8_string() + "\n";
  return run;
}

class ConversionFault : public ::testing::TestWithParam<FaultCase> {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "folivane_fault_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_dir = pattern;
    fs::create_directory(m_dir / "tmp");
  }
  void TearDown() override {
    if (m_mounted) umount2(m_mount.c_str(), MNT_DETACH);
    std::error_code ignored;
    fs::remove_all(m_dir, ignored);
  }

  // Mounts a tmpfs of `size` at `folder`; false (the case is skipped) when
  // this process may not mount.
  bool MountTmpfs(const fs::path& folder, const char* size, bool readOnly) {
    fs::create_directory(folder);
    if (geteuid() != 0) return false;
    const std::string options = std::string("size=") + size + ",mode=0755";
    if (mount("tmpfs", folder.c_str(), "tmpfs", readOnly ? MS_RDONLY : 0, options.c_str()) != 0) {
      return false;
    }
    m_mount = folder;
    m_mounted = true;
    return true;
  }

  fs::path m_dir;
  fs::path m_mount;
  bool m_mounted = false;
};

TEST_P(ConversionFault, EndsWithItsReasonAndLeavesNoBrokenBook) {
  const FaultCase& c = GetParam();
  fs::path folder = m_dir / "out";
  switch (c.place) {
    case Place::kTmpfs:
    case Place::kReadOnly:
      if (!MountTmpfs(folder, c.size, c.place == Place::kReadOnly)) {
        GTEST_SKIP() << "mounting a small tmpfs needs root (and a system that lets it mount); "
                        "the full-disk and read-only cases are not run here";
      }
      break;
    case Place::kMissing:
      folder = m_dir / "missing";
      break;
    case Place::kFile:
      WriteText(m_dir / "plain", "a file where the output folder should be");
      folder = m_dir / "plain";
      break;
    case Place::kFolder:
      fs::create_directory(folder);
      break;
  }
  const fs::path book = folder / (std::string("book.") + c.type);
  std::vector<std::string> scriptArgs;
  if (c.script) {
    std::string script = c.script;
    if (const size_t at = script.find("RESULT"); at != std::string::npos) {
      script.replace(at, 6, c.result);
    }
    WriteText(m_dir / "rule.lua", script);
    scriptArgs = {"--script", (m_dir / "rule.lua").string()};
  }
  const std::string pdf = (m_dir / "small.pdf").string();
  const ToolRun made =
      RunTool({"/usr/bin/python3", FOLIVANE_SOURCE_DIR "/tests/fixtures/make_pdf.py",
               c.script ? "text" : "sample", pdf, "--pages", c.script ? "1" : "3"},
              (m_dir / "tmp").string());
  ASSERT_EQ(made.exitCode, 0) << made.text;

  std::vector<std::string> args = {BinDir() + "/../tests/convert_pdf", pdf, book.string(), c.type};
  args.insert(args.end(), scriptArgs.begin(), scriptArgs.end());
  const ToolRun run = RunTool(args, (m_dir / "tmp").string());
  EXPECT_EQ(run.exitCode, c.exitCode) << run.text;
  std::string message = c.message;
  if (message.find("$BOOK") != std::string::npos) {
    message.replace(message.find("$BOOK"), 5, book.string());
  }
  EXPECT_NE(run.text.find(message), std::string::npos) << "wanted: " << message << "\n" << run.text;
  EXPECT_EQ(run.text.find("Sanitizer"), std::string::npos) << run.text;
  EXPECT_EQ(run.text.find("runtime error"), std::string::npos) << run.text;
  EXPECT_EQ(fs::exists(book), c.bookLeft) << run.text;
  // An EPUB job takes its work folder along; an HTML job's is removed by
  // convert_pdf. Either way nothing stays in the temporary folder.
  EXPECT_TRUE(fs::is_empty(m_dir / "tmp")) << run.text;
}

INSTANTIATE_TEST_SUITE_P(Table, ConversionFault, ::testing::ValuesIn(kFaultCases),
                         [](const ::testing::TestParamInfo<FaultCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace

// The epub road through the real inkbind, on archives the tests write (with
// Python's zipfile, and a hand-made deflate bomb): finding the package
// document, hostile entry names and links, the unpacking limits, and reads
// confined to the unpacked files. $TMPDIR must be empty after every run.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "book_road_test_util.h"
#include "image_fixtures.h"
#include "scoped_env.h"

namespace {

namespace fs = std::filesystem;
using book_road::Book;

// Writes an archive from a JSON list of entries [name, text, kind], kind
// "file", "stored" or "link" (a Unix symbolic link whose target is the
// text); or, with "bomb", one deflated entry of 1 GiB + 1 zero bytes, or,
// with "many", that many empty entries.
const char kArchiveScript[] = R"(import json, struct, sys, zipfile, zlib
out, layout = sys.argv[1], json.loads(sys.argv[2])
if layout.get("bomb"):
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    mib = bytes(1 << 20)
    block = c.compress(mib) + c.flush(zlib.Z_FULL_FLUSH)
    data = block * 1024 + c.compress(b"\0") + c.flush()
    crc = 0
    for _ in range(1024):
        crc = zlib.crc32(mib, crc)
    crc = zlib.crc32(b"\0", crc)
    size, name = (1 << 30) + 1, b"big.bin"
    local = struct.pack("<IHHHHHIIIHH", 0x04034b50, 20, 0, 8, 0, 0, crc, len(data), size,
                        len(name), 0) + name
    central = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014b50, 20, 20, 0, 8, 0, 0, crc, len(data),
                          size, len(name), 0, 0, 0, 0, 0, 0) + name
    end = struct.pack("<IHHHHIIH", 0x06054b50, 0, 0, 1, 1, len(central),
                      len(local) + len(data), 0)
    open(out, "wb").write(local + data + central + end)
    sys.exit(0)
z = zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED)
for i in range(layout.get("many", 0)):
    z.writestr("e%d" % i, "")
for name, text, kind in layout.get("entries", []):
    info = zipfile.ZipInfo(name)
    info.compress_type = zipfile.ZIP_STORED if kind == "stored" else zipfile.ZIP_DEFLATED
    if kind == "link":
        info.create_system = 3
        info.external_attr = 0o120777 << 16
    z.writestr(info, text)
z.close()
)";

// Escapes a text for a JSON string.
std::string Json(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"";
}

struct Entry {
  std::string name;
  std::string text;
  std::string kind = "file";
};

std::string Package(const std::string& title, const std::string& chapter,
                    const std::string& extra_manifest = "", const std::string& meta = "") {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><package><metadata><dc:title>" + title +
         "</dc:title><dc:language>en</dc:language>" + meta +
         "</metadata><manifest><item id=\"c\" href=\"" + chapter +
         "\" media-type=\"application/xhtml+xml\"/>" + extra_manifest +
         "</manifest><spine><itemref idref=\"c\"/></spine></package>";
}

std::string Chapter(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><html><body>" + body + "</body></html>";
}

std::string Container(const std::string& rootfile) {
  return "<?xml version=\"1.0\"?><container><rootfiles><rootfile full-path=\"" + rootfile +
         "\"/></rootfiles></container>";
}

class EpubRoad : public book_road::BookRoad {
 protected:
  void MakeArchive(const std::string& layout, const std::string& name = "book.epub") {
    Write(".zip.py", kArchiveScript);
    const RunResult made =
        RunProgram({"/usr/bin/python3", Path(".zip.py"), Path(name), layout}, dir_.path());
    ASSERT_EQ(made.exit_code, 0) << made.err;
  }
  void MakeEpub(const std::vector<Entry>& entries) {
    std::string layout = "{\"entries\": [";
    for (size_t i = 0; i < entries.size(); ++i) {
      if (i != 0) layout += ", ";
      layout += "[" + Json(entries[i].name) + ", " + Json(entries[i].text) + ", " +
              Json(entries[i].kind) + "]";
    }
    MakeArchive(layout + "]}");
  }
  // Runs inkbind on book.epub with -unicode, as the converter does.
  RunResult BuildEpub() { return Run({"book.epub", "-unicode"}); }
  std::string Unpacking() { return "Error(quirebuild): Could not unpack ePub file\n"; }
};

struct FindCase {
  const char* name;
  std::vector<Entry> entries;
  int exit_code;
  const char* text;  // in the book; null: no book, error 191
};

TEST_F(EpubRoad, FindingThePackageDocument) {
  const FindCase cases[] = {
      {"rootfile in a subfolder beside a second package",
       {{"mimetype", "application/epub+zip", "stored"},
        {"META-INF/container.xml", Container("OEBPS/content.opf")},
        {"OEBPS/content.opf", Package("Named", "c.xhtml")},
        {"OEBPS/c.xhtml", Chapter("<p>NAMED</p>")},
        {"other.opf", Package("Other", "o.xhtml")},
        {"o.xhtml", Chapter("<p>OTHER</p>")}},
       1,
       "NAMED"},
      {"no container and one package",
       {{"deep/er/book.OPF", Package("One", "c.xhtml")},
        {"deep/er/c.xhtml", Chapter("<p>ONLY</p>")}},
       1,
       "ONLY"},
      {"no container and two packages",
       {{"a.opf", Package("A", "c.xhtml")}, {"b.opf", "x"}},
       2,
       nullptr},
      {"rootfile naming a missing file beside one package",
       {{"META-INF/container.xml", Container("gone/content.opf")},
        {"x/book.opf", Package("X", "c.xhtml")},
        {"x/c.xhtml", Chapter("<p>FALLBACK</p>")}},
       1,
       "FALLBACK"},
      {"rootfile leaving the archive beside two packages",
       {{"META-INF/container.xml", Container("../../book.opf")},
        {"a.opf", Package("A", "c.xhtml")},
        {"b.opf", "x"}},
       2,
       nullptr},
      {"a file named .opf does not count",
       {{"a/.opf", "x"}, {"a/b.opf", Package("B", "c.xhtml")}, {"a/c.xhtml", Chapter("<p>B</p>")}},
       1,
       "<p>B</p>"},
      {"no package at all", {{"c.xhtml", Chapter("<p>x</p>")}}, 2, nullptr},
  };
  for (const FindCase& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(Path("book.tavr"));
    MakeEpub(c.entries);
    const RunResult run = BuildEpub();
    EXPECT_EQ(run.exit_code, c.exit_code) << run.out;
    if (c.text == nullptr) {
      EXPECT_NE(run.out.find(Unpacking() + "      in file: " + Path("book.epub") + "\n"),
                std::string::npos)
          << run.out;
      EXPECT_FALSE(fs::exists(Path("book.tavr")));
    } else {
      EXPECT_NE(Read("book.tavr").text.find(c.text), std::string::npos);
    }
  }
}

// Entries that would land outside the work folder, and links, are skipped;
// the rest of the book is built.
TEST_F(EpubRoad, HostileEntriesStayInside) {
  fs::create_directories(Path("deep/er/here"));
  const std::string stamp =
      "k3-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
  MakeEpub({{"book.opf", Package("Safe", "c.xhtml")},
            {"c.xhtml", Chapter("<p>SAFE</p>")},
            {"../" + stamp, "parent"},
            {"/tmp/" + stamp, "absolute"},
            {"a/../../" + stamp, "climbing"},
            {"a\\..\\..\\" + stamp, "backslashes"},
            {"link", "/etc/passwd", "link"},
            {"", "nameless"}});
  fs::rename(Path("book.epub"), Path("deep/er/here/book.epub"));
  const RunResult run = Run({"deep/er/here/book.epub"});
  EXPECT_EQ(run.exit_code, 1) << run.out;
  EXPECT_NE(Read("deep/er/here/book.tavr").text.find("SAFE"), std::string::npos);
  EXPECT_FALSE(fs::exists("/tmp/" + stamp));
  for (const auto& entry : fs::recursive_directory_iterator(dir_.path())) {
    EXPECT_EQ(entry.path().filename().string().find(stamp), std::string::npos) << entry.path();
  }
}

// Every file the build reads lies in the unpacked container: documents,
// pictures, style sheets and the cover named outside count as missing, so
// the book carries none of the user's files.
TEST_F(EpubRoad, ReadsStayInsideTheContainer) {
  Write("secret.jpg", MakeJpeg(600, 800, 0, 70));
  Write("secret.css", "p { text-decoration: underline }");
  const std::string secret = Path("secret.jpg");
  MakeEpub({{"book.opf", Package("Confined", "c.xhtml",
                                 "<item id=\"s\" href=\"../../../../../../../../" + secret +
                                     "\" media-type=\"image/jpeg\"/>",
                                 "<meta name=\"cover\" content=\"s\"/>")},
            {"c.xhtml", Chapter("<link rel=\"stylesheet\" href=\"" + Path("secret.css") +
                                "\"/><p>TEXT<img src=\"" + secret + "\"/></p>")}});
  const RunResult run = BuildEpub();
  EXPECT_EQ(run.exit_code, 1) << run.out;
  const Book book = Read("book.tavr");
  EXPECT_TRUE(book.images.empty()) << run.out;
  EXPECT_NE(book.text.find("TEXT"), std::string::npos);
  EXPECT_EQ(book.text.find("<u>"), std::string::npos) << book.text;
  EXPECT_NE(run.out.find("Warning(quirebuild): Cover file not found"), std::string::npos)
      << run.out;

  MakeEpub({{"book.opf", Package("Escaping", "../../../../../../../../" + Path("c.xhtml"))}});
  Write("c.xhtml", Chapter("<p>OUTSIDE</p>"));
  const RunResult outside = BuildEpub();
  EXPECT_EQ(outside.exit_code, 2) << outside.out;
  EXPECT_NE(outside.out.find("Error(core): Could not access file."), std::string::npos)
      << outside.out;

  // A database to append from outside: as one that cannot be opened.
  Write("secret.pdb", "a database of the user's");
  MakeEpub({{"book.opf",
             "<package><metadata><dc:title>D</dc:title><dc:language>en</dc:language></metadata>"
             "<manifest><item id=\"c\" href=\"c.xhtml\" media-type=\"application/xhtml+xml\"/>"
             "<item id=\"d\" href=\"../../../../../../../../" +
                 Path("secret.pdb") +
                 "\" media-type=\"application/vnd.palm\"/></manifest>"
                 "<spine><itemref idref=\"c\"/><itemref idref=\"d\"/></spine></package>"},
            {"c.xhtml", Chapter("<p>x</p>")}});
  const RunResult database = BuildEpub();
  EXPECT_EQ(database.exit_code, 2) << database.out;
  EXPECT_NE(database.out.find("Error(quirebuild): could not open file:"), std::string::npos)
      << database.out;
}

struct LimitCase {
  const char* name;
  std::string layout;  // "" for an archive that is no zip
  const char* why;     // the line after the error; null: none
};

TEST_F(EpubRoad, BrokenAndOversizedArchivesFail) {
  const LimitCase cases[] = {
      {"not a zip", "", nullptr},
      // Regression: a limit passed said only "Could not unpack ePub file".
      {"65,536 entries", "{\"many\": 65536}",
       "     the archive holds more than 65535 entries (the limit of entries)\n"},
      {"an entry inflating past 1 GiB", "{\"bomb\": true}",
       "     the archive unpacks to more than 1 GiB (the limit of unpacked bytes)\n"},
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.layout.empty()) {
      Write("book.epub", "PK\x03\x04 but nothing else of an archive");
    } else {
      MakeArchive(c.layout);
    }
    const auto start = std::chrono::steady_clock::now();
    const RunResult run = BuildEpub();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_NE(run.out.find(Unpacking()), std::string::npos) << run.out;
    if (c.why != nullptr) {
      EXPECT_GT(run.out.find(c.why), run.out.find(Unpacking())) << run.out;
      EXPECT_NE(run.out.find(c.why), std::string::npos) << run.out;
    } else {
      EXPECT_EQ(run.out.find("(the limit of"), std::string::npos) << run.out;
    }
  }
}

// A package whose second manifest item has an href of `href` characters
// and an id of `id` characters, written by Python (too long for an
// argument).
const char kLongNameScript[] = R"(import sys, zipfile
out, href, ident = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
z = zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED)
z.writestr("META-INF/container.xml", '<?xml version="1.0"?><container><rootfiles><rootfile full-path="b.opf"/></rootfiles></container>')
z.writestr("b.opf", '<?xml version="1.0"?><package><metadata><dc:title>T</dc:title><dc:language>en</dc:language></metadata><manifest><item id="c" href="c.xhtml" media-type="application/xhtml+xml"/><item id="%s" href="%s.jpg" media-type="image/jpeg"/></manifest><spine><itemref idref="c"/></spine></package>' % ("i" * ident, "a" * (href - 4)))
z.writestr("c.xhtml", "<html><body><p>x</p></body></html>")
z.close()
)";

struct LongNameCase {
  int href;          // characters
  int id;            // characters
  const char* line;  // the line naming the limit; null: within the limits
};

// Regression: a manifest href (or id) past the 32767 characters that the
// item build's tables hold ended the build with "Error(xmlmake): Failed
// memory allocation". It ends with error 255 and a line naming the limit;
// one just within it is an ordinary picture, missing here: the book is built
// with a warning.
TEST_F(EpubRoad, AnOverlongHrefOrIdNamesItsLimit) {
  const LongNameCase cases[] = {
      {32767, 1, nullptr},
      {32768, 1,
       "     the href is 32768 characters long, more than 32767 (the limit of href length)\n"},
      {8, 32768,
       "     the id is 32768 characters long, more than 32767 (the limit of id length)\n"},
  };
  Write(".names.py", kLongNameScript);
  for (const LongNameCase& c : cases) {
    SCOPED_TRACE("href " + std::to_string(c.href) + ", id " + std::to_string(c.id));
    fs::remove(Path("book.tavr"));
    ASSERT_EQ(RunProgram({"/usr/bin/python3", Path(".names.py"), Path("book.epub"),
                          std::to_string(c.href), std::to_string(c.id)},
                         dir_.path())
                  .exit_code,
              0);
    const RunResult run = BuildEpub();
    EXPECT_EQ(run.out.find("Failed memory allocation"), std::string::npos)
        << run.out.substr(0, 2000);
    if (c.line == nullptr) {
      EXPECT_EQ(run.out.find("(the limit of"), std::string::npos) << run.out.substr(0, 2000);
      EXPECT_EQ(run.exit_code, 1) << run.out.substr(0, 2000);
      EXPECT_TRUE(fs::exists(Path("book.tavr")));
      continue;
    }
    EXPECT_EQ(run.exit_code, 2);
    const std::string head =
        "Error(xmlmake): could not find dependencies for item " +
        (c.id > 64 ? std::string(64, 'i') + "...\n" : std::string(c.id, 'i') + "\n");
    EXPECT_NE(run.out.find(head + c.line), std::string::npos) << run.out.substr(0, 2000);
    EXPECT_FALSE(fs::exists(Path("book.tavr")));
  }
}

// A chapter of `paragraphs` paragraphs, written by Python (too big for an
// argument).
const char kLongBookScript[] = R"(import sys, zipfile
out, paragraphs = sys.argv[1], int(sys.argv[2])
z = zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED)
z.writestr("mimetype", "application/epub+zip")
z.writestr("META-INF/container.xml", '<?xml version="1.0"?><container><rootfiles><rootfile full-path="b.opf"/></rootfiles></container>')
z.writestr("b.opf", '<?xml version="1.0"?><package><metadata><dc:title>Long</dc:title><dc:language>en</dc:language></metadata><manifest><item id="c" href="c.xhtml" media-type="application/xhtml+xml"/></manifest><spine><itemref idref="c"/></spine></package>')
z.writestr("c.xhtml", "<html><body>" + "".join("<p>Paragraph %d of a chapter long enough to be interrupted.</p>" % i for i in range(paragraphs)) + "</body></html>")
z.close()
)";

// Regression: a build ended by SIGTERM, SIGINT or SIGHUP left its qbt*.tmp
// files and the whole unpacked EPUB in $TMPDIR. Interrupted while it
// converts, inkbind removes them, leaves the earlier book as it was and ends
// by the signal.
TEST_F(EpubRoad, AnInterruptedBuildRemovesItsTemporaryFiles) {
  Write(".long.py", kLongBookScript);
  ASSERT_EQ(RunProgram({"/usr/bin/python3", Path(".long.py"), Path("book.epub"), "60000"},
                       dir_.path())
                .exit_code,
            0);
  for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal_number));
    Write("book.tavr", "the earlier book");
    pid_t pid = 0;
    {
      ScopedEnv tmpdir("TMPDIR", tmp_.c_str());
      const std::string program = InkbindPath();
      const std::string source = Path("book.epub");
      char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(source.c_str()),
                      nullptr};
      posix_spawn_file_actions_t actions;
      posix_spawn_file_actions_init(&actions);
      posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
      ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ), 0);
      posix_spawn_file_actions_destroy(&actions);
    }
    // Waits for the build to be converting: the unpacked folder and the
    // book text's temporary file both in $TMPDIR.
    bool folder = false, text = false;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!(folder && text) && std::chrono::steady_clock::now() < give_up) {
      folder = text = false;
      for (const auto& entry : fs::directory_iterator(tmp_)) {
        if (entry.is_directory()) folder = true;
        if (entry.path().extension() == ".tmp") text = true;
      }
      if (!(folder && text)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(folder && text) << "no unpacked folder and qbt*.tmp file in $TMPDIR after 60 s";
    kill(pid, signal_number);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "ended with exit code " << WEXITSTATUS(status)
                                     << " before the signal came";
    EXPECT_EQ(WTERMSIG(status), signal_number);
    EXPECT_TRUE(fs::is_empty(tmp_)) << "temporary files left behind";
    for (const auto& entry : fs::directory_iterator(dir_.path()))
      EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
    EXPECT_EQ(ReadFileText(Path("book.tavr")), "the earlier book");
  }
}

}  // namespace

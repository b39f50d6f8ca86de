#include "ebook.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <wx/image.h>
#include <wx/wfstream.h>
#include <wx/zipstrm.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "temp_tree.h"
#include "tool_runs.h"
#include "wx_test_support.h"

namespace {

struct LocalEntry {
  std::string name;
  uint16_t flags = 0;
  uint16_t method = 0;
  uint16_t extraLength = 0;
  std::string storedData;  // only for stored entries
};

uint16_t U16(const std::string& b, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(b[at]) |
                               static_cast<unsigned char>(b[at + 1]) << 8);
}

// The first local file header of a zip, read byte by byte: what a reader
// that only looks at the start of the file (as EPUB readers may) sees.
LocalEntry FirstLocalEntry(const std::string& zip) {
  LocalEntry e;
  if (zip.size() < 30 || zip.compare(0, 4, "PK\x03\x04") != 0) return e;
  e.flags = U16(zip, 6);
  e.method = U16(zip, 8);
  const uint16_t nameLength = U16(zip, 26);
  e.extraLength = U16(zip, 28);
  e.name = zip.substr(30, nameLength);
  const uint32_t size = U16(zip, 18) | static_cast<uint32_t>(U16(zip, 20)) << 16;
  e.storedData = zip.substr(30 + nameLength + e.extraLength, size);
  return e;
}

struct ZipEntry {
  wxString name;
  int method;
  std::string data;
};

std::vector<ZipEntry> ReadZip(const wxString& path) {
  std::vector<ZipEntry> entries;
  wxFFileInputStream file(path);
  wxZipInputStream zip(file);
  std::unique_ptr<wxZipEntry> entry;
  while (entry.reset(zip.GetNextEntry()), entry) {
    std::string data;
    char buf[4096];
    while (!zip.Eof()) {
      zip.Read(buf, sizeof buf);
      data.append(buf, zip.LastRead());
    }
    entries.push_back({entry->GetName(wxPATH_UNIX), entry->GetMethod(), data});
  }
  return entries;
}

const char kContainer[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">\n"
    "<rootfiles><rootfile full-path=\"OEBPS/content.opf\" "
    "media-type=\"application/oebps-package+xml\"/></rootfiles>\n"
    "</container>\n";

const char kOpf[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\" unique-identifier=\"id\">\n"
    "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n"
    "<dc:identifier id=\"id\">urn:uuid:5c1f3c1e-8e0a-4a57-9a43-0f0e1b2f3a4b</dc:identifier>\n"
    "<dc:title>Caf\u00e9 test</dc:title>\n"
    "<dc:language>en</dc:language>\n"
    "<meta property=\"dcterms:modified\">2024-01-01T00:00:00Z</meta>\n"
    "</metadata>\n"
    "<manifest>\n"
    "<item id=\"nav\" href=\"nav.xhtml\" media-type=\"application/xhtml+xml\" "
    "properties=\"nav\"/>\n"
    "<item id=\"c1\" href=\"text/chapter1.xhtml\" media-type=\"application/xhtml+xml\"/>\n"
    "<item id=\"g1\" href=\"images/g7-12-65.png\" media-type=\"image/png\"/>\n"
    "</manifest>\n"
    "<spine><itemref idref=\"c1\"/></spine>\n"
    "</package>\n";

const char kNav[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:epub=\"http://www.idpf.org/2007/ops\">\n"
    "<head><title>Contents</title></head>\n"
    "<body><nav epub:type=\"toc\"><ol><li><a href=\"text/chapter1.xhtml\">One</a></li></ol></nav>"
    "</body>\n</html>\n";

const char kChapterHead[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<html xmlns=\"http://www.w3.org/1999/xhtml\">\n"
    "<head><title>One</title></head>\n<body>\n";
const char kChapterBody[] =
    "<p>Stra\u00dfe \u65e5\u672c <img src=\"../images/g7-12-65.png\" alt=\"g\"/></p>\n"
    "</body>\n</html>\n";

class EbookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fixture::EnsureWx();
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
    ASSERT_EQ(mkdir((dir / "work").utf8_str(), 0700), 0);
    m_book = dir / "book.epub";
  }

  // Writes a book the way a rule script does; `withContainer` false leaves
  // out META-INF/container.xml, which no reading system can do without.
  void WriteBook(CEbook& book, bool withContainer) {
    book.SetWorkDir(dir / "work");
    wxImage png(2, 2, true);
    png.SetAlpha();
    ASSERT_TRUE(png.SaveFile(dir / "work/images/g7-12-65.png", wxBITMAP_TYPE_PNG));
    m_png = fixture::ReadBytes(dir / "work/images/g7-12-65.png");
    ASSERT_TRUE(book.CreateNewEbook(m_book)) << book.GetLastError();
    if (withContainer) {
      ASSERT_TRUE(book.NewFile("META-INF\\container.xml", kContainer)) << book.GetLastError();
    }
    ASSERT_TRUE(book.NewFile("OEBPS/content.opf", wxString::FromUTF8(kOpf)));
    ASSERT_TRUE(book.NewFile("OEBPS/nav.xhtml", kNav));
    ASSERT_TRUE(book.NewFile("OEBPS\\text\\chapter1.xhtml", kChapterHead));
    ASSERT_TRUE(book.WriteText(wxString::FromUTF8(kChapterBody)));
    ASSERT_TRUE(book.CopyImages()) << book.GetLastError();
    ASSERT_TRUE(book.Close()) << book.GetLastError();
  }

  fixture::TempTree dir;
  wxString m_book;
  std::string m_png;
};

TEST_F(EbookTest, ContainerLayout) {
  {
    CEbook book;
    WriteBook(book, true);
    // Only regular files of the images folder go into the book.
    ASSERT_EQ(mkdir((dir / "work/images/sub").utf8_str(), 0700), 0);
  }
  const std::string bytes = fixture::ReadBytes(dir / "book.epub");
  const LocalEntry first = FirstLocalEntry(bytes);
  EXPECT_EQ(first.name, "mimetype");
  EXPECT_EQ(first.method, 0) << "mimetype must be stored";
  EXPECT_EQ(first.extraLength, 0);
  EXPECT_EQ(first.flags & 0x8, 0) << "no data descriptor: sizes are in the header";
  EXPECT_EQ(first.storedData, "application/epub+zip");

  const std::vector<ZipEntry> entries = ReadZip(m_book);
  const std::pair<const char*, int> expected[] = {
      {"mimetype", wxZIP_METHOD_STORE},
      {"META-INF/container.xml", wxZIP_METHOD_DEFLATE},
      {"OEBPS/content.opf", wxZIP_METHOD_DEFLATE},
      {"OEBPS/nav.xhtml", wxZIP_METHOD_DEFLATE},
      {"OEBPS/text/chapter1.xhtml", wxZIP_METHOD_DEFLATE},
      {"OEBPS/images/g7-12-65.png", wxZIP_METHOD_DEFLATE},
  };
  ASSERT_EQ(entries.size(), std::size(expected));
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].name, expected[i].first) << i;
    EXPECT_EQ(entries[i].method, expected[i].second) << expected[i].first;
  }
  // Text is UTF-8, every line feed written as CR LF; images are copied as
  // they are.
  std::string chapter = std::string(kChapterHead) + kChapterBody;
  for (size_t at = 0; (at = chapter.find('\n', at)) != std::string::npos; at += 2) {
    chapter.insert(at, "\r");
  }
  EXPECT_EQ(entries[4].data, chapter);
  EXPECT_EQ(entries[5].data, m_png);
  // The work folder went with the writer.
  EXPECT_FALSE(fixture::PathExists(dir / "work"));
}

// Every local file header of a zip, in file order: name bytes and flags.
std::vector<LocalEntry> LocalEntries(const std::string& zip) {
  std::vector<LocalEntry> entries;
  for (size_t at = 0; (at = zip.find("PK\x03\x04", at)) != std::string::npos; at += 4) {
    const LocalEntry e = FirstLocalEntry(zip.substr(at));
    if (!e.name.empty()) entries.push_back(e);
  }
  return entries;
}

TEST_F(EbookTest, NamesAreUtf8AndOnlyRegularImagesGoIn) {
  {
    CEbook book;
    book.SetWorkDir(dir / "work");
    fixture::WriteBytes(dir / "work/images/p1_0.jpg", "JPEG");
    fixture::WriteBytes(dir / "outside.jpg", "NOT MINE");
    ASSERT_EQ(symlink((dir / "outside.jpg").utf8_str(), (dir / "work/images/link.jpg").utf8_str()),
              0);
    ASSERT_EQ(mkdir((dir / "work/images/sub").utf8_str(), 0700), 0);
    fixture::WriteBytes(dir / "work/images/sub/deep.jpg", "DEEP");
    ASSERT_EQ(mkfifo((dir / "work/images/pipe").utf8_str(), 0600), 0);
    ASSERT_TRUE(book.CreateNewEbook(m_book)) << book.GetLastError();
    ASSERT_TRUE(book.NewFile(wxString::FromUTF8("OEBPS\\caf\u00e9 \u65e5.xhtml"), "x"));
    ASSERT_TRUE(book.CopyImages()) << book.GetLastError();
    ASSERT_TRUE(book.Close()) << book.GetLastError();
  }
  const std::vector<LocalEntry> entries = LocalEntries(fixture::ReadBytes(m_book));
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[1].name, "OEBPS/caf\xc3\xa9 \xe6\x97\xa5.xhtml");
  // Bit 11: the name is UTF-8 (otherwise readers take it for code page 437).
  EXPECT_NE(entries[1].flags & 0x800, 0);
  EXPECT_EQ(entries[2].name, "OEBPS/images/p1_0.jpg");
}

// A zip's bytes without the dates of its entries (local headers and the
// central directory), which differ from run to run.
std::string WithoutDates(std::string zip) {
  for (size_t at = 0; (at = zip.find("PK\x03\x04", at)) != std::string::npos; at += 4) {
    if (at + 14 <= zip.size()) zip.replace(at + 10, 4, 4, '\0');
  }
  for (size_t at = 0; (at = zip.find("PK\x01\x02", at)) != std::string::npos; at += 4) {
    if (at + 16 <= zip.size()) zip.replace(at + 12, 4, 4, '\0');
  }
  return zip;
}

// The images are deflated beside the rule script (DeflateImagesAhead) so
// that CopyImages, after it, only takes their deflated bytes: the book is
// byte for byte the one whose images are deflated on the spot. An image
// rewritten after it was deflated, and one added after the last look at the
// folder, are deflated on the spot; one below the toolkit's 4 KiB is left to
// the toolkit.
TEST_F(EbookTest, ImagesDeflatedAheadGiveTheSameBook) {
  const std::vector<std::pair<const char*, size_t>> images = {
      {"a.jpg", 5}, {"b.jpg", 4096}, {"c.jpg", 70000}, {"d.jpg", 300000}, {"e.jpg", 12345},
  };
  // Half noise, half repeats: deflate has something to do.
  const auto bytesOf = [](size_t size, unsigned seed) {
    std::string bytes;
    unsigned state = seed;
    while (bytes.size() < size) {
      state = state * 1103515245u + 12345u;
      bytes += (state >> 28) < 8 ? std::string(1, static_cast<char>(state >> 16)) : "pixel";
    }
    bytes.resize(size);
    return bytes;
  };
  const auto writeImages = [&](const wxString& work) {
    for (size_t i = 0; i < images.size(); ++i) {
      fixture::WriteBytes(work + "/images/" + images[i].first,
                          bytesOf(images[i].second, static_cast<unsigned>(i + 1)));
    }
  };
  const auto writeBook = [&](CEbook& book, const wxString& path) {
    ASSERT_TRUE(book.CreateNewEbook(path)) << book.GetLastError();
    ASSERT_TRUE(book.NewFile("OEBPS/text.xhtml", "<p>text</p>")) << book.GetLastError();
    ASSERT_TRUE(book.CopyImages()) << book.GetLastError();
    ASSERT_TRUE(book.Close()) << book.GetLastError();
  };
  const wxString rewritten = "e.jpg";
  const wxString added = "f.jpg";
  {
    CEbook book;
    book.SetWorkDir(dir / "work");
    writeImages(dir / "work");
    book.DeflateImagesAhead();
    // All but the one below 4 KiB, waited for with a generous bound.
    const auto bound = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (book.ImagesDeflatedAhead() < images.size() - 1 &&
           std::chrono::steady_clock::now() < bound) {
      std::this_thread::yield();
    }
    ASSERT_EQ(book.ImagesDeflatedAhead(), images.size() - 1);
    fixture::WriteBytes(dir / "work/images/" + rewritten, bytesOf(12345, 99));
    fixture::WriteBytes(dir / "work/images/" + added, bytesOf(20000, 98));
    writeBook(book, dir / "ahead.epub");
    // b, c and d; neither the rewritten image nor the added one.
    EXPECT_EQ(book.ImagesTakenAhead(), 3u);
  }
  {
    ASSERT_EQ(mkdir((dir / "plain").utf8_str(), 0700), 0);
    CEbook book;
    book.SetWorkDir(dir / "plain");
    writeImages(dir / "plain");
    fixture::WriteBytes(dir / "plain/images/" + rewritten, bytesOf(12345, 99));
    fixture::WriteBytes(dir / "plain/images/" + added, bytesOf(20000, 98));
    writeBook(book, dir / "plain.epub");
    EXPECT_EQ(book.ImagesTakenAhead(), 0u);
  }
  const std::string ahead = WithoutDates(fixture::ReadBytes(dir / "ahead.epub"));
  const std::string plain = WithoutDates(fixture::ReadBytes(dir / "plain.epub"));
  ASSERT_GT(plain.size(), 100000u);
  EXPECT_TRUE(ahead == plain) << "sizes " << ahead.size() << " and " << plain.size();
  const std::vector<ZipEntry> entries = ReadZip(dir / "ahead.epub");
  ASSERT_EQ(entries.size(), images.size() + 3);
  EXPECT_TRUE(entries.back().data == bytesOf(20000, 98)) << entries.back().name;
}

TEST_F(EbookTest, PassesTheValidatorAndABrokenBookFails) {
  const char* jar = "/usr/share/java/epubcheck.jar";
  if (!fixture::PathExists(jar) || !ProbeJava()) GTEST_SKIP() << "no Java or epubcheck";
  {
    CEbook book;
    WriteBook(book, true);
  }
  wxArrayString errors;
  EXPECT_TRUE(RunEpubcheck(jar, m_book, &errors));
  for (const wxString& line : errors) ADD_FAILURE() << line;

  m_book = dir / "broken.epub";
  ASSERT_EQ(mkdir((dir / "work").utf8_str(), 0700), 0);
  {
    CEbook book;
    WriteBook(book, false);
  }
  errors.clear();
  EXPECT_FALSE(RunEpubcheck(jar, m_book, &errors));
  EXPECT_FALSE(errors.empty());
}

TEST_F(EbookTest, WriteFailuresAreReported) {
  {
    CEbook book;
    EXPECT_FALSE(book.NewFile("a.xhtml", "x")) << "no book open";
    EXPECT_FALSE(book.WriteText("x")) << "no book open";
    EXPECT_FALSE(book.WriteUtf8("x")) << "no book open";
    EXPECT_TRUE(book.CopyImages()) << "no book: no images to put in";
    EXPECT_TRUE(book.Close()) << "nothing to close";
    EXPECT_FALSE(book.CreateNewEbook(dir / "no-such-folder/book.epub"));
    EXPECT_TRUE(book.GetLastError().Contains("no-such-folder/book.epub")) << book.GetLastError();
  }
  // A full disk: the bytes are buffered, so it shows when they are flushed.
  CEbook book;
  if (!book.CreateNewEbook("/dev/full")) {
    EXPECT_FALSE(book.GetLastError().empty());
    return;
  }
  bool ok = book.NewFile("OEBPS/a.xhtml", "x");
  for (int i = 0; ok && i < 200; ++i) ok = book.WriteText(wxString('y', 4096));
  ok = book.Close() && ok;
  EXPECT_FALSE(ok);
  EXPECT_TRUE(book.GetLastError().Contains("/dev/full")) << book.GetLastError();
}

}  // namespace

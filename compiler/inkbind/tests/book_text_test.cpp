#include "book_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "console_capture.h"
#include "file.h"
#include "html_test_util.h"
#include "reporter.h"

namespace {

TEST(BookText, ImagePageTextEncodesThePath) {
  const std::pair<const char*, const char*> cases[] = {
      {"/books/my pic.jpg", "/books/my%20pic.jpg"},
      {"/books/a\\b.png", "/books/a%5Cb.png"},
      {"/b/caf\xC3\xA9_x-1.2.gif", "/b/caf%C3%A9_x-1.2.gif"},
      {"/b/100%+#?.jpg", "/b/100%25%2B%23%3F.jpg"},
  };
  for (const auto& [path, encoded] : cases) {
    for (bool wide : {false, true}) {
      String picture = Utf8String(path);
      if (wide) picture.ConvertToUtf16();
      EXPECT_EQ(ToUtf8(ImagePageText(picture)),
                std::string("<html><body><p align=\"center\"><img src=\"") + encoded +
                    "\"></p></body></html>")
          << path << (wide ? " (UTF-16)" : "");
    }
  }
}

// The page of a picture whose Linux name holds a blank and a backslash finds
// the picture again: the escapes are undone when the page is converted.
TEST(BookText, WriteImagePageEmbedsThePicture) {
  ConsoleCapture console;
  ScratchDir dir;
  const std::string picture = dir / "my pic\\1.jpg";
  WriteBytes(picture, "jpeg");
  for (int32_t code_page : {kCodePageUtf8, kCodePageWindows1252}) {
    BuildContext context;
    ASSERT_TRUE(context.ResetForBuild(true));
    String path = Utf8String(picture);
    path.ConvertToUtf16();
    ASSERT_TRUE(WriteImagePage(path, context, code_page));
    EXPECT_EQ(ReadOpenFile(context.textFile),
              "<p align=\"center\"><img recindex=\"XXXXX\"></p> <tvx:pagebreak/>");
    ASSERT_EQ(context.embeddedFiles.Count(), 1u);
    EXPECT_EQ(ToUtf8(context.embeddedFiles[0].fileName), picture);
    // The page starts a document: a link target without anchor at 0.
    ASSERT_EQ(context.linkTargets.Count(), 1u);
    EXPECT_EQ(ToUtf8(context.linkTargets[0].targetFile), picture);
    EXPECT_EQ(context.linkTargets[0].position, 0u);
  }
  EXPECT_EQ(console.Take().find("Warning"), std::string::npos);
}

TEST(BookText, BookHeadWithGuide) {
  ScratchDir dir;
  BuildContext context;
  ASSERT_TRUE(context.ResetForBuild(true));
  context.ReadGuideReferences(Utf8String("Cover"), Utf8String("cover"),
                              Utf8String("/book/c.html#top"), String(), kCodePageUtf8);
  context.ReadGuideReferences(Utf8String("Start"), Utf8String("text"), String(), Utf8String("go()"),
                              kCodePageUtf8);
  ASSERT_TRUE(WriteBookHead(&context.textFile, context));
  const std::string text = ReadOpenFile(context.textFile);
  EXPECT_EQ(text,
            "<html><head><guide><reference title=\"Cover\" type=\"cover\" filepos=XXXXXXXXXX />"
            "<reference title=\"Start\" type=\"text\" onclick=\"go()\"/></guide></head>");
  // The guide's link is a link reference like any document's.
  ASSERT_EQ(context.linkReferences.Count(), 1u);
  EXPECT_EQ(ToUtf8(context.linkReferences[0].targetFile), "/book/c.html");
  EXPECT_EQ(ToUtf8(context.linkReferences[0].targetAnchor), "top");
  EXPECT_EQ(text.substr(context.linkReferences[0].position, 10), "XXXXXXXXXX");
}

struct FirstDocumentCase {
  const char* what;
  const char* source;
  bool started;
  const char* text;
};

TEST(BookText, StartBookWithFirstDocumentTable) {
  const FirstDocumentCase cases[] = {
      {"the body tag with its attributes",
       "<html><head><title>x</title></head>"
       "<BODY Bgcolor=\"white\" class=\"c\">text</body></html>",
       true, "<html><head><guide></guide></head><body bgcolor=\"white\" class=\"c\">"},
      {"no body: nothing after the head", "<html><head></head></html>", false,
       "<html><head><guide></guide></head>"},
  };
  for (const FirstDocumentCase& c : cases) {
    SCOPED_TRACE(c.what);
    ConsoleCapture console;
    ScratchDir dir;
    WriteBytes(dir / "first.html", c.source);
    BuildContext context;
    ASSERT_TRUE(context.ResetForBuild(true));
    EXPECT_EQ(StartBookWithFirstDocument(context, Utf8String(dir / "first.html"), kCodePageUtf8),
              c.started);
    EXPECT_EQ(ReadOpenFile(context.textFile), c.text);
    EXPECT_EQ(context.documents.Count(), 2u);
    if (!c.started) {
      EXPECT_NE(console.Take().find("No BODY tag found"), std::string::npos);
    }
  }
  // A document that cannot be read writes nothing.
  ConsoleCapture console;
  ScratchDir dir;
  BuildContext context;
  ASSERT_TRUE(context.ResetForBuild(true));
  EXPECT_FALSE(StartBookWithFirstDocument(context, Utf8String(dir / "none.html"), kCodePageUtf8));
  EXPECT_EQ(ReadOpenFile(context.textFile), "");
}

struct DocumentCase {
  const char* what;
  const char* name;
  const char* source;
  bool body_start;
  bool page_break;
  bool converted;
  const char* text;
};

TEST(BookText, ConvertPackageDocumentTable) {
  const DocumentCase cases[] = {
      {"markup with its body tag", "a.html", "<body bgcolor=\"b\">x <a href=\"#b\">y</a></body>",
       true, false, true, "<body bgcolor=\"b\">x <a filepos=XXXXXXXXXX >y</a> "},
      {"markup with a page break", "a.xhtml", "<body>x</body>", false, true, true,
       "x <tvx:pagebreak/>"},
      {"plain text copied as it is", "notes.txt", "a <b> c", false, true, true,
       "a <b> c<tvx:pagebreak/>"},
      {"an unclosed tag only gives an XML parsing error", "a.html", "<body><p>x</q></p></body>",
       false, false, true, "<p>x</p> "},  // the stray end tag is dropped
      {"no body", "a.html", "<p>x</p>", false, true, false, "<tvx:pagebreak/>"},
  };
  for (const DocumentCase& c : cases) {
    SCOPED_TRACE(c.what);
    ConsoleCapture console;
    ScratchDir dir;
    WriteBytes(dir / c.name, c.source);
    BuildContext context;
    ASSERT_TRUE(context.ResetForBuild(true));
    EXPECT_EQ(ConvertPackageDocument(context, Utf8String(dir / c.name), kCodePageUtf8, c.body_start,
                                     c.page_break),
              c.converted);
    EXPECT_EQ(ReadOpenFile(context.textFile), c.text);
  }
}

// Regression: the per-document work grew with the documents converted before
// (every file-name registration scanned the full slot table) and each
// document asked the system for the text position several times, so a spine
// of 20,000 entries took seconds. Each document's share of the counted work
// must be the same at the end of a long spine as at its start, and small.
TEST(BookText, PerDocumentWorkDoesNotGrowAlongTheSpine) {
  ConsoleCapture console;
  ScratchDir dir;
  WriteBytes(dir / "c.xhtml",
             "<?xml version=\"1.0\" encoding=\"utf-8\"?><html><body><p>x</p></body></html>");
  BuildContext context;
  ASSERT_TRUE(context.ResetForBuild(true));
  const String path = Utf8String(dir / "c.xhtml");
  struct Work {
    uint64_t probes, seeks, opened;
    int64_t written;
  };
  auto now = [&] {
    return Work{console.reporter().slot_probes(), File::SystemSeeks(), File::FilesOpened(),
                context.textFile.GetPosition()};
  };
  // Enough documents for every message-argument slot to be taken twice over.
  constexpr int kDocuments = 2 * Reporter::kSlotCount;
  std::vector<Work> per_document;
  for (int i = 0; i < kDocuments; ++i) {
    const Work before = now();
    ASSERT_TRUE(ConvertPackageDocument(context, path, kCodePageUtf8, false, true)) << i;
    const Work after = now();
    per_document.push_back({after.probes - before.probes, after.seeks - before.seeks,
                            after.opened - before.opened, after.written - before.written});
  }
  const Work& first = per_document.front();
  EXPECT_EQ(first.written, static_cast<int64_t>(std::string("<p>x</p> <tvx:pagebreak/>").size()));
  // The source is opened once and read from its start again after its mark
  // was looked at; the text file's position is never asked of the system.
  EXPECT_EQ(first.opened, 1u);
  EXPECT_LE(first.seeks, 1u);
  for (int i = 1; i < kDocuments; ++i) {
    SCOPED_TRACE(i);
    const Work& w = per_document[i];
    ASSERT_EQ(w.written, first.written);
    // The same document again: its text is still at hand.
    ASSERT_EQ(w.opened, 0u);
    ASSERT_EQ(w.seeks, 0u);
    // Two file names registered per document, each a handful of probes.
    ASSERT_LE(w.probes, 2u * 17u);
  }
  EXPECT_EQ(console.Take().find("Error"), std::string::npos);
}

// A document named again is read again unless its first reading reported
// nothing, so every message it gives comes each time, and a text kept from
// one document never stands in for another or for another code page.
TEST(BookText, DocumentNamedAgainGivesTheSameTextAndMessages) {
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, int32_t>> conversions;  // {file, code page} in order
    uint64_t files_opened;
    int messages;  // lines of info 5 printed, with -verbose
  };
  const Case kCases[] = {
      {"one quiet document three times",
       {{"a.xhtml", kCodePageUtf8}, {"a.xhtml", kCodePageUtf8}, {"a.xhtml", kCodePageUtf8}},
       1,
       0},
      {"two documents taking turns",
       {{"a.xhtml", kCodePageUtf8}, {"b.xhtml", kCodePageUtf8}, {"a.xhtml", kCodePageUtf8}},
       3,
       0},
      {"one document, two code pages",
       {{"a.xhtml", kCodePageUtf8},
        {"a.xhtml", kCodePageWindows1252},
        {"a.xhtml", kCodePageWindows1252}},
       2,
       0},
      {"a document whose reading reports",
       {{"c.xhtml", kCodePageWindows1252},
        {"c.xhtml", kCodePageWindows1252},
        {"c.xhtml", kCodePageWindows1252}},
       3,
       3},
  };
  const std::map<std::string, std::string> kTexts = {
      {"a.xhtml", "<html><body><p>caf\xC3\xA9</p></body></html>"},
      {"b.xhtml", "<html><body><p>b</p></body></html>"},
      // A check mark has no Windows-1252 form: info 5 each time it is read.
      {"c.xhtml",
       "<?xml version=\"1.0\" encoding=\"utf-8\"?><html><body><p>\xE2\x9C\x93</p></body></html>"}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    ConsoleCapture console;
    console.reporter().SetVerbose(true);
    ScratchDir dir;
    for (const auto& [name, text] : kTexts) WriteBytes(dir / name, text);
    // What each conversion writes, from a context of its own.
    std::vector<std::string> expected;
    for (const auto& [name, code_page] : c.conversions) {
      BuildContext alone;
      ASSERT_TRUE(alone.ResetForBuild(true));
      ASSERT_TRUE(ConvertPackageDocument(alone, Utf8String(dir / name), code_page, false, true));
      expected.push_back(ReadOpenFile(alone.textFile));
    }
    console.Take();
    BuildContext context;
    ASSERT_TRUE(context.ResetForBuild(true));
    const uint64_t opened = File::FilesOpened();
    std::string all;
    for (const auto& [name, code_page] : c.conversions) {
      ASSERT_TRUE(ConvertPackageDocument(context, Utf8String(dir / name), code_page, false, true));
    }
    EXPECT_EQ(File::FilesOpened() - opened, c.files_opened);
    for (const std::string& text : expected) all += text;
    EXPECT_EQ(ReadOpenFile(context.textFile), all);
    const std::string out = console.Take();
    int messages = 0;
    for (size_t at = out.find("Introduced some entities"); at != std::string::npos;
         at = out.find("Introduced some entities", at + 1))
      ++messages;
    EXPECT_EQ(messages, c.messages) << out;
  }
}

}  // namespace

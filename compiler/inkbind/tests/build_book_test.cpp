/*
 * Builds tiny books from a hand-filled BuildContext and checks BuildBook by its return value, the
 * context's last_error, the console output and the files left on disk. SmallBook prepares the
 * context, the settings and a scratch folder; a test changes one or two fields, calls BuildBook,
 * and then reads the console or decodes the finished book through Text(). The last test writes no
 * book: it calls MakeLayoutRuns directly on document records whose offsets are set by hand.
 */
#include "build_book.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "compression_codes.h"
#include "console_capture.h"
#include "html_test_util.h"
#include "inspect_util.h"

namespace {

// A context holding a small book text, as a driver leaves it.
struct SmallBook {
  // Declared first so that it is destroyed last: members go in reverse order, so the context is
  // gone before the folder is.
  ScratchDir dir;
  ConsoleCapture console;
  BuildContext context;
  BookSettings settings;

  SmallBook() {
    context.ResetForBuild(true);
    context.AppendDocumentRecord();
    context.title = Utf8String("Small");
    context.BeginDocument(Utf8String(dir / "page.html"));
    // Body and html stay open here, which lets a test see whether BuildBook appended the closing
    // tags.
    const std::string text = "<html><head><guide></guide></head><body><p>one</p>";
    context.textFile.Write(static_cast<uint32_t>(text.size()), text.data());
    settings.outputPath = Utf8String(dir / "small.tavr");
    settings.compression = kCompressionNone;
  }
  // The book's text as the checker decodes it; "" when there is no book.
  std::string Text() {
    if (!std::filesystem::exists(dir / "small.tavr")) return "";
    // The / operators bind before +, so this joins two finished paths around the option.
    InspectResult r = RunInspector(dir / "small.tavr" + " --dump-text " + dir / "text");
    EXPECT_EQ(r.exitCode, 0) << r.json;
    return ReadBytes(dir / "text");
  }
};

TEST(BuildBook, AnEmptyTitleFails) {
  SmallBook book;
  book.context.title = String();
  EXPECT_EQ(BuildBook(book.context, book.settings), 2);
  EXPECT_EQ(book.context.last_error, 185);
  EXPECT_NE(book.console.Take().find("The book title was not set."), std::string::npos);
  // Text() gives "" only because small.tavr does not exist, so this checks that no book was left
  // behind.
  EXPECT_EQ(book.Text(), "");
}

TEST(BuildBook, ClosingTagsUnlessPlainText) {
  for (uint32_t type : {kBookTypeBook, kBookTypePlainText}) {
    SmallBook book;
    book.settings.bookType = type;
    EXPECT_EQ(BuildBook(book.context, book.settings), 1);  // the cover is missing
    EXPECT_EQ(book.Text(), type == kBookTypeBook
                               ? "<html><head><guide></guide></head><body><p>one</p></body></html>"
                               : "<html><head><guide></guide></head><body><p>one</p>");
  }
}

// A step that fails once the book has been started (here the text cannot be
// read back: error 231) leaves the earlier book as it was and no file of its
// own beside it.
TEST(BuildBook, AFailureAfterTheBookWasStartedKeepsTheEarlierBook) {
  SmallBook book;
  WriteBytes(book.dir / "small.tavr", "the earlier book");
  const String text_path = book.context.textPath;
  // Nothing creates the folder "gone", so reading by this path fails, although the text was
  // already written through textFile.
  book.context.textPath = Utf8String(book.dir / "gone/text");
  EXPECT_EQ(BuildBook(book.context, book.settings), 2);
  book.context.textPath = text_path;  // the context removes its own file
  EXPECT_EQ(book.context.last_error, 231);
  const std::string out = book.console.Take();
  EXPECT_NE(out.find("Error(quirebuild): Not enough contiguous memory."), std::string::npos) << out;
  EXPECT_NE(out.find("Info(quirebuild): TAVR File could not be generated because of errors!"),
            std::string::npos);
  EXPECT_EQ(ReadBytes(book.dir / "small.tavr"), "the earlier book");
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(book.dir.path())) {
    names.push_back(entry.path().filename().string());
  }
  // The whole folder is compared, so a leftover under any name fails the test. page.html is not
  // listed because the context only records its path.
  EXPECT_EQ(names, std::vector<std::string>{"small.tavr"});
}

TEST(BuildBook, StartReadingLocation) {
  for (const char* href : {"page.html#start", "page.html#nowhere"}) {
    SmallBook book;
    const bool found = std::string(href).find("start") != std::string::npos;
    FileposRef* target = book.context.linkTargets.AppendNew();
    target->targetFile = Utf8String(book.dir / "page.html");
    target->targetFile.ConvertToUtf16();
    target->targetAnchor.InitFromWide(u"start");
    // Offset 44 lies within the 50 bytes of text and is reported in hexadecimal: 2 * 16 + 12 = 44,
    // hence "2C" below.
    target->position = 44;
    book.context.packageFolder = Utf8String(book.dir / "book.opf");
    // Marks packageFolder as the path of a file, so the href resolves beside book.opf and matches
    // the target's page.html.
    book.context.packageFolderIsFile = 1;
    book.context.startReadingHref = Utf8String(href);
    book.context.last_warning = 0;
    // The result is 1 for both hrefs, so only the console output tells a resolved location from an
    // unresolved one.
    const int result = BuildBook(book.context, book.settings);
    EXPECT_EQ(result, 1);
    const std::string out = book.console.Take();
    if (found) {
      EXPECT_NE(out.find("Added metadata Start reading   \"2C\""), std::string::npos) << out;
      EXPECT_EQ(out.find("start reading location could not be resolved"), std::string::npos);
    } else {
      EXPECT_NE(out.find("Warning(quirebuild): The start reading location could not be resolved."),
                std::string::npos)
          << out;
    }
  }
}

TEST(BuildBook, LayoutRunsOnlyForBooksWithFrames) {
  BuildContext context;
  context.ResetForBuild(true);
  context.BeginDocument(Utf8String("/b/one.html"));
  context.BeginDocument(Utf8String("/b/two.html"));
  context.documents[0].end = 300;
  Storage<FrameLayoutRun> runs;
  Storage<FlowSection> sections;
  // Without frames the call still succeeds but leaves both lists empty.
  ASSERT_TRUE(MakeLayoutRuns(context, &runs, &sections));
  EXPECT_EQ(runs.Count(), 0u);
  EXPECT_EQ(sections.Count(), 0u);

  // Index 1 is two.html, the second document begun; its start of 120 becomes the position of the
  // second run.
  context.sectionLayouts[1].hasFrames = 1;
  context.sectionLayouts[1].start = 120;
  context.sectionLayouts[0].reachable = 1;
  bool is_new = false;
  DocumentRecord* frame = context.FindOrAddDocument(Utf8String("/b/frame.html"), &is_new);
  frame->start = 0;
  frame->end = 50;
  ASSERT_TRUE(MakeLayoutRuns(context, &runs, &sections));
  ASSERT_EQ(runs.Count(), 2u);
  EXPECT_EQ(runs[0].position, 0u);
  EXPECT_EQ(runs[0].keep[0], 0);
  EXPECT_EQ(runs[0].keep[1], 1);
  EXPECT_EQ(runs[1].position, 120u);
  EXPECT_EQ(runs[1].keep[0], 1);
  EXPECT_EQ(runs[1].tree.ChildCount(), 1u);
  // The main text, the frame's text and the closing entry.
  ASSERT_EQ(sections.Count(), 3u);
  EXPECT_EQ(sections[0].end, 300u);
  // The frame keeps its own offsets, 0 to 50, and is not shifted behind the 300 of the main text.
  EXPECT_EQ(sections[1].start, 0u);
  EXPECT_EQ(sections[1].end, 50u);
}

}  // namespace

// The html road through the real inkbind, on pages the tests write, each book
// read back by the independent checker (tavr_inspect.py). $TMPDIR points at a
// fresh folder for every run, which must be empty again afterwards.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "book_road_test_util.h"
#include "image_fixtures.h"

namespace {

namespace fs = std::filesystem;
using HtmlRoad = book_road::BookRoad;
using book_road::Book;

// The position of an anchor is the offset of its element in the text: the
// link to it carries that offset in ten digits.
TEST_F(HtmlRoad, TitleAuthorsImageAndLinks) {
  // A picture used only in the body: with no cover given it stays the single image of the book,
  // with no thumbnail beside it.
  Write("pic.jpg", MakeJpeg(64, 48, 0, 80));
  // One page holds several cases: the meta name in capitals, blanks around the ';' between two
  // authors, an entity in the title, one link that resolves and one that does not.
  Write("page.html",
        "<html><head><title>The Book &amp; More</title>"
        "<meta name=\"AUTHOR\" content=\"Ann One ;  Bob Two\"></head>"
        "<body><p>Intro <img src=\"pic.jpg\"> <a href=\"#here\">see</a> "
        "<a href=\"#nowhere\">lost</a></p><p id=\"here\">Here</p></body></html>");
  const RunResult run = Run({"page.html", "-c0"});
  // In these tests exit code 0 means a book without warnings, 1 a book with warnings and 2 no
  // book. Two warnings are due here: the dead link and the absent cover.
  EXPECT_EQ(run.exit_code, 1) << run.out;
  // The warning names the link by the full path of the page plus the anchor, although the page
  // itself wrote just "#nowhere".
  EXPECT_NE(run.out.find("Warning(quirebuild): Hyperlink not resolved:  " + Path("page.html") +
                         "#nowhere\n"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("Some hyperlinks could not be resolved."), std::string::npos);
  EXPECT_NE(run.out.find("Warning(quirebuild): Cover not specified"), std::string::npos);
  EXPECT_NE(run.out.find("Info(quirebuild): TAVR File generated with WARNINGS!\n"),
            std::string::npos);
  const Book book = Read("page.tavr");
  EXPECT_EQ(book.name, "The Book & More");
  // The author text is cut at ';' and the blanks around each name are dropped, so "Ann One ;  Bob
  // Two" becomes two records of type 100.
  EXPECT_EQ(book.CountExth(100), 2);
  EXPECT_TRUE(book.HasExth("100 Ann One"));
  EXPECT_TRUE(book.HasExth("100 Bob Two"));
  EXPECT_EQ(book.images, std::vector<std::string>{"jpeg 64x48"});
  // Image references count from 1 in five digits, so the first entry of book.images is written as
  // 00001.
  EXPECT_NE(book.text.find("<img recindex=\"00001\">"), std::string::npos) << book.text;
  // The id itself is dropped; the paragraph is the target.
  const size_t here = book.text.find("<p>Here</p>");
  // This has to stop the test: the offset is formatted below, and npos would turn into meaningless
  // digits.
  ASSERT_NE(here, std::string::npos) << book.text;
  char digits[16];
  // The offset is padded with zeros to ten digits; an offset of 187 would be written 0000000187.
  // It counts from the start of the whole text, head included, and not from the body.
  std::snprintf(digits, sizeof digits, "%010zu", here);
  EXPECT_NE(book.text.find(std::string("<a filepos=") + digits + " >see</a>"), std::string::npos)
      << book.text;
  // A link without a target keeps ten X characters where the digits would stand, so both kinds of
  // link have the same width.
  EXPECT_NE(book.text.find("<a filepos=XXXXXXXXXX >lost</a>"), std::string::npos);
  // The closing tags are 7 + 7 = 14 characters, and nothing may follow them.
  EXPECT_EQ(book.text.substr(book.text.size() - 14), "</body></html>");
}

TEST_F(HtmlRoad, WithoutTitleTheFileNameIsTheTitle) {
  Write("My Notes.htm", "<html><body><p>x</p></body></html>");
  const RunResult run = Run({"My Notes.htm"});
  EXPECT_EQ(run.exit_code, 1) << run.out;  // no cover
  // The label is padded to 16 columns before the quoted value: "dc:Title" has 8 letters and 8
  // blanks follow.
  EXPECT_NE(run.out.find("Added metadata dc:Title        \"My Notes\"\n"), std::string::npos)
      << run.out;
  // The extension is cut off but the blank in the name stays, both in the title and in the name of
  // the book's file.
  EXPECT_EQ(Read("My Notes.tavr").name, "My Notes");
}

// A relative cover lies beside the page whatever folder inkbind runs in;
// an extension in capitals takes the same road.
TEST_F(HtmlRoad, ACoverBesideAPageInAnotherFolder) {
  fs::create_directory(Path("sub"));
  Write("sub/c.jpg", MakeJpeg(800, 1000, 0, 70));
  Write("sub/PAGE.HTM",
        "<html><head><title>T</title><meta name=\"cover\" content=\"c.jpg\"></head>"
        "<body>text</body></html>");
  const RunResult run = Run({"sub/PAGE.HTM", "-c0"});
  // Exit code 0 proves that the cover was found: a cover that is missing or not given raises a
  // warning and makes it 1, as CoverTable shows.
  EXPECT_EQ(run.exit_code, 0) << run.out;
  EXPECT_NE(run.out.find("Info(quirebuild): TAVR File successfully generated!\n"),
            std::string::npos)
      << run.out;
  // The cover comes first, then a thumbnail 240 high that keeps the proportions: 800 * 240 / 1000
  // = 192. The parentheses around the vector are needed because the macro would otherwise split
  // its arguments at the comma inside the braces.
  EXPECT_EQ(Read("sub/PAGE.tavr").images,
            (std::vector<std::string>{"jpeg 800x1000", "jpeg 192x240"}));
}

// Regression: a warning raised on the converter (not on the build's
// context) was printed, and then the book counted as "successfully
// generated" with exit code 0. Every warning printed makes it exit code 1.
TEST_F(HtmlRoad, AWarningOfTheConverterMakesABuildWithWarnings) {
  // A cover of good size keeps the cover warnings away, so the form in the body is left as the
  // cause of exit code 1.
  Write("c.jpg", MakeJpeg(800, 1000, 0, 70));
  Write("page.html",
        "<html><head><title>T</title><meta name=\"cover\" content=\"c.jpg\"></head>"
        "<body><form><input type=\"text\" name=\"a\"></form></body></html>");
  const RunResult run = Run({"page.html", "-c0"});
  EXPECT_EQ(run.exit_code, 1) << run.out;
  EXPECT_NE(run.out.find("Warning(quirebuild): "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("TAVR File generated with WARNINGS!\n"), std::string::npos) << run.out;
}

// Every compression gives a book whose text the checker decodes to the same
// bytes.
TEST_F(HtmlRoad, EveryCompressionKeepsTheText) {
  std::string body;
  const char* words[] = {"leaf", "binding", "the", "of", "page", "reader", "margin", "ink"};
  for (int i = 0; i < 3000; ++i) {
    // The step of 7 walks backwards through the eight words and i / 5 shifts the walk after each
    // five: the text starts leaf, ink, margin, reader, page, page. The 3000 words with their
    // separators come to 16,680 bytes.
    body += words[(i * 7 + i / 5) % 8];
    // Each 23rd word closes a paragraph, so markup is mixed into the text that gets compressed.
    body += i % 23 == 22 ? "</p><p>" : " ";
  }
  Write("long.html",
        "<html><head><title>Long</title></head><body><p>" + body + "</p></body></html>");
  // Each option is paired with the value the checker must find in the book's compression field.
  const struct {
    const char* option;
    int compression;
  } cases[] = {{"-c0", 1}, {"-c1", 2}, {"-c2", 17480}};
  std::string first_text;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option);
    EXPECT_EQ(Run({"long.html", c.option}).exit_code, 1);  // no cover
    // The rounds write the same long.tavr, so the book has to be read before the next round
    // replaces it.
    const Book book = Read("long.tavr");
    EXPECT_EQ(book.compression, c.compression);
    // Comparing the books with each other alone would accept texts that are wrong in the same way.
    // The first 200 characters of the source tie them to the page; they reach past the first
    // paragraph break.
    EXPECT_NE(book.text.find(body.substr(0, 200)), std::string::npos);
    // The first round fills the reference and so compares it with itself; the rounds for -c1 and
    // -c2 do the real comparison.
    if (first_text.empty()) first_text = book.text;
    EXPECT_EQ(book.text, first_text);
  }
}

// One row of CoverTable. The fields depend on each other: without a warning the row also expects
// the line of success, and with a null fake it expects no record 201 at all.
struct CoverCase {
  const char* what;
  const char* meta;        // the Cover meta's content; null for none
  const char* file;        // the picture written; null for none
  uint32_t width, height;  // 0: not a picture
  const char* warning;     // the cover's warning line start; null for none
  int exit_code;
  std::vector<std::string> images;
  const char* fake;  // the generated-cover record
};

TEST_F(HtmlRoad, CoverTable) {
  // A cover that cannot be found leaves no image, while a file that is no picture still takes both
  // places, as two placeholders. The small cover is kept and scaled like a good one: 600 * 240 /
  // 400 = 360. Record 203 is 1 just for ".fake." in small letters.
  const CoverCase cases[] = {
      {"none",
       nullptr,
       nullptr,
       0,
       0,
       "Warning(quirebuild): Cover not specified\n",
       1,
       {},
       nullptr},
      {"missing",
       "gone.jpg",
       nullptr,
       0,
       0,
       "Warning(quirebuild): Cover file not found :  ",
       1,
       {},
       nullptr},
      {"not an image",
       "bad.jpg",
       "bad.jpg",
       0,
       0,
       "Warning(quirebuild): Cover invalid and was not built with the book :  ",
       1,
       {"placeholder", "placeholder"},
       "203 0"},
      {"600 x 400: too small, still embedded with a 240-high thumbnail",
       "small.jpg",
       "small.jpg",
       600,
       400,
       "Warning(quirebuild): Cover is too small :  ",
       1,
       {"jpeg 600x400", "jpeg 360x240"},
       "203 0"},
      {"800 x 1000",
       "covers/big.jpg",
       "covers/big.jpg",
       800,
       1000,
       nullptr,
       0,
       {"jpeg 800x1000", "jpeg 192x240"},
       "203 0"},
      {"a .fake. name",
       "c.fake.jpg",
       "c.fake.jpg",
       800,
       1000,
       nullptr,
       0,
       {"jpeg 800x1000", "jpeg 192x240"},
       "203 1"},
      {"a .Fake. name is none",
       "c.Fake.jpg",
       "c.Fake.jpg",
       800,
       1000,
       nullptr,
       0,
       {"jpeg 800x1000", "jpeg 192x240"},
       "203 0"},
  };
  // The row with covers/big.jpg writes its picture into this folder.
  fs::create_directory(Path("covers"));
  for (const CoverCase& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.file != nullptr) {
      // Width 0 marks the row whose file exists but holds plain text instead of a picture.
      Write(c.file, c.width ? MakeJpeg(c.width, c.height, 0, 70) : std::string("not a picture"));
    }
    std::string head = "<title>T</title>";
    if (c.meta != nullptr) head += std::string("<meta name=\"Cover\" content=\"") + c.meta + "\">";
    Write("cover.html", "<html><head>" + head + "</head><body>text</body></html>");
    const RunResult run = Run({"cover.html", "-c0"});
    EXPECT_EQ(run.exit_code, c.exit_code) << run.out;
    if (c.warning != nullptr) {
      EXPECT_NE(run.out.find(c.warning), std::string::npos) << run.out;
    } else {
      // The search is case-sensitive and would miss the "WARNINGS!" of the closing line, so the
      // line of success is checked as well.
      EXPECT_EQ(run.out.find("Warning"), std::string::npos) << run.out;
      EXPECT_NE(run.out.find("Info(quirebuild): TAVR File successfully generated!\n"),
                std::string::npos)
          << run.out;
    }
    const Book book = Read("cover.tavr");
    EXPECT_EQ(book.images, c.images);
    if (c.fake != nullptr) {
      // The values 0 and 1 match the places of cover and thumbnail in book.images, counted from 0.
      EXPECT_TRUE(book.HasExth("201 0"));
      EXPECT_TRUE(book.HasExth("202 1"));
      EXPECT_TRUE(book.HasExth(c.fake));
    } else {
      EXPECT_EQ(book.CountExth(201), 0);
    }
    // The rows share one folder; removing the picture leaves the next row with its own files only.
    if (c.file != nullptr) fs::remove(Path(c.file));
  }
}

// One row of BadInputTable: a page that must fail, with pieces of the output that are looked for
// independently of their order.
struct BadInputCase {
  const char* what;
  std::string page;
  std::vector<std::string> lines;  // what the output must hold
  int exit_code;
};

TEST_F(HtmlRoad, BadInputTable) {
  // In the second page the byte E9 opens a three-byte sequence in UTF-8, but the next byte is '<',
  // which cannot continue it.
  const BadInputCase cases[] = {
      {"no body",
       "<html><head><title>t</title></head></html>",
       {"Error(htmlparser): No BODY tag found in content file.\n",
        "Info(quirebuild): TAVR File could not be generated because of errors!\n"},
       2},
      {"invalid UTF-8 in a UTF-8 page",
       "<html><head><meta charset=\"utf-8\"><title>t</title></head><body>caf\xE9</body></html>",
       {"Error(quirebuild): Source file is not valid UTF8."},
       2},
  };
  for (const BadInputCase& c : cases) {
    SCOPED_TRACE(c.what);
    Write("bad.html", c.page);
    const RunResult run = Run({"bad.html"});
    EXPECT_EQ(run.exit_code, c.exit_code) << run.out;
    for (const std::string& line : c.lines) {
      EXPECT_NE(run.out.find(line), std::string::npos) << run.out;
    }
    // A build that ends in errors must leave no book behind, not even a partial one.
    EXPECT_FALSE(fs::exists(Path("bad.tavr")));
  }
}

TEST_F(HtmlRoad, AMissingImageReferencedThreeTimes) {
  Write("page.html",
        "<html><head><title>t</title></head><body><img src=\"gone.png\" alt=\"1\">"
        "<img src=\"gone.png\" alt=\"2\"><p><img src=\"gone.png\" alt=\"3\"></p></body></html>");
  const RunResult run = Run({"page.html", "-c0"});
  EXPECT_EQ(run.exit_code, 1);
  const std::string warning = "Warning(quirebuild): image file not found  " + Path("gone.png");
  EXPECT_NE(run.out.find(warning), std::string::npos) << run.out;
  // The first and the last place of the warning are the same, so it is printed once for three
  // references. The check before it rules out that both are npos.
  EXPECT_EQ(run.out.find(warning), run.out.rfind(warning)) << run.out;
  const Book book = Read("page.tavr");
  // Only the reference goes: the img tags stay where they were with their alt text, and no image
  // record is made.
  EXPECT_EQ(book.text.find("src"), std::string::npos);
  EXPECT_EQ(book.text.find("recindex"), std::string::npos);
  EXPECT_NE(book.text.find("<img alt=\"1\"><img alt=\"2\"><p><img alt=\"3\"></p>"),
            std::string::npos)
      << book.text;
  EXPECT_TRUE(book.images.empty());
}

TEST_F(HtmlRoad, AWindows1252Page) {
  // The escapes are single bytes of windows-1252: E9 is é, EF is ï and 80 is the euro sign.
  const std::string page =
      "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1252\">"
      "<title>Caf\xE9</title></head><body><p>na\xEFve \x80 10</p></body></html>";
  Write("w.html", page);
  for (bool unicode : {false, true}) {
    SCOPED_TRACE(unicode ? "-unicode" : "as it is");
    std::vector<std::string> args = {"w.html", "-c0"};
    if (unicode) args.push_back("-unicode");
    const RunResult run = Run(args);
    EXPECT_EQ(run.exit_code, 1) << run.out;  // no cover
    const Book book = Read("w.tavr");
    if (unicode) {
      // With -unicode the text is converted: the one byte 80 becomes the three bytes E2 82 AC.
      EXPECT_EQ(book.code_page, 65001);
      EXPECT_EQ(book.name, "Caf\xC3\xA9");
      EXPECT_NE(book.text.find("na\xC3\xAFve \xE2\x82\xAC 10"), std::string::npos) << book.text;
    } else {
      EXPECT_EQ(book.code_page, 1252);
      // The checker gives the name in UTF-8 for both code pages, whereas book.text holds the bytes
      // as they stand in the book.
      EXPECT_EQ(book.name, "Caf\xC3\xA9");
      EXPECT_NE(book.text.find("na\xEFve \x80 10"), std::string::npos) << book.text;
    }
  }
}

// A failed build leaves the earlier book as it was and nothing of its own.
TEST_F(HtmlRoad, AFailedBuildKeepsTheEarlierBook) {
  Write("page.html", "<html><head><title>t</title></head><body>first</body></html>");
  // The first build must succeed, here with the warning for the absent cover, or there would be no
  // earlier book to keep.
  ASSERT_EQ(Run({"page.html"}).exit_code, 1);
  const std::string earlier = ReadFileText(Path("page.tavr"));
  ASSERT_FALSE(earlier.empty());
  // The page now lacks its body, which is an error and gives exit code 2.
  Write("page.html", "<html><head><title>t</title></head></html>");
  EXPECT_EQ(Run({"page.html"}).exit_code, 2);
  EXPECT_EQ(ReadFileText(Path("page.tavr")), earlier);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir_.path())) {
    names.push_back(entry.path().filename().string());
  }
  // The order of a directory listing is not defined, so the names are sorted before they are
  // compared.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".tmp", "page.html", "page.tavr"}));
}

}  // namespace

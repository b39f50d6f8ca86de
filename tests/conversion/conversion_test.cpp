// End-to-end conversions: generated PDFs whose source text is known go
// through the real extractor, the job worker and the default rule script
// (convert_pdf), and the books that come out are checked against the source:
// valid EPUB, text in order, paragraphs, headings, chapters, no running
// header or page number, images; the same PDFs as HTML; cancelled and
// failing jobs reported as failures.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <wx/image.h>
#include <wx/init.h>

#include "book_reader.h"
#include "child_command.h"
#include "glyph_image.h"
#include "sync_run.h"
#include "tool_runs.h"

namespace fs = std::filesystem;

namespace {

const char kEpubcheck[] = "/usr/share/java/epubcheck.jar";
const char kRunningHeader[] = "Running header of the test book";

std::string BinDir() {
  const char* bin = std::getenv("FOLIVANE_BIN");
  return bin ? bin : FOLIVANE_BINARY_DIR "/bin";
}
std::string ConvertTool() { return BinDir() + "/../tests/convert_pdf"; }

struct RunOutput {
  int exitCode = -1;
  std::string text;  // standard output and error, one line each
};

RunOutput RunChild(const std::vector<std::string>& args, long timeoutMs = 10 * 60 * 1000) {
  CChildCommand command(wxString::FromUTF8(args[0]));
  for (size_t i = 1; i < args.size(); ++i)
    command.Add(" " + wxString::FromUTF8(args[i]), wxString::FromUTF8(args[i]));
  wxArrayString out, err;
  const CSyncRunResult result = RunSync(command, timeoutMs, &out, &err);
  RunOutput run;
  run.exitCode = result.exitCode;
  for (const wxString& line : out) run.text += line.utf8_string() + "\n";
  for (const wxString& line : err) run.text += line.utf8_string() + "\n";
  return run;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// The source of a generated PDF (make_book_pdf.py's ".expected" file).
struct Source {
  std::string title;
  std::string author;  // "" when the document names none
  std::vector<std::string> chapters;             // top-level bookmark titles
  std::map<std::string, std::string> headingOf;  // nested bookmark title -> its heading
  std::vector<TextBlock> blocks;                 // headings and paragraphs in order
  std::vector<std::string> running;              // texts that must not appear
  std::vector<size_t> imageAt;                   // per picture, the number of blocks before it
  std::vector<std::string> labels;               // the labels of each chart, in order
  std::vector<std::string> code;                 // the lines of listings, in order
  // A note in the margin and the paragraph it must follow.
  std::vector<std::pair<std::string, std::string>> noteAfter;
  std::vector<std::string> tags;  // tags of the margin, each set as a tag
};

int Paragraphs(const std::vector<TextBlock>& blocks) {
  return static_cast<int>(
      std::count_if(blocks.begin(), blocks.end(), [](const TextBlock& b) { return b.tag == "p"; }));
}

std::vector<TextBlock> Headings(const std::vector<TextBlock>& blocks) {
  std::vector<TextBlock> headings;
  std::copy_if(blocks.begin(), blocks.end(), std::back_inserter(headings),
               [](const TextBlock& b) { return b.tag[0] == 'h'; });
  return headings;
}

Source ReadSource(const fs::path& path) {
  Source source;
  std::istringstream in(ReadFile(path));
  std::string line;
  while (std::getline(in, line)) {
    const size_t blank = line.find(' ');
    const std::string tag = line.substr(0, blank);
    const std::string text = blank == std::string::npos ? "" : line.substr(blank + 1);
    if (tag == "TITLE")
      source.title = text;
    else if (tag == "AUTHOR")
      source.author = text;
    else if (tag == "CH")
      source.chapters.push_back(text);
    else if (tag == "NAV" && text.find('\t') != std::string::npos)
      source.headingOf[text.substr(0, text.find('\t'))] = text.substr(text.find('\t') + 1);
    else if (tag == "H1")
      source.blocks.push_back({"h1", text});
    else if (tag == "H2")
      source.blocks.push_back({"h2", text});
    else if (tag == "H3")
      source.blocks.push_back({"h3", text});
    else if (tag == "P")
      source.blocks.push_back({"p", text});
    else if (tag == "ROW")
      source.blocks.push_back({"tr", text});
    else if (tag == "CODE") {
      source.blocks.push_back({"p", text});
      source.code.push_back(text);
    }
    else if (tag == "FN")
      source.blocks.push_back({"aside", text});
    else if (tag == "RUN")
      source.running.push_back(text);
    else if (tag == "TAG")
      source.tags.push_back(text);
    else if (tag == "IMG")
      source.imageAt.push_back(source.blocks.size());
    else if (tag == "LABELS")
      source.labels.push_back(text);
    else if (tag == "NOTE") {
      source.noteAfter.push_back({source.blocks.back().text, text});
      source.blocks.push_back({"p", text});
    }
  }
  return source;
}

std::vector<std::string> TextTokens(const std::vector<TextBlock>& blocks) {
  std::vector<std::string> tokens;
  for (const TextBlock& b : blocks) {
    const std::vector<std::string> t = Tokens(b.text);
    tokens.insert(tokens.end(), t.begin(), t.end());
  }
  return tokens;
}

bool AllDigits(const std::string& text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Words that are a bare number: page numbers that slipped into the text
// show up as more of them than the source has.
long NumberWords(const std::vector<std::string>& tokens) {
  return std::count_if(tokens.begin(), tokens.end(), AllDigits);
}

// The texts of every `element` of `markup` (no nesting, no attributes).
std::vector<std::string> ElementTexts(const std::string& markup, const std::string& element) {
  std::vector<std::string> texts;
  const std::string open = "<" + element + ">", close = "</" + element + ">";
  for (size_t at = markup.find(open); at != std::string::npos; at = markup.find(open, at + 1)) {
    const size_t from = at + open.size();
    texts.push_back(markup.substr(from, markup.find(close, from) - from));
  }
  return texts;
}

// The fixtures, made once for the whole program in one temporary folder.
class ConversionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/folivane_conversion_XXXXXX";
    if (mkdtemp(pattern.data())) s_dir = pattern;
  }
  static void TearDownTestSuite() {
    std::error_code ignored;
    if (!s_dir.empty()) fs::remove_all(s_dir, ignored);
  }

  // Generates the fixture `kind` once; false when the generator could not
  // make it (a CJK font that is not installed).
  static bool MakeFixture(const std::string& kind) {
    const fs::path pdf = fs::path(s_dir) / (kind + ".pdf");
    if (fs::exists(pdf)) return true;
    const RunOutput made =
        RunChild({"/usr/bin/python3", FOLIVANE_SOURCE_DIR "/tests/fixtures/make_book_pdf.py", kind,
                  pdf.string()});
    return made.exitCode == 0 && fs::exists(pdf);
  }

  static fs::path Pdf(const std::string& kind) { return fs::path(s_dir) / (kind + ".pdf"); }
  static Source SourceOf(const std::string& kind) {
    return ReadSource(fs::path(s_dir) / (kind + ".expected"));
  }

  static RunOutput Convert(const fs::path& pdf, const fs::path& out, const std::string& type,
                           const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args = {ConvertTool(), pdf.string(), out.string(), type};
    args.insert(args.end(), extra.begin(), extra.end());
    return RunChild(args);
  }

  static std::string s_dir;
};

std::string ConversionTest::s_dir;

// The number after " key=" in convert_pdf's report line; -1 when missing.
int ReportNumber(const std::string& text, const std::string& key) {
  const size_t at = text.find(" " + key + "=");
  if (at == std::string::npos) return -1;
  return std::atoi(text.c_str() + at + key.size() + 2);
}

// The heading that holds the anchor `id` of `markup` or comes right after
// it ("" when the anchor is missing or a paragraph comes first).
std::string HeadingAtAnchor(const std::string& markup, const std::string& id) {
  const size_t at = markup.find("id=\"" + id + "\"");
  if (at == std::string::npos) return "";
  // From the start of the element that holds the anchor.
  size_t from = 0;
  for (const char* start : {"<h", "<p>", "<p ", "<div"}) {
    const size_t found = markup.rfind(start, at);
    if (found != std::string::npos) from = std::max(from, found);
  }
  const std::vector<TextBlock> blocks = ParsePage(markup.substr(from)).blocks;
  return blocks.empty() || blocks.front().tag == "p" ? "" : blocks.front().text;
}

// Every footnote of a page (an aside of the footnote type) is linked from
// a raised mark in the same page, and links back to it.
void CheckFootnoteLinks(const std::string& markup, const std::string& what) {
  SCOPED_TRACE(what);
  size_t at = 0;
  while ((at = markup.find("<aside", at)) != std::string::npos) {
    const std::string tag = markup.substr(at, markup.find('>', at) - at + 1);
    EXPECT_NE(tag.find("epub:type=\"footnote\""), std::string::npos) << tag;
    const std::vector<std::string> ids = AttributeValues(tag + "</aside>", "aside", "id");
    ASSERT_EQ(ids.size(), 1u) << tag;
    const std::string mark = "<sup><a epub:type=\"noteref\" href=\"#" + ids[0] + "\" id=\"";
    const size_t ref = markup.find(mark);
    ASSERT_NE(ref, std::string::npos) << "no mark links to " << ids[0];
    EXPECT_LT(ref, at) << "the note " << ids[0] << " comes before its mark";
    const std::string refId = markup.substr(ref + mark.size(), markup.find('"', ref + mark.size()) -
                                                                   ref - mark.size());
    EXPECT_NE(markup.find("href=\"#" + refId + "\"", at), std::string::npos)
        << "the note " << ids[0] << " does not link back to its mark";
    ++at;
  }
}

// Checks that hold for EPUB and HTML alike: the text in order, the
// paragraphs (within 5 % of the source's count), the headings with their
// levels, no running header or page number, every paragraph whole, and
// every picture in the flow where the source has it (and no other).
void CheckContent(const Source& source, const PageContent& book, const std::string& what) {
  SCOPED_TRACE(what);
  const std::vector<std::string> expectedWords = TextTokens(source.blocks);
  const std::vector<std::string> words = TextTokens(book.blocks);
  EXPECT_GE(SequenceSimilarity(expectedWords, words), 0.98);

  const int expected = Paragraphs(source.blocks);
  const int found = Paragraphs(book.blocks);
  EXPECT_LE(std::abs(found - expected) * 100, expected * 5)
      << "paragraphs: " << found << " for " << expected;

  EXPECT_EQ(Headings(book.blocks), Headings(source.blocks));

  for (const TextBlock& b : book.blocks) {
    for (const std::string& running : source.running) {
      EXPECT_EQ(b.text.find(running), std::string::npos) << "running header in: " << b.text;
    }
  }
  EXPECT_LE(NumberWords(words), NumberWords(expectedWords)) << "page numbers left in the text";
  // The figures above are what a book must reach; the generated books are
  // clean enough that every paragraph and every table's row comes out
  // whole, neither merged with its neighbour nor split nor taken for a
  // running line.
  // Nor is any drawn twice over (a bold made by overprinting) in the book
  // more often than in the source.
  for (const TextBlock& b : source.blocks) {
    if (b.tag != "p" && b.tag != "aside" && b.tag != "tr") continue;
    EXPECT_NE(std::find(book.blocks.begin(), book.blocks.end(), b), book.blocks.end())
        << "not a paragraph of the book: " << b;
    EXPECT_LE(std::count(book.blocks.begin(), book.blocks.end(), b),
              std::count(source.blocks.begin(), source.blocks.end(), b))
        << "more often in the book than in the source: " << b;
  }

  EXPECT_EQ(book.imageAt, source.imageAt) << "pictures, by the number of blocks before each";
  // A drawing is one picture that shows its labels: they never reach the
  // text flow, neither under the picture nor as paragraphs or headings.
  EXPECT_TRUE(book.labels.empty()) << "labels under a picture: " << book.labels.front();
  std::set<std::string> labelWords;
  for (const std::string& labels : source.labels) {
    for (const std::string& word : Tokens(labels)) labelWords.insert(word);
  }
  for (const TextBlock& b : book.blocks) {
    const std::vector<std::string> t = Tokens(b.text);
    EXPECT_FALSE(!t.empty() && std::all_of(t.begin(), t.end(), [&](const std::string& w) {
      return labelWords.count(w) > 0;
    })) << "a drawing's labels in the text: " << b;
  }
  // Exactly the lines of listings are set as code, never a paragraph of
  // text that ends with a name in the code font.
  EXPECT_EQ(book.code, source.code);
  // A note in the margin follows the paragraph it stands beside.
  for (const auto& [paragraph, note] : source.noteAfter) {
    const auto at = std::find(book.blocks.begin(), book.blocks.end(), TextBlock{"p", paragraph});
    ASSERT_NE(at, book.blocks.end()) << paragraph;
    ASSERT_NE(at + 1, book.blocks.end()) << note;
    EXPECT_EQ(at[1], (TextBlock{"p", note}));
  }
}

struct FixtureCase {
  const char* kind;
  const char* language;  // what the book declares: the default script follows the text's letters
};
void PrintTo(const FixtureCase& c, std::ostream* out) { *out << c.kind; }

class ConversionOfFixture : public ConversionTest,
                            public ::testing::WithParamInterface<FixtureCase> {};

TEST_P(ConversionOfFixture, EpubIsValidAndMatchesTheSource) {
  const std::string kind = GetParam().kind;
  if (!MakeFixture(kind)) GTEST_SKIP() << "no fixture for " << kind << " (font not installed)";
  const fs::path epub = fs::path(s_dir) / (kind + ".epub");
  const RunOutput converted = Convert(Pdf(kind), epub, "epub");
  ASSERT_EQ(converted.exitCode, 0) << converted.text;
  EXPECT_NE(converted.text.find(" history_rows=1\n"), std::string::npos) << converted.text;

  const RunOutput check = RunChild({"java", "-jar", kEpubcheck, epub.string()});
  EXPECT_EQ(check.exitCode, 0) << check.text;
  EXPECT_EQ(check.text.find("WARNING"), std::string::npos) << check.text;
  EXPECT_EQ(check.text.find("ERROR"), std::string::npos) << check.text;

  const ZipEntries zip = ReadZip(epub.string());
  ASSERT_FALSE(zip.order.empty());
  EXPECT_EQ(zip.order.front(), "mimetype");
  const EpubSpine spine = ReadSpine(zip);
  ASSERT_FALSE(spine.pages.empty());

  PageContent book;
  std::vector<std::string> firstHeadingOf;
  std::set<std::string> shown;
  std::string allMarkup;
  for (const std::string& href : spine.pages) {
    const std::string& markup = zip.data.at(spine.packageDir + href);
    allMarkup += markup;
    const PageContent page = ParsePage(markup);
    AppendPage(page, &book);
    firstHeadingOf.push_back(page.blocks.empty() ? "" : page.blocks.front().text);
    for (const std::string& src : page.images) {
      EXPECT_TRUE(zip.data.count(spine.packageDir + src)) << "missing image " << src;
    }
    for (const std::string& src : AttributeValues(markup, "img", "src")) shown.insert(src);
    CheckFootnoteLinks(markup, href);
  }
  // No picture file that no page shows (rules and shading the text left out).
  for (const auto& [name, bytes] : zip.data) {
    const std::string images = spine.packageDir + "images/";
    if (name.rfind(images, 0) == 0 && name.size() > images.size()) {
      EXPECT_TRUE(shown.count(name.substr(spine.packageDir.size()))) << "unused picture " << name;
    }
  }
  CheckContent(SourceOf(kind), book, "EPUB");
  // A tag of the margin is set as a tag, not as the paragraph's first word.
  for (const std::string& tag : SourceOf(kind).tags) {
    EXPECT_NE(allMarkup.find("<span class=\"tag\">" + tag + "</span>"), std::string::npos) << tag;
  }
  const std::string opf = zip.data.at(spine.packageDir + "content.opf");
  EXPECT_NE(opf.find("<dc:language>" + std::string(GetParam().language) + "</dc:language>"),
            std::string::npos)
      << opf;
  // The title and the author: the document information's where it names
  // them, never a tool's placeholder ("untitled", "anonymous"); no author
  // where the document names none.
  EXPECT_EQ(ElementTexts(opf, "dc:title"), std::vector<std::string>{SourceOf(kind).title});
  const std::string author = SourceOf(kind).author;
  EXPECT_EQ(ElementTexts(opf, "dc:creator"),
            author.empty() ? std::vector<std::string>{} : std::vector<std::string>{author});

  // Chapters follow the bookmarks: one file per top-level bookmark, which
  // begins with that chapter's heading, and the table of contents lists them
  // in order at its top level.
  const Source source = SourceOf(kind);
  const std::vector<NavPoint> toc = ParseNcx(zip.data.at(spine.packageDir + spine.ncxHref));
  if (!source.chapters.empty()) {
    std::vector<std::string> topLevel;
    for (const NavPoint& p : toc) {
      if (p.depth == 0) topLevel.push_back(p.label);
    }
    EXPECT_EQ(topLevel, source.chapters);
    for (const NavPoint& p : toc) {
      if (p.depth != 0) continue;
      const std::string file = p.src.substr(0, p.src.find('#'));
      const auto at = std::find(spine.pages.begin(), spine.pages.end(), file);
      ASSERT_NE(at, spine.pages.end()) << p.src;
      EXPECT_EQ(firstHeadingOf[at - spine.pages.begin()], p.label);
    }
    EXPECT_TRUE(std::any_of(toc.begin(), toc.end(), [](const NavPoint& p) { return p.depth > 0; }))
        << "the nested bookmarks are missing from the table of contents";
  } else {
    // Without bookmarks, a book of two first-level headings or more lists
    // its first- and second-level headings, the second nested in the first.
    std::vector<std::pair<int, std::string>> expected, listed;
    for (const TextBlock& h : Headings(source.blocks)) {
      if (h.tag == "h1" || h.tag == "h2") expected.push_back({h.tag == "h1" ? 0 : 1, h.text});
    }
    for (const NavPoint& p : toc) listed.push_back({p.depth, p.label});
    if (std::count_if(expected.begin(), expected.end(),
                      [](const std::pair<int, std::string>& e) { return e.first == 0; }) >= 2) {
      EXPECT_EQ(listed, expected);
    }
  }
  // A nested bookmark leads to its heading, also when the heading's text
  // lost a letter its title has.
  for (const NavPoint& p : toc) {
    const auto heading = source.headingOf.find(p.label);
    if (p.depth == 0 || heading == source.headingOf.end()) continue;
    const size_t hash = p.src.find('#');
    ASSERT_NE(hash, std::string::npos) << p.src;
    const auto file = zip.data.find(spine.packageDir + p.src.substr(0, hash));
    ASSERT_NE(file, zip.data.end()) << p.src;
    EXPECT_EQ(HeadingAtAnchor(file->second, p.src.substr(hash + 1)), heading->second) << p.src;
  }
}

TEST_P(ConversionOfFixture, HtmlPageHasTheSameContentAndItsImages) {
  const std::string kind = GetParam().kind;
  if (!MakeFixture(kind)) GTEST_SKIP() << "no fixture for " << kind << " (font not installed)";
  const fs::path folder = fs::path(s_dir) / (kind + "_html");
  fs::create_directories(folder);
  const fs::path html = folder / "book.html";
  const RunOutput converted = Convert(Pdf(kind), html, "html");
  ASSERT_EQ(converted.exitCode, 0) << converted.text;

  // A page is rendered ahead of the cut only when a figure is cut from it
  // (the lone drawing of "figures" was once rendered for nothing).
  EXPECT_EQ(ReportNumber(converted.text, "figure_pages_uncut"), 0) << converted.text;

  const std::string markup = ReadFile(html);
  const PageContent page = ParsePage(markup);
  CheckFootnoteLinks(markup, "HTML");
  EXPECT_TRUE(fs::is_directory(folder / "images"));
  for (const std::string& src : page.images) {
    EXPECT_EQ(src.rfind("images/", 0), 0u) << src;
    EXPECT_TRUE(fs::exists(folder / src)) << "missing image " << src;
  }
  CheckContent(SourceOf(kind), page, "HTML");
}

const FixtureCase kFixtures[] = {{"chapters", "en"}, {"columns", "en"},  {"figures", "en"},
                                 {"hyphens", "en"},  {"cyrillic", "ru"}, {"cjk", "zh"},
                                 {"manual", "en"},   {"reader", "en"},   {"index", "en"},
                                 {"source", "en"},   {"guide", "en"},    {"korean", "ko"},
                                 {"drawings", "en"}, {"tables", "en"},   {"ligatures", "en"},
                                 {"formulas", "en"}, {"paper", "en"},    {"japanese", "ja"},
                                 {"article", "en"},  {"slides", "en"}};

INSTANTIATE_TEST_SUITE_P(Fixtures, ConversionOfFixture, ::testing::ValuesIn(kFixtures),
                         [](const ::testing::TestParamInfo<FixtureCase>& info) {
                           return std::string(info.param.kind);
                         });

// Pixels near black: the drawings fixture draws only its labels and notes
// and its miniature page's and slide's text in black.
int BlackPixels(const fs::path& jpeg) {
  static wxInitializer toolkit;
  EnsureImageHandlers();
  wxImage image;
  if (!image.LoadFile(wxString::FromUTF8(jpeg.string()), wxBITMAP_TYPE_JPEG)) return -1;
  int black = 0;
  for (int y = 0; y < image.GetHeight(); ++y) {
    for (int x = 0; x < image.GetWidth(); ++x) {
      if (image.GetRed(x, y) < 70 && image.GetGreen(x, y) < 70 && image.GetBlue(x, y) < 70) ++black;
    }
  }
  return black;
}

// A drawing whose labels are text comes out as one picture cut from its page
// with the labels in it (the import's own region pictures have no text), and
// so do a page and a slide shown in miniature (the slide's title nearly the
// body's size), a letter shown in miniature whose frame left the page only
// a strip of its fold marks, a chart with notes in its plot area, a diagram
// whose parts are named in rows under it, two slides on one drawn
// background, a diagram named only over and under it, a grid numbered
// along its edges (its rows of numbers reaching across it), a schematic
// named in small italics and code, a page in miniature whose frame left
// only its left edge and its foot, a label printed on a disc over the logo
// drawn on it, a table set sideways and a grid of dashed lines with bands
// over it, each drawn as one stroke between texts (its title over it, the
// bands' names under them), each a picture of its own; none's text is in
// the book's text.
TEST_F(ConversionTest, DrawingIsOnePictureShowingItsLabels) {
  ASSERT_TRUE(MakeFixture("drawings"));
  const fs::path folder = fs::path(s_dir) / "drawings_pictures";
  fs::create_directories(folder);
  const RunOutput converted = Convert(Pdf("drawings"), folder / "book.html", "html");
  ASSERT_EQ(converted.exitCode, 0) << converted.text;
  // The pages of the labelled drawings are rendered while the pages are
  // read, not when the cut waits for them.
  EXPECT_GT(ReportNumber(converted.text, "figure_pages_ahead"), 0) << converted.text;
  const PageContent page = ParsePage(ReadFile(folder / "book.html"));
  // The title page drawn as a slide, the drawing, the miniature page, the
  // slide, the letter, the outputs of three examples, each beside its
  // source, the chart with notes, the diagram, the two slides on one
  // background, the diagram of two circles, the numbered grid, the
  // schematic, the page of rules, its frame traced by two of its edges,
  // the disc, the table set sideways, the grid and the gauge whose label
  // carries a footnote's mark.
  ASSERT_EQ(page.images.size(), 20u);
  for (const std::string& src : page.images) {
    // The drawing itself has no black pixel; its labels of 9-point type ink
    // about a hundred at 96 dpi.
    EXPECT_GT(BlackPixels(folder / src), 40) << src << " lacks its labels";
  }
  EXPECT_EQ(converted.text.find("FIGURE WARNING:"), std::string::npos) << converted.text;
  const std::string text = ReadFile(folder / "book.html");
  for (const char* label : {">rise<", ">25<", ">t<", "Notice to the Keepers", "lantern house",
                            "Harbour Keepers Report", "counted twice", "12th March 2024",
                            "Dear Harbour Master", "send the divers", ">2.5 6.25<", ">c d 240<",
                            "Count the stones", "half of the stones", "harbour wall",
                            "keeper of", "market square", "Stones of the North",
                            "Stones of the Quay", "Counting Each Morning", "market quay",
                            "the gate", "west nets", "east nets", ">2 2<", "address field",
                            "letter body", "addrwidth", "footwidth", "Rules of the Lantern",
                            "both of its hours", ">Tidesongs<", "Lantern House<", "Maja Holm",
                            "keepers.example.org", ">Songs<", "Watches Kept", "Okafor", "Haugen",
                            "high water", "Stones Counted", "north wall", "south wall"}) {
    EXPECT_EQ(text.find(label), std::string::npos) << label;
  }
}

// The figure pages are rendered from the PDF when the job runs: a PDF moved
// away after the import leaves them without pictures. The book is still
// written (the figures' labels stay text), and the job's log says which
// pages could not be rendered and why.
TEST_F(ConversionTest, FigurePagesThatCannotBeRenderedAreNamedInTheLog) {
  ASSERT_TRUE(MakeFixture("drawings"));
  const fs::path folder = fs::path(s_dir) / "drawings_moved";
  const fs::path imported = folder / "import";
  fs::create_directories(imported);
  const RunOutput import = RunChild(
      {BinDir() + "/sheetmine", "-r", "96", "-d", imported.string(), Pdf("drawings").string()});
  ASSERT_EQ(import.exitCode, 0) << import.text;
  const fs::path moved = folder / "moved-away.pdf";
  const RunOutput converted =
      Convert(moved, folder / "book.html", "html", {"--imported", imported.string()});
  ASSERT_EQ(converted.exitCode, 0) << converted.text;
  EXPECT_TRUE(fs::exists(folder / "book.html"));
  const std::string warning = "FIGURE WARNING:pages ";
  const size_t at = converted.text.find(warning);
  ASSERT_NE(at, std::string::npos) << converted.text;
  const std::string line = converted.text.substr(at, converted.text.find('\n', at) - at);
  // The pages, then the PDF as the job knows it, and the reason.
  const size_t of = line.find(" of " + moved.string() + " (the file is missing) could not be rendered");
  ASSERT_NE(of, std::string::npos) << line;
  const std::string pages = line.substr(warning.size(), of - warning.size());
  EXPECT_EQ(pages.find_first_not_of("0123456789, "), std::string::npos) << line;
  // The drawings stand on several pages: each is named.
  EXPECT_GE(std::count(pages.begin(), pages.end(), ',') + 1,
            ReportNumber(converted.text, "figure_pages_ahead") > 0 ? 2 : 1)
      << line;
}

// A label whose letters are shown as glyph images (the user chose "r" so)
// is as short as its letters: the line of an example's output that holds
// them goes with the output's picture (it once stayed in the text, measured
// with the length of its glyph markers).
TEST_F(ConversionTest, LabelWithGlyphImagesGoesWithItsPicture) {
  ASSERT_TRUE(MakeFixture("drawings"));
  const fs::path folder = fs::path(s_dir) / "drawings_glyphs";
  fs::create_directories(folder);
  const RunOutput converted =
      Convert(Pdf("drawings"), folder / "book.html", "html", {"--glyph-char", "114"});
  ASSERT_EQ(converted.exitCode, 0) << converted.text;
  const std::string markup = ReadFile(folder / "book.html");
  ASSERT_NE(markup.find("<img class=\"glyph\""), std::string::npos) << "no glyph image shown";
  const std::string text =
      std::regex_replace(markup, std::regex("<img class=\"glyph\" src=\"[^\"]*\" alt=\"\"/>"), "r");
  EXPECT_EQ(text.find("for each harbour."), std::string::npos) << text;
}

// The covers the wizard made from the first and the last page open and
// close the book, and a character the user chose to show as its glyph image
// is an image in the text (never a marker in a title).
TEST_F(ConversionTest, CoversAndGlyphImagesAreInTheBook) {
  ASSERT_TRUE(MakeFixture("chapters"));
  const fs::path epub = fs::path(s_dir) / "covers.epub";
  const RunOutput converted = Convert(Pdf("chapters"), epub, "epub",
                                      {"--front-cover", "--back-cover", "--glyph-char", "81"});
  ASSERT_EQ(converted.exitCode, 0) << converted.text;
  const RunOutput check = RunChild({"java", "-jar", kEpubcheck, epub.string()});
  EXPECT_EQ(check.exitCode, 0) << check.text;
  EXPECT_EQ(check.text.find("WARNING"), std::string::npos) << check.text;

  const ZipEntries zip = ReadZip(epub.string());
  const EpubSpine spine = ReadSpine(zip);
  ASSERT_GE(spine.pages.size(), 3u);
  const PageContent front = ParsePage(zip.data.at(spine.packageDir + spine.pages.front()));
  const PageContent back = ParsePage(zip.data.at(spine.packageDir + spine.pages.back()));
  EXPECT_EQ(front.images, std::vector<std::string>{"images/cover.jpg"});
  EXPECT_EQ(back.images, std::vector<std::string>{"images/backcover.jpg"});

  int glyphs = 0;
  for (const std::string& href : spine.pages) {
    for (const std::string& src :
         AttributeValues(zip.data.at(spine.packageDir + href), "img", "src")) {
      EXPECT_TRUE(zip.data.count(spine.packageDir + src)) << "missing image " << src;
      if (src.rfind("images/g", 0) == 0) ++glyphs;
    }
  }
  EXPECT_GT(glyphs, 0);
  for (const auto& [name, bytes] : zip.data) {
    EXPECT_EQ(bytes.find("$$IMG"), std::string::npos) << "glyph marker left in " << name;
  }
}

// The default script copes with what the smart reading may hand it: nothing
// at all for a page (it reads the lines in the order they were written),
// or the pieces of a line from right to left (the reading sorts a column's
// blocks by their tops, and a taller piece on the right comes first). The
// book still holds the source as it is.
struct ReadingCase {
  const char* name;
  const char* fixture;
  const char* reading;  // Lua: function(book, page, min_area, max_gaps, unit, read)
};
void PrintTo(const ReadingCase& c, std::ostream* out) { *out << c.name; }

class ConversionOfReading : public ConversionTest,
                            public ::testing::WithParamInterface<ReadingCase> {};

TEST_P(ConversionOfReading, KeepsTheSource) {
  const ReadingCase& c = GetParam();
  ASSERT_TRUE(MakeFixture(c.fixture));
  const fs::path script = fs::path(s_dir) / (std::string(c.name) + ".lua");
  std::ofstream(script)
      << "dofile(\"" << BinDir() << "/../scripts/tohtml.lua\")\n"
      << "local convert = main\n"
      << "local reading = " << c.reading << "\n"
      << "function main(ebook)\n"
      << "  local meta = getmetatable(ebook)\n"
      << "  local read = meta.read_phrases_by_smart_algorithm\n"
      << "  meta.read_phrases_by_smart_algorithm = function(book, page, a, g, u)\n"
      << "    return reading(book, page, a, g, u, read)\n"
      << "  end\n"
      << "  return convert(ebook)\n"
      << "end\n";
  const fs::path html = fs::path(s_dir) / c.name / "book.html";
  fs::create_directories(html.parent_path());
  const RunOutput converted = Convert(Pdf(c.fixture), html, "html", {"--script", script.string()});
  ASSERT_EQ(converted.exitCode, 0) << converted.text;
  CheckContent(SourceOf(c.fixture), ParsePage(ReadFile(html)), c.name);
}

const ReadingCase kReadings[] = {
    {"nothing", "chapters", "function() return nil, nil end"},
    {"right_to_left", "manual",
     "function(book, page, a, g, u, read)\n"
     "  local gaps, phrases = read(book, page, a, g, u)\n"
     "  local out, i = {}, 1\n"
     "  while phrases and phrases[i] do\n"
     "    local j = i\n"
     "    while phrases[j + 1] and phrases[j + 1].baseline == phrases[i].baseline do j = j + 1 "
     "end\n"
     "    for k = j, i, -1 do out[#out + 1] = phrases[k] end\n"
     "    i = j + 1\n"
     "  end\n"
     "  return gaps, phrases and out\n"
     "end"},
};

INSTANTIATE_TEST_SUITE_P(Readings, ConversionOfReading, ::testing::ValuesIn(kReadings),
                         [](const ::testing::TestParamInfo<ReadingCase>& info) {
                           return std::string(info.param.name);
                         });

// A job whose run ends without a complete book: the tool's exit code, and the
// worker's result and state, say so.
struct FailureCase {
  const char* name;
  const char* script;  // Lua source; "%DEFAULT%" stands for the default script's path
  std::vector<std::string> options;
  std::vector<int> results;  // the job results that count as this failure
  const char* logText;  // what the job log must hold after the first of the results
                        // ("" for nothing to check)
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class FailedConversion : public ConversionTest,
                         public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailedConversion, IsReportedAsFailure) {
  const FailureCase& c = GetParam();
  ASSERT_TRUE(MakeFixture("chapters"));
  const fs::path script = fs::path(s_dir) / (std::string(c.name) + ".lua");
  std::string text = c.script;
  const std::string marker = "%DEFAULT%";
  const size_t at = text.find(marker);
  if (at != std::string::npos) text.replace(at, marker.size(), BinDir() + "/../scripts/tohtml.lua");
  std::ofstream(script) << text;
  const fs::path epub = fs::path(s_dir) / (std::string(c.name) + ".epub");

  std::vector<std::string> options = {"--script", script.string()};
  options.insert(options.end(), c.options.begin(), c.options.end());
  const RunOutput run = Convert(Pdf("chapters"), epub, "epub", options);
  EXPECT_EQ(run.exitCode, 1) << run.text;
  int result = 0, state = 0;
  ASSERT_EQ(std::sscanf(run.text.c_str(), "result=%d state=%d", &result, &state), 2) << run.text;
  EXPECT_EQ(state, 6) << run.text;  // never 7, the state of a finished book
  EXPECT_NE(std::find(c.results.begin(), c.results.end(), result), c.results.end()) << run.text;
  // Nor is the book in the history of finished conversions.
  EXPECT_NE(run.text.find(" history_rows=0\n"), std::string::npos) << run.text;
  if (result == c.results.front()) {
    EXPECT_NE(run.text.find(c.logText), std::string::npos) << run.text;
  }
}

const FailureCase kFailures[] = {
    // Cancelled while main runs: the default script sees need_shutdown at its
    // next page and gives up with a non-zero result.
    {"cancelled_in_main",
     "dofile(\"%DEFAULT%\")\n"
     "local convert = main\n"
     "function main(ebook)\n"
     "  while not ebook:need_shutdown() do end\n"
     "  return convert(ebook)\n"
     "end\n",
     {"--cancel-in-main"},
     // -4 as main returned non-zero; 1 where the worker tells a stop apart:
     // the stop check inside the interpreter may end the script before the
     // default script reaches its own check, and a stop logs nothing.
     {-4, 1},
     "lua:conversion cancelled"},
    // Cancelled before the worker got going.
    {"cancelled_at_start", "dofile(\"%DEFAULT%\")\n", {"--cancel-after-ms", "0"}, {1}, ""},
    {"syntax_error",
     "function main(ebook\n",
     {},
     {-1},
     "LUA RULE ERROR:failed to execute script: "},
    // main fails after it has begun the book: the half-written book is not
    // reported as done.
    {"error_in_main",
     "dofile(\"%DEFAULT%\")\n"
     "function main(ebook)\n"
     "  ebook:create_new_ebook()\n"
     "  ebook:new_file(\"OEBPS/chapter_001.xhtml\", \"<p>half</p>\")\n"
     "  error(\"broken rule\")\n"
     "end\n",
     {},
     {-4},
     "LUA RULE ERROR:failed to run function `main': "},
};

INSTANTIATE_TEST_SUITE_P(Runs, FailedConversion, ::testing::ValuesIn(kFailures),
                         [](const ::testing::TestParamInfo<FailureCase>& info) {
                           return std::string(info.param.name);
                         });

// A tavr job's road: the EPUB the converter writes, compiled by the real
// inkbind as folivane runs it (RunEbookCompiler: the EPUB and -unicode),
// gives a book that the checker accepts, whose text is the EPUB's spine
// text in order; inkbind leaves nothing in the temporary folder.
TEST_F(ConversionTest, TavrBookFromTheConvertedEpub) {
  ASSERT_TRUE(MakeFixture("reader"));
  const fs::path dir = fs::path(s_dir) / "tavr";
  const fs::path tmp = dir / "tmp";
  fs::create_directories(tmp);
  const fs::path epub = dir / "book.epub";
  const RunOutput converted = Convert(Pdf("reader"), epub, "epub");
  ASSERT_EQ(converted.exitCode, 0) << converted.text;
  const ZipEntries zip = ReadZip(epub.string());
  const EpubSpine spine = ReadSpine(zip);
  PageContent pages;
  for (const std::string& page : spine.pages) {
    AppendPage(ParsePage(zip.data.at(spine.packageDir + page)), &pages);
  }

  wxArrayString errors;
  const char* previous = std::getenv("TMPDIR");
  const std::string saved = previous ? previous : "";
  setenv("TMPDIR", tmp.c_str(), 1);
  const bool compiled = RunEbookCompiler(wxString::FromUTF8(BinDir() + "/inkbind"),
                                         wxString::FromUTF8(epub.string()), errors);
  if (previous) {
    setenv("TMPDIR", saved.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
  ASSERT_TRUE(compiled) << wxJoin(errors, '\n').utf8_string();
  EXPECT_TRUE(fs::is_empty(tmp));

  const fs::path text = dir / "book.txt";
  const RunOutput checked =
      RunChild({"/usr/bin/python3", FOLIVANE_SOURCE_DIR "/compiler/output/tools/tavr_inspect.py",
                "--compact", (dir / "book.tavr").string(), "--dump-text", text.string()});
  EXPECT_EQ(checked.exitCode, 0) << checked.text;
  const PageContent book = ParsePage(ReadFile(text));
  const double similarity = SequenceSimilarity(TextTokens(pages.blocks), TextTokens(book.blocks));
  EXPECT_GE(similarity, 0.99);
}

}  // namespace

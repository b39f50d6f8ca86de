// Style sheets as real books carry them, through the converter: a table of
// sheets and pages with the book text each gives (tags included), from the
// faults real EPUB sheets showed to pandoc's default EPUB sheet and
// folivane's own EPUB sheet, whole; a real pandoc EPUB through the real
// inkbind; and the checker of how the book's tags nest.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "html_test_util.h"
#include "run_program.h"

namespace {

// Reads the whole file in binary mode, so its bytes reach the comparisons unchanged. A file that
// cannot be opened gives an empty string rather than an error, so callers notice it only by the
// text they then fail to find.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// True only when the shell finds pandoc and exits with 0; its output is thrown away. PandocSheet
// uses the answer to choose a sheet, PandocEpubThroughInkbind to skip itself.
bool HavePandoc() { return std::system("command -v pandoc >/dev/null 2>&1") == 0; }

// pandoc's default EPUB sheet as the installed pandoc prints it; without
// pandoc, a sheet written here with the same constructs and rules (a
// comment, grouped, compound and descendant selectors, empty rules, quoted
// strings, and a block at-rule holding "!important" declarations).
std::string PandocSheet() {
  // Whichever sheet is returned, the table below holds one expected text for it. A change to the
  // written sheet must therefore keep giving the same book text as the sheet pandoc prints.
  if (HavePandoc()) {
    ScratchDir dir;
    const RunResult printed =
        RunProgram({"/bin/sh", "-c", "pandoc --print-default-data-file epub.css"}, dir.path(),
                   dir.path(), false, 60);
    // A failed run or an empty print falls through to the written sheet, so the table's case does
    // not run on an empty sheet.
    if (printed.exit_code == 0 && !printed.out.empty()) return printed.out;
  }
  // The em rules show that the more specific selector wins. One em deep is italic; two deep, "em
  // em" (two names) beats "em" and gives normal; three deep, "em em em" (three names) beats "em
  // em" and gives italic again. The expected text accordingly has an i tag of its own in the first
  // and third em but not in the second.
  return "/* The book's styles */\n"
         "body { margin: 5%; text-align: justify; font-size: medium; }\n"
         "code { font-family: monospace; }\n"
         "h1, h2, h3, h4, h5, h6 { text-align: left; }\n"
         "h1.title { }\np.author { }\n"
         "nav#toc ol, nav#landmarks ol { padding: 0; margin-left: 1em; }\n"
         "nav#toc ol li, nav#landmarks ol li { list-style-type: none; margin: 0; padding: 0; }\n"
         "a.footnote-ref { vertical-align: super; }\n"
         "em, em em em, em em em em em { font-style: italic;}\n"
         "em em, em em em em { font-style: normal; }\n"
         "code{ white-space: pre-wrap; }\n"
         "span.smallcaps{ font-variant: small-caps; }\n"
         "span.underline{ text-decoration: underline; }\n"
         "q { quotes: \"\\201C\" \"\\201D\" \"\\2018\" \"\\2019\"; }\n"
         "div.column{ display: inline-block; vertical-align: top; width: 50%; }\n"
         "div.hanging-indent{margin-left: 1.5em; text-indent: -1.5em;}\n"
         "@media screen { /* a reader's quirk */\n"
         "  .sourceCode {\n    overflow: visible !important;\n"
         "    white-space: pre-wrap !important;\n  }\n}\n";
}

// folivane's own EPUB sheet, from the table scripts/tohtml.lua writes it
// from: one quoted line of CSS per entry.
std::string FolivaneSheet() {
  // The macro is joined to the path as adjacent string literals, so it must itself be a string
  // literal. The Lua script is read from the source tree when the test runs, so an edit to its
  // table can change the expected text below without any change here.
  const std::string lua = ReadText(FOLIVANE_SOURCE_DIR "/scripts/tohtml.lua");
  const size_t start = lua.find("local CSS = table.concat({");
  // The marker is the closing brace followed by Lua's quoted backslash and n, not a real line
  // break. Searching from the table's opening keeps an earlier table.concat from matching.
  const size_t end = lua.find("}, \"\\n\")", start);
  // Both markers must be spelled in the script as they are here. If the opening is missing, the
  // second search starts at npos and finds nothing either, so one check covers both before substr
  // uses the positions.
  if (start == std::string::npos || end == std::string::npos) return std::string();
  std::string css;
  // The cut stops before the end marker, so the quoted separator in it is not taken for a line of
  // CSS.
  std::istringstream lines(lua.substr(start, end - start));
  std::string line;
  std::getline(lines, line);  // the table's opening
  while (std::getline(lines, line)) {
    // The entry runs from the first double quote to the last one on the line, so a line may hold
    // only one quoted string.
    const size_t open = line.find('"');
    const size_t close = line.rfind('"');
    // Lines without a quote are passed over, and so are lines with a single one, where both
    // searches give the same position.
    if (open == std::string::npos || close <= open) continue;
    std::string entry;
    for (size_t i = open + 1; i < close; ++i) {
      // The backslash is dropped and the character after it is taken as it stands: an escaped
      // quote gives a quote, a doubled backslash gives one. Other Lua escapes are not translated,
      // so an escaped n would come out as the letter n. The bound keeps the closing quote out of
      // the entry.
      if (line[i] == '\\' && i + 1 < close) ++i;
      entry.push_back(line[i]);
    }
    css += entry + "\n";
  }
  return css;
}

// Joins the parts without escaping and without white space between them. A sheet must not contain
// a style end tag, and line breaks in the expected text come only from the body, where they turn
// into spaces.
std::string Page(const std::string& sheet, const std::string& body) {
  return "<html><head><style>" + sheet + "</style></head><body>" + body + "</body></html>";
}

// The table fills these fields by position, so their order must stay as it is. Sheet and body go
// into Page, and the converter's result must equal text exactly, down to attribute order and
// spaces. Each expected text ends in one space after the last tag, and a body that itself ends in
// a line break gives a second one.
struct SheetCase {
  std::string what;
  std::string sheet;
  std::string body;
  std::string text;  // the book text, without the body tag
};

TEST(RealSheets, SheetsAndPagesGiveTheirBookText) {
  const std::string folivane = FolivaneSheet();
  // FolivaneSheet reports failure as an empty string, so this stops the test before the table is
  // used. The rule looked for also matters to the result: it gives the note's paragraph width 0,
  // where the first paragraph has 2em.
  ASSERT_NE(folivane.find("aside p { text-indent: 0; }"), std::string::npos) << folivane;
  // Lengths in the expected texts are whole ems: text-indent 1.5em gives width 2em, -1.5em gives
  // -2em, and margin-bottom 0.5em gives a div of height 1em after the paragraph. Font sizes become
  // numbers: medium is 4, large is 5, and both smaller and 80% are -1. In case 5 the important
  // bold beats a later rule and also the element's own style attribute. In case 1 the semicolons
  // inside url() and the quoted import name end nothing, so the i and b rules are still read.
  const std::vector<SheetCase> cases = {
      {"1: a block at-rule is skipped with its block, the rules after it are read",
       "@media screen { p { color: red } } @font-face { src: url(a;b.ttf) } "
       "@import 'x;y.css'; i { font-weight: bold } b { color: blue }",
       "<p>a <i>b</i> <b>c</b></p>",
       "<p>a <i><b>b</b></i> <b><font color=\"blue\">c</font></b></p> "},
      {"2: an @media or @supports block's rules apply nowhere",
       "@supports (display: grid) { p { font-style: italic } } "
       "@media print { @media (min-width: 1px) { p { color: red } } }",
       "<p>a</p>", "<p>a</p> "},
      {"3: combinators style only what they match; sibling selectors are dropped",
       "blockquote p { font-style: italic } p + p { text-indent: 1em } .toc a { color: red }",
       "<blockquote><p>a</p></blockquote><p>b</p><p>c</p><div class=\"toc\"><a>d</a></div><a>e</a>",
       "<blockquote><p><i>a</i></p></blockquote><p>b</p><p>c</p><div><a><font "
       "color=\"red\">d</font>"
       "</a></div><a>e</a> "},
      {"4: a class attribute is a list of classes", ".b { color: red } p.a.b { font-weight: bold }",
       "<p class=\"a b\">x</p><p class=\"b\">y</p>",
       "<p><font color=\"red\"><b>x</b></font></p><p><font color=\"red\">y</font></p> "},
      {"5: !important comes off the value and wins",
       "p { font-weight: bold !important } p { font-weight: normal }",
       "<p style=\"font-weight: normal\">x</p>", "<p><b>x</b></p> "},
      {"6: font-size keywords give their sizes", "p { font-size: large } i { font-size: smaller }",
       "<p>x <i>y</i></p>", "<p><font size=\"5\">x <i><font size=\"-1\">y</font></i></font></p> "},
      {"7: nested elements of one name stay nested",
       "div.x { margin-left: 2em; font-weight: bold }",
       "<div class=\"x\"><div>inner</div> after</div>",
       "<div><blockquote><b><div>inner</div> after</b></blockquote></div> "},
      {"8: a styled body's tags close inside it", "body { margin: 5%; font-family: serif }",
       "<p>x</p>",
       "<div height=\"5%\"></div><blockquote><font face=\"serif\"><p>x</p></font></blockquote>"
       "<div height=\"5%\"></div> "},
      {"pandoc's default EPUB style sheet, whole", PandocSheet(),
       "<section epub:type=\"titlepage\" class=\"level1\"><h1 class=\"title\">Styled</h1>"
       "<p class=\"author\">A. Writer</p></section>\n<section id=\"chapter\" class=\"level1\" "
       "data-number=\"1\"><h1 data-number=\"1\">Chapter</h1>\n<p>Some <em>emphasis, <em>inner, "
       "<em>three deep</em></em></em> and <code>code</code>, <span "
       "class=\"underline\">under</span>, "
       "<span class=\"smallcaps\">Caps</span> and a note<a href=\"http://x.example/#fn1\" "
       "class=\"footnote-ref\" id=\"fnref1\" epub:type=\"noteref\"><sup>1</sup></a>.</p>\n"
       "<div class=\"sourceCode\" id=\"cb1\"><pre class=\"sourceCode c\"><code class=\"sourceCode "
       "c\">int x;</code></pre></div>\n<div class=\"hanging-indent\"><p>Hanging</p></div>\n"
       "<p><q>quoted</q></p>\n<nav id=\"toc\"><ol><li><a "
       "href=\"http://x.example/\">Chapter</a></li>"
       "</ol></nav></section>",
       "<div height=\"5%\"></div><blockquote><font size=\"4\"><section epub:type=\"titlepage\">"
       "<h1 align=\"left\">Styled</h1><p>A. Writer</p></section> <section data-number=\"1\">"
       "<h1 data-number=\"1\" align=\"left\">Chapter</h1> <p>Some <em><i>emphasis, <em>inner, "
       "<em><i>three deep</i></em></em></i></em> and <code><tt><font face=\"monospace\">code</font>"
       "</tt></code>, <span><u>under</u></span>, <span>Caps</span> and a note<a "
       "href=\"http://x.example/#fn1\" id=\"fnref1\" epub:type=\"noteref\"><sup><sup>1</sup></sup>"
       "</a>.</p> <div><div align=\"left\"><tt><code><tt><font face=\"monospace\">int "
       "x;</font></tt>"
       "</code></tt></div></div> <div width=\"-2em\"><blockquote><p>Hanging</p></blockquote></div> "
       "<p><q>quoted</q></p> <nav><ol><blockquote><div height=\"0\"></div><li value=\"1\"><a "
       "href=\"http://x.example/\">Chapter</a></li><div height=\"0\"></div></blockquote></ol></nav>"
       "</section></font></blockquote><div height=\"5%\"></div> "},
      {"folivane's own EPUB style sheet, whole", folivane,
       "<div class=\"cover\"><img alt=\"cover\"/></div>\n<h1 id=\"c1\">Chapter</h1>\n"
       "<p>First paragraph with a mark<sup><a epub:type=\"noteref\" href=\"http://x.example/#fn1\" "
       "id=\"fn1ref\">1</a></sup>.</p>\n<p class=\"code\">x = 1</p>\n<div class=\"figure\">"
       "<img alt=\"figure\"/></div>\n<aside epub:type=\"footnote\" id=\"fn1\"><p>The note.</p>"
       "</aside>",
       "<div height=\"0\"></div><blockquote><div align=\"center\"><img alt=\"cover\"/></div> "
       "<h1 height=\"1em\" align=\"left\">Chapter</h1><div height=\"1em\"></div> <p height=\"0\" "
       "width=\"2em\" align=\"justify\">First paragraph with a mark<sup><a epub:type=\"noteref\" "
       "href=\"http://x.example/#fn1\" id=\"fn1ref\">1</a></sup>.</p><div height=\"0\"></div> "
       "<p height=\"0\" width=\"0\" align=\"left\"><tt><font face=\"monospace\">x = 1</font></tt>"
       "</p><div height=\"0\"></div> <div height=\"1em\" align=\"center\"><img alt=\"figure\"/>"
       "</div><div height=\"1em\"></div> <div height=\"1em\"></div><aside epub:type=\"footnote\">"
       "<font size=\"-1\"><p height=\"0\" width=\"0\" align=\"justify\">The note.</p>"
       "<div height=\"0\"></div></font></aside><div height=\"1em\"></div></blockquote>"
       "<div height=\"0\"></div> "},
      // Written by the converter before the sheets above were understood,
      // byte for byte: a sheet inside the first subset reads as it did.
      {"a sheet inside the first subset gives the book text it always gave",
       "/* A sheet inside the first subset */\n@import url(print.css);\n"
       "h1, h2 { text-align: center; font-family: \"Times New Roman\", serif; margin-top: 2em }\n"
       "p { text-indent: 1.5em; margin-bottom: 0.5em }\n"
       "p.note { font-size: 80%; color: #333; margin-left: 2em }\n"
       ".warn { font-weight: bold; text-decoration: underline }\n"
       "#first { page-break-before: always }\na:link { color: blue }\n"
       "td { background-color: #eee } table { border: 1px solid }\n"
       "span.code { font-family: Courier New, monospace }\n"
       "sup { vertical-align: super } i { font-style: italic; color: red }\n",
       "\n<h1 id=\"first\">Title</h1>\n<p>Plain <i>slanted</i> text with <a "
       "href=\"http://x.example/\">a link</a>.</p>\n<p class=\"note\">A note with <span "
       "class=\"code\">code()</span> and x<sup>2</sup>.</p>\n<div class=\"warn\">Careful</div>\n"
       "<table><tr><td>cell</td></tr></table>\n<h2 style=\"color: green\">Second</h2>\n"
       "<p style=\"margin-left: 1em; font-weight: bold\">Last.</p>\n",
       "<tvx:pagebreak/><h1 height=\"2em\" align=\"center\"><font face=\"Times New Roman\">Title"
       "</font></h1> <p width=\"2em\">Plain <i><font color=\"red\">slanted</font></i> text with <a "
       "href=\"http://x.example/\"><font color=\"blue\">a link</font></a>.</p><div height=\"1em\">"
       "</div> <p width=\"2em\"><blockquote width=\"2em\"><font size=\"-1\" color=\"#333\">A note "
       "with <span><tt><font face=\"Courier New, monospace\">code()</font></tt></span> and x<sup>2"
       "</sup>.</font></blockquote></p><div height=\"1em\"></div> <div><b><u>Careful</u></b></div> "
       "<table border=\"1\"><tr><td bgcolor=\"#eee\">cell</td></tr></table> <h2 height=\"2em\" "
       "align=\"center\"><font face=\"Times New Roman\" color=\"green\">Second</font></h2> <p "
       "width=\"2em\"><blockquote width=\"2em\"><b>Last.</b></blockquote></p><div height=\"1em\">"
       "</div>  "},
  };
  for (const SheetCase& c : cases) {
    // Names the case in each failure below. The checks are EXPECTs, so one failing case does not
    // keep the rest of the table from running.
    SCOPED_TRACE(c.what);
    // Every case uses the same name, page.html, so each pass gets a scratch directory of its own.
    ScratchDir dir;
    Conversion r = ConvertDocument(dir, "page.html", Page(c.sheet, c.body), false);
    EXPECT_TRUE(r.converted);
    EXPECT_EQ(r.text, c.text);
  }
}

// The checker every conversion of these tests goes through.
TEST(RealSheets, TagNestingFault) {
  const struct {
    const char* text;
    // Empty when the tags nest. Otherwise it names the offending tag with its byte offset from 0:
    // in the third text the last div end tag starts at 66, while the outer b is still open. The
    // first two texts show what is no fault: a body left open, br without an end tag, a quoted ">"
    // in an attribute, and tags inside comments or scripts. When several elements stay open, the
    // innermost is named, as font is inside blockquote.
    const char* fault;
  } kCases[] = {
      {"<body><p a=\"x>y\">t<br><img/><b>u</b></p><!-- <i> --> ", ""},
      {"<SCRIPT TYPE=\"t\">if (a<b) x();</SCRIPT><tvx:pagebreak/>", ""},
      {"<div><blockquote><b><div><blockquote><b>x</b></blockquote></div> y</div>",
       "</div> at 66 closes <b>"},
      {"<p>x</q></p>", "</q> at 4 closes <p>"},
      {"<div height=\"5%\"></div><body><blockquote><font>x", "<font> never closed"},
      {"</p>", "</p> at 0 closes nothing"},
      {"<p x=\"1", "unfinished tag at 0"},
  };
  for (const auto& c : kCases) EXPECT_EQ(TagNestingFault(c.text), c.fault) << c.text;
}

// A real pandoc EPUB made here from Markdown (a block quote, a code block, a
// table, nested lists, emphasis) compiles with the real inkbind, and its
// book text carries the styles of pandoc's sheet with every tag nested.
TEST(RealSheets, PandocEpubThroughInkbind) {
  // Unlike the sheet table, which has a written sheet to fall back on, this test needs pandoc
  // itself to make the book.
  if (!HavePandoc()) GTEST_SKIP() << "pandoc is not installed (scripts/setup installs it)";
  ScratchDir dir;
  // The underscores inside the starred words make an em within an em, which exercises the sheet's
  // "em em" rule. Changing this text means changing the fragments looked for at the end.
  WriteBytes(dir / "book.md",
             "---\ntitle: Styled\nlang: en-US\n---\n\n# Chapter\n\n"
             "Some *emphasis, _inner_ emphasis* and `code`.\n\n"
             "> A quoted paragraph.\n\n"
             "```\nint main() { return 0; }\n```\n\n"
             "| a | b |\n|---|---|\n| 1 | 2 |\n\n"
             "- one\n  - nested *item*\n- two\n");
  const RunResult made = RunProgram({"/bin/sh", "-c", "pandoc book.md -o book.epub"}, dir.path(),
                                    dir.path(), false, 120);
  // Each later step reads a file the one before it wrote, so the exit codes are asserted and the
  // test ends at the first failing step.
  ASSERT_EQ(made.exit_code, 0) << made.out << made.err;
  const char* bin = std::getenv("FOLIVANE_BIN");
  // A set, non-empty FOLIVANE_BIN replaces the whole directory, "/bin" included: the value /opt/x
  // gives /opt/x/inkbind. Unset or empty, the build directory's bin is used.
  const std::string inkbind =
      std::string(bin != nullptr && *bin != 0 ? bin : FOLIVANE_BINARY_DIR "/bin") + "/inkbind";
  const RunResult built =
      RunProgram({inkbind, "book.epub", "-unicode"}, dir.path(), dir.path(), false, 120);
  // Warnings (no cover) are fine; errors are not.
  ASSERT_LE(built.exit_code, 1) << built.out;
  // inkbind was given no output name, so book.tavr has to take its name from book.epub. The tool
  // then writes the book text to book.txt, which is read back below.
  const RunResult dumped =
      RunProgram({"/usr/bin/python3", FOLIVANE_SOURCE_DIR "/compiler/output/tools/tavr_inspect.py",
                  "--compact", dir / "book.tavr", "--dump-text", dir / "book.txt"},
                 dir.path(), dir.path(), false, 120);
  ASSERT_EQ(dumped.exit_code, 0) << dumped.out << dumped.err;
  const std::string text = ReadText(dir / "book.txt");
  // Nesting is checked over the whole text, since the fragments below could all be present while a
  // tag elsewhere is left open.
  EXPECT_EQ(TagNestingFault(text), "") << text;
  // Only fragments are looked for, so the text around them may vary with the installed pandoc, but
  // each must match byte for byte. The first two show both ends of the styled body: the 5% margin
  // gives a div before and after, and the font and blockquote close before the page break.
  for (const char* styled : {
           // body { margin: 5%; font-size: medium }, inside each document
           "<body><div height=\"5%\"></div><blockquote><font size=\"4\">",
           "</font></blockquote><div height=\"5%\"></div> <tvx:pagebreak/>",
           "<h1 data-number=\"1\" align=\"left\">Chapter</h1>",  // h1 { text-align: left }
           "<em><i>emphasis, <em>inner</em> emphasis</i></em>",  // em, and em em
           "<code><tt><font face=\"monospace\">code</font></tt></code>",
           "<blockquote> <p>A quoted paragraph.</p> </blockquote>",
           "<td>1</td>",
           "<li>nested <em><i>item</i></em></li>",
       }) {
    // Each fragment is searched for from the start of the text, so their order in the book is not
    // checked. A miss prints the fragment and the whole text, and the loop goes on to the next.
    EXPECT_NE(text.find(styled), std::string::npos) << styled << "\n" << text;
  }
}

}  // namespace

// The cascade and its rendering: small styled documents converted by the
// HTML converter with their style element, against the book text they give.
#include <gtest/gtest.h>

#include <string>

#include "css_render.h"
#include "css_style.h"
#include "css_style_sheet.h"
#include "fuzz_seed_util.h"
#include "html_test_util.h"
#include "string_test_util.h"
#include "xml_test_util.h"

namespace {

struct Styled {
  const char* sheet;
  const char* document;
  const char* rendered;
};

std::string Page(const std::string& sheet, const std::string& body) {
  return "<html><head><style>" + sheet + "</style></head><body>" + body + "</body></html>";
}

// The body of a page whose head holds the sheet, as the converter writes it
// (without the body's own start tag; one blank ends the document).
std::string Render(const std::string& sheet, const std::string& body) {
  ScratchDir dir;
  Conversion c = ConvertDocument(dir, "page.html", Page(sheet, body), false);
  EXPECT_TRUE(c.converted) << body;
  return c.text;
}

TEST(CssCascade, StyledDocuments) {
  const Styled kCases[] = {
      // Specificity: element 1, class 10, both 11, style attribute 1000.
      {"p { color: red } .x { color: blue }", "<p class=\"x\">t</p>",
       "<p><font color=\"blue\">t</font></p>"},
      {"p.x { color: green } p { color: red } .x { color: blue }", "<p class=\"x\">t</p>",
       "<p><font color=\"green\">t</font></p>"},
      {"p.x { color: green }", "<p class=\"x\" style=\"color: black\">t</p>",
       "<p><font color=\"black\">t</font></p>"},
      {"#i { color: red }", "<p id=\"i\" title=\"x\" style=\"color:blue\">t</p>",
       "<p id=\"i\" title=\"x\"><font color=\"blue\">t</font></p>"},
      // The first matching selector of a rule decides its weight.
      {".c { color: blue } h1, #t { color: red }", "<h1 id=\"t\" title=\"x\" class=\"c\">x</h1>",
       "<h1 id=\"t\" title=\"x\"><font color=\"blue\">x</font></h1>"},
      // Equal weights: the later declaration wins.
      {"p { color: red } P { color: blue; color: teal }", "<P>t</P>",
       "<p><font color=\"teal\">t</font></p>"},
      // Matching ignores case.
      {"P.X { color: red }", "<p class=\"x\">t</p>", "<p><font color=\"red\">t</font></p>"},
      // A class attribute is a list of classes: a selector's classes must
      // all be among them (regression: "x b" took no rule for .b).
      {".b { color: red }", "<p class=\"x\tB\">t</p><p class=\"xb\">u</p>",
       "<p><font color=\"red\">t</font></p><p>u</p>"},
      {"p.a.b { color: red } p.c.a { color: blue }",
       "<p class=\" b  a \">t</p><p class=\"a\">u</p><p class=\"a c b\">v</p>",
       "<p><font color=\"red\">t</font></p><p>u</p><p><font color=\"blue\">v</font></p>"},
      // "!important" leaves the value usable and outweighs normal
      // declarations, a style attribute's too (regression: it stayed in the
      // value, which no property took).
      {"p { font-weight: bold !important } p { font-weight: normal } p.x { color: red !important }",
       "<p class=\"x\" style=\"color: blue\">t</p>", "<p><font color=\"red\"><b>t</b></font></p>"},
      {"p { color: red !important }", "<p style=\"color: blue !important\">t</p>",
       "<p><font color=\"blue\">t</font></p>"},
      // Font-size keywords give their sizes (regression: an empty size).
      {"p { font-size: medium } i { font-size: larger } b { font-size: XX-SMALL }",
       "<p>t</p><i>u</i><b>v</b>",
       "<p><font size=\"4\">t</font></p><i><font size=\"+1\">u</font></i>"
       "<b><font size=\"1\">v</font></b>"},
      {"table { border-width: thick }", "<table></table>", "<table border=\"1\"></table>"},
      // (the body too, whose styles go inside it)
      {"{ color: red }", "<p>a<i>b</i></p>",
       "<font color=\"red\"><p><font color=\"red\">a<i><font color=\"red\">b</font></i></font>"
       "</p></font>"},
      // a:link and :link need an anchor with an href.
      {"a:link { color: red }",
       "<A HREF=\"http://x.example/\">t</A><a>u</a><area href=\"http://x.example/\"/>",
       "<a href=\"http://x.example/\"><font color=\"red\">t</font></a><a>u</a>"
       "<area href=\"http://x.example/\"/>"},
      {":link { font-weight: bold }", "<a href=\"http://x.example/\">t</a>",
       "<a href=\"http://x.example/\"><b>t</b></a>"},
      // Top margins: a height attribute on blocks and span, a spacer before
      // other elements; a height already there stays.
      {"p, ul, span { margin-top: 1em }", "<p>a</p><ul><li>b</li></ul><span height=\"3\">c</span>",
       "<p height=\"1em\">a</p><div height=\"1em\"></div><ul><li>b</li></ul>"
       "<span height=\"3\">c</span>"},
      {"div { margin-bottom: 2px }", "<div>a</div>", "<div>a</div><div height=\"2\"></div>"},
      // Left margins become a blockquote, with the indent as its width.
      {"span { margin-left: 2em; text-indent: 1em }", "<span>t</span>",
       "<span><blockquote width=\"1em\">t</blockquote></span>"},
      {"p { margin-left: 2em; text-indent: -1em }", "<p>t</p>",
       "<p width=\"-1em\"><blockquote>t</blockquote></p>"},
      {"p { margin-left: 0; text-indent: 1em }", "<p width=\"9\">t</p>", "<p width=\"1em\">t</p>"},
      // Attributes of blocks and cells.
      {"p { text-align: center; background-color: red }", "<p align=\"left\" bgcolor=\"x\">t</p>",
       "<p align=\"left\" bgcolor=\"x\">t</p>"},
      {"h3 { text-align: center }", "<h3>t</h3>", "<h3 align=\"center\">t</h3>"},
      {"td { background-color: red; text-align: center }", "<td bgcolor=\"x\">t</td>",
       "<td bgcolor=\"red\">t</td>"},
      {"li { background-color: red }", "<li>t</li>", "<li>t</li>"},
      // Borders: on tables 1 or 0, on blocks only 1.
      {"table { border: none }", "<table><tr><td>t</td></tr></table>",
       "<table border=\"0\"><tr><td>t</td></tr></table>"},
      {"table { border: 2px solid }", "<table border=\"0\"><tr><td>t</td></tr></table>",
       "<table border=\"1\"><tr><td>t</td></tr></table>"},
      {"p { border: 2px solid }", "<p>t</p>", "<p border=\"1\">t</p>"},
      {"p { border: none }", "<p>t</p>", "<p>t</p>"},
      {"p { border-style: none; border-width: 1px }", "<p>t</p>", "<p>t</p>"},
      {"table { border-style: solid; border-width: 0 }", "<table></table>",
       "<table border=\"0\"></table>"},
      // Fonts: tt for a monospace family, one font tag, emphasis tags
      // nested inside it, none that repeats the element's own name.
      {"span { font-family: Courier New; font-weight: bold }", "<span>t</span>",
       "<span><tt><font face=\"Courier New\"><b>t</b></font></tt></span>"},
      {"p { font-size: 20px; font-family: x-monospace; color: red }", "<p>t</p>",
       "<p><tt><font size=\"4\" face=\"x-monospace\" color=\"red\">t</font></tt></p>"},
      {"b { font-weight: bold } sup { vertical-align: super }", "<b>t</b><sup>u</sup>",
       "<b>t</b><sup>u</sup>"},
      {"p { font-weight: bold; font-style: italic; text-decoration: underline; "
       "vertical-align: sub }",
       "<p>t</p>", "<p><b><i><u><sub>t</sub></u></i></b></p>"},
      {"i { text-decoration: line-through; vertical-align: SUPER }", "<i>t</i>",
       "<i><strike><sup>t</sup></strike></i>"},
      {"font { color: red; font-size: 20px }", "<font size=\"2\" face=\"a\">t</font>",
       "<font size=\"4\" face=\"a\" color=\"red\">t</font>"},
      {"p { margin-left: 1em; font-family: courier; font-style: oblique }", "<p>t</p>",
       "<p><blockquote><tt><font face=\"courier\"><i>t</i></font></tt></blockquote></p>"},
      // Page breaks before and after.
      {"div { page-break-before: always; page-break-after: right }", "<div>t</div>",
       "<tvx:pagebreak/><div>t</div><tvx:pagebreak/>"},
      {"div { page-break-before: avoid; page-break-after: left }", "<div>t</div>",
       "<div>t</div><tvx:pagebreak/>"},
      // Escapes in class, id and style attributes are decoded.
      {".a&b { color: red }", "<p class=\"a&amp;b\">t</p>", "<p><font color=\"red\">t</font></p>"},
      {"", "<p style=\"font-family:&quot;Courier&quot;\">t</p>",
       "<p><tt><font face=\"Courier\">t</font></tt></p>"},
      // No declaration: the element is left as it is.
      {"p { color }", "<p style=\"color\">t</p>", "<p style=\"color\">t</p>"},
      // A style whose declarations no group takes still removes the
      // attributes.
      {"p { cursor: hand }", "<p class=\"x\">t</p>", "<p>t</p>"},
      // A style belongs to its element: an unstyled inner element of the
      // same name neither repeats nor ends it (regression: the inner div
      // wrote the outer's tags again and closed them, and the outer's were
      // never closed).
      {"div.a { margin-bottom: 1em }", "<div class=\"a\"><div>t</div>x</div>",
       "<div><div>t</div>x</div><div height=\"1em\"></div>"},
      {"div.a { margin-left: 2em; font-weight: bold }",
       "<div class=\"a\"><div>inner</div> after</div>",
       "<div><blockquote><b><div>inner</div> after</b></blockquote></div>"},
      // Descendant and child combinators match the open elements; a rule
      // never styles an element its selector does not match (regression:
      // "blockquote p" italicised the blockquote, "p + p" every p).
      {"blockquote p { font-style: italic } p + p { text-indent: 1em }",
       "<blockquote><p>a</p><p>b</p></blockquote><p>c</p>",
       "<blockquote><p><i>a</i></p><p><i>b</i></p></blockquote><p>c</p>"},
      {"ul > li { color: red } .toc a { font-weight: bold }",
       "<ul><li>a<ol><li>b</li></ol></li></ul><div class=\"toc x\"><p><a "
       "href=\"http://x.example/\">c</a></p>"
       "</div><a href=\"http://x.example/\">d</a>",
       "<ul><li><font color=\"red\">a<ol><li value=\"1\">b</li></ol></font></li></ul><div><p>"
       "<a href=\"http://x.example/\"><b>c</b></a></p></div><a href=\"http://x.example/\">d</a>"},
      {"div > ul li { color: red } div ul > li { font-weight: bold }",
       "<div><ul><li>a</li></ul><blockquote><ul><li>b</li></ul></blockquote></div>",
       "<div><ul><li><font color=\"red\"><b>a</b></font></li></ul><blockquote><ul><li><b>b</b>"
       "</li></ul></blockquote></div>"},
      // A selector weighs its compounds together: "em em" over "em", and
      // "em em em" over "em em" though the simple "em" comes first in its
      // rule.
      {"em, em em em { font-style: italic } em em { font-style: normal; color: red }",
       "<em>a<em>b<em>c</em></em></em>",
       "<em><i>a<em><font color=\"red\">b<em><font color=\"red\"><i>c</i></font></em></font>"
       "</em></i></em>"},
      // Elements without content close their styles at once; elements the
      // source leaves open are closed where HTML ends them; an end tag that
      // closes nothing is dropped; mis-nested tags come out nested.
      {"br { color: red; margin-bottom: 1px } li { font-weight: bold }",
       "a<br>b<br/>c<ul><li>x<li>y</ul><p>p<p>q</b>r<b><i>s</b>t</i>",
       "a<br><div height=\"1\"></div>b<br/><div height=\"1\"></div>c<ul><li><b>x</b></li>"
       "<li><b>y</b></li></ul><p>p</p><p>qr<b><i>s</i></b>t</p>"},
  };
  int seed = 0;
  for (const Styled& c : kCases) {
    // Styled pages for the converter's fuzz target (control byte 0: an
    // .html file, no target code page, no body start tag).
    WriteFuzzSeed("html_converter", "styled" + std::to_string(seed++),
                  std::string(1, '\0') + Page(c.sheet, c.document));
    EXPECT_EQ(Render(c.sheet, c.document), std::string(c.rendered) + " ")
        << c.sheet << " | " << c.document;
  }
}

// The body's styles go inside the body, whether its start tag is written or
// not, and end at its end, with every element still open (regression: a
// margin's spacer came before "<body>", and the blockquote and font it
// opened were never closed).
TEST(CssCascade, BodyStylesStayInsideTheBody) {
  const std::string page =
      Page("body { margin: 5%; font-family: serif } p { font-weight: bold }", "<p>x<div>y");
  const struct {
    bool write_body_start;
    const char* text;
  } kCases[] = {
      {true,
       "<body><div height=\"5%\"></div><blockquote><font face=\"serif\"><p><b>x</b></p><div>y"
       "</div></font></blockquote><div height=\"5%\"></div> "},
      {false,
       "<div height=\"5%\"></div><blockquote><font face=\"serif\"><p><b>x</b></p><div>y</div>"
       "</font></blockquote><div height=\"5%\"></div> "},
  };
  for (const auto& c : kCases) {
    ScratchDir dir;
    Conversion r = ConvertDocument(dir, "page.html", page, c.write_body_start);
    EXPECT_TRUE(r.converted);
    EXPECT_EQ(r.text, c.text) << c.write_body_start;
  }
}

// Linked sheets are read in the page's code page unless they say otherwise,
// and converted to it; rules of later sheets and style elements follow.
TEST(CssCascade, LinkedSheets) {
  ScratchDir dir;
  WriteBytes(dir / "a.css", "p { color: red } .x { font-family: \"\xE9t\xE9\" }");
  WriteBytes(dir / "b.css", "\xEF\xBB\xBFp { color: blue } i { font-family: \xC3\xA9 }");
  const std::string head =
      "<html><head><link rel=\"stylesheet\" href=\"a.css\"/>"
      "<link type=\"text/css\" href=\"b.css\"/><style>i { font-weight: bold }</style>"
      "<link rel=\"stylesheet\" href=\"missing-and-not-alone.css\"/></head>";
  Conversion c =
      ConvertDocument(dir, "page.html", head + "<body><p class=\"x\">t</p><i>u</i></body></html>",
                      false, kCodePageUtf8);
  EXPECT_TRUE(c.converted);
  EXPECT_EQ(c.text,
            "<p><font face=\"\xC3\xA9t\xC3\xA9\" color=\"blue\">t</font></p>"
            "<i><font face=\"\xC3\xA9\"><b>u</b></font></i> ");
}

// The sheet parsed from the CSS text and the document from the mark-up.
void ParseSheetAndDocument(const char* css, const char* markup, CssStyleSheet* sheet,
                           XmlParser* document) {
  String text = Text(css);
  sheet->ParseText(text);
  ParseText(*document, markup, kXmlModeFull);
}

TEST(CssCascade, StyleStack) {
  CssStyleSheet sheet;
  XmlParser document;
  ParseSheetAndDocument("p { color: red } div { color: blue }",
                        "<div><p>t</p><i class=\"x\" style=\"color\">u</i></div>", &sheet,
                        &document);
  // No declaration for the i: nothing pushed, its attributes kept.
  EXPECT_FALSE(sheet.StyleElement(document, 4));
  EXPECT_EQ(Dump(document), "div(p(\"t\") i(@class=x @style=color \"u\"))");
  EXPECT_EQ(sheet.TopStyleFor(Text("div")), nullptr);
  EXPECT_FALSE(sheet.PopStyle());
  ASSERT_TRUE(sheet.StyleElement(document, 1));
  ASSERT_TRUE(sheet.StyleElement(document, 2));
  EXPECT_EQ(sheet.StyleDepth(), 2u);
  EXPECT_EQ(sheet.TopStyleFor(Text("div")), nullptr);  // only the newest counts
  ASSERT_NE(sheet.TopStyleFor(Text("P")), nullptr);
  EXPECT_TRUE(sheet.PopStyle());
  ASSERT_NE(sheet.TopStyleFor(Text("DIV")), nullptr);
  EXPECT_EQ(All(sheet.TopStyleFor(Text("div"))->afterStart), "<font color=\"blue\">");
  // The sheet deletes what is left on its stack.
}

// Regression: the open elements were a vector of records, each moved again
// whenever it grew, so a chapter nested 100,000 deep moved and faulted in
// tens of megabytes. Entering an element now leaves the open ones where
// they are, and descendant rules still see every one of them.
TEST(CssCascade, OpenElementsStayPutAsTheNestingDeepens) {
  CssStyleSheet sheet;
  XmlParser document;
  ParseSheetAndDocument("div p { color: red }", "<div><p>t</p></div>", &sheet, &document);
  constexpr uint32_t kDepth = 5000;
  const CssElementInfo* outermost = nullptr;
  for (uint32_t i = 0; i < kDepth; ++i) {
    EXPECT_FALSE(sheet.StyleElement(document, 1)) << i;  // a div alone is not styled
    sheet.EnterLastElement(false);
    if (i == 0) outermost = &sheet.OpenElement(0);
    ASSERT_EQ(&sheet.OpenElement(0), outermost) << "moved at depth " << i;
  }
  EXPECT_EQ(sheet.OpenCount(), kDepth);
  EXPECT_TRUE(sheet.StyleElement(document, 2));  // the p inside them all
  for (uint32_t i = 0; i < kDepth; ++i) sheet.LeaveElement();
  EXPECT_EQ(sheet.OpenCount(), 0u);
  EXPECT_FALSE(sheet.StyleElement(document, 2)) << "no div is open any more";
}

TEST(CssCascade, OutputTextsTakeTheDocumentsCodePage) {
  // A sheet in UTF-8 (as a linked file may be) over a Windows-1252 page.
  CssStyleSheet sheet;
  String css = Text("p { font-family: \"\xC3\xA9t\xC3\xA9\"; margin-top: 2px }", kCodePageUtf8);
  sheet.ParseText(css);
  XmlParser d;
  ParseText(d, "<p>\xE9</p>", kXmlModeFull, kCodePageWindows1252);
  ASSERT_TRUE(sheet.StyleElement(d, 1));
  const CssStyle* style = sheet.TopStyleFor(Text("p"));
  ASSERT_NE(style, nullptr);
  EXPECT_EQ(style->afterStart.code_page(), kCodePageWindows1252);
  EXPECT_EQ(All(style->afterStart), "<font face=\"\\xE9t\\xE9\">");
  String height;
  ASSERT_TRUE(d.GetAttribute(1, Text("height"), height, false));
  EXPECT_EQ(height.code_page(), kCodePageWindows1252);
  EXPECT_EQ(All(height), "2");
}

TEST(CssCascade, IsMonospaceFamily) {
  const struct {
    const char* family;
    bool monospace;
  } kCases[] = {{"Courier New", true}, {"x, MONOSPACE", true}, {"courier", true},
                {"Cour ier", false},   {"mono", false},        {"", false}};
  for (const auto& c : kCases) EXPECT_EQ(IsMonospaceFamily(Text(c.family)), c.monospace);
}

// Many rules and many elements: each element is matched only against the
// rules that can match it, with the sheet's order and weights.
TEST(CssCascade, IndexedMatchingKeepsOrderAndWeights) {
  std::string css;
  for (int i = 0; i < 1000; ++i) {
    css += ".c" + std::to_string(i) + " { color: c" + std::to_string(i) + " }\n";
    css += "#i" + std::to_string(i) + " { font-size: " + std::to_string(i % 50) + "px }\n";
  }
  css += "p { color: fromp; font-size: 1px } .C7, P { color: seven } #I8:link, a { color: eight }";
  std::string document;
  for (int i = 0; i < 300; ++i)
    document += "<p class=\"c" + std::to_string(i) + "\" id=\"I" + std::to_string(i) +
                "\" title=\"t\">t</p>";
  document += "<a>x</a><a id=\"i8\" href=\"http://x.example/\">y</a>";
  std::string rendered = Render(css, document);
  EXPECT_NE(rendered.find("<p id=\"I0\" title=\"t\"><font size=\"1\" color=\"c0\">"),
            std::string::npos);
  EXPECT_NE(rendered.find("<p id=\"I7\" title=\"t\"><font size=\"1\" color=\"seven\">"),
            std::string::npos);
  EXPECT_NE(rendered.find("<p id=\"I20\" title=\"t\"><font size=\"4\" color=\"c20\">"),
            std::string::npos);
  EXPECT_NE(rendered.find("<a><font color=\"eight\">x</font></a>"), std::string::npos);
  EXPECT_NE(rendered.find("<a id=\"i8\" href=\"http://x.example/\"><font size=\"1\" "
                          "color=\"eight\">y"),
            std::string::npos);
}

}  // namespace

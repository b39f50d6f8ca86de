// The XML parser: its edge cases as a table (input and mode -> tree dump and
// codes), chunked parsing call by call, offsets and lines, the head and
// prolog modes, hostile input, and the loading of files.
#include "xml_parser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "xml_test_util.h"

namespace {

// Index of a mode in the fuzz target's mode table (see xml_parser_fuzz.cpp).
int FuzzModeIndex(int32_t mode) {
  const int32_t modes[] = {0, 3, 4, 6, 7, 9};
  for (int i = 0; i < 6; ++i)
    if (modes[i] == mode) return i;
  return 0;
}

struct ParseCase {
  const char* input;
  int32_t mode;
  const char* dump;
  int32_t error, warning;  // last codes afterwards
};

const ParseCase kParseCases[] = {
    // Unclosed and mis-nested elements.
    {"<p>one<p>two</div>", 0, "p~(\"one\" p~(\"two\"))", 0, 10},
    {"<div><p>text</div>", 0, "div(p~(\"text\"))", 0, 9},
    {"<a><b><c></a>", 0, "a(b~ c~)", 0, 9},
    {"<a><b></b></a>", 0, "a(b)", 0, 0},
    {"<A>x</a>", 0, "A(\"x\")", 0, 0},
    {"</x>", 0, "", 0, 10},
    // Empty-element tags and attributes.
    {"<br/>", 0, "br/", 0, 0},
    {"<br />x", 0, "br/ \"x\"", 0, 0},
    {"<x a>", 0, "x~(@a=)", 0, 8},
    {"<x a=>", 0, "x~(@a=)", 0, 0},
    {"<x a = 'v' b=w c=\"q\">", 0, "x~(@a=v @b=w @c=q)", 0, 0},
    {"<x a='say \"hi\"'>", 0, "x~(@a=say &quot;hi&quot;)", 0, 0},
    {"<x a=\"it's\">", 0, "x~(@a=it's)", 0, 0},
    {"<x a=''>", 0, "x~(@a=)", 0, 0},
    // A quoted value ends at its closing quote, never at '>'.
    {"<x onclick=\"if(a>b)\">t</x>", 0, "x(@onclick=if(a>b) \"t\")", 0, 0},
    // A quote never closed falls back to the next '>'.
    {"<x a=\"b>c", 0, "x~(@a=b \"c\")", 0, 0},
    {"<a !>", 0, "a~", 0, 15},
    {"<a/ b>", 0, "a~", 0, 15},
    // Raw text through the content attribute.
    {"<x content='raw-text'>a<b>c</X >d", 0, "x(@content=raw-text \"a<b>c\") \"d\"", 0, 0},
    // Scripts: markup in mode 0, raw text in the head scan.
    {"<script>a<b>c</script>", 0, "script(\"a\" b~(\"c\"))", 0, 9},
    {"<script>a<b>c</script>", 6, "script(\"a<b>c\")", 0, 0},
    {"<script>a< /script>b</script>", 6, "script(\"a\") \"b\"", 0, 10},
    // Comments, declarations, CDATA.
    {"<!-- a -- b -->", 0, "<!-- a -- b -->", 0, 0},
    {"<!---->x", 0, "<!----> \"x\"", 0, 0},
    {"<!-- open", 0, "<!-- open>", 26, 0},
    {"<![cdata[x]]>", 0, "\"<![cdata[x]]>\"", 0, 0},
    {"<![CDATA[a]b]]c]]>d", 0, "\"<![CDATA[a]b]]c]]>\" \"d\"", 0, 0},
    {"<![CDATA[open", 0, "\"<![CDATA[open\"", 27, 0},
    {"<?xml version='1.0'?>", 0, "<?xml version='1.0'?>", 0, 0},
    {"<!DOCTYPE html><p>", 0, "<!DOCTYPE html> p~", 0, 0},
    {"<?pi open", 0, "<?pi open>", 26, 0},
    // Tag names.
    {"a <= b", 0, "\"a \" \"= b\"", 20, 0},
    {"a </ > b", 0, "\"a \" \" > b\"", 20, 0},
    {"<a></a x>y", 0, "a \"y\"", 0, 14},
    // Prolog modes stop at the first start or end tag and after a declaration.
    {"<!-- c --><?xml version='1.0' encoding='utf-8'?><r/>", 7,
     "<!-- c --> <?xml version='1.0' encoding='utf-8'?>", 0, 0},
    {"<!-- c --><?xml version='1.0' encoding='utf-8'?><r/>", 4,
     "<!-- c --> <?xml version='1.0' encoding='utf-8'?>", 0, 11},
    {"text<r>", 7, "\"text\"", 0, 0},
    {"<![CDATA[x]]><r>", 7, "\"<![CDATA[x]]>\"", 0, 0},
    // Head scans stop at the body and the like, and at </head>.
    {"<head><title>t</title></head><p>x", 6, "head(title(\"t\"))", 0, 0},
    {"<head><title>t</title><div>x", 6, "head~(title(\"t\"))", 0, 0},
    {"<html><SPAN>", 6, "html~", 0, 0},
    // Chunked mode keeps stray end tags as nodes.
    {"<a></b>", 9, "a~", 0, 0},
};

TEST(XmlParser, EdgeCaseTable) {
  int n = 0;
  for (const ParseCase& t : kParseCases) {
    XmlParser p;
    // Texts without byte-order mark come from the loader as 20105.
    StringScanner s(Text(t.input, kCodePageRaw7Bit));
    p.SetMode(t.mode);
    p.Parse(s);
    EXPECT_EQ(Dump(p), t.dump) << t.input << " mode " << t.mode;
    EXPECT_EQ(p.last_error, t.error) << t.input << " mode " << t.mode;
    EXPECT_EQ(p.last_warning, t.warning) << t.input << " mode " << t.mode;
    WriteFuzzSeed("xml_parser", "table" + std::to_string(n++),
                  std::string(1, char(FuzzModeIndex(t.mode))) + t.input);
  }
}

TEST(XmlParser, EveryModeReturnsTrueAtTheEndOfTheText) {
  for (int32_t mode : {0, 3, 4, 6, 7, 9}) {
    XmlParser p;
    StringScanner s(Text("<a>x</a>"));
    p.SetMode(mode);
    while (!p.Parse(s)) {
    }
    EXPECT_TRUE(p.Parse(s)) << mode;
    StringScanner empty(Text(""));
    p.Parse(empty);
    EXPECT_TRUE(p.Parse(empty)) << mode;
  }
}

TEST(XmlParser, ScannerWithAnErrorIsNotParsed) {
  XmlParser p;
  StringScanner s(Text("<a/>"));
  s.last_error = 7;
  EXPECT_TRUE(p.Parse(s));
  EXPECT_EQ(p.last_error, 28);
  EXPECT_EQ(p.NodeCount(), 1u);
}

// Chunked parsing: one item per call.
TEST(XmlParser, ChunkedModeConsumesOneItemPerCall) {
  XmlParser p;
  StringScanner s(Text("a<b>c</b>"));
  p.SetMode(kXmlModeChunked);
  std::vector<std::string> steps;
  for (int call = 0; call < 10; ++call) {
    bool done = p.Parse(s);
    steps.push_back(Dump(p) + (done ? " =true" : ""));
    if (done) break;
  }
  const std::vector<std::string> expected = {"\"a\"", "\"a\" b~", "\"a\" b~(\"c\")",
                                             "\"a\" b(\"c\")", "\"a\" b(\"c\") =true"};
  EXPECT_EQ(steps, expected);
}

TEST(XmlParser, ChunkedModeReadsWholeElementsAndScriptsWithTheirStartTag) {
  XmlParser p;
  StringScanner s(Text("<table><tr>x</tr></table>y<script>if(a<b)</script><i>z</i>"));
  p.SetMode(kXmlModeChunked);
  p.AddWholeElementName(Text("TABLE"));
  std::vector<std::string> steps;
  for (int call = 0; call < 20 && !p.Parse(s); ++call) steps.push_back(Dump(p));
  ASSERT_GE(steps.size(), 3u);
  EXPECT_EQ(steps[0], "table(tr(\"x\"))");
  EXPECT_EQ(steps[1], "table(tr(\"x\")) \"y\"");
  EXPECT_EQ(steps[2], "table(tr(\"x\")) \"y\" script(\"if(a<b)\")");
  EXPECT_EQ(steps.back(), "table(tr(\"x\")) \"y\" script(\"if(a<b)\") i(\"z\")");
}

// Chunked parsing call by call over the kinds of items, with the hold list:
// the dump after each call that consumed something.
TEST(XmlParser, ChunkedModeCallByCall) {
  const struct {
    const char* input;
    const char* whole;  // one name for the hold list, or ""
    std::vector<std::string> steps;
  } kCases[] = {
      {"<!--c-->t<![CDATA[q]]>u<?pi?>",
       "",
       {"<!--c-->", "<!--c--> \"t\"", "<!--c--> \"t\" \"<![CDATA[q]]>\"",
        "<!--c--> \"t\" \"<![CDATA[q]]>\" \"u\"", "<!--c--> \"t\" \"<![CDATA[q]]>\" \"u\" <?pi?>"}},
      // A held element closed by "/>" ends its item there.
      {"<table/>x", "table", {"table/", "table/ \"x\""}},
      // One closed by the end tag of an outer element ends with that tag; the
      // later end tag of its own is a stray one.
      {"<a><table><b></a>z</table>",
       "table",
       {"a~", "a(table~ b~)", "a(table~ b~) \"z\"", "a(table~ b~) \"z\" </table>"}},
      // Never closed: the rest of the text is one item.
      {"<table><tr>x", "table", {"table~(tr~(\"x\"))"}},
      // Raw text ends only at the script's own end tag.
      {"<script>a</b>c</script>d", "", {"script(\"a</b>c\")", "script(\"a</b>c\") \"d\""}},
      {"x</q>y", "", {"\"x\"", "\"x\" </q>", "\"x\" </q> \"y\""}},
  };
  for (const auto& t : kCases) {
    XmlParser p;
    StringScanner s(Text(t.input, kCodePageRaw7Bit));
    p.SetMode(kXmlModeChunked);
    if (*t.whole) p.AddWholeElementName(Text(t.whole));
    std::vector<std::string> steps;
    for (int call = 0; call < 20 && !p.Parse(s); ++call) steps.push_back(Dump(p));
    EXPECT_EQ(steps, t.steps) << t.input;
    EXPECT_TRUE(p.Parse(s)) << t.input;
  }
}

TEST(XmlParser, ChunkedModeKeepsStrayEndTagsAndCloses) {
  XmlParser p;
  StringScanner s(Text("<a>x</q></a>"));
  p.SetMode(kXmlModeChunked);
  for (int call = 0; call < 20 && !p.Parse(s); ++call) {
  }
  EXPECT_EQ(Dump(p), "a(\"x\" </q>)");
}

TEST(XmlParser, OffsetsAndLines) {
  XmlParser p;
  ParseText(p, "<div>\n<p a='v'>text</div>\n<br/>", kXmlModeFull);
  ASSERT_EQ(Dump(p), "div(\"\\x0A\" p~(@a=v \"text\")) \"\\x0A\" br/");
  const XmlNode& div = p.NodeAt(1);
  const XmlNode& para = p.NodeAt(3);
  const XmlNode& attr = p.NodeAt(4);
  const XmlNode& text = p.NodeAt(5);
  EXPECT_EQ(div.start_offset, 0u);
  EXPECT_EQ(div.end_offset, 25u);  // one past the '>' of </div>
  EXPECT_EQ(para.start_offset, 6u);
  EXPECT_EQ(para.end_offset, 19u);  // implicitly closed: the '<' of </div>
  EXPECT_EQ(attr.start_offset, 12u);
  EXPECT_EQ(attr.end_offset, 13u);
  EXPECT_EQ(text.start_offset, 15u);
  EXPECT_EQ(text.end_offset, 19u);
  EXPECT_EQ(text.line, 2);
  const XmlNode& br = p.NodeAt(7);
  EXPECT_EQ(br.start_offset, 26u);
  EXPECT_EQ(br.end_offset, 31u);
  EXPECT_EQ(br.line, 3);
}

// Line feeds inside tags (before names, around '=' and '/') count too.
TEST(XmlParser, LinesCountLineFeedsInsideTags) {
  XmlParser p;
  ParseText(p, "<a\n b\n=\n'1\n2'\n>\n<\n/\na\n>x<c/>", kXmlModeFull);
  ASSERT_EQ(Dump(p), "a(@b=1\\x0A2 \"\\x0A\") \"x\" c/");
  EXPECT_EQ(p.NodeAt(2).line, 4);  // the attribute: where its value starts
  EXPECT_EQ(p.NodeAt(4).line, 10);
  EXPECT_EQ(p.NodeAt(5).line, 10);
}

TEST(XmlParser, Utf16TextParsesLikeBytes) {
  XmlParser p;
  StringScanner s(Utf16Text("<a x='1'>t<![CDATA[c]]></a>"));
  p.Parse(s);
  EXPECT_EQ(Dump(p), "a(@x=1 \"t\" \"<![CDATA[c]]>\")");
  EXPECT_EQ(p.NodeAt(4).end_offset, 2u * 23);
}

TEST(XmlParser, ResetAndClearStartAFreshTree) {
  XmlParser p;
  std::string many;
  for (int i = 0; i < 100; ++i) many += "<a>";
  ParseText(p, many, kXmlModeFull);
  EXPECT_EQ(p.NodeCount(), 101u);
  p.SetMode(kXmlModeHead);
  p.Reset();
  EXPECT_EQ(p.NodeCount(), 1u);
  EXPECT_EQ(p.mode(), kXmlModeFull);
  EXPECT_EQ(p.NodeAt(0).kind, kXmlDocument);
  p.GetNode(7);
  EXPECT_EQ(p.last_error, 19);
  EXPECT_EQ(&p.NodeAt(7), &p.NodeAt(0));
}

// Hostile input: bounded depth, many attributes, invalid bytes, unterminated
// constructs. None may crash or hang; each leaves a tree and codes.
TEST(XmlParser, HostileInputGivesCodesNotCrashes) {
  {
    XmlParser p;
    std::string deep;
    for (int i = 0; i < 5000; ++i) deep += "<d>";
    deep += "x";
    ParseText(p, deep, kXmlModeFull);
    EXPECT_EQ(p.last_error, 30);
    uint32_t depth = 0;
    for (uint32_t n = 1; p.IsNode(n) && p.NodeAt(n).kind == kXmlElement;) {
      ++depth;
      const XmlNode& node = p.NodeAt(n);
      n = node.ChildCount() > 0 ? node.Child(0) : kXmlNoNode;
    }
    EXPECT_EQ(depth, XmlParser::kMaxOpenElements);
  }
  {
    XmlParser p;
    std::string wide = "<x";
    for (int i = 0; i < 20000; ++i) wide += " a" + std::to_string(i) + "=v";
    wide += ">";
    ParseText(p, wide, kXmlModeFull);
    EXPECT_EQ(p.NodeAt(1).ChildCount(), 20000u);
  }
  const char* const kBroken[] = {
      "<",          "<!",       "<!-",     "<![",      "<![CDATA",
      "<?",         "</",       "<a b='",  "<a b=\"x", "\xFF\xFE<\x80>\xC0",
      "<a\x00b>",   "<<<<>>>>", "</a </b", "<a/",      "<!--->",
      "<![CDATA[]]"};
  for (const char* input : kBroken) {
    for (int32_t mode : {0, 3, 4, 6, 7, 9}) {
      for (int32_t cp : {kCodePageUtf8, 1252, 932}) {
        XmlParser p;
        StringScanner s(Text(input, cp));
        p.SetMode(mode);
        int calls = 0;
        while (!p.Parse(s) && ++calls < 100) {
        }
        EXPECT_LT(calls, 100) << input << " mode " << mode;
      }
    }
  }
}

// Regression: every end tag that matched no open element walked the whole
// open-element stack, so an NCX nested 100,000 deep (its inner tags past the
// depth limit, their end tags matching nothing) took seconds. Each end tag
// now compares at most the innermost name, plus the elements it closes.
TEST(XmlParser, EndTagsMatchingNothingCompareOneNameEach) {
  struct Case {
    const char* name;
    std::string text;
    std::string dump_end;  // how the dump ends
  };
  std::string deep;
  for (uint32_t i = 0; i < XmlParser::kMaxOpenElements; ++i) deep += "<d>";
  std::string stray;
  for (int i = 0; i < 2000; ++i) stray += "<t>x</t></n>";
  const Case cases[] = {
      // The t elements are past the limit: their end tags match nothing.
      {"past the depth limit", deep + stray + "<p/>",
       "\"x\" \"x\"" + std::string(XmlParser::kMaxOpenElements, ')')},
      {"stray end tags", "<a><b>" + stray + "</a><c/>", "t(\"x\"))) c/"},
      {"one outer close", "<a><b><c>x</a>y", "a(b~ c~(\"x\")) \"y\""},
  };
  for (const Case& c : cases) {
    XmlParser p;
    p.mute = true;  // thousands of error 30 and warning 10
    ParseText(p, c.text, kXmlModeFull);
    const std::string dump = Dump(p);
    ASSERT_GE(dump.size(), c.dump_end.size()) << c.name;
    EXPECT_EQ(dump.substr(dump.size() - c.dump_end.size()), c.dump_end) << c.name;
    const uint64_t end_tags = static_cast<uint64_t>(std::count(c.text.begin(), c.text.end(), '/'));
    EXPECT_LE(p.closing_compares(), 3 * end_tags) << c.name;
    // The open names are indexed from the first stray end tag on: at most
    // once per element.
    const uint64_t start_tags = static_cast<uint64_t>(std::count(c.text.begin(), c.text.end(), '<'));
    EXPECT_LE(p.open_name_keys(), start_tags) << c.name;
  }
}

// Regression: every element's name was folded into a key and counted in a
// hash table as it opened (a third of the parse of an NCX of 100,000
// points), though only an end tag that closes something other than the
// innermost element reads that table. Well-formed text folds no name.
TEST(XmlParser, WellFormedTextFoldsNoOpenNames) {
  std::string wide = "<navMap>", nested;
  for (int i = 0; i < 500; ++i) wide += "<navPoint><text>x</text><content src='c'/></navPoint>";
  wide += "</navMap>";
  for (int i = 0; i < 500; ++i) nested += "<div>";
  for (int i = 0; i < 500; ++i) nested += "</DIV>";
  for (const std::string& text : {wide, nested}) {
    XmlParser p;
    ParseText(p, text, kXmlModeFull);
    EXPECT_EQ(p.last_warning, 0) << text.substr(0, 40);
    EXPECT_EQ(p.open_name_keys(), 0u) << text.substr(0, 40);
    XmlParser chunked;
    chunked.SetMode(kXmlModeChunked);
    StringScanner s(Text(text));
    while (!chunked.Parse(s)) {
    }
    EXPECT_EQ(chunked.open_name_keys(), 0u) << text.substr(0, 40);
  }
}

// Texts, attributes and empty elements never get a child, and most elements
// one or two: a list holds two children in place, so only the nodes with
// more allocate an array (each leaf used to allocate one, later each parent).
TEST(XmlParser, OnlyNodesWithManyChildrenHoldAChildArray) {
  XmlParser fresh;
  EXPECT_EQ(fresh.NodeAt(0).children.Capacity(), 0u);
  XmlParser p;
  ParseText(p, "<a x='1' y='2'>t<b/><c>u<!-- m --></c></a>", kXmlModeFull);
  EXPECT_EQ(Dump(p), "a(@x=1 @y=2 \"t\" b/ c(\"u\" <!-- m -->))");
  uint32_t parents = 0, arrays = 0;
  for (uint32_t n = 0; n < p.NodeCount(); ++n) {
    if (p.NodeAt(n).ChildCount() > 0) ++parents;
    if (p.NodeAt(n).children.Capacity() > 0) ++arrays;
  }
  EXPECT_EQ(parents, 3u);  // the document, a and c
  EXPECT_EQ(arrays, 1u);   // a, with five children
  p.Reset();
  EXPECT_EQ(p.NodeAt(0).children.Capacity(), 0u);
}

// A table of contents of n entries is 6n nodes (point, label, text element,
// text, content, src), nearly all with at most two children and one
// attribute among them: its memory is the node records, the child arrays and
// the attribute names. Each node used to carry an inline attribute name and
// a child list of 208 bytes in all, and each parent an array of its own: a
// file of 100,000 entries took 200 MB.
TEST(XmlParser, ATableOfContentsCostsLittleMorePerNodeThanItsRecord) {
  constexpr int kPoints = 300;
  std::string toc = "<ncx><navMap>";
  for (int i = 0; i < kPoints; ++i)
    toc += "<navPoint><navLabel><text>x</text></navLabel><content src='c.xhtml'/></navPoint>";
  toc += "</navMap></ncx>";
  XmlParser p;
  ParseText(p, toc, kXmlModeFull);
  ASSERT_EQ(p.NodeCount(), 3u + 6 * kPoints);
  uint32_t arrays = 0, names = 0;
  for (uint32_t n = 0; n < p.NodeCount(); ++n) {
    if (p.NodeAt(n).children.Capacity() > 0) ++arrays;
    if (&p.NodeAt(n).second_text() != &p.NodeAt(0).second_text()) ++names;
  }
  EXPECT_EQ(arrays, 1u);                // the navMap's, with all the points
  EXPECT_EQ(names, uint32_t{kPoints});  // one per src attribute
  EXPECT_TRUE(p.NodeAt(8).second_text().EqualsWide(u"src"));
  EXPECT_LE(sizeof(XmlNode), 128u);
}

// A parser is made for every chapter and every prolog scan: making one must
// not build a large page of nodes it never uses (it built 256, 53 KB, each
// time), and a big tree must not cost more slots than it has nodes plus one
// page.
TEST(XmlParser, NodeSlotsFollowTheNodes) {
  XmlParser fresh;
  EXPECT_LE(fresh.NodeSlots(), 16u);
  XmlParser prolog;
  ParseText(prolog, "<?xml version='1.0'?><html><head/><body><p>x</p></body></html>",
            kXmlModePrologEncoding);
  EXPECT_LE(prolog.NodeSlots(), 16u);
  std::string wide = "<r>";
  for (int i = 0; i < 1000; ++i) wide += "<a b='c'>d</a>";
  wide += "</r>";
  XmlParser big;
  ParseText(big, wide, kXmlModeFull);
  EXPECT_EQ(big.NodeCount(), 1u + 1 + 3 * 1000);
  EXPECT_LE(big.NodeSlots(), big.NodeCount() + 16);
}

TEST(XmlParser, ParseFilesReadsEachFileIntoOneTree) {
  std::string a = WriteTempFile("a.xml", "<?xml version='1.0' encoding='iso-8859-1'?><a>\xE9</a>");
  std::string b = WriteTempFile("b.xml", "\xEF\xBB\xBF<b>\xC3\xA9</b>");
  Stack<String> names;
  names.Append(Text(a));
  names.Append(Text("/nonexistent/folder/c.xml"));
  names.Append(Text(b));
  XmlParser p;
  p.mute = true;
  p.set_target_code_page(kCodePageUtf8);
  EXPECT_EQ(p.ParseFiles(names), 1252);
  EXPECT_EQ(p.last_error, 0);  // muted: error 29 is not recorded
  EXPECT_EQ(Dump(p),
            "<?xml version='1.0' encoding='iso-8859-1'?> a(\"\\xC3\\xA9\") b(\"\\xC3\\xA9\")");
  XmlParser q;
  q.mute = true;
  EXPECT_EQ(q.ParseFile(Text(b)), kCodePageUtf8);
  XmlParser r;
  Stack<String> missing;
  missing.Append(Text("/nonexistent/folder/c.xml"));
  EXPECT_EQ(r.ParseFiles(missing), -1);
  EXPECT_EQ(r.last_error, 29);
  RemoveTempFile(a);
  RemoveTempFile(b);
}

}  // namespace

// Regression: the parser read each character through a call that decoded it
// afresh, and read a quoted attribute value four times over, so a chapter
// holding one 60 MB attribute took seconds (a minute under the sanitizers).
// A quoted value is now read twice (the walk to its closing quote, the
// search for a double quote in it), an unquoted one three times, a text run,
// comment or declaration once, and a document of small items a few times
// per byte: the reads are counted, for one long run and for many small
// items, in each encoding the parser walks in its own loop, in chunked mode
// as in full.
TEST(XmlParser, ReadsEachByteAFewTimes) {
  struct Case {
    const char* name;
    std::string head, unit, tail;
    uint32_t units;
    double reads_per_byte;
  };
  const uint32_t n = 8000;
  const Case cases[] = {
      {"double-quoted value", "<p title=\"", "a", "\">x</p>", n, 2},
      {"single-quoted value with quotes", "<p title='", "\"", "'>x</p>", n, 2},
      {"unquoted value", "<p title=", "a", ">x</p>", n, 3},
      {"text run", "<p>", "a", "</p>", n, 1},
      {"comment", "<!--", "a", "-->", n, 1},
      {"declaration", "<!DOCTYPE ", "a", ">", n, 1},
      {"value lines", "<p title=\"", "\n", "\">x</p>", n, 2},
      {"attributes", "<p", " a=\"1\"", ">x</p>", n / 8, 5},
      {"siblings", "<ol>", "<li>x</li>", "</ol>", n / 8, 5},
      {"nesting", "", "<div>", "", n / 8, 5},
      {"stray end tags", "<a>", "</b>", "", n / 8, 5},
  };
  for (const Case& c : cases) {
    std::string text = c.head;
    for (uint32_t i = 0; i < c.units; ++i) text += c.unit;
    text += c.tail;
    for (int32_t code_page : {1252, kCodePageUtf8, kCodePageUtf16}) {
      for (int32_t mode : {kXmlModeFull, kXmlModeChunked}) {
        XmlParser p;
        p.mute = true;  // the nesting past the depth limit: error 30 at each tag
        StringScanner s(code_page == kCodePageUtf16 ? Utf16Text(text) : Text(text, code_page));
        p.SetMode(mode);
        const uint64_t before = String::CharsRead();
        uint32_t calls = 0;
        while (!p.Parse(s) && ++calls < 3 * c.units + 10) {
          if (mode == kXmlModeChunked) p.Clear();
        }
        const uint64_t reads = String::CharsRead() - before;
        const std::string where =
            std::string(c.name) + " code page " + std::to_string(code_page) + " mode " +
            std::to_string(mode) + ": " + std::to_string(reads) + " reads";
        EXPECT_EQ(s.cursor(), int32_t(s.length())) << where;
        EXPECT_LE(reads, c.reads_per_byte * text.size() + 64) << where;
      }
    }
  }
}

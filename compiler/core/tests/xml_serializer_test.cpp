// Writing trees back out: round trips over the option bits, output marks,
// white-space collapsing, the hook sequence, and the three outputs (file,
// String, byte count).
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "file.h"
#include "xml_parser.h"
#include "xml_test_util.h"
#include "xml_write_context.h"

namespace {

// Parses small markup texts into trees and compares what the serializer writes from them,
// character by character. Write is the usual path: it binds a context to a String, starts at the
// given node (0 is the document, so the whole tree) and returns the text. Tests of hooks, marks or
// added nodes change the parser between parsing and Write. The last tests write to a file or only
// count bytes, where the byte-order mark comes into play.
std::string Write(XmlParser& p, uint8_t options, uint32_t node = 0, int32_t code_page = -1) {
  String out;
  XmlWriteContext context(&p, nullptr, String(), &out, code_page, options);
  // A letter stands for the output before this node, so under collapsing a leading blank is still
  // written; after a space it would be dropped.
  context.last_char = 'A';
  p.WriteNode(context, node);
  return All(out);
}

struct RoundTrip {
  const char* input;
  uint8_t options;
  const char* output;
};

// The value 1 adds a slash to elements left open, 0x20 leaves it out of self-closed ones, 0x08
// lower-cases names and 0x10 collapses white space in texts and comments. The last row sets 0x10
// among other bits and shows that an attribute value keeps both its blanks.
const RoundTrip kRoundTrips[] = {
    // Unclosed HTML elements come back as they were read.
    {"<p>a<br>b", 0, "<p>a<br>b"},
    {"<p>a<br>b", 1, "<p/>a<br/>b"},
    {"<img src='x'/>", 0x20, "<img src=\"x\">"},
    {"<img src='x'/>", 0, "<img src=\"x\"/>"},
    {"<br/>", 0x20, "<br>"},
    {"<?xml version=\"1.0\"?><!-- c --><a x=\"1\"><b/>t<![CDATA[<z>]]></a>", 0,
     "<?xml version=\"1.0\"?><!-- c --><a x=\"1\"><b/>t<![CDATA[<z>]]></a>"},
    {"<a><b>x</q></a>", 0, "<a><b>x</a>"},  // the stray end tag leaves no node
    {"<DIV A='1'>x</DIV>", 0x08, "<div a=\"1\">x</div>"},
    {"<p>a\n  b <i> c</i>\t\td</p>", 0x10, "<p>a b <i> c</i> d</p>"},
    {"<p>a\n  b <!--  x  --></p>", 0x10, "<p>a b <!-- x --></p>"},
    {"<p t='a  b'>x</p>", 0x1A, "<p t=\"a  b\">x</p>"},
};

TEST(XmlSerializer, RoundTripsOverTheOptionBits) {
  for (const RoundTrip& t : kRoundTrips) {
    XmlParser p;
    ParseText(p, t.input, kXmlModeFull);
    EXPECT_EQ(Write(p, t.options), t.output) << t.input << " options " << int(t.options);
  }
}

// What the serializer writes reads back as the same tree: under options 0, 1
// and 0x20 alone, writing the tree parsed from the first output gives that
// output again, also for broken and unusual input.
TEST(XmlSerializer, OutputParsesBackToTheSameTree) {
  const char* const kInputs[] = {
      "<p>one<p>two</div>",
      "<div><p>text</div>",
      "<a><b><c></a>",
      "<x a>",
      "<x a='say \"hi\"' b=\"it's\" c=w>",
      "<x onclick=\"if(a>b)\">t</x>",
      "<x content='raw-text'>a<b>c</X >d",
      "<!-- a -- b --><![cdata[x]]><?xml version='1.0'?><!DOCTYPE html>",
      "<a k='v'>t<skip>u</skip><br/><ins></ins><open></a>",
      "<a\n b\n=\n'1\n2'\n>\n<\n/\na\n>x<c/>",
      "<a b=\"x>c",
      "a <= b </ > c",
  };
  for (const char* input : kInputs) {
    for (uint8_t options : {0, 1, 0x20}) {
      XmlParser first;
      ParseText(first, input, kXmlModeFull);
      const std::string written = Write(first, options);
      XmlParser second;
      ParseText(second, written, kXmlModeFull);
      // The trees are compared through a second writing, not through Dump, because an option may
      // change flags: under 0x20 a self-closed br loses its slash and reads back without that
      // mark, yet writes the same text.
      EXPECT_EQ(Write(second, options), written) << input << " options " << int(options);
    }
  }
}

TEST(XmlSerializer, LowerCasingChangesTheTree) {
  XmlParser p;
  ParseText(p, "<DIV ID='x'/>", kXmlModeFull);
  Write(p, kXmlWriteLowerNames);
  EXPECT_EQ(Dump(p), "div/(@id=x)");
}

// Chunked parsing keeps an end tag whose element is gone as an end-tag node;
// its name is an element name and is lower-cased with the others.
TEST(XmlSerializer, LowerCasingTakesEndTagNodes) {
  XmlParser p;
  p.SetMode(kXmlModeChunked);
  StringScanner text(String(u"</DIV>"));
  p.Parse(text);
  ASSERT_EQ(p.NodeAt(1).kind, kXmlEndTag);
  EXPECT_EQ(Write(p, kXmlWriteLowerNames), "</div>");
}

TEST(XmlSerializer, CollapsingRunsAcrossTextNodes) {
  XmlParser p;
  ParseText(p, "<p>", kXmlModeFull);
  XmlNode text;
  text.kind = kXmlText;
  text.text = Text("a\n  b");
  XmlParser::AppendChildNode(text, p, 1);
  text.text = Text(" c");
  XmlParser::AppendChildNode(text, p, 1);
  // The newline and two blanks become one blank, and the blank opening the second text stays
  // because b precedes it. No end tag follows, as p was read without one.
  EXPECT_EQ(Write(p, kXmlWriteCollapse, 1), "<p>a b c");
  // A leading space of the first text is dropped when white space precedes.
  String out;
  XmlWriteContext context(&p, nullptr, String(), &out, -1, kXmlWriteCollapse);
  context.last_char = ' ';
  context.WriteString(Text("  x"), true);
  EXPECT_EQ(All(out), "x");
}

TEST(XmlSerializer, SelfClosedElementThatGotContentGetsAnEndTag) {
  XmlParser p;
  ParseText(p, "<b/>", kXmlModeFull);
  XmlNode text;
  text.kind = kXmlText;
  text.text = Text("t");
  XmlParser::AppendChildNode(text, p, 1);
  // Appending does not clear the self-closed mark, so the writer has to look for content: with a
  // text child it must write a full start tag and an end tag.
  EXPECT_EQ(Write(p, 0), "<b>t</b>");
}

TEST(XmlSerializer, OutputMarks) {
  XmlParser p;
  ParseText(p, "<a><b>x<c>y</c></b>z<d k='v'>w</d></a>", kXmlModeFull);
  for (uint32_t i = 0; i < p.NodeCount(); ++i) {
    const XmlNode& n = p.NodeAt(i);
    if (n.kind == kXmlElement && n.text.Equals(Text("b"))) p.NodeAt(i).output_mark = 2;
    if (n.kind == kXmlElement && n.text.Equals(Text("d"))) p.NodeAt(i).output_mark = 1;
  }
  EXPECT_EQ(Write(p, 0), "<a><b>x<c>y</c></b>z<d k=\"v\">w</d></a>");
  // This bit drops b, marked 2, with its whole subtree and ignores mark 1. The other bit, next,
  // removes only the tags and attribute of d, marked 1, and keeps its text w.
  EXPECT_EQ(Write(p, kXmlWriteSkipMarked), "<a>z<d k=\"v\">w</d></a>");
  EXPECT_EQ(Write(p, kXmlWriteSkipMarkedTags), "<a><b>x<c>y</c></b>zw</a>");
  EXPECT_EQ(Write(p, kXmlWriteSkipMarked | kXmlWriteSkipMarkedTags), "<a>zw</a>");
}

// Records every hook call; refuses the element named "skip".
class Recorder : public XmlParser {
 public:
  // Refusing an element drops its tags only: its children are still written and its other hooks
  // still run, as skip shows in the log below.
  bool FilterNode(File*, uint32_t node) override {
    log += "F" + Name(node) + " ";
    return !NodeAt(node).text.Equals(Text("skip"));
  }
  void AfterStartTag(XmlWriteContext& c, uint32_t node) override {
    log += "AS" + Name(node) + " ";
    if (NodeAt(node).text.Equals(Text("ins"))) c.WriteString(Text("[hook]"), false);
  }
  void BeforeEndTag(File*, uint32_t node) override { log += "BE" + Name(node) + " "; }
  void AfterEndTag(XmlWriteContext&, uint32_t node) override { log += "AE" + Name(node) + " "; }
  std::string Name(uint32_t node) {
    const XmlNode& n = NodeAt(node);
    return "(" + All(n.kind == kXmlAttribute ? n.second_text() : n.text) + ")";
  }
  std::string log;
};

TEST(XmlSerializer, HookSequenceForASmallDocument) {
  Recorder p;
  ParseText(p, "<a k='v'>t<skip>u</skip><br/><ins></ins><open></a>", kXmlModeFull);
  XmlNode stray;
  stray.kind = kXmlEndTag;
  stray.text = Text("q");
  XmlParser::AppendChildNode(stray, p, 1);
  EXPECT_EQ(Write(p, 0), "<a k=\"v\">tu<br/><ins>[hook]</ins><open></q></a>");
  // A self-closed br gets no BeforeEndTag, and open, which has no end tag, gets AfterStartTag
  // alone. The appended end-tag node q runs both end hooks without passing FilterNode.
  EXPECT_EQ(p.log,
            "F(a) F(k) AS(a) F(t) F(skip) AS(skip) F(u) BE(skip) AE(skip) F(br) AS(br) AE(br) "
            "F(ins) AS(ins) BE(ins) AE(ins) F(open) AS(open) BE(q) AE(q) BE(a) AE(a) ");
}

TEST(XmlSerializer, SaveFileWritesTheByteOrderMarkAndTheTree) {
  XmlParser p;
  ParseText(p, "<?xml version=\"1.0\"?><a>\xC3\xA9</a>", kXmlModeFull);
  std::string path = WriteTempFile("saved.xml", "old content that is longer");
  p.SaveFile(kCodePageUtf8, Text(path), Text("\n"));
  std::ifstream in(path, std::ios::binary);
  std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(saved, "\xEF\xBB\xBF\n<?xml version=\"1.0\"?><a>\xC3\xA9</a>");
  p.SaveFile(kCodePageUtf16, Text(path), String());
  std::ifstream in16(path, std::ios::binary);
  std::string saved16((std::istreambuf_iterator<char>(in16)), std::istreambuf_iterator<char>());
  EXPECT_EQ(saved16.substr(0, 6), std::string("\xFF\xFE<\0?\0", 6));
  // Two bytes of mark plus 29 UTF-16 units: 21 for the declaration and 8 for the a element, whose
  // accented letter is one unit; 60 bytes in all.
  EXPECT_EQ(saved16.size(), 2u + 2u * 29u);
  RemoveTempFile(path);
  p.SaveFile(kCodePageUtf8, Text("/nonexistent/folder/x.xml"), String());
  EXPECT_EQ(p.last_error, 23);
}

TEST(XmlSerializer, CountOnlyAndCodePageChoice) {
  XmlParser p;
  ParseText(p, "<a>\xC3\xA9</a>", kXmlModeFull);
  XmlWriteContext count(&p, nullptr, String(), nullptr, -1, 0);
  p.BeginOutput(count, String());
  EXPECT_EQ(count.code_page, kCodePageUtf8);
  EXPECT_EQ(count.byte_count, 3u);  // the byte-order mark
  p.WriteNode(count, 0);
  // Bytes are counted, not characters: 3 for the start tag, 2 for the letter and 4 for the end
  // tag.
  EXPECT_EQ(count.byte_count, 3u + 9u);
  // Written into another code page, the text is converted.
  EXPECT_EQ(Write(p, 0, 0, 1252), "<a>\\xE9</a>");
}

}  // namespace

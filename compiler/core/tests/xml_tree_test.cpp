// Queries and edits of the XML tree: attributes, child elements and texts,
// the walker, copying, moving, replacing and deleting nodes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "xml_node_walker.h"
#include "xml_parser.h"
#include "xml_test_util.h"

namespace {

// Builds small trees from text, queries or edits them through XmlParser, and mostly checks the
// whole result with Dump, which shows order and nesting at once. Nodes are addressed by index, 0
// being the document and 1 the first node read. Find returns the first element of a name in index
// order; deleted nodes change their kind, so it passes over them. Copies and moves report failure
// through last_error, which the tests set back to 0 before provoking the next one, while lookups
// answer with a bool or kXmlNoNode.
uint32_t Find(XmlParser& p, const char* name) {
  for (uint32_t i = 0; i < p.NodeCount(); ++i)
    if (p.NodeAt(i).kind == kXmlElement && p.NodeAt(i).text.Equals(Text(name))) return i;
  return kXmlNoNode;
}

std::string Names(XmlParser& p, const std::vector<uint32_t>& nodes) {
  std::string out;
  for (uint32_t n : nodes) {
    if (!out.empty()) out += ' ';
    out += n == kXmlNoNode ? "-1" : All(p.NodeAt(n).text);
  }
  return out;
}

TEST(XmlTree, AttributesAreFoundIgnoringCaseAndMissingOnesLeaveTheOutputAlone) {
  XmlParser p;
  ParseText(p, "<item ID='a&amp;b' href='x.html'/>", kXmlModeFull);
  uint32_t item = Find(p, "item");
  String value = Text("untouched");
  EXPECT_TRUE(p.GetAttribute(item, Text("id"), value, false));
  EXPECT_EQ(All(value), "a&amp;b");
  EXPECT_TRUE(p.GetAttribute(item, Text("Id"), value, true));
  EXPECT_EQ(All(value), "a&b");
  value = Text("untouched");
  EXPECT_FALSE(p.GetAttribute(item, Text("media-type"), value, false));
  EXPECT_EQ(All(value), "untouched");
  // Attributes take the indexes right after their element, in written order: ID is item + 1 and
  // href item + 2.
  EXPECT_EQ(XmlParser::FindAttributeOfNode(Text("href"), p, p.NodeAt(item)), item + 2);
  // Only elements and the document node have attributes.
  EXPECT_EQ(XmlParser::FindAttributeOfNode(Text("id"), p, p.NodeAt(item + 1)), kXmlNoNode);
}

TEST(XmlTree, SetAttributeEscapesAndAppends) {
  XmlParser p;
  ParseText(p, "<a x='1'>t</a>", kXmlModeFull);
  uint32_t a = Find(p, "a");
  EXPECT_TRUE(p.SetAttribute(false, Text("x"), a, Text("2")));
  EXPECT_TRUE(p.SetAttribute(true, Text("y"), a, Text("<\"&>")));
  // x is changed in place, but the new y goes to the end of the child list, after the text. Only y
  // was set with true, which turns the four special characters into references.
  EXPECT_EQ(Dump(p), "a(@x=2 \"t\" @y=&lt;&quot;&amp;&gt;)");
  EXPECT_FALSE(p.SetAttribute(false, Text("z"), 999, Text("v")));
}

TEST(XmlTree, ChildElementsAndTheirText) {
  XmlParser p;
  ParseText(p, "<m><title>A &amp; B</title><t2><b>x</b></t2><e></e></m>", kXmlModeFull);
  uint32_t m = Find(p, "m");
  String out;
  EXPECT_TRUE(p.GetChildElementText(m, Text("TITLE"), out));
  EXPECT_EQ(All(out), "A & B");
  // The start element itself may match, as title does here; an element with no children at all
  // gives false, as e does below.
  EXPECT_TRUE(p.GetChildElementText(Find(p, "title"), Text("title"), out));
  EXPECT_EQ(All(out), "A & B");
  // Not exactly one text child: true with an empty text.
  EXPECT_TRUE(p.GetChildElementText(m, Text("t2"), out));
  EXPECT_EQ(All(out), "");
  EXPECT_FALSE(p.GetChildElementText(m, Text("none"), out));
  EXPECT_FALSE(p.GetChildElementText(Find(p, "e"), Text("e"), out));
  EXPECT_EQ(p.FindChildElement(m, Text("E")), Find(p, "e"));
  EXPECT_EQ(p.FindChildElement(0, Text("m")), m);
  EXPECT_TRUE(p.GetFirstText(p.NodeAt(Find(p, "b")), out));
  EXPECT_EQ(All(out), "x");
  EXPECT_FALSE(p.GetFirstText(p.NodeAt(m), out));
}

TEST(XmlTree, InnerTextAndMarkup) {
  XmlParser p;
  ParseText(p, "<p class='c'>a<b>&lt;b&gt;</b><br/><![CDATA[<c>]]></p>", kXmlModeFull);
  uint32_t para = Find(p, "p");
  String out;
  // With the last argument false, references and the CDATA wrapper stay as written; with true both
  // are resolved, so the same paragraph reads a<b><c>.
  EXPECT_TRUE(p.GetInnerText(out, para, -1, false));
  EXPECT_EQ(All(out), "a&lt;b&gt;<![CDATA[<c>]]>");
  EXPECT_TRUE(p.GetInnerText(out, para, kCodePageUtf16, true));
  EXPECT_TRUE(out.IsUtf16());
  EXPECT_EQ(All(out), "a<b><c>");
  EXPECT_FALSE(p.GetInnerText(out, Find(p, "br"), -1, false));
  p.GetNodeMarkup(-1, para, out, true);
  EXPECT_EQ(All(out), "<p class=\"c\">a<b>&lt;b&gt;</b><br/><![CDATA[<c>]]></p>");
  p.GetNodeMarkup(-1, para, out, false);
  EXPECT_EQ(All(out), "a<b>&lt;b&gt;</b><br/><![CDATA[<c>]]>");
  // Regression: unescaped in its own code page, the text came back empty.
  EXPECT_TRUE(p.GetInnerText(out, para + 1, -1, true));
  EXPECT_EQ(All(out), "c");
  EXPECT_TRUE(p.GetInnerText(out, para, -1, true));
  EXPECT_EQ(All(out), "a<b><c>");
  p.GetNodeMarkup(-1, para + 1, out, true);  // the attribute: its value
  EXPECT_EQ(All(out), "c");
  p.GetNodeMarkup(-1, kXmlNoNode, out, true);
  EXPECT_EQ(All(out), "");
  Stack<uint32_t> texts;
  p.CollectTextNodes(texts, para + 1);
  EXPECT_EQ(texts.Count(), 2u);  // an attribute collects itself
}

// Regression: a self-closed element that was given content by an edit came
// out as "<a/>x</a>"-like markup with its content after "/>"; the stored
// copy of such an element then never compared equal to itself once written
// and read back.
TEST(XmlTree, MarkupOfASelfClosedElementGivenContent) {
  XmlParser p;
  ParseText(p, "<a x='1'/><b/>", kXmlModeFull);
  uint32_t a = Find(p, "a");
  p.CopySubtree(a, Find(p, "b"), p, false, -1);
  String out;
  p.GetNodeMarkup(-1, a, out, true);
  EXPECT_EQ(All(out), "<a x=\"1\"><b/></a>");
  p.GetNodeMarkup(-1, Find(p, "b"), out, true);
  EXPECT_EQ(All(out), "<b/>");
}

TEST(XmlTree, WalkerVisitsInDocumentOrder) {
  XmlParser p;
  ParseText(p, "<a><b/><c>t<d/></c></a><e/>", kXmlModeFull);
  uint32_t a = Find(p, "a");
  XmlNodeWalker walker;
  std::vector<uint32_t> seen;
  // Start returns the first match below a, not a itself; the kind and the depth flag are passed
  // again to each Next call.
  for (uint32_t n = walker.Start(p, a, kXmlElement, true); n != kXmlNoNode;
       n = walker.Next(kXmlElement, true))
    seen.push_back(n);
  EXPECT_EQ(Names(p, seen), "b c d");
  EXPECT_EQ(walker.Next(kXmlElement, true), kXmlNoNode);
  seen.clear();
  // With the flag false only direct children are visited: t and d inside c are left out.
  for (uint32_t n = walker.Start(p, a, kXmlAnyKind, false); n != kXmlNoNode;
       n = walker.Next(kXmlAnyKind, false))
    seen.push_back(n);
  EXPECT_EQ(Names(p, seen), "b c");
  seen.clear();
  for (uint32_t n = walker.Start(p, 0, kXmlText, true); n != kXmlNoNode;
       n = walker.Next(kXmlText, true))
    seen.push_back(n);
  EXPECT_EQ(Names(p, seen), "t");
}

TEST(XmlTree, CopySubtreeInsertsAtAPosition) {
  XmlParser source;
  ParseText(source, "<s k='v'><t>x</t></s>", kXmlModeFull);
  XmlParser p;
  ParseText(p, "<r><a/><b/></r>", kXmlModeFull);
  uint32_t r = Find(p, "r");
  uint32_t copy = p.CopySubtree(r, 1, source, false, 1);
  EXPECT_NE(copy, kXmlNoNode);
  EXPECT_EQ(Dump(p), "r(a/ s(@k=v t(\"x\")) b/)");
  EXPECT_EQ(p.NodeAt(copy).parent, r);
  // With true only the children of s are copied, its attribute included. There is then no single
  // new node to return, so kXmlNoNode is no failure here; last_error stays 0.
  EXPECT_EQ(p.CopySubtree(r, 1, source, true, 0), kXmlNoNode);
  EXPECT_EQ(Dump(p), "r(@k=v t(\"x\") a/ s(@k=v t(\"x\")) b/)");
  EXPECT_EQ(p.CopySubtree(r, 0, source, false, -1), kXmlNoNode);  // node 0: children only
  EXPECT_EQ(Dump(p), "r(@k=v t(\"x\") a/ s(@k=v t(\"x\")) b/ s(@k=v t(\"x\")))");
  EXPECT_EQ(p.last_error, 0);
  // A position beyond the six children r has by now is refused with error 19, as is a source index
  // beyond the tree further down.
  EXPECT_EQ(p.CopySubtree(r, 1, source, false, 99), kXmlNoNode);
  EXPECT_EQ(p.last_error, 19);
  p.last_error = 0;
  EXPECT_EQ(p.CopySubtree(r, 999, source, false, -1), kXmlNoNode);
  EXPECT_EQ(p.last_error, 19);
}

// Regression: copying a node into its own subtree kept copying the copy.
TEST(XmlTree, CopyIntoOwnSubtreeCopiesTheOriginalOnce) {
  XmlParser p;
  ParseText(p, "<a><b>x</b></a>", kXmlModeFull);
  p.CopySubtree(Find(p, "b"), Find(p, "a"), p, false, -1);
  EXPECT_EQ(Dump(p), "a(b(\"x\" a(b(\"x\"))))");
}

TEST(XmlTree, ReplaceMoveAndDelete) {
  XmlParser source;
  ParseText(source, "<n>new</n>", kXmlModeFull);
  XmlParser p;
  ParseText(p, "<r><a>1</a><b/><c k='v'>2<d/></c></r>", kXmlModeFull);
  uint32_t a = Find(p, "a");
  uint32_t replaced = p.ReplaceWithCopy(a, 1, source);
  EXPECT_EQ(Dump(p), "r(n(\"new\") b/ c(@k=v \"2\" d/))");
  // The copy takes the place of a among the children of r, while the old node keeps its slot,
  // marked deleted; its index must no longer be used as an element.
  EXPECT_EQ(p.NodeAt(a).kind, kXmlDeleted);
  EXPECT_EQ(p.NodeAt(replaced).parent, Find(p, "r"));
  // Moving to its own parent makes it the last child.
  p.MoveNode(Find(p, "b"), Find(p, "r"));
  EXPECT_EQ(Dump(p), "r(n(\"new\") c(@k=v \"2\" d/) b/)");
  // Regression: moving a node below itself made a cycle.
  p.MoveNode(Find(p, "c"), Find(p, "d"));
  EXPECT_EQ(p.last_error, 19);
  p.last_error = 0;
  p.MoveNode(0, Find(p, "c"));
  EXPECT_EQ(p.last_error, 19);
  // Attributes are children too, yet this call spares them: the text and d go, k stays.
  p.DeleteChildNodes(Find(p, "c"));
  EXPECT_EQ(Dump(p), "r(n(\"new\") c(@k=v) b/)");
  p.DeleteNode(Find(p, "c"));
  EXPECT_EQ(Dump(p), "r(n(\"new\") b/)");
  EXPECT_TRUE(p.RemoveChildIndex(Find(p, "r"), 9999));
  EXPECT_FALSE(p.RemoveChildIndex(Find(p, "r"), Find(p, "b")));
  EXPECT_EQ(Dump(p), "r(n(\"new\"))");
  p.ReplaceWithCopy(0, 0, source);
  EXPECT_EQ(Dump(p), "n(\"new\")");
  // Source and target are the same tree: the children of the document, here just n, are copied
  // over n, so the dump does not change.
  p.ReplaceWithCopy(Find(p, "n"), 0, p);  // the whole tree in place of a node of it
  EXPECT_EQ(Dump(p), "n(\"new\")");
  p.DeleteNode(0);
  // Deleting node 0 clears the tree down to the document itself, slots of deleted nodes included.
  EXPECT_EQ(p.NodeCount(), 1u);
}

TEST(XmlTree, RemoveXmlDeclaration) {
  XmlParser p;
  ParseText(p, "<?xml version='1.0'?><!--c--><a/>", kXmlModeFull);
  p.RemoveXmlDeclaration();
  EXPECT_EQ(Dump(p), "<!--c--> a/");
  // A comment is a markup node like the declaration; now the first node, it must survive the
  // second call.
  p.RemoveXmlDeclaration();
  EXPECT_EQ(Dump(p), "<!--c--> a/");
}

TEST(XmlTree, AppendChildNodeStoresACopy) {
  XmlParser p;
  ParseText(p, "<a/>", kXmlModeFull);
  XmlNode record;
  record.kind = kXmlText;
  record.text = Text("t");
  uint32_t n = XmlParser::AppendChildNode(record, p, 1);
  EXPECT_EQ(p.NodeAt(n).parent, 1u);
  // The slash shows that appending leaves the self-closed mark set, though a now has a child.
  EXPECT_EQ(Dump(p), "a/(\"t\")");
}

}  // namespace

// The request engine over an OPF-like package: paths, predicates,
// comparisons and operators; compile errors 40 to 44 with their texts; the
// program left as it was after a failed compilation.
#include "xsl_parser.h"

#include <gtest/gtest.h>

#include <string>

#include "console_capture.h"
#include "xml_test_util.h"

namespace {

// The third item spells its attribute ID with the value X, so the package can show that attribute
// names match in either case while values do not: item[@ID = 'x'] finds item#x, and item[@id =
// 'X'] finds only item#X.
const char kPackage[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<package version=\"2.0\" unique-identifier=\"uid\">\n"
    " <metadata><dc:title>Book</dc:title><dc:creator>Ann</dc:creator></metadata>\n"
    " <manifest>\n"
    "  <item id=\"x\" href=\"a.html\" media-type=\"application/xhtml+xml\"/>\n"
    "  <item id=\"y\" href=\"b.html\" media-type=\"application/xhtml+xml\"/>\n"
    "  <item ID=\"X\" href=\"s.css\" media-type=\"text/css\"/>\n"
    " </manifest>\n"
    " <spine toc=\"ncx\"><itemref idref=\"x\"/><itemref idref=\"y\"/></spine>\n"
    " <a><b>x</b><b>y</b><c/></a>\n"
    "</package>\n";

// Elements as name#id (or name), attributes as @name=value, truth as -1.
std::string Describe(XmlParser& p, Stack<uint32_t>& result) {
  std::string out;
  // The last entry of a result closes it and is not a node, so it is left out; an empty result
  // still has Count() 1. With i + 1 on the left the unsigned test cannot wrap even if Count() were
  // 0.
  for (uint32_t i = 0; i + 1 < result.Count(); ++i) {
    uint32_t n = result.GetOrDefault(i);
    if (!out.empty()) out += ' ';
    if (n == kXmlNoNode) {
      out += "-1";
      continue;
    }
    const XmlNode& node = p.NodeAt(n);
    if (node.kind == kXmlAttribute) {
      out += "@" + All(node.second_text()) + "=" + All(node.text);
      continue;
    }
    out += All(node.text);
    String id;
    if (node.kind == kXmlElement && p.GetAttribute(n, Text("id"), id, false)) out += "#" + All(id);
    if (node.kind == kXmlElement && p.GetAttribute(n, Text("idref"), id, false))
      out += "#" + All(id);
    // The text was already appended above; for a text node it is cut off the end again and put
    // back between quotes.
    if (node.kind == kXmlText)
      out = out.substr(0, out.size() - All(node.text).size()) + "'" + All(node.text) + "'";
  }
  return out;
}

uint32_t FindElement(XmlParser& p, const char* name) {
  for (uint32_t i = 0; i < p.NodeCount(); ++i)
    if (p.NodeAt(i).kind == kXmlElement && p.NodeAt(i).text.Equals(Text(name))) return i;
  return kXmlNoNode;
}

struct RequestCase {
  const char* request;
  const char* from;  // element name, or "" for the document node
  const char* result;
};

// Subscripts count from 0 and a range includes both ends, so item[1..2] gives the second and third
// item. Past the end item[5] is empty, but the braces in item[{5}] still give item#X. Results come
// in document order, as spine | manifest shows. A path compared with a text gives the nodes for
// which it holds, while and / or give one -1 for true and nothing for false.
const RequestCase kRequests[] = {
    {"item", "manifest", "item#x item#y item#X"},
    {"item", "package", ""},
    {"//item", "", "item#x item#y item#X"},
    {"/package/manifest/item", "spine", "item#x item#y item#X"},
    {"manifest/item", "package", "item#x item#y item#X"},
    {"item[0]", "manifest", "item#x"},
    {"item[#last]", "manifest", "item#X"},
    {"item[1..2]", "manifest", "item#y item#X"},
    {"item[1..]", "manifest", "item#y item#X"},
    {"item[5]", "manifest", ""},
    {"item[{5}]", "manifest", "item#X"},
    {"item[{4..}]", "manifest", "item#x item#y item#X"},
    {"item[@id = 'x']", "manifest", "item#x"},
    {"item[@ID = 'x']", "manifest", "item#x"},
    {"item[@id = 'X']", "manifest", "item#X"},
    {"item[@id != 'x']", "manifest", "item#y item#X"},
    {"item[@media-type='text/css']/@href", "manifest", "@href=s.css"},
    {"item/@*", "manifest",
     "@id=x @href=a.html @media-type=application/xhtml+xml @id=y @href=b.html "
     "@media-type=application/xhtml+xml @ID=X @href=s.css @media-type=text/css"},
    {"//@idref", "", "@idref=x @idref=y"},
    {"spine/*", "package", "itemref#x itemref#y"},
    {"a/b = 'x'", "package", "b"},
    {"a/b != 'x'", "package", "b"},
    {"metadata/dc:title", "package", "dc:title"},
    {"manifest | spine", "package", "manifest spine"},
    {"spine | manifest", "package", "manifest spine"},
    {"manifest and spine", "package", "-1"},
    {"manifest and nothing", "package", ""},
    {"nothing or spine", "package", "-1"},
    {"(item | item)[1]", "manifest", "item#y"},
    {"..", "", ""},
    {"..", "package", ""},
    {"..", "manifest", "package"},
    {".", "manifest", "manifest"},
    {"./item[0]", "manifest", "item#x"},
    {"//a/*[#last]", "", "c"},
    {"//item[@href]", "", "item#x item#y item#X"},
    {"//*[itemref]", "", "spine"},
    {"", "package", ""},
};

TEST(XslParser, RequestsOverAPackage) {
  XmlParser package;
  ParseText(package, kPackage, kXmlModeFull);
  int n = 0;
  for (const RequestCase& t : kRequests) {
    uint32_t from = *t.from ? FindElement(package, t.from) : 0;
    Stack<uint32_t> result;
    result.Append(12345);  // replaced, not appended to
    // The code is 0 even for a request that selects nothing, so a miss can only be told from the
    // result.
    EXPECT_EQ(SelectXmlNodes(Text(t.request), package, from, result), 0) << t.request;
    EXPECT_EQ(Describe(package, result), t.result) << t.request << " from " << t.from;
    WriteFuzzSeed("xsl_request", "table" + std::to_string(n++), std::string(t.request));
  }
}

// The #any subscript picks the candidate whose index is the run counter of the compiled request.
// ExecuteRequest does not advance it, the loop does: the four runs use 0, 1, 2 and 3, and the last
// finds no fourth item and comes back empty.
TEST(XslParser, RunCountersAndLoopCounters) {
  XmlParser package;
  ParseText(package, kPackage, kXmlModeFull);
  XslParser engine;
  StringScanner request(Text("item[#any]"));
  request.SelectAll();
  // The return value is the request's entry in the engine's program; it is passed to
  // ExecuteRequest and is also the slot of the run counter.
  int32_t entry = engine.ParseRequest(0, request, kXmlNoNode);
  ASSERT_GE(entry, 0);
  engine.ClearCounters();
  uint32_t manifest = FindElement(package, "manifest");
  Stack<uint32_t> result;
  std::string seen;
  for (int run = 0; run < 4; ++run) {
    engine.ExecuteRequest(&engine, 0, 0, package, entry, manifest, result, -1, kXslChildren);
    seen += "[" + Describe(package, result) + "]";
    engine.run_counters().SlotAt(uint32_t(entry)) += 1;
  }
  EXPECT_EQ(seen, "[item#x][item#y][item#X][]");
  // Random picks one candidate.
  StringScanner random(Text("item[#random]"));
  random.SelectAll();
  entry = engine.ParseRequest(0, random, kXmlNoNode);
  engine.ExecuteRequest(&engine, 0, 0, package, entry, manifest, result, -1, kXslChildren);
  // Which item comes out is left to chance, so only the count is checked: one node and the closing
  // entry.
  EXPECT_EQ(result.Count(), 2u);
  // Failed or absent requests give an empty result.
  engine.ExecuteRequest(&engine, 0, 0, package, -2, manifest, result, -1, kXslChildren);
  // An entry of -2 is what ParseRequest returns on failure. The node picked by the run before must
  // be gone.
  EXPECT_EQ(result.Count(), 1u);
}

struct ErrorCase {
  const char* request;
  int32_t error;  // 0: fails without a message
};

// item[#i] gives 44 because these requests are compiled without a template node, so no loop can
// define i. A wrong closing sign, as in item[1}, is a bracket error, while a subscript still open
// where the text ends, as in item[1, gives 43.
const ErrorCase kErrors[] = {
    {"#x", 40},       {"item[1.]", 40}, {"a/", 0},        {"(item", 41},
    {"item[(a]", 41}, {"item[{1]", 41}, {"item[1}", 41},  {"item[#]", 42},
    {"item[", 43},    {"item[1", 43},   {"item[{1}", 43}, {"item[#i]", 44},
    {"@(a)", 0},      {"@.", 0},        {"a = b", 0},     {"a ! 'b'", 0},
};

TEST(XslParser, CompileErrorsWithTheirTexts) {
  ConsoleCapture console;
  // Indexed by error code minus 40, so the order matters: 43 finds the fourth text. Each is looked
  // for word for word in the console output, so a rewording in the parser needs the same change
  // here.
  const char* const kTexts[] = {
      "Error(rendering): Syntax error in XSL request.",
      "Error(rendering): Parenthesis or brackets error while parsing XSL request.",
      "Error(rendering): Expected an identifier after # sign in XSL request sbscript.",
      "Error(rendering): Unexpected end of string while parsing XSL request.",
      "Error(rendering): Using undefined loop index an XSL request subscript.",
  };
  for (const ErrorCase& t : kErrors) {
    XslParser engine;
    StringScanner ok(Text("item"));
    ok.SelectAll();
    // A good request goes in first, at entry 0, so that the size check below can tell a program
    // put back to its old size from one cleared altogether.
    ASSERT_EQ(engine.ParseRequest(0, ok, kXmlNoNode), 0);
    const uint32_t size = engine.ProgramSize();
    console.Take();
    StringScanner request(Text(t.request));
    request.SelectAll();
    int32_t entry = engine.ParseRequest(0, request, kXmlNoNode);
    std::string printed = console.Take();
    if (std::string(t.request) == "a/") {
      // A trailing '/' is not an error: the path simply ends.
      EXPECT_GE(entry, 0);
      continue;
    }
    EXPECT_EQ(entry, -2) << t.request;
    EXPECT_EQ(engine.last_error, t.error) << t.request;
    // Steps already added for the bad request must be taken back, or they would stay in the
    // program that later requests share.
    EXPECT_EQ(engine.ProgramSize(), size) << t.request;
    if (t.error == 0) {
      EXPECT_EQ(printed, "") << t.request;
    } else {
      EXPECT_NE(printed.find(kTexts[t.error - 40]), std::string::npos) << t.request << printed;
    }
    WriteFuzzSeed("xsl_request", "error" + std::to_string(&t - kErrors), std::string(t.request));
  }
}

// The engine is itself an XML tree and here holds the template. ParseRequest gets the node x, and
// the index name i is found on the loop element around it.
TEST(XslParser, LoopNamesResolveThroughTheTemplateTree) {
  XslParser engine;
  ParseText(engine, "<loop index='i'><x/></loop>", kXmlModeFull);
  uint32_t x = FindElement(engine, "x");
  StringScanner request(Text("item[#i]"));
  request.SelectAll();
  // Every node keeps the loop value -1: the name is still undefined.
  EXPECT_EQ(engine.ParseRequest(0, request, x), -2);
  EXPECT_EQ(engine.last_error, 44);
  engine.last_error = 0;
  // With 0 in place of -1 the name counts as defined; the value is the slot of loop_counters()
  // that holds the loop's position.
  engine.NodeAt(FindElement(engine, "loop")).loop_value = 0;
  int32_t entry = engine.ParseRequest(0, request, x);
  ASSERT_GE(entry, 0);
  XmlParser package;
  ParseText(package, kPackage, kXmlModeFull);
  // Set after compiling, so it must be read when the request runs: position 2 selects the third
  // item, X.
  engine.loop_counters().SlotAt(0) = 2;
  Stack<uint32_t> result;
  engine.ExecuteRequest(&engine, 0, 0, package, entry, FindElement(package, "manifest"), result, -1,
                        kXslChildren);
  EXPECT_EQ(Describe(package, result), "item#X");
}

TEST(XslParser, ScannerWithAnErrorAndHostileRequests) {
  XslParser engine;
  StringScanner broken(Text("item"));
  broken.last_error = 3;
  // The scanner's own code 3 is not passed on: the engine refuses to compile and reports 28.
  EXPECT_EQ(engine.ParseRequest(0, broken, kXmlNoNode), -2);
  EXPECT_EQ(engine.last_error, 28);
  XmlParser package;
  ParseText(package, kPackage, kXmlModeFull);
  std::string deep(5000, '(');
  std::string chain = "a";
  for (int i = 0; i < 500; ++i) chain += "|a";
  std::string nested = "//*";
  for (int i = 0; i < 30; ++i) nested += "[//*";
  nested += std::string(30, ']');
  for (const std::string& request : {deep, chain, nested, std::string("//*//*//*//*//*//*")}) {
    Stack<uint32_t> result;
    int32_t code = SelectXmlNodes(Text(request), package, 0, result);
    // What counts is that the call returns, whether done, refused while compiling with 40 or 41,
    // or stopped with 52.
    EXPECT_TRUE(code == 0 || code == 40 || code == 41 || code == 52) << code;
  }
}

// A run spends at most XslParser::kRunBudget units of work and then stops
// with error 52. Regression: operand runs started from nodes with nothing
// below them, the steps of long paths and compared texts cost nothing, so a
// request the fuzzer found ran for seconds; these requests are cut now, while
// a plain search still reads a large tree whole.
TEST(XslParser, WorkBudgetCutsHostileRequestsButNotLargeTrees) {
  std::string flat = "<r>";
  for (int i = 0; i < 1800; ++i) flat += "<a/>";
  flat += "</r>";
  std::string deep;
  for (int i = 0; i < 900; ++i) deep += "<a>";
  deep += std::string(3000, 'x');
  // As deep as the document above but with a text of one character, so that a similar comparison
  // stays within the budget and returns 0.
  std::string short_deep;
  for (int i = 0; i < 900; ++i) short_deep += "<a>";
  short_deep += "x";
  std::string nested_self = "//*";
  for (int i = 0; i < 60; ++i) nested_self += "[.";
  nested_self += std::string(60, ']');
  std::string long_path = "//*";
  for (int i = 0; i < 1000; ++i) long_path += "/.";
  const struct {
    std::string request;
    const std::string* document;
    int32_t code;
  } kCases[] = {
      {" /*[//*/*[////*[//*/*//[////*[//*/*////[]]]//[]]]//]", &flat, 52},  // the finding
      {nested_self, &flat, 52},
      {long_path, &flat, 52},
      {"//*[//*[. != 'x']]", &deep, 52},
      {"//*[. = 'x']", &short_deep, 0},
  };
  for (const auto& t : kCases) {
    XmlParser document;
    ParseText(document, *t.document, kXmlModeFull);
    Stack<uint32_t> result;
    EXPECT_EQ(SelectXmlNodes(Text(t.request), document, 0, result), t.code)
        << t.request.substr(0, 60);
  }

  std::string large = "<r>";
  for (int i = 0; i < 200000; ++i) large += "<item/>";
  large += "</r>";
  XmlParser document;
  ParseText(document, large, kXmlModeFull);
  Stack<uint32_t> result;
  EXPECT_EQ(SelectXmlNodes(Text("//item"), document, 0, result), 0);
  // The closing entry is taken off the count. That all 200,000 items arrive shows the search was
  // not cut short.
  EXPECT_EQ(result.Count() - 1, 200000u);
}

}  // namespace

// The apply-xsl plug-in: its item arguments, its declarations, and builds of
// packages through XmlMake (transformations, fragments, errors, markers).

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "build_cache.h"
#include "xsl_test_util.h"

namespace {

// Exercises the plug-in at three levels. The argument and declaration tests parse a single item
// element through Handed and call the plug-in directly, comparing paths with the "/books/" prefix
// cut off by Relative. The marker test writes stylesheet variants to a scratch folder and asks for
// a verdict on each. The ApplyXslBuild tests run whole manifests through Run, then compare the
// console text, the products on disk and the state the fixture keeps in ok_, lastError_ and
// grantsScripting_. Most of those builds share this chapter and the stylesheet from ChapterXsl, so
// a change to either shifts the expected texts of several tests.
const char kChapterXml[] = "<chapter><p>Caf\xC3\xA9</p><p>Two</p></chapter>\n";

// Paragraphs of any input into an HTML body; `extra` goes after the
// templates.
std::string ChapterXsl(const std::string& extra = "") {
  // The select //p finds paragraphs at any depth, so the same stylesheet also works on a chapter
  // with paragraphs added by a fragment and on the output of an earlier step that used it.
  return Stylesheet(
      "<xsl:template match=\"/\"><html><body><xsl:apply-templates select=\"//p\"/></body></html>"
      "</xsl:template>\n"
      "<xsl:template match=\"p\"><p><xsl:value-of select=\".\"/></p></xsl:template>" +
      extra);
}

// The templates put no line breaks between the elements; the ones here come from writing the
// result as HTML. The text is UTF-8 because products are compared after ReadUtf16File has
// converted them.
const char kChapterHtml[] = "<html><body>\n<p>Caf\xC3\xA9</p>\n<p>Two</p>\n</body></html>\n";

// An item element in a work document, handed out as XmlMake hands it.
struct Handed {
  explicit Handed(const std::string& element) {
    StringScanner scanner(Utf8(element));
    scanner.SelectAll();
    work.Parse(scanner);
    // The item points into this same object, so a Handed must stay where it was built: a copy's
    // item would still refer to the parser of the original.
    item.parser = &work;
    // Node 0 stands above the parsed markup; its first child is the item element itself.
    item.node = work.NodeAt(0).Child(0);
    item.packagePath = WidePath("/books/novel.opf");
    item.cacheFolder = WidePath("/books/novel_opfcache");
  }
  // Declared before the item that points to it, so it is destroyed after it.
  XmlParser work;
  XmlMakeItem item;
};

std::string Relative(const String& path) {
  std::string text = Narrow(path);
  // Cuts the 7 characters of "/books/": "/books/x/chapter.xml" becomes "x/chapter.xml". A path
  // elsewhere, or an empty one, comes back unchanged, so a wrongly resolved path shows up whole in
  // the failure message.
  return text.rfind("/books/", 0) == 0 ? text.substr(7) : text;
}

TEST(ApplyXslArguments, ReadFromTheItemAndItsChildren) {
  struct Case {
    const char* name;
    std::string element;
    std::string input, stylesheet, output, id;
    int32_t kind;
  };
  // Kind 0 is HTML and 1 is XML. Without an output href the path is the input's with its extension
  // replaced to suit the kind: chapter.xml with text/html gives chapter.html, and "chapter" gives
  // chapter.html too. With no input either, the name is built from the id and placed in the cache
  // folder, as for the glossary. With an output href and no media type, the extension decides the
  // kind, whatever its case.
  const Case valid[] = {
      {"output beside the input, HTML by media type",
       "<item id=\"c\"><input href=\"chapter.xml\"/><stylesheet href=\"s.xsl\"/>"
       "<output media-type=\"text/html\"/></item>",
       "chapter.xml", "s.xsl", "chapter.html", "c", 0},
      {"XML by media type",
       "<item id=\"c\" href=\"x/chapter.xml\" stylesheet=\"s.xsl\">"
       "<output media-type=\"TEXT/XML\"/></item>",
       "x/chapter.xml", "s.xsl", "x/chapter.xml", "c", 1},
      {"input without extension", "<item id=\"c\" href=\"chapter\" stylesheet=\"s.xsl\"/>",
       "chapter", "s.xsl", "chapter.html", "c", 0},
      {"glossary: no input, no output href",
       "<item id=\"glossary\" stylesheet=\"g.xsl\"><term/></item>", "", "g.xsl",
       "novel_opfcache/xslapply-glossary.html", "glossary", 0},
      {"xhtml alone is XML",
       "<item id=\"c\" stylesheet=\"s.xsl\"><output href=\"a.xhtml\"/></item>", "", "s.xsl",
       "a.xhtml", "c", 1},
      {"HTML in capitals", "<item id=\"c\" stylesheet=\"s.xsl\"><output href=\"A.HTML\"/></item>",
       "", "s.xsl", "A.HTML", "c", 0},
      {".htm and the output's id",
       "<item id=\"c\" stylesheet=\"s.xsl\"><output href=\"a.htm\" id=\"o\"/></item>", "", "s.xsl",
       "a.htm", "o", 0},
      {"Add-To-Xsl counts as present", "<item id=\"c\" href=\"a.xml\"><Add-To-Xsl/></item>",
       "a.xml", "", "a.html", "c", 0},
      {"escapes decoded", "<item id=\"c\" href=\"a&amp;b.xml\" stylesheet=\"s&amp;t.xsl\"/>",
       "a&b.xml", "s&t.xsl", "a&b.html", "c", 0},
      {"the input's idref",
       "<item id=\"c\" stylesheet=\"s.xsl\"><input href=\"a.xml\" idref=\"g\"/></item>", "a.xml",
       "s.xsl", "a.html", "c", 0},
  };
  for (const Case& c : valid) {
    SCOPED_TRACE(c.name);
    Handed handed(c.element);
    ApplyXslPlugin plugin;
    ApplyXslArguments arguments;
    // An assertion rather than an expectation, since the fields compared below mean nothing after
    // a failed read.
    ASSERT_TRUE(plugin.ReadApplyXslArguments(handed.item, arguments));
    EXPECT_EQ(Relative(arguments.inputPath), c.input);
    EXPECT_EQ(Relative(arguments.stylesheetPath), c.stylesheet);
    EXPECT_EQ(Relative(arguments.outputPath), c.output);
    EXPECT_EQ(Narrow(arguments.outputId), c.id);
    EXPECT_EQ(arguments.outputKind, c.kind);
  }

  // Each element breaks one rule. The two-stylesheets case mixes "stylesheet" and "Stylesheet" to
  // show that both spellings count as the same child. In the last case the output's empty id
  // replaces the item's "c"; falling back to "c" would have given a name in the cache folder and a
  // successful read.
  const std::pair<const char*, std::string> invalid[] = {
      {"xhtml with text/html",
       "<item id=\"c\" stylesheet=\"s.xsl\"><output href=\"a.xhtml\" "
       "media-type=\"text/html\"/></item>"},
      {"xml with text/html",
       "<item id=\"c\" stylesheet=\"s.xsl\"><output href=\"a.xml\" "
       "media-type=\"text/html\"/></item>"},
      {"two inputs",
       "<item id=\"c\" stylesheet=\"s.xsl\"><input href=\"a\"/><input href=\"b\"/></item>"},
      {"two stylesheets",
       "<item id=\"c\" href=\"a\"><stylesheet href=\"s\"/><Stylesheet href=\"t\"/></item>"},
      {"two outputs", "<item id=\"c\" href=\"a\" stylesheet=\"s\"><output/><output/></item>"},
      {"empty input href", "<item id=\"c\" stylesheet=\"s.xsl\"><input href=\"\"/></item>"},
      {"input without href", "<item id=\"c\" stylesheet=\"s.xsl\"><input idref=\"g\"/></item>"},
      {"empty stylesheet href", "<item id=\"c\" href=\"a\"><stylesheet href=\"\"/></item>"},
      {"no stylesheet, no add-to-xsl", "<item id=\"c\" href=\"a.xml\"/>"},
      {"no input, no output href, no id", "<item stylesheet=\"s.xsl\"/>"},
      {"an empty output id is kept",
       "<item id=\"c\" stylesheet=\"s.xsl\"><output id=\"\"/></item>"},
  };
  for (const auto& [name, element] : invalid) {
    SCOPED_TRACE(name);
    Handed handed(element);
    ApplyXslPlugin plugin;
    ApplyXslArguments arguments;
    EXPECT_FALSE(plugin.ReadApplyXslArguments(handed.item, arguments));
  }
}

TEST(ApplyXslPlugin, DeclaresOutputInputAndStylesheet) {
  struct Case {
    const char* name;
    std::string element;
    std::vector<std::string> records;  // kind|id|file|media type
  };
  // The product comes first, then the input, then the stylesheet. An input's idref travels as the
  // id of its dependency record, beside the file. An input embedded in the item, or a stylesheet
  // made of fragments only, has no file and so gives no record.
  const Case cases[] = {
      {"all three",
       "<item id=\"c\"><input href=\"a.xml\"/><stylesheet href=\"s.xsl\"/></item>",
       {"0|c|a.html|text/html", "2||a.xml|", "2||s.xsl|"}},
      {"input by idref too",
       "<item id=\"c\" stylesheet=\"s.xsl\"><input href=\"a.xml\" idref=\"gen\"/>"
       "<output href=\"o.xml\" id=\"out\"/></item>",
       {"0|out|o.xml|text/xml", "2|gen|a.xml|", "2||s.xsl|"}},
      {"embedded input, fragments only",
       "<item id=\"g\"><add-to-xsl/></item>",
       {"0|g|novel_opfcache/xslapply-g.html|text/html"}},
      {"invalid: nothing", "<item id=\"c\"/>", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Handed handed(c.element);
    ApplyXslPlugin plugin;
    Storage<XmlMakeDependency> records;
    // Declare must return false exactly when the case expects no records.
    EXPECT_EQ(plugin.Declare(handed.item, records), !c.records.empty());
    std::vector<std::string> seen;
    for (uint32_t r = 0; r < records.Count(); ++r)
      seen.push_back(std::to_string(records[r].kind) + "|" + Narrow(records[r].id) + "|" +
                     Relative(records[r].file) + "|" + Narrow(records[r].mediaType));
    EXPECT_EQ(seen, c.records);
  }
}

TEST(ApplyXslPlugin, MediaTypeOfARecordFollowsTheOutputKind) {
  Storage<XmlMakeDependency> list;
  const String file(u"/b/x"), id(u"x");
  ASSERT_TRUE(ApplyXslPlugin::AddDependencyRecord(list, kXmlMakeProduct, file, id, 0));
  ASSERT_TRUE(ApplyXslPlugin::AddDependencyRecord(list, kXmlMakeProduct, file, id, 1));
  // 7 is neither of the output kinds used above: the record is still appended, but its media type
  // stays empty.
  ASSERT_TRUE(ApplyXslPlugin::AddDependencyRecord(list, kXmlMakeProduct, file, id, 7));
  // Kind 0 would mean text/html for a product; a dependency gets no media type whatever kind is
  // passed.
  ASSERT_TRUE(ApplyXslPlugin::AddDependencyRecord(list, kXmlMakeDependency, file, id, 0));
  const char* expected[] = {"text/html", "text/xml", "", ""};
  for (uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(Narrow(list[i].mediaType), expected[i]) << i;
    EXPECT_EQ(list[i].item, -1);
    EXPECT_EQ(list[i].instance, -1);
  }
}

TEST(StylesheetMarker, ValidOnlyWithTheKeyAndUpperCaseDigits) {
  ScratchDir dir;
  const std::string body = Stylesheet("<!-- [[CHECKSUM:00000000]] -->");
  std::string lower = Signed(body);
  // "[[CHECKSUM:" is 11 characters long, so this is the first of the eight digits.
  const size_t digits = lower.find("[[CHECKSUM:") + 11;
  // A checksum without letters, such as 12345678, is unchanged by this. The table therefore
  // expects the lower-case file to be valid just when it still equals the signed one.
  for (size_t i = digits; i < digits + 8; ++i)
    lower[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(lower[i])));
  std::string altered = Signed(body);
  // The replacement has the same length, so the marker stays in place with its digits intact and
  // only the content around it differs.
  altered.replace(altered.find("version"), 7, "Version");
  std::string unkeyed = body;  // the digits of a checksum without the key
  {
    std::string zeroed = body;
    const size_t at = zeroed.find("[[CHECKSUM:") + 11;
    // The checksum is taken with zero bytes in the places of the eight digits, as they cannot take
    // part in their own value.
    for (size_t i = at; i < at + 8; ++i) zeroed[i] = '\0';
    Crc32Table table;
    char hex[9];
    // %08X pads to eight upper-case digits, and the ninth byte of hex holds the terminator. The
    // marker is thus well formed, leaving the absent key as the reason for its refusal.
    std::snprintf(hex, sizeof hex, "%08X", table.Compute(zeroed.data(), zeroed.size()));
    unkeyed.replace(at, 8, hex);
  }
  const std::string only_marker = Signed("[[CHECKSUM:00000000]]");
  // 11 characters of opening, 8 digits and the closing "]]" make 21, the shortest possible file
  // with a marker. The 20-byte case below drops the first bracket from it.
  ASSERT_EQ(only_marker.size(), 21u);
  struct {
    const char* name;
    std::string content;
    bool valid;
  } cases[] = {
      {"signed", Signed(body), true},
      {"the marker is the whole 21-byte file", only_marker, true},
      {"two markers: the first counts", Signed(body) + "[[CHECKSUM:12345678]]", false},
      {"lower-case digits", lower, lower == Signed(body)},
      {"file changed after signing", altered, false},
      {"checksum without the key", unkeyed, false},
      {"no marker", Stylesheet(""), false},
      {"20 bytes", only_marker.substr(1), false},
      {"digits that are no hex", "[[CHECKSUM:0000000G]]", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteBytes(dir / "s.xsl", c.content));
    EXPECT_EQ(HasValidStylesheetMarker(WidePath(dir / "s.xsl")), c.valid);
  }
  EXPECT_FALSE(HasValidStylesheetMarker(WidePath(dir / "missing.xsl")));
}

class ApplyXslBuild : public BookFolder {
 protected:
  // Runs before each test, so a test may delete or overwrite either file without affecting the
  // next.
  void SetUp() override {
    Write("chapter.xml", kChapterXml);
    Write("chapter.xsl", ChapterXsl());
  }
};

TEST_F(ApplyXslBuild, ChapterToHtmlBesideIt) {
  // The whole console text is compared, so a successful build must print this one line and nothing
  // else.
  EXPECT_EQ(Run("<item id=\"ch\" href=\"chapter.html\" plugin-id=\"apply-xsl\">"
                "<input href=\"chapter.xml\"/><stylesheet href=\"chapter.xsl\"/>"
                "<output media-type=\"text/html\"/></item>\n"),
            BuiltLine("ch", "apply-xsl"));
  EXPECT_TRUE(ok_);
  EXPECT_EQ(ReadUtf16File(Path("chapter.html")), kChapterHtml);
  // Up to date: nothing happens on the next run.
  EXPECT_EQ(Run("<item id=\"ch\" href=\"chapter.html\" plugin-id=\"apply-xsl\">"
                "<input href=\"chapter.xml\"/><stylesheet href=\"chapter.xsl\"/>"
                "<output media-type=\"text/html\"/></item>\n"),
            "");
}

TEST_F(ApplyXslBuild, GlossaryFromTheItemItselfIntoTheCacheFolder) {
  // The template matches /item because, with no input named, the item element itself is the
  // document being transformed and its term children are the data.
  Write("glossary.xsl",
        Stylesheet("<xsl:output method=\"html\"/>"
                   "<xsl:template match=\"/item\"><dl><xsl:for-each select=\"term\">"
                   "<dt><xsl:value-of select=\"@name\"/></dt><dd><xsl:value-of select=\".\"/></dd>"
                   "</xsl:for-each></dl></xsl:template>"));
  EXPECT_EQ(Run("<item id=\"glossary\" plugin-id=\"apply-xsl\" stylesheet=\"glossary.xsl\">"
                "<term name=\"leaf\">a green thing</term><term name=\"bark\">its skin</term>"
                "</item>\n"),
            BuiltLine("glossary", "apply-xsl"));
  EXPECT_EQ(
      ReadUtf16File(Path("book_opfcache/xslapply-glossary.html")),
      "<dl>\n<dt>leaf</dt>\n<dd>a green thing</dd>\n<dt>bark</dt>\n<dd>its skin</dd>\n</dl>\n");
}

TEST_F(ApplyXslBuild, ParseErrorNamesLineColumnAndSourceLine) {
  // The faulty third line has 12 characters, two blanks, "<p>", "one" and "</b>", so the reported
  // column 13 lies just after the wrong end tag. The filepos counts from the start of the file and
  // moves with any change to the lines above, kXslNamespace included.
  Write("broken.xsl", std::string("<xsl:stylesheet version=\"1.0\" ") + kXslNamespace +
                          ">\n<xsl:template match=\"/\">\n  <p>one</b>\n</xsl:template>\n"
                          "</xsl:stylesheet>\n");
  EXPECT_EQ(
      Run("<item id=\"bad\" plugin-id=\"apply-xsl\" href=\"chapter.xml\" "
          "stylesheet=\"broken.xsl\"/>\n"),
      PluginLine("Info", "apply-xsl", "bad", "Loading file: DIR/broken.xsl") +
          PluginLine("Error", "apply-xsl", "bad",
                     "Parsing error: Opening and ending tag mismatch: p line 3 and b (code: 4C)"
                     " at line 3,13 (filepos: 118) (source text is: \"  <p>one</b>\")") +
          "Error(xmlmake): could not build item bad\n");
  EXPECT_FALSE(ok_);
  EXPECT_EQ(lastError_, 254);
  EXPECT_FALSE(Exists(Path("chapter.html")));
}

TEST_F(ApplyXslBuild, EmptyResultIsDeletedAndTheStylesheetSaved) {
  // A template for the root with an empty body keeps XSLT's built-in rules from copying the
  // chapter's text, so the result is truly empty.
  Write("empty.xsl", Stylesheet("<xsl:template match=\"/\"/>"));
  // An older product is put in place so that its disappearance shows the failed build leaves no
  // stale file behind.
  Write("chapter.html", "an old product");
  EXPECT_EQ(Run("<item id=\"e\" plugin-id=\"apply-xsl\" href=\"chapter.xml\" "
                "stylesheet=\"empty.xsl\"/>\n"),
            PluginLine("Info", "apply-xsl", "e", "Loaded file: DIR/chapter.xml") +
                "Error(xmlmake): could not build item e\n");
  EXPECT_FALSE(Exists(Path("chapter.html")));
  EXPECT_NE(ReadBytes(Path("book_opfcache/badxsl.xsl")).find("<xsl:template match=\"/\"/>"),
            std::string::npos);
}

TEST_F(ApplyXslBuild, FragmentsAppendedInOrderAndOnlyExactNamesMerged) {
  // The stylesheet's own template for p is overridden by the fragment's,
  // which comes after it; the input gets two more paragraphs; Add-To-Xml is
  // not the name of a fragment.
  Write("upper.xsl", ChapterXsl());
  // The full console line also shows that the ignored Add-To-Xml causes no message. Merging takes
  // exact names only, whereas reading the arguments accepts Add-To-Xsl as a sign that fragments
  // are present.
  EXPECT_EQ(Run("<item id=\"f\" plugin-id=\"apply-xsl\" stylesheet=\"upper.xsl\">"
                "<input href=\"chapter.xml\"/><output href=\"f.html\"/>"
                "<add-to-xsl " +
                std::string(kXslNamespace) +
                ">"
                "<xsl:template match=\"p\"><p>[<xsl:value-of select=\".\"/>]</p></xsl:template>"
                "</add-to-xsl>"
                "<add-to-xml><p>Three</p><p>Four</p></add-to-xml>"
                "<Add-To-Xml><p>Ignored</p></Add-To-Xml></item>\n"),
            BuiltLine("f", "apply-xsl"));
  EXPECT_EQ(ReadUtf16File(Path("f.html")),
            "<html><body>\n<p>[Caf\xC3\xA9]</p>\n<p>[Two]</p>\n<p>[Three]</p>\n<p>[Four]</p>\n"
            "</body></html>\n");

  // Fragments alone: the built-in stylesheet writes XML, and declares the
  // prefixes of the book's mark-up for them.
  EXPECT_EQ(Run("<item id=\"g\" plugin-id=\"apply-xsl\" href=\"chapter.xml\">"
                "<output href=\"g.xml\"/>"
                "<add-to-xsl " +
                std::string(kXslNamespace) +
                "><xsl:template match=\"/\">"
                "<list><xsl:copy-of select=\"//p\"/></list></xsl:template></add-to-xsl>"
                "</item>\n"),
            BuiltLine("g", "apply-xsl"));
  // A literal result element carries the namespaces in scope in its stylesheet, apart from the
  // XSLT one, so list shows the three prefixes although nothing in it uses them.
  EXPECT_EQ(
      ReadUtf16File(Path("g.xml")),
      "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<list xmlns:tvx=\"urn:folivane:inkbind:tvx\" "
      "xmlns:xlink=\"http://www.w3.org/1999/xlink\" xmlns:idx=\"urn:folivane:inkbind:idx\">"
      "<p>Caf\xC3\xA9</p><p>Two</p></list>\n");
}

TEST_F(ApplyXslBuild, TransformationFailureGivesTheErrorText) {
  // Template f calls itself with no end condition, so the transformation can only stop at the
  // processor's recursion limit.
  Write("loop.xsl", Stylesheet("<xsl:template match=\"/\"><r><xsl:call-template name=\"f\"/></r>"
                               "</xsl:template>"
                               "<xsl:template name=\"f\"><x/><xsl:call-template name=\"f\"/>"
                               "</xsl:template>"));
  const std::string output =
      Run("<item id=\"l\" plugin-id=\"apply-xsl\" href=\"chapter.xml\" "
          "stylesheet=\"loop.xsl\"/>\n");
  // Only the part before "Error code" is compared exactly. The description after it includes the
  // XSLT library's own wording, so the checks below look for single pieces of it.
  EXPECT_EQ(output.substr(0, output.find("Error code")),
            PluginLine("Info", "apply-xsl", "l", "Loaded file: DIR/chapter.xml") +
                PluginLine("Info", "apply-xsl", "l", "Loaded file: DIR/loop.xsl") +
                "Error(xmlmake plugin): plugin(apply-xsl), item(l): \n     ");
  EXPECT_NE(output.find("Error code: 80004005, Description: "), std::string::npos) << output;
  EXPECT_NE(output.find("infinite template recursion"), std::string::npos) << output;
  EXPECT_NE(output.find(", Source: "), std::string::npos) << output;
  EXPECT_EQ(lastError_, 254);
  EXPECT_FALSE(Exists(Path("chapter.html")));
}

TEST_F(ApplyXslBuild, SecondStepFailingKeepsTheFirstInTheCache) {
  Write("broken.xsl", "<xsl:stylesheet");
  // The href xmm:prev makes the second step read what the first one wrote, one.xml. The order of
  // the two process elements therefore matters.
  const std::string manifest =
      "<item id=\"two\" href=\"two.html\" plugin-id=\"apply-xsl\">"
      "<process id=\"s1\"><input href=\"chapter.xml\"/><stylesheet href=\"chapter.xsl\"/>"
      "<output href=\"one.xml\"/></process>"
      "<process id=\"s2\"><input href=\"xmm:prev\"/><stylesheet href=\"broken.xsl\"/>"
      "<output href=\"two.html\"/></process></item>\n";
  const std::string first = Run(manifest);
  // Compares the first line alone, which shows that s1 was built before s2 failed; the messages
  // about the broken stylesheet follow it.
  EXPECT_EQ(first.substr(0, first.find('\n') + 1), BuiltLine("s1", "apply-xsl"));
  EXPECT_NE(first.find("Error(xmlmake): could not build item s2\n"), std::string::npos) << first;
  EXPECT_EQ(lastError_, 254);
  BuildCache cache;
  ASSERT_TRUE(cache.Load(WidePath(Path("book_opfcache/build_parameters.xml"))));
  String markup;
  // Steps are stored under the item's id with their index from 0. Having entry 0 without entry 1
  // is what lets the next run skip s1 and repeat s2.
  EXPECT_TRUE(cache.GetStored(Utf8("two"), 0, markup));
  EXPECT_FALSE(cache.GetStored(Utf8("two"), 1, markup));

  // Mended, only the second step runs.
  Write("broken.xsl", ChapterXsl());
  EXPECT_EQ(Run(manifest), BuiltLine("s2", "apply-xsl"));
  // Applying the same stylesheet twice gives the same page, because one.xml still holds the two
  // paragraphs that //p looks for.
  EXPECT_EQ(ReadUtf16File(Path("two.html")), kChapterHtml);
}

TEST_F(ApplyXslBuild, RebuildRemovesTheProducts) {
  const std::string manifest =
      "<item id=\"ch\" plugin-id=\"apply-xsl\" href=\"chapter.xml\" "
      "stylesheet=\"chapter.xsl\"/>\n";
  Run(manifest);
  ASSERT_TRUE(Exists(Path("chapter.html")));
  // Without its input the item cannot be built again, so what the rebuild
  // removed stays removed.
  std::remove(Path("chapter.xml").c_str());
  // The second argument asks for a rebuild, which deletes the products before building.
  Run(manifest, true);
  EXPECT_FALSE(Exists(Path("chapter.html")));
  // The stylesheet is a dependency and not a product, so the rebuild must leave it alone.
  EXPECT_TRUE(Exists(Path("chapter.xsl")));
}

TEST_F(ApplyXslBuild, StylesheetsGrantScriptingOnlyWhenAllAreMarked) {
  Write("marked.xsl", Signed(ChapterXsl("<!-- [[CHECKSUM:00000000]] -->")));
  // The word "second" makes this file's content differ from marked.xsl, so it is signed on its own
  // account.
  Write("marked2.xsl", Signed(ChapterXsl("<!-- second [[CHECKSUM:00000000]] -->")));
  Write("plain.xsl", ChapterXsl());
  // Checked first, so that a refused grant below cannot be put down to a badly made marker.
  ASSERT_TRUE(HasValidStylesheetMarker(WidePath(Path("marked.xsl"))));
  ASSERT_TRUE(HasValidStylesheetMarker(WidePath(Path("marked2.xsl"))));
  // An empty stylesheet name yields an item with an empty add-to-xsl instead, which is valid but
  // applies no stylesheet file. Each id names its own output, so two items in one manifest do not
  // collide.
  auto item = [](const std::string& id, const std::string& stylesheet) {
    return "<item id=\"" + id + "\" plugin-id=\"apply-xsl\" href=\"chapter.xml\">" +
           (stylesheet.empty() ? "<add-to-xsl/>" : "<stylesheet href=\"" + stylesheet + "\"/>") +
           "<output href=\"" + id + ".html\"/></item>\n";
  };
  struct {
    const char* name;
    std::string manifest;
    bool grants;
  } cases[] = {
      {"every stylesheet marked", item("a", "marked.xsl") + item("b", "marked2.xsl"), true},
      {"one marked, one not", item("a", "marked.xsl") + item("b", "plain.xsl"), false},
      {"the unmarked first", item("a", "plain.xsl") + item("b", "marked.xsl"), false},
      {"fragments only: no stylesheet applied", item("a", ""), false},
      {"no apply-xsl item", "<item id=\"x\" href=\"x.html\"/>\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Run(c.manifest);
    EXPECT_EQ(grantsScripting_, c.grants);
  }
  // A marked stylesheet outside a confined build is not read, so not marked.
  ASSERT_EQ(mkdir(Path("work").c_str(), 0755), 0);
  // The package now lies in work, so its chapter.xml must be there too, while ../marked.xsl leads
  // out of that folder.
  Write("work/chapter.xml", kChapterXml);
  Run(item("a", "../marked.xsl"), false, Path("work"), "", "work/book.opf");
  EXPECT_FALSE(grantsScripting_);
  // The same manifest without the confining folder: the grant returns, so the confinement alone
  // made the difference in the run before.
  Run(item("a", "../marked.xsl"), false, "", "", "work/book.opf");
  EXPECT_TRUE(grantsScripting_);
}

}  // namespace

// The TOC plug-in: level rules, the table written from a package's documents
// and generated items, ids written back and removed again.

#include "xml_make_toc_plugin.h"

#include <gtest/gtest.h>

#include "xsl_test_util.h"

namespace {

// The UTF-8 byte order mark. Table() returns the table file with its first bytes kept, so each
// expected table that is compared whole has to start with this mark.
const char kUtf8Mark[] = "\xEF\xBB\xBF";

// The wrapper is fixed text, so a test can call this again with the same body to prove that a
// build left a document byte for byte as it was.
std::string Document(const std::string& body) {
  return "<html><head><title>T</title></head><body>\n" + body + "</body></html>\n";
}

// The id doubles as the file name: "ch1" gives href "ch1.html". A test therefore uses one word for
// the manifest item, the spine entry and the file it writes.
std::string DocumentItem(const std::string& id) {
  return "<item id=\"" + id + "\" href=\"" + id + ".html\" media-type=\"text/x-oeb1-document\"/>\n";
}

std::string TocItem(const std::string& levels) {
  return "<item id=\"toc\" href=\"toc.xml\" plugin-id=\"toc\">" + levels + "</item>\n";
}

// The second tag is upper-case on purpose, while the documents hold lower-case h2 elements. The
// expected tables list those headings, so tag names have to match without regard to case.
const char kTwoLevels[] = "<level depth=\"1\" tag=\"h1\"/><level depth=\"2\" tag=\"H2\"/>";

std::string Spine(const std::vector<std::string>& ids) {
  std::string spine;
  for (const std::string& id : ids) spine += "<itemref idref=\"" + id + "\"/>";
  return spine;
}

// An info message of the TOC plug-in about the item "toc".
std::string Said(const std::string& text) { return PluginLine("Info", "toc", "toc", text); }

class TocBuild : public BookFolder {
 protected:
  // Each pass searches from the start and replaces one occurrence of the scratch folder's path,
  // until none is left. Expected tables can then be written with a fixed "DIR", although the
  // folder differs from run to run.
  std::string Table() {
    std::string text = ReadBytes(Path("book_opfcache/toc-toc.xml"));
    for (size_t at; (at = text.find(dir_.path())) != std::string::npos;)
      text.replace(at, dir_.path().size(), "DIR");
    return text;
  }
};

// Ids are numbered per document, and only a heading that needs one uses up a number. In ch1, "One"
// gets 0, "One.A" gets 1, "One.B" keeps "intro" and takes none, and "Two" gets 2. In ch2 the count
// starts at 0 again.
TEST_F(TocBuild, TableOfHeadingsAndGeneratedItemsInSpineOrder) {
  Write("ch1.html", Document("<h2>Before</h2>\n<h1>One</h1>\n<h2 class=\"x\">One.A</h2>\n"
                             "<h2 id=\"intro\">One.B &amp; more</h2>\n<h1>Two</h1>\n"));
  Write("ch2.html", Document("<h1>Caf&#233;</h1>\n"));
  Write("index.xml", "<?xml version=\"1.0\"?>\n<item title=\"Index\"><item title=\"A\"/></item>");
  // "unlisted" is in the manifest but not in the spine, and no such file is written. The exact
  // output expected below has no line for it, so an item outside the spine is not even opened.
  const std::string manifest =
      DocumentItem("ch1") + DocumentItem("ch2") + DocumentItem("unlisted") +
      "<item id=\"index\" href=\"index.xml\" media-type=\"text/x-tvx-manifest-item\" "
      "ui-item-type=\"index\"/>\n" +
      TocItem(kTwoLevels);
  EXPECT_EQ(Run(manifest, false, "", Spine({"ch1", "index", "ch2"})),
            Said("Saving file: DIR/book_opfcache/toc-toc.xml") +
                Said("Loading file: DIR/ch1.html") + Said("Loaded file: DIR/ch1.html") +
                Said("Saving file: DIR/ch1.html") + Said("Saved file: DIR/ch1.html") +
                Said("Loading file: DIR/index.xml") + Said("Loaded file: DIR/index.xml") +
                Said("Loading file: DIR/ch2.html") + Said("Loaded file: DIR/ch2.html") +
                Said("Saving file: DIR/ch2.html") + Said("Saved file: DIR/ch2.html") +
                Said("Saved file: DIR/book_opfcache/toc-toc.xml") + BuiltLine("toc", "toc"));
  EXPECT_TRUE(ok_);
  // A level 2 heading nests in the item of the level 1 heading before it. The character reference
  // &#233; comes out as the two UTF-8 bytes C3 A9, while &amp; stays escaped. The generated index
  // is taken over with its nested item, and only its outer item gains an href.
  EXPECT_EQ(Table(), std::string(kUtf8Mark) +
                         "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<toc>\n"
                         "<item href=\"DIR/ch1.html#tvx_toc_0\" title=\"One\">"
                         "<item href=\"DIR/ch1.html#tvx_toc_1\" title=\"One.A\"/>"
                         "<item href=\"DIR/ch1.html#intro\" title=\"One.B &amp; more\"/></item>"
                         "<item href=\"DIR/ch1.html#tvx_toc_2\" title=\"Two\"/>"
                         "\n<item title=\"Index\" href=\"index.html\"><item title=\"A\"/></item>"
                         "<item href=\"DIR/ch2.html#tvx_toc_0\" title=\"Caf\xC3\xA9\"/>"
                         "\n</toc>\n");
  // The ids are in the documents now; the heading before any level 1 got
  // none, and the existing id stayed.
  const std::string ch1 = ReadBytes(Path("ch1.html"));
  EXPECT_NE(ch1.find("<h2>Before</h2>"), std::string::npos) << ch1;
  EXPECT_NE(ch1.find("<h1 id=\"tvx_toc_0\">One</h1>"), std::string::npos) << ch1;
  EXPECT_NE(ch1.find("<h2 class=\"x\" id=\"tvx_toc_1\">One.A</h2>"), std::string::npos) << ch1;
  EXPECT_NE(ch1.find("<h2 id=\"intro\">One.B &amp; more</h2>"), std::string::npos) << ch1;
  EXPECT_NE(ch1.find("<h1 id=\"tvx_toc_2\">Two</h1>"), std::string::npos) << ch1;

  // Unchanged documents are not written again, and the table is up to date.
  Touch(Path("ch1.html"), "2020-01-01 00:00:00");
  // All sources are dated a day before the table. The file times left by the first build would not
  // give a reliable order, since everything was written within moments.
  Touch(Path("ch2.html"), "2020-01-01 00:00:00");
  Touch(Path("index.xml"), "2020-01-01 00:00:00");
  Touch(Path("book_opfcache/toc-toc.xml"), "2020-01-02 00:00:00");
  // The package is written and dated by hand, and the compiler is started directly, because Run()
  // would write book.opf anew and make it newer than the table.
  Write("book.opf", PackageText(manifest, Spine({"ch1", "index", "ch2"})));
  Touch(Path("book.opf"), "2020-01-01 00:00:00");
  {
    CompilerRun run(Path("book.opf"));
    EXPECT_TRUE(run.LoadAndBuild());
  }
  // Empty output means more than no saving: not even a "Loading file" line or a "Built item" line
  // was printed.
  EXPECT_EQ(Output(), "");

  // Level 2 dropped: its generated ids go, the document is written back.
  EXPECT_NE(Run(DocumentItem("ch1") + TocItem("<level depth=\"1\" tag=\"h1\"/>"), false, "",
                Spine({"ch1"}))
                .find(Said("Saved file: DIR/ch1.html")),
            std::string::npos);
  // Numbers are given afresh in each build. With level 2 gone, "One.A" loses tvx_toc_1 and "Two"
  // moves from tvx_toc_2 to tvx_toc_1. The id "intro" stays, as it does not have the generated
  // form.
  const std::string again = ReadBytes(Path("ch1.html"));
  EXPECT_NE(again.find("<h2 class=\"x\">One.A</h2>"), std::string::npos) << again;
  EXPECT_NE(again.find("<h2 id=\"intro\">"), std::string::npos) << again;
  EXPECT_NE(again.find("<h1 id=\"tvx_toc_1\">Two</h1>"), std::string::npos) << again;
}

// Seventeen headings take the numbers 0 to 16, just enough to reach a second hexadecimal digit:
// H15 gets F and H16 gets 10. The title is checked along with the id, because with decimal numbers
// tvx_toc_10 would exist too, but on H10.
TEST_F(TocBuild, SeventeenthIdIsHexadecimal) {
  std::string body;
  for (int i = 0; i < 17; ++i) body += "<h1>H" + std::to_string(i) + "</h1>\n";
  Write("ch.html", Document(body));
  Run(DocumentItem("ch") + TocItem("<level depth=\"1\" tag=\"h1\"/>"), false, "", Spine({"ch"}));
  const std::string table = Table();
  EXPECT_NE(table.find("#tvx_toc_F\" title=\"H15\""), std::string::npos) << table;
  EXPECT_NE(table.find("#tvx_toc_10\" title=\"H16\""), std::string::npos) << table;
  EXPECT_NE(ReadBytes(Path("ch.html")).find("<h1 id=\"tvx_toc_10\">H16</h1>"), std::string::npos);
}

TEST_F(TocBuild, WithoutLevelsOnlyGeneratedItems) {
  Write("ch.html", Document("<h1>One</h1>\n"));
  Write("gen.xml", "<item title=\"Generated\"/>");
  Run(DocumentItem("ch") +
          "<item id=\"gen\" href=\"gen.xml\" media-type=\"text/x-tvx-manifest-item\" "
          "ui-item-type=\"x\"/>\n" +
          TocItem(""),
      false, "", Spine({"ch", "gen"}));
  EXPECT_EQ(Table(), std::string(kUtf8Mark) +
                         "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<toc>\n"
                         "<item title=\"Generated\" href=\"gen.html\"/>\n</toc>\n");
  // With no levels to look for, the document stays untouched although it has an h1 and is in the
  // spine.
  EXPECT_EQ(ReadBytes(Path("ch.html")), Document("<h1>One</h1>\n"));
}

TEST_F(TocBuild, LevelWithoutTagOrAttributeIsReported) {
  const std::string output =
      Run(TocItem("<level depth=\"1\" tag=\"h1\"/><level depth=\"3\" tag=\"h3\"/>"));
  // A plug-in message spans two lines, so the text up to the second line end is compared. With
  // fewer than two line ends, npos + 1 wraps to 0, the substring is empty and the check fails.
  EXPECT_EQ(output.substr(0, output.find('\n', output.find('\n') + 1) + 1),
            PluginLine("Error", "toc", "toc",
                       "XmlMakeTocPlugin: level for TOC extraction defined incorrectly: 2"));
  EXPECT_FALSE(ok_);
  // Huge depths cost nothing: the first missing level is named.
  EXPECT_NE(Run(TocItem("<level depth=\"1\" tag=\"h1\"/><level depth=\"4000000000\" tag=\"h3\"/>"))
                .find("defined incorrectly: 2\n"),
            std::string::npos);
  // The order of the level elements does not matter: depth 2 before depth 1 is accepted. Depth 3
  // is present but names neither tag nor attribute, so it counts as missing and is the one
  // reported.
  EXPECT_NE(Run(TocItem("<level depth=\"2\" tag=\"h2\"/><level depth=\"1\" tag=\"h1\"/>"
                        "<level depth=\"3\"/>"))
                .find("defined incorrectly: 3\n"),
            std::string::npos);
}

TEST_F(TocBuild, DeclaresTheTableThePackageAndItsSources) {
  const std::string manifest = DocumentItem("ch1") + DocumentItem("ch2") +
                               "<item id=\"gen\" href=\"gen.xml\" "
                               "media-type=\"text/x-tvx-manifest-item\" ui-item-type=\"x\"/>\n";
  // Each record is written as kind:id:file:mediaType. The spine order gen, ch2, ch1 differs from
  // the manifest order ch1, ch2, gen, and the records must follow the spine. Without levels no
  // headings are read, so the documents are no dependencies.
  struct {
    const char* name;
    std::string levels;
    std::vector<std::string> records;
  } cases[] = {
      {"with levels",
       kTwoLevels,
       {"0:toc:book_opfcache/toc-toc.xml:text/xml",
        "2::book.opf:", "2:gen::", "2:ch2::", "2:ch1::"}},
      {"without levels",
       "",
       {"0:toc:book_opfcache/toc-toc.xml:text/xml", "2::book.opf:", "2:gen::"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Write("book.opf", PackageText(manifest + TocItem(c.levels), Spine({"gen", "ch2", "ch1"})));
    CompilerRun run(Path("book.opf"));
    // Loading alone has to declare the records. Nothing is built, and none of the source files
    // exists in the folder.
    ASSERT_TRUE(run.Load());
    std::vector<std::string> records;
    for (uint32_t r = 0; r < run.make().records().Count(); ++r) {
      const XmlMakeDependency& d = run.make().records()[r];
      if (d.kind == kXmlMakePackageFile) continue;
      std::string file = Narrow(d.file);
      // rfind with position 0 tests for a prefix. The folder and its slash are cut off, so that
      // the expected records can use relative names.
      if (file.rfind(dir_.path() + "/", 0) == 0) file = file.substr(dir_.path().size() + 1);
      records.push_back(std::to_string(d.kind) + ":" + Narrow(d.id) + ":" + file + ":" +
                        Narrow(d.mediaType));
    }
    EXPECT_EQ(records, c.records);
  }
}

TEST(XmlMakeTocPlugin, LevelRulesMatchByTagAttributeAndValue) {
  ScratchDir dir;
  ASSERT_TRUE(WriteBytes(
      dir / "d.html",
      Document("<div class=\"Chapter\">A</div><p class=\"chapter\">B</p><p class=\"other\">C</p>"
               "<span class=\"\">D</span><h1 id=\"TVX_TOC_9\">E</h1>")));
  // Values and attribute names match without regard to case, so "chapter" finds "Chapter" and
  // "CLASS" finds class. An attribute with an empty value still counts as present, which brings in
  // D. Tag and attribute must both hold. In the last case the second level sets only the value,
  // tag p and attribute class remain from the first, and C alone is left.
  struct {
    const char* name;
    std::string levels;
    std::vector<std::string> titles;
  } cases[] = {
      {"attribute and value, any element",
       "<level depth=\"1\" attribute=\"class\" value=\"chapter\"/>",
       {"A", "B"}},
      {"attribute with any value",
       "<level depth=\"1\" attribute=\"CLASS\"/>",
       {"A", "B", "C", "D"}},
      {"tag and attribute", "<level depth=\"1\" tag=\"p\" attribute=\"class\"/>", {"B", "C"}},
      {"a later level of the same depth overrides what it names",
       "<level depth=\"1\" tag=\"p\" attribute=\"class\"/><level depth=\"1\" value=\"other\"/>",
       {"C"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The item only points at this parser, so the parser has to outlive each use of the item in
    // the loop body.
    XmlParser work;
    StringScanner scanner(Utf8("<item id=\"t\">" + c.levels + "</item>"));
    scanner.SelectAll();
    work.Parse(scanner);
    XmlMakeItem item;
    item.parser = &work;
    item.node = work.NodeAt(0).Child(0);
    item.packagePath = WidePath(dir / "book.opf");
    XmlMakeTocPlugin plugin;
    Storage<TocLevel> rules;
    plugin.ReadTocLevels(item, rules);
    XmlParser tree;
    ASSERT_TRUE(plugin.ExtractTocFromDocument(item, WidePath(dir / "d.html"), rules, tree));
    std::vector<std::string> titles;
    // The walk goes over all nodes of the extracted tree whatever their depth, and elements
    // without a title are passed over.
    for (uint32_t n = 0; n < tree.NodeCount(); ++n) {
      String title;
      if (tree.NodeAt(n).kind == kXmlElement && tree.GetAttribute(n, String(u"title"), title, true))
        titles.push_back(Narrow(title));
    }
    EXPECT_EQ(titles, c.titles);
  }
  // Without a build to say the document is the package's, nothing is
  // written back, not even the generated id that no longer matches.
  EXPECT_NE(ReadBytes(dir / "d.html").find("TVX_TOC_9"), std::string::npos);
}

}  // namespace

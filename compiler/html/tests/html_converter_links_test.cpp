// Links, anchors and images through the converter: the book text written, and
// the link references, link targets and media entries left in the context.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "console_capture.h"
#include "html_converter.h"
#include "html_test_util.h"

namespace {

// One document converted into a context that outlives the conversion.
struct LinkConversion {
  // Members are destroyed in reverse order, so the folder outlives the context that keeps paths
  // into it. Each test case makes its own LinkConversion and so sees no entries from the cases
  // before it.
  ScratchDir dir;
  BuildContext context;
  std::string text;
  int32_t error = 0;
  uint32_t resolved_references = 0;  // the converter's, after the conversion

  // Writes the page (the body's content given) and converts it.
  void Convert(const std::string& body) {
    const std::string page = dir / "page.html";
    // The expected texts in the tables show what becomes of this frame: its tags and the title are
    // absent from the book text, and one blank follows the body's content.
    WriteBytes(page, "<html><head><title>t</title></head><body>" + body + "</body></html>");
    // ExternalAnchors creates the index set before it calls Convert and reads it afterwards, so
    // that test depends on this reset leaving the index set in place.
    context.ResetForBuild(true);
    HtmlConverter converter(&context);
    StringScanner source;
    // Goes into the load as -1 and is then handed to ParseSource, so the page is parsed with
    // whatever code page the load leaves here; the two calls must keep this order.
    int32_t code_page = -1;
    // A failing ASSERT returns from Convert only, not from the test that called it; text then
    // stays empty and the caller's own checks still run.
    ASSERT_TRUE(converter.LoadSourceText(Utf8String(page), &source, &code_page, -1));
    ASSERT_TRUE(converter.ParseSource(&context.textFile, source, code_page, false));
    error = converter.last_error;
    // Copied out because the converter ends with this function, while the tests look at the count
    // later.
    resolved_references = converter.resolved_references();
    // Read back as bytes, so that positions stored in the context can be used directly as indexes
    // into this string.
    text = ReadOpenFile(context.textFile);
  }

  // A path as the context keeps it: "" stays "" (a global link), anything
  // else names a file of the scratch folder.
  std::string PathOf(const std::string& name) const { return name.empty() ? "" : dir / name; }
};

// Serves references and targets alike. The paths compared are full ones: the tables give names
// relative to the folder, and the tests pass them through PathOf first.
struct Ref {
  std::string file;  // in the scratch folder; "" for a global reference
  std::string anchor;
  bool operator==(const Ref& other) const { return file == other.file && anchor == other.anchor; }
};

// GoogleTest finds this operator by argument-dependent lookup, so it has to stay in the namespace
// of Ref. Without it a failed comparison would print raw object bytes instead of file and anchor.
std::ostream& operator<<(std::ostream& out, const Ref& ref) {
  return out << "{" << ref.file << ", " << ref.anchor << "}";
}

// Collects the references in the order the context holds them and checks each on the way. For a
// link at the very start of the text the position has to be 11, the first X after "filepos=". The
// checks are EXPECTs, so a wrong reference is reported and the others are still collected.
std::vector<Ref> References(LinkConversion& c) {
  std::vector<Ref> refs;
  for (uint32_t i = 0; i < c.context.linkReferences.Count(); ++i) {
    const LinkRef& r = c.context.linkReferences[i];
    // Every reference points at the ten digits of its placeholder.
    EXPECT_EQ(c.text.substr(r.position, 10), "XXXXXXXXXX") << "reference " << i;
    EXPECT_EQ(r.mainFlow, 1);
    refs.push_back({ToUtf8(r.targetFile), ToUtf8(r.targetAnchor)});
  }
  return refs;
}

// The named targets (the document's own start target, without anchor, left
// out), each with the book text from its position on, cut to 6 bytes.
std::vector<Ref> Targets(LinkConversion& c) {
  // Two entries go in per target, so that file, anchor and position can be compared as one flat
  // list. For the anchor "top" in the text "xyz " the position is 1, and the second entry holds
  // "yz ": near the end of the text fewer than 6 bytes remain.
  std::vector<Ref> targets;
  for (uint32_t i = 0; i < c.context.linkTargets.Count(); ++i) {
    const FileposRef& t = c.context.linkTargets[i];
    if (t.targetAnchor.length() == 0) continue;
    targets.push_back({ToUtf8(t.targetFile), ToUtf8(t.targetAnchor)});
    targets.push_back({"at", c.text.substr(t.position, 6)});
  }
  return targets;
}

// The text is the whole book text expected from the body, so an attribute left over or lost
// anywhere fails the case.
struct HrefCase {
  const char* what;
  const char* body;
  const char* text;
  std::vector<Ref> references;  // file names relative to the scratch folder
};

// The cases separate four outcomes of a link's href: it is copied unchanged, it becomes a filepos
// placeholder with a stored reference, it becomes a placeholder without one when empty, or it
// disappears when it names a missing picture. On links turned into placeholders the other
// attributes given here (class, global, external) are gone as well.
TEST(HtmlConverterLinks, HrefTable) {
  const HrefCase cases[] = {
      {"external schemes pass unchanged",
       "<a href=\"http://x.org/a\">a</a><a href=\"HTTPS://x\">b</a><a href=\"mailto:m@x\">c</a>"
       "<A HREF=\"ftp:f\">d</A><a href=\"news:n\">e</a><a href=\"oeb:o\">f</a>",
       "<a href=\"http://x.org/a\">a</a><a href=\"HTTPS://x\">b</a><a href=\"mailto:m@x\">c</a>"
       "<a href=\"ftp:f\">d</a><a href=\"news:n\">e</a><a href=\"oeb:o\">f</a> ",
       {}},
      {"'#' and an anchor: this document",
       "<a href=\"#sec\">x</a>",
       "<a filepos=XXXXXXXXXX >x</a> ",
       {{"page.html", "sec"}}},
      {"an empty href leaves ten X and no reference",
       "<a href=\"\">x</a>",
       "<a filepos=XXXXXXXXXX >x</a> ",
       {}},
      {"an ASP page with a query passes unchanged",
       "<a href=\"shop.asp?item=3&amp;x=1\">s</a>",
       "<a href=\"shop.asp?item=3&amp;x=1\">s</a> ",
       {}},
      {"a sibling document and its anchor",
       "<a href=\"other.html#Intro\" class=\"c\">o</a>",
       "<a filepos=XXXXXXXXXX >o</a> ",
       {{"other.html", "Intro"}}},
      {"a query hides the anchor; the file keeps the query",
       "<a href=\"q.html?a#b\">q</a>",
       "<a filepos=XXXXXXXXXX >q</a> ",
       {{"q.html?a", ""}}},
      {"global: no file; the global attribute dropped",
       "<a href=\"#g\" global=\"YES\" external=\"yes\">g</a>",
       "<a filepos=XXXXXXXXXX >g</a> ",
       {{"", "g"}}},
      {"URL escapes in the file, references in the anchor",
       "<a href=\"sub/my%20page.html#caf&#233;\">c</a>",
       "<a filepos=XXXXXXXXXX >c</a> ",
       {{"sub/my page.html", "caf\xC3\xA9"}}},
      {"two links in a row keep their order",
       "<a href=\"#b\">1</a><a href=\"#a\">2</a>",
       "<a filepos=XXXXXXXXXX >1</a><a filepos=XXXXXXXXXX >2</a> ",
       {{"page.html", "b"}, {"page.html", "a"}}},
      {"hrefs of other elements are not links",
       "<area href=\"x.html\" global=\"yes\"><link href=\"y.css\">",
       "<area href=\"x.html\" global=\"yes\"><link href=\"y.css\"> ",
       {}},
      {"a link to a missing picture: no href, no placeholder",
       "<a href=\"none.GIF\">p</a>",
       "<a>p</a> ",
       {}},
  };
  for (const HrefCase& c : cases) {
    SCOPED_TRACE(c.what);
    ConsoleCapture console;
    LinkConversion r;
    r.Convert(c.body);
    EXPECT_EQ(r.text, c.text);
    std::vector<Ref> expected;
    // The empty name of a global reference must stay empty, while "q.html?a" becomes a path with
    // the query still attached.
    for (const Ref& ref : c.references) expected.push_back({r.PathOf(ref.file), ref.anchor});
    EXPECT_EQ(References(r), expected);
  }
}

// Regression: each link resolved its file against the document path anew,
// so a navigation document of 100,000 links to one chapter resolved the
// same path 100,000 times. A reference is now resolved once per document
// however often it is named; each link still gets its own file and anchor.
TEST(HtmlConverterLinks, ARepeatedReferenceIsResolvedOnce) {
  ConsoleCapture console;
  // The first two name the same file and differ in the anchor alone, and the picture is never
  // created. So four hrefs name three files, and only the first three hrefs leave references.
  const char* const hrefs[] = {"c.html", "c.html#x", "sub/d.html#y", "pic.png"};
  const Ref expected[] = {{"c.html", ""}, {"c.html", "x"}, {"sub/d.html", "y"}};
  std::string body;
  // Has to be a multiple of 4, so that each href occurs equally often: 400 links make 100 of each,
  // and the 300 that do not name the picture leave references.
  constexpr int kLinks = 400;
  for (int i = 0; i < kLinks; ++i)
    body += std::string("<a href=\"") + hrefs[i % 4] + "\">" + std::to_string(i) + "</a>";
  LinkConversion r;
  r.Convert(body);
  // "c.html", "sub/d.html" and the picture (missing: its links lose their
  // href), each once.
  EXPECT_EQ(r.resolved_references, 3u);
  ASSERT_EQ(r.context.linkReferences.Count(), 3u * kLinks / 4);
  for (uint32_t i = 0; i < r.context.linkReferences.Count(); ++i) {
    const LinkRef& link = r.context.linkReferences[i];
    // The references repeat in threes, not fours, since the picture's links leave none: link 4 is
    // c.html again and is stored as reference 3, and 3 % 3 picks expected[0].
    const Ref& want = expected[i % 3];
    EXPECT_EQ(ToUtf8(link.targetFile), r.PathOf(want.file)) << "link " << i;
    EXPECT_EQ(ToUtf8(link.targetAnchor), want.anchor) << "link " << i;
  }
}

struct AnchorCase {
  const char* what;
  const char* body;
  const char* text;
  std::vector<Ref> targets;  // {file, anchor} then {"at", the text at its position}
};

// A name or id normally leaves the tag once it has become a target, yet the position is that of
// the tag's start, or of whatever follows when the whole element vanishes. An id beside a title
// stays in the text and is registered all the same.
TEST(HtmlConverterLinks, AnchorTargetTable) {
  const AnchorCase cases[] = {
      {"a self-closed a with a name leaves only its target",
       "x<a name=\"top\"/>yz",
       "xyz ",
       {{"page.html", "top"}, {"at", "yz "}}},
      {"the same a with text is written without its name",
       "<a name=\"n2\">t</a>",
       "<a>t</a> ",
       {{"page.html", "n2"}, {"at", "<a>t</"}}},
      {"an id on a paragraph; a leading '#' and references dropped from the anchor",
       "<p id=\"#p&amp;1\">w</p>",
       "<p>w</p> ",
       {{"page.html", "p&1"}, {"at", "<p>w</"}}},
      {"a title keeps the id",
       "<p id=\"t\" title=\"T\">w</p>",
       "<p id=\"t\" title=\"T\">w</p> ",
       {{"page.html", "t"}, {"at", "<p id="}}},
      {"global anchors have no file; global and external attributes dropped",
       "<a name=\"g\" global=\"yes\" external=\"yes\"/>.",
       ". ",
       {{"", "g"}, {"at", ". "}}},
      {"form names are no targets",
       "<form name=\"f\"><input name=\"i\"><select id=\"s\"></select></form>",
       "<form name=\"f\"><input name=\"i\"><select id=\"s\"></select></form> ",
       {}},
      {"name and id both become targets",
       "<span name=\"n\" id=\"i\">s</span>",
       "<span>s</span> ",
       {{"page.html", "n"}, {"at", "<span>"}, {"page.html", "i"}, {"at", "<span>"}}},
  };
  for (const AnchorCase& c : cases) {
    SCOPED_TRACE(c.what);
    LinkConversion r;
    r.Convert(c.body);
    EXPECT_EQ(r.text, c.text);
    std::vector<Ref> expected;
    for (const Ref& t : c.targets) {
      // The marker "at" is no file name and must not be turned into a path; the anchor field
      // beside it holds book text.
      expected.push_back({t.file == "at" ? t.file : r.PathOf(t.file), t.anchor});
    }
    // The text at a target is compared on the bytes the case gives.
    std::vector<Ref> got = Targets(r);
    // Stops at the shorter list, so that a missing or additional target is left to the comparison
    // of the whole lists and nothing is read out of range.
    for (size_t i = 0; i < got.size() && i < expected.size(); ++i) {
      // A case may give fewer than 6 bytes, such as ". " for the global anchor. Where the book
      // text is shorter than the case, resize fills up with zero bytes and the comparison fails.
      if (expected[i].file == "at") got[i].anchor.resize(expected[i].anchor.size());
    }
    EXPECT_EQ(got, expected);
  }
}

// Sections, framesets and anchors marked external are also keys of the
// index set's external-anchor table, with their positions.
TEST(HtmlConverterLinks, ExternalAnchors) {
  LinkConversion r;
  // The external-anchor table belongs to the index set, so the set has to exist before the page is
  // converted.
  ASSERT_TRUE(r.context.CreateIndexSet(kCodePageUtf8, 0, String(), String()));
  r.Convert(
      "<a name=\"plain\">p</a><a name=\"ext\" external=\"YES\">e</a>"
      "<tvx:section id=\"sec\">s</tvx:section><tvx:frameset name=\"fs\"></tvx:frameset>");
  IndexTable& table = *r.context.indexSet->externalAnchors;
  // The page has four names but only three become keys: the plain anchor is not marked external,
  // while the section and the frameset count without such a mark.
  EXPECT_EQ(table.KeyCount(), 3u);
  for (const char* name : {"ext", "sec", "fs"}) {
    const int32_t entry = table.Find(reinterpret_cast<const uint8_t*>(name),
                                     static_cast<uint32_t>(std::strlen(name)));
    // A negative entry means the name was not found. This has to be an ASSERT, because the cast to
    // unsigned below would turn a negative entry into a huge index.
    ASSERT_GE(entry, 0) << name;
    Storage<uint32_t> values;
    ASSERT_TRUE(table.GetTagValues(static_cast<uint32_t>(entry), 257, &values));
    EXPECT_EQ(values.Count(), 1u);
    // The stored value is a byte offset into the book text and must lie on the opening bracket of
    // the element's tag: an "a" follows it for ext, the "t" of the tvx elements for sec and fs.
    EXPECT_EQ(r.text.substr(values[0], 2), std::string("<") + (name[0] == 'e' ? 'a' : 't'));
  }
}

// An entry is one string with its fields parted by blanks: "sub/b c.png 1 0x0 1" is a file with
// JPEG allowed, no thumbnail size and first record 1. Comparing the list of strings also fixes the
// order of the table.
struct ImageCase {
  const char* what;
  const char* body;
  const char* text;
  // The embedding table: {file name, JPEG allowed, width, height, first record}.
  std::vector<std::string> entries;
  const char* messages;  // the console, "" for none
};

// A file named twice gets one entry, and two existing files get the first records 0 and 1. A
// missing file keeps an entry too, with -1, and is warned about once for its three mentions. The
// "60px" of a thumbnail request counts as 60.
TEST(HtmlConverterLinks, ImageTable) {
  const ImageCase cases[] = {
      {"a source becomes a blank and the recindex placeholder",
       "<img src=\"pic.jpg\" alt=\"a\"><IMG SRC=\"pic.jpg\"/>",
       "<img recindex=\"XXXXX\" alt=\"a\"><img recindex=\"XXXXX\"/> ",
       {"pic.jpg 1 0x0 0"},
       ""},
      {"lo and hi sources",
       "<img losrc=\"pic.jpg\" hisrc=\"sub/b%20c.png\">",
       "<img lorecindex=\"XXXXX\" hirecindex=\"XXXXX\"> ",
       {"pic.jpg 1 0x0 0", "sub/b c.png 1 0x0 1"},
       ""},
      {"a thumbnail request: 80 by 60, no JPEG",
       "<img src=\"pic.jpg\" thumbnail=\"Yes\" width=\"80\" height=\"60px\">",
       "<img recindex=\"XXXXX\" thumbnail=\"Yes\" width=\"80\" height=\"60px\"> ",
       {"pic.jpg 0 80x60 0"},
       ""},
      {"thumbnail sizes only for src",
       "<img hisrc=\"pic.jpg\" thumbnail=\"yes\" width=\"8\">",
       "<img hirecindex=\"XXXXX\" thumbnail=\"yes\" width=\"8\"> ",
       {"pic.jpg 1 0x0 0"},
       ""},
      {"a missing picture referenced three times: one warning, no source left",
       "<img src=\"gone.jpg\"><img src=\"gone.jpg\" alt=\"x\"><img src=\"gone.jpg\">",
       "<img><img alt=\"x\"><img> ",
       {"gone.jpg 1 0x0 -1"},
       "Warning(quirebuild): image file not found"},
      {"oeb: sources and sources of other elements pass",
       "<img src=\"oeb:x\"><embed src=\"pic.jpg\">",
       "<img src=\"oeb:x\"><embed src=\"pic.jpg\"> ",
       {},
       ""},
      {"a link to a picture in capitals",
       "<a href=\"PIC.GIF\">p</a>",
       "<a href=\"$XXXXX\">p</a> ",
       {"PIC.GIF 1 0x0 0"},
       ""},
  };
  for (const ImageCase& c : cases) {
    SCOPED_TRACE(c.what);
    ConsoleCapture console;
    LinkConversion r;
    // The files have to exist before Convert looks for them. Their bytes are no real pictures, and
    // the expected results do not depend on that; gone.jpg is not among them, which makes it the
    // missing one.
    WriteBytes(r.dir / "pic.jpg", "jpeg bytes");
    WriteBytes(r.dir / "PIC.GIF", "gif bytes");
    std::filesystem::create_directory(r.dir / "sub");
    WriteBytes(r.dir / "sub/b c.png", "png bytes");
    r.Convert(c.body);
    EXPECT_EQ(r.text, c.text);
    std::vector<std::string> entries;
    for (uint32_t i = 0; i < r.context.embeddedFiles.Count(); ++i) {
      const EmbeddedFileEntry& e = r.context.embeddedFiles[i];
      std::string name = ToUtf8(e.fileName);
      // Names are kept as full paths. Checking folder and slash first makes sure that cutting
      // size() + 1 bytes below removes just this prefix.
      EXPECT_EQ(name.substr(0, r.dir.path().size() + 1), r.dir.path() + "/");
      entries.push_back(name.substr(r.dir.path().size() + 1) + " " + std::to_string(e.jpegAllowed) +
                        " " + std::to_string(e.thumbnailWidth) + "x" +
                        std::to_string(e.thumbnailHeight) + " " + std::to_string(e.firstRecord));
    }
    EXPECT_EQ(entries, c.entries);
    // Every fix-up points at the five digits of its placeholder.
    for (uint32_t i = 0; i < r.context.mediaFixups.Count(); ++i) {
      // For an img that begins with its source the offset is 15, behind the opening quote of
      // recindex; for the link to a picture it is 10, behind both the quote and the dollar sign.
      EXPECT_EQ(r.text.substr(r.context.mediaFixups[i].textOffset, 5), "XXXXX");
    }
    const std::string out = console.Take();
    if (*c.messages == 0) {
      EXPECT_EQ(out, "");
    } else {
      // Equal first and last positions mean at most one occurrence. Both are npos when there is
      // none, which is why the next check is needed as well.
      EXPECT_EQ(out.find(c.messages), out.rfind(c.messages)) << out;
      EXPECT_NE(out.find(c.messages), std::string::npos) << out;
    }
  }
}

TEST(HtmlConverterLinks, StripUrlQuery) {
  // The cut is at the first question mark, so "a.asp?x=1?y" keeps 5 characters. A text that is
  // only a query becomes empty, and an anchor standing before the mark stays.
  const std::pair<const char*, const char*> cases[] = {
      {"a.asp?x=1?y", "a.asp"}, {"a.html", "a.html"}, {"?", ""}, {"", ""}, {"x#y?z", "x#y"}};
  for (const auto& [in, out] : cases) {
    // The cut has to work on the UTF-8 and the UTF-16 form of the string; each round starts from a
    // fresh one, since the call changes it in place.
    for (bool wide : {false, true}) {
      String url = Utf8String(in);
      if (wide) url.ConvertToUtf16();
      StripUrlQuery(&url);
      EXPECT_EQ(ToUtf8(url), out) << in << (wide ? " (UTF-16)" : "");
    }
  }
}

struct SheetCase {
  const char* what;
  std::vector<std::pair<const char*, const char*>> files;  // name, content
  const char* href;
  const char* found;  // the file's name, or null for none
};

// An href without a usable sheet falls back to the folder's .css file if there is exactly one. An
// empty sheet is refused and yet counts in that search: empty.css and other.css make two, so
// nothing is found. The file style.txt exists but is passed over for its extension.
TEST(HtmlConverterLinks, StyleSheetHrefTable) {
  const SheetCase cases[] = {
      {"an existing sheet", {{"a.css", "p{}"}, {"b.css", "b{}"}}, "a.css", "a.css"},
      {"a sheet in a subfolder, its extension in capitals",
       {{"s/x.CSS", "p{}"}},
       "s/x.CSS",
       "s/x.CSS"},
      {"a missing sheet falls back to the folder's only one",
       {{"only.css", "p{}"}},
       "missing.css",
       "only.css"},
      {"an empty sheet is not taken, and two sheets give none",
       {{"empty.css", ""}, {"other.css", "p{}"}},
       "empty.css",
       nullptr},
      {"not a .css file: the folder's only sheet",
       {{"style.txt", "p{}"}, {"one.css", "p{}"}},
       "style.txt",
       "one.css"},
      {"two other sheets: none", {{"a.css", "p{}"}, {"b.css", "b{}"}}, "missing.css", nullptr},
      {"no sheet at all", {}, "missing.css", nullptr},
  };
  for (const SheetCase& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    // One case puts its sheet here; in the others the subfolder is empty and must not disturb the
    // search.
    std::filesystem::create_directory(dir / "s");
    for (const auto& [name, content] : c.files) WriteBytes(dir / name, content);
    BuildContext context;
    HtmlConverter converter(&context);
    // No page is loaded, so the document path is set by hand. The file page.html is never written:
    // only its folder matters for resolving the href and for the search.
    converter.documentPath = Utf8String(dir / "page.html");
    String path;
    const bool found = ResolveStyleSheetHref(Utf8String(c.href), converter, &path);
    EXPECT_EQ(found, c.found != nullptr);
    if (c.found != nullptr) {
      EXPECT_EQ(ToUtf8(path), dir / c.found);
    }
  }
}

}  // namespace

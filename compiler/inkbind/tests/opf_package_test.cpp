// The package reader and the package object on packages written by the
// tests: sections, the completed spine, lookups, the manifest with the item
// build's products, output options and encodings.
#include "opf_package.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "item_build_test_util.h"

namespace {

// Fixture with one package object over one scratch file. A test may load several texts in turn;
// each load overwrites "book.opf" and reuses the same object, so results must not depend on the
// package loaded before.
class Package : public ::testing::Test {
 protected:
  // Loads the package text; false when loading failed.
  bool Load(const std::string& text) {
    EXPECT_TRUE(WriteBytes(dir_ / "book.opf", text));
    return package_.Load(Utf8(dir_ / "book.opf"));
  }
  // Walks the spine through the position cursor, which NextSpineItem moves forward until it
  // returns false. The cursor is local and starts at 0, so the list can be read again after the
  // spine has changed.
  std::vector<std::string> Spine() {
    std::vector<std::string> ids;
    uint32_t position = 0;
    String href, type, id;
    while (package_.NextSpineItem(&position, href, type, &id, nullptr)) ids.push_back(Narrow(id));
    return ids;
  }

  // Members are destroyed in reverse order: the package goes first, while the capture still takes
  // messages and the folder still exists.
  ScratchDir dir_;
  ConsoleCapture capture_;
  OpfPackage package_;
};

const char kMetadata[] = "<metadata><dc:title>T</dc:title></metadata>";

TEST_F(Package, SpineCompletedWithForgottenDocumentsOnly) {
  ASSERT_TRUE(Load(std::string("<package>") + kMetadata +
                   "<manifest><item id=\"a\" href=\"a.html\" media-type=\"text/html\"/>"
                   "<item id=\"img\" href=\"i.png\" media-type=\"image/png\"/>"
                   "<item id=\"b\" href=\"b.xhtml\" media-type=\"application/xhtml+xml\"/>"
                   "<item id=\"c\" href=\"c.html\" media-type=\"TEXT/HTML\"/></manifest>"
                   "<spine><itemref idref=\"b\"/></spine></package>"));
  // The spine names only b. The text documents it leaves out, a and c, are appended in manifest
  // order; the image is not. "TEXT/HTML" shows that the media type is compared without regard to
  // case.
  EXPECT_EQ(Spine(), (std::vector<std::string>{"b", "a", "c"}));
  EXPECT_TRUE(package_.MoveSpineItemToEnd(Utf8("b")));
  EXPECT_EQ(Spine(), (std::vector<std::string>{"a", "c", "b"}));
  // The image is in the manifest but not in the spine, so there is nothing to move.
  EXPECT_FALSE(package_.MoveSpineItemToEnd(Utf8("img")));
}

// The reader alone: the item build would refuse the id given twice (263).
TEST_F(Package, LookupsAndTheManifestCursor) {
  OpfParser reader;
  // Runs the reader's steps by hand in the order they depend on: parse, find the sections,
  // complete the spine, build the item table, then resolve the spine against that table. The last
  // step is skipped when the table cannot be built.
  auto load = [&](const std::string& text) {
    EXPECT_TRUE(WriteBytes(dir_ / "book.opf", text));
    reader.documentCodePage = reader.ParseFile(Utf8(dir_ / "book.opf"));
    reader.FindSections();
    reader.CompleteSpine();
    return reader.BuildItemTable() && reader.ResolveSpine();
  };
  ASSERT_TRUE(
      load(std::string("<package>") + kMetadata +
           "<manifest>"
           "<item id=\"x\" href=\"first.html\" media-type=\"text/html\"/>"
           "<item id=\"n\" href=\"no-type.html\"/>"
           "<item id=\"s\" href=\"a%20b+c.html\" media-type=\"text/html\" type=\"special\"/>"
           "<item id=\"x\" href=\"later.html\" media-type=\"text/html\"/>"
           "<item id=\"X\" href=\"upper.html\" media-type=\"text/html\"/>"
           "</manifest><spine toc=\"s\"/><manifest-not/></package>"));
  // Hides the fixture's package_, so the checks below go to the reader; the fixture's own object
  // has loaded nothing in this test.
  OpfParser& package_ = reader;
  String href, type, id;
  // Of two items with the same id the later one is found, and ids differ by case, so "X" leads to
  // another item than "x".
  ASSERT_TRUE(package_.FindManifestItemById(Utf8("x"), href, type));
  EXPECT_EQ(Narrow(href), "later.html");
  ASSERT_TRUE(package_.FindManifestItemById(Utf8("X"), href, type));
  EXPECT_EQ(Narrow(href), "upper.html");
  // The href comes back decoded: in "a%20b+c.html" both the %20 and the plus sign become spaces.
  ASSERT_TRUE(package_.FindManifestItemById(Utf8("s"), href, type));
  EXPECT_EQ(Narrow(href), "a b c.html");
  EXPECT_FALSE(package_.FindManifestItemById(Utf8("zz"), href, type));
  EXPECT_EQ(Narrow(href), "a b c.html");  // left as it was
  // Matches the type attribute, not the media type. Note that this lookup takes type before href,
  // the other way round from the lookup by id. A miss gives -1, not false.
  EXPECT_GE(package_.FindManifestItemByType(Utf8("special"), type, href), 0);
  EXPECT_EQ(package_.FindManifestItemByType(Utf8("other"), type, href), -1);
  // The toc attribute of the spine holds an item id, here "s", which is resolved to that item's
  // href.
  ASSERT_TRUE(package_.GetTocHref(href));
  EXPECT_EQ(Narrow(href), "a b c.html");

  // Items without a media type are not counted; the indexes agree with the
  // count whatever order they are asked in.
  ASSERT_EQ(package_.CountManifestItems(), 4);
  const char* hrefs[] = {"first.html", "a b c.html", "later.html", "upper.html"};
  // The indexes run forward, step back and then jump from 0 to 3, so a cursor remembered from the
  // previous call must also cope with going backwards.
  for (int i : {0, 1, 2, 3, 1, 0, 3}) {
    ASSERT_TRUE(package_.GetManifestItem(i, id, href, type)) << i;
    EXPECT_EQ(Narrow(href), hrefs[i]) << i;
  }
  // Valid indexes are 0 to 3; one past the end and a negative index are both refused.
  EXPECT_FALSE(package_.GetManifestItem(4, id, href, type));
  EXPECT_FALSE(package_.GetManifestItem(-1, id, href, type));
}

// One row: the content of x-metadata and the settings expected from it. A -1 marks a setting the
// package did not give or gave out of range.
struct OptionsCase {
  const char* xmetadata;
  int32_t contentType;
  int32_t maxBitRate, maxFrequency, maxChannels;
  bool ogg;
  int32_t encoding;
  bool warning;
};

TEST_F(Package, OutputOptionsAndEncoding) {
  // The rows probe the limits. A frequency of 8000 or 48001 is dropped to -1 while 8001 and 48000
  // are kept; a bit rate of 0 is dropped, and 3 channels leave the default of 2. "No" switches Ogg
  // off whatever its case, but "maybe" leaves it on. An unknown content type warns, an empty one
  // does not.
  const OptionsCase cases[] = {
      {"", -1, -1, -1, 2, true, 1252, false},
      {"<output content-type=\"image/gif\" encoding=\"utf-8\"/>", 513, -1, -1, 2, true, 65001,
       false},
      {"<output content-type=\"IMAGE/PNG\" encoding=\"iso-8859-1\"/>", 513, -1, -1, 2, true, 1252,
       false},
      {"<output content-type=\"text/x-weird\"/>", -1, -1, -1, 2, true, 1252, true},
      {"<output content-type=\"\"/>", -1, -1, -1, 2, true, 1252, false},
      {"<output content-type=\"audio/mpeg\"/><audio-output max-bit-rate=\"0\" "
       "max-frequency=\"8000\" max-channels=\"3\" ogg-pass-through=\"No\"/>",
       4, -1, -1, 2, false, 1252, false},
      {"<audio-output max-bit-rate=\"128\" max-frequency=\"8001\" max-channels=\"1\" "
       "ogg-pass-through=\"maybe\"/>",
       -1, 128, 8001, 1, true, 1252, false},
      {"<audio-output max-frequency=\"48001\"/>", -1, -1, -1, 2, true, 1252, false},
      {"<audio-output max-frequency=\"48000\"/>", -1, -1, 48000, 2, true, 1252, false},
  };
  for (const OptionsCase& c : cases) {
    SCOPED_TRACE(c.xmetadata);
    ASSERT_TRUE(Load(std::string("<package><metadata><dc-metadata><dc:Title>T</dc:Title>"
                                 "</dc-metadata><x-metadata>") +
                     c.xmetadata + "</x-metadata></metadata><manifest/><spine/></package>"));
    // Messages from loading are thrown away, so the warning checked at the end of the row can only
    // come from reading the options or the encoding.
    capture_.Take();
    // The start values are the opposite of what is expected, and 0 is no row's content type, so an
    // output left unwritten fails the checks.
    bool keep = false, asp = true;
    int32_t content = 0;
    AudioOutputSettings audio;
    package_.ReadOutputOptions(&keep, &asp, &content, &audio);
    EXPECT_TRUE(keep);
    EXPECT_FALSE(asp);
    EXPECT_EQ(content, c.contentType);
    EXPECT_EQ(audio.maxBitRate, c.maxBitRate);
    EXPECT_EQ(audio.maxFrequency, c.maxFrequency);
    EXPECT_EQ(audio.maxChannels, c.maxChannels);
    EXPECT_EQ(audio.oggPassThrough, c.ogg);
    EXPECT_EQ(package_.GetOutputEncoding(), c.encoding);
    EXPECT_EQ(capture_.Take().find("Warning(opfparser)") != std::string::npos, c.warning);
  }
  ASSERT_TRUE(
      Load("<package><metadata><dc-metadata><dc:Title>T</dc:Title></dc-metadata><x-metadata>"
           "<output asp-as-binary=\"yes\" flatten-dynamic-dir=\"yes\"/></x-metadata></metadata>"
           "<manifest/><spine/></package>"));
  bool keep = true, asp = false;
  // The content type and audio outputs are optional and may be null. The two flags again start
  // opposite to their expected values.
  package_.ReadOutputOptions(&keep, &asp, nullptr, nullptr);
  EXPECT_FALSE(keep);
  EXPECT_TRUE(asp);
}

TEST_F(Package, MetadataOfBothLayouts) {
  ASSERT_TRUE(
      Load(std::string("<package><metadata><dc:title> Two \n</dc:title>"
                       "<dc:creator role=\"aut\">A</dc:creator><dc:creator>B</dc:creator>"
                       "<meta name=\"cover\" content=\"img\"/><Imprint>I</Imprint>"
                       "</metadata><manifest/><spine/></package>")));
  String text;
  // The name is matched without regard to case, "dc:Title" against "dc:title", and the white space
  // around the text is trimmed.
  ASSERT_TRUE(package_.GetMetadataText(Utf8("dc:Title"), text, 0));
  EXPECT_EQ(Narrow(text), "Two");
  const String role(u"role");
  ASSERT_TRUE(package_.GetMetadataText(Utf8("dc:creator"), text, 0, &role, Utf8("aut")));
  EXPECT_EQ(Narrow(text), "A");
  // The index counts only the elements that pass the attribute filter. One creator has the role
  // "aut", so index 1 finds nothing here, while the same index without the filter finds B.
  EXPECT_FALSE(package_.GetMetadataText(Utf8("dc:creator"), text, 1, &role, Utf8("aut")));
  ASSERT_TRUE(package_.GetMetadataText(Utf8("dc:creator"), text, 1));
  EXPECT_EQ(Narrow(text), "B");
  EXPECT_FALSE(package_.GetMetadataText(Utf8("Imprint"), text, 0));  // no x-metadata
  ASSERT_TRUE(package_.GetMetaContent(Utf8("cover"), text));
  EXPECT_EQ(Narrow(text), "img");
}

TEST_F(Package, AudioItemsOfTheSpine) {
  ASSERT_TRUE(
      Load(std::string("<package>") + kMetadata +
           "<manifest><item id=\"t1\" href=\"sound/track01.mp3\" media-type=\"audio/mpeg\"/>"
           "<item id=\"t2\" href=\"t2.mp3\" media-type=\"audio/mpeg\" title=\"A &amp; B\"/>"
           "<item id=\"c\" href=\"c.html\" media-type=\"text/html\"/></manifest>"
           "<spine><itemref idref=\"t1\"/><itemref idref=\"c\"/><itemref idref=\"t2\"/>"
           "</spine></package>"));
  Storage<StringPair> pairs;
  // Pairs follow the spine, not the manifest, and the text document between the two tracks is left
  // out. The second half is the title; without one it is the file name stripped of folder and
  // extension, so "sound/track01.mp3" gives "track01".
  ASSERT_TRUE(package_.CollectAudioItems(pairs));
  ASSERT_EQ(pairs.Count(), 2u);
  EXPECT_EQ(Narrow(pairs[0].first), "sound/track01.mp3");
  EXPECT_EQ(Narrow(pairs[0].second), "track01");
  EXPECT_EQ(Narrow(pairs[1].second), "A & B");
}

// Products of the item build follow the manifest items, and a spine entry
// may name one.
TEST(PackageProducts, FollowTheManifestAndMayBeInTheSpine) {
  ScratchDir dir;
  ConsoleCapture capture;
  ASSERT_TRUE(WriteBytes(
      dir / "book.opf",
      std::string("<package>") + kMetadata +
          "<manifest><item id=\"c\" href=\"c.html\" media-type=\"text/html\"/>"
          "<item id=\"d\" href=\"d.html\" media-type=\"text/html\" plugin-id=\"deps\">"
          "<product id=\"gen\" href=\"gen.html\" media-type=\"text/html\"/></item></manifest>"
          "<spine><itemref idref=\"gen\"/></spine></package>"));
  // Declared before the package, and so destroyed after it, because the item build and its
  // plug-ins keep a pointer to this log.
  PluginLog log;
  OpfPackage package(std::make_unique<TestXmlMake>(&log));
  ASSERT_TRUE(package.Load(Utf8(dir / "book.opf"))) << capture.Take();
  // Two manifest items and one product. The product comes last, at index 2.
  EXPECT_EQ(package.CountManifestItems(), 3);
  String id, href, type;
  ASSERT_TRUE(package.GetManifestItem(2, id, href, type));
  EXPECT_EQ(Narrow(id), "gen");
  // A product's href is the full path it was resolved to against the package, unlike a manifest
  // item's href, which stays as written.
  EXPECT_EQ(Narrow(href), dir / "gen.html");
  ASSERT_TRUE(package.FindManifestItemById(Utf8("gen"), href, type));
  EXPECT_EQ(Narrow(href), dir / "gen.html");
}

}  // namespace

// The build run and its cache, run after run on packages written by the
// tests, with file times set by touch.

#include <gtest/gtest.h>

#include "build_cache.h"
#include "item_build_test_util.h"

namespace {

// Fixed times a day apart, from oldest to newest, so that no test depends on the clock or has to
// wait for it.
const char kOld[] = "2020-01-01 00:00:00";
const char kNew[] = "2020-01-02 00:00:00";
const char kNewer[] = "2020-01-03 00:00:00";
const char kNewest[] = "2020-01-04 00:00:00";

// The line printed for one built item. Tests join several in build order, so comparing the whole
// output also proves that nothing else was built or reported.
std::string Built(const std::string& id, const std::string& plugin = "audio-convert") {
  return "Info(xmlmake): Built item " + id + " plugin: " + plugin + "\n";
}

// Two audio items whose inputs and products the test provides: inputs
// older than products.
class AudioPackage : public ::testing::Test {
 protected:
  void SetUp() override {
    WritePackage("audio/x-wav");
    for (const char* name : {"a1", "a2"}) {
      ASSERT_TRUE(WriteBytes(dir_ / (std::string(name) + ".wav"), "RIFF"));
      ASSERT_TRUE(WriteBytes(dir_ / (std::string(name) + ".ogg"), "OggS"));
      Touch(dir_ / (std::string(name) + ".wav"), kOld);
      Touch(dir_ / (std::string(name) + ".ogg"), kNew);
    }
  }

  // Only a2 carries the media type, so writing the package with another value changes the mark-up
  // of a2 and leaves a1 as it was.
  void WritePackage(const std::string& a2_media_type) {
    ASSERT_TRUE(WriteBytes(
        dir_ / "book.opf",
        PackageText("<item id=\"a1\" href=\"a1.wav\" plugin-id=\"audio-convert\"/>\n"
                    "<item id=\"a2\" href=\"a2.wav\" plugin-id=\"audio-convert\" media-type=\"" +
                    a2_media_type + "\"/>\n")));
  }

  // One compiler run: loading and building; what it printed.
  std::string Run(bool rebuild = false, bool* result = nullptr) {
    // Each call makes a new run and a new log, so only the files on disk carry over from one run
    // to the next.
    PluginLog log;
    PackageRun run(dir_ / "book.opf", &log);
    bool ok = run.LoadAndBuild(rebuild);
    if (result != nullptr) *result = ok;
    // A failed build fails the test unless the caller passed a result pointer to look at it.
    EXPECT_TRUE(ok || result != nullptr);
    // Taking the text also empties the capture, so each call returns the output of its own run
    // only.
    return capture_.Take();
  }

  std::string CachePath() { return dir_ / "book_opfcache/build_parameters.xml"; }

  ScratchDir dir_;
  ConsoleCapture capture_;
};

TEST_F(AudioPackage, FirstRunBuildsSecondIsSilent) {
  // The products are newer than their inputs, yet both items are built, as no cache holds their
  // mark-up yet.
  EXPECT_EQ(Run(), Built("a1") + Built("a2"));
  EXPECT_TRUE(Exists(CachePath()));
  EXPECT_EQ(Run(), "");
  EXPECT_EQ(Run(), "");
}

TEST_F(AudioPackage, TouchedInputRebuildsThatInstanceOnly) {
  Run();
  // The steps build on each other. a1.wav at 3 January is newer than a1.ogg at 2 January, so a1 is
  // built; moving a1.ogg to 4 January settles it. For a2, equal times count as out of date, so an
  // input at 2 January rebuilds it until it is set back to 1 January.
  struct {
    const char* name;
    const char* file;
    const char* time;
    std::string output;
  } steps[] = {
      {"input newer than its product", "a1.wav", kNewer, Built("a1")},
      {"product touched after it", "a1.ogg", kNewest, ""},
      {"input at exactly the product's time", "a2.wav", kNew, Built("a2")},
      {"input older again", "a2.wav", kOld, ""},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    Touch(dir_ / s.file, s.time);
    EXPECT_EQ(Run(), s.output);
  }
}

TEST_F(AudioPackage, DeletedInputRebuildsNothing) {
  Run();
  ASSERT_EQ(std::remove((dir_ / "a1.wav").c_str()), 0);
  // The missing input neither rebuilds a1 nor fails the run, since Run() without a result pointer
  // expects success.
  EXPECT_EQ(Run(), "");
  Touch(dir_ / "a2.wav", kNewer);  // the test stops at the missing input only
  EXPECT_EQ(Run(), Built("a2"));
}

TEST_F(AudioPackage, DeletedProductRebuildsItsInstance) {
  Run();
  ASSERT_EQ(std::remove((dir_ / "a2.ogg").c_str()), 0);
  EXPECT_EQ(Run(), Built("a2"));
}

TEST_F(AudioPackage, UnusableCacheRebuildsAllAndIsWrittenAnew) {
  // The text cut short already holds the start of an entry for a1, and a1 is rebuilt all the same.
  const struct {
    const char* name;
    const char* content;  // null: the file is deleted
  } cases[] = {
      {"deleted", nullptr},
      {"empty", ""},
      {"not XML", "this is no cache \x01\x02\xff"},
      {"another root", "<?xml version=\"1.0\"?><something/>"},
      {"cut short", "<?xml version=\"1.0\"?><build-parameters><item id=\"a1\"><item id="},
  };
  Run();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.content == nullptr)
      std::remove(CachePath().c_str());
    else
      ASSERT_TRUE(WriteBytes(CachePath(), c.content));
    // The file times alone call for no build here, so the unusable cache is the only reason for
    // one.
    EXPECT_EQ(Run(), Built("a1") + Built("a2"));
    std::string cache = ReadBytes(CachePath());
    // The cache starts with the three-byte UTF-8 mark, followed by an XML declaration of 38
    // characters.
    EXPECT_EQ(cache.substr(0, 3), "\xEF\xBB\xBF");
    EXPECT_EQ(cache.substr(3, 38), "<?xml version=\"1.0\" encoding=\"utf-8\"?>");
    EXPECT_EQ(Run(), "");
  }
}

TEST_F(AudioPackage, ChangedItemAttributeRebuildsItsInstances) {
  Run();
  WritePackage("audio/wav");
  // The package file is now newer than both products, but a1 is not rebuilt: what counts is the
  // item's mark-up against the stored one, not the time of the package.
  EXPECT_EQ(Run(), Built("a2"));
  EXPECT_EQ(Run(), "");
}

TEST_F(AudioPackage, RebuildRemovesTheCacheButKeepsTheAudio) {
  Run();
  {
    PluginLog log;
    PackageRun run(dir_ / "book.opf", &log);
    ASSERT_TRUE(run.Load());
    // The package must be loaded first, as the removal works on what loading collected; nothing is
    // built in this run.
    run.make().RemoveGeneratedFiles();
  }
  EXPECT_FALSE(Exists(CachePath()));
  EXPECT_EQ(ReadBytes(dir_ / "a1.ogg"), "OggS");
  EXPECT_EQ(ReadBytes(dir_ / "a2.ogg"), "OggS");
  EXPECT_EQ(Run(true), Built("a1") + Built("a2"));
  EXPECT_EQ(ReadBytes(dir_ / "a1.ogg"), "OggS");
  EXPECT_TRUE(Exists(CachePath()));
}

// Item g has a product that its plug-in writes during the build, s has an audio product provided
// by the test, and p has no plug-in. Of these only g.out may be deleted.
TEST(XmlMakeBuild, RebuildDeletesWrittenProductsOnly) {
  ScratchDir dir;
  ConsoleCapture capture;
  ASSERT_TRUE(WriteBytes(dir / "book.opf",
                         PackageText("<item id=\"g\" href=\"g.html\" plugin-id=\"deps\">"
                                     "<input href=\"g.xml\"/><product href=\"g.out\"/></item>\n"
                                     "<item id=\"s\" href=\"s.wav\" plugin-id=\"audio-convert\"/>\n"
                                     "<item id=\"p\" href=\"p.html\"/>\n")));
  // Each file holds its own name. g.out is not among them, so it can come only from the build.
  for (const char* name : {"g.xml", "s.wav", "s.ogg", "p.html"})
    ASSERT_TRUE(WriteBytes(dir / name, name));
  PluginLog log;
  {
    PackageRun run(dir / "book.opf", &log);
    ASSERT_TRUE(run.LoadAndBuild());
  }
  EXPECT_EQ(ReadBytes(dir / "g.out"), "g");
  EXPECT_EQ(capture.Take(), Built("g", "deps") + Built("s"));
  {
    PackageRun run(dir / "book.opf", &log);
    ASSERT_TRUE(run.Load());
    run.make().RemoveGeneratedFiles();
  }
  EXPECT_FALSE(Exists(dir / "g.out"));
  EXPECT_FALSE(Exists(dir / "book_opfcache/build_parameters.xml"));
  // Only the cache file goes; its folder stays.
  EXPECT_TRUE(Exists(dir / "book_opfcache"));
  for (const char* name : {"g.xml", "s.wav", "s.ogg", "p.html", "book.opf"})
    EXPECT_TRUE(Exists(dir / name)) << name;
}

// The two process elements make item g two instances, g1 and g2, and xmm:prev lets g2 read the
// product of g1. Item h in turn needs the product of g2.
TEST(XmlMakeBuild, FailedSecondInstanceKeepsTheFirstInTheCache) {
  ScratchDir dir;
  ConsoleCapture capture;
  ASSERT_TRUE(
      WriteBytes(dir / "book.opf",
                 PackageText("<item id=\"g\" href=\"g.html\" plugin-id=\"deps\">"
                             "<process id=\"g1\"><product href=\"one.out\"/></process>"
                             "<process id=\"g2\"><input href=\"xmm:prev\"/>"
                             "<product href=\"two.out\"/></process></item>\n"
                             "<item id=\"h\" href=\"h.html\" plugin-id=\"deps\">"
                             "<input href=\"two.out\"/><product href=\"h.out\"/></item>\n")));
  PluginLog log;
  {
    // The list names the instances whose execution is to fail.
    PackageRun run(dir / "book.opf", &log, {"g2"});
    ASSERT_TRUE(run.Load());
    EXPECT_FALSE(run.make().BuildDependencies(false));
    EXPECT_EQ(run.make().last_error, 254);
  }
  EXPECT_EQ(capture.Take(), Built("g1", "deps") + "Error(xmlmake): could not build item g2\n");
  // The run stops at the failure: h, which comes after g2, is not tried.
  EXPECT_EQ(log.executed, (std::vector<std::string>{"g1", "g2"}));

  // The cache holds the first instance, at position 0 under the item's id.
  BuildCache cache;
  ASSERT_TRUE(cache.Load(WidePath(dir / "book_opfcache/build_parameters.xml")));
  String markup;
  ASSERT_TRUE(cache.GetStored(Utf8("g"), 0, markup));
  // The stored mark-up is the instance's, not the item's: the attributes of the item with the id
  // of the process element, and that element's children placed directly inside.
  EXPECT_EQ(
      Narrow(markup),
      "<item href=\"g.html\" plugin-id=\"deps\" id=\"g1\"><product href=\"one.out\"/></item>");
  // A failed instance is not stored, and this is what makes the next run build it again.
  EXPECT_FALSE(cache.GetStored(Utf8("g"), 1, markup));
  EXPECT_FALSE(cache.GetStored(Utf8("h"), 0, markup));

  // The next run builds only what is missing, and the second step reads the
  // first step's product.
  log.executed.clear();
  {
    PackageRun run(dir / "book.opf", &log);
    ASSERT_TRUE(run.LoadAndBuild());
  }
  // g1 is not executed again, as its mark-up is in the cache and its product exists.
  EXPECT_EQ(log.executed, (std::vector<std::string>{"g2", "h"}));
  EXPECT_EQ(capture.Take(), Built("g2", "deps") + Built("h", "deps"));
  BuildCache again;
  ASSERT_TRUE(again.Load(WidePath(dir / "book_opfcache/build_parameters.xml")));
  ASSERT_TRUE(again.GetStored(Utf8("g"), 1, markup));
  // The division binds before the addition, so this looks for an input element with the full path
  // of one.out. The stored mark-up has xmm:prev already replaced by the file it stood for.
  EXPECT_NE(Narrow(markup).find("<input href=\"" + dir / "one.out\"/>"), std::string::npos)
      << Narrow(markup);
}

TEST(BuildCache, StoredMarkupSurvivesSaveAndLoad) {
  const std::string instances[] = {
      "<item id=\"a\" href=\"a%20b.wav\" plugin-id=\"audio-convert\"/>",
      "<item id=\"a\" title=\"Tom &amp; Jerry &lt;3\"><input href=\"x.xml\"/>text &amp; more"
      "<product href=\"y.out\" media-type=\"text/html\"></product></item>",
      "<item id=\"\xC3\xA9t\xC3\xA9\" href=\"caf\xC3\xA9.html\">\n  <input href=\"a\"/>\n</item>",
      "<item id=\"b\"><deep><deeper><deepest x=\"1\"/></deeper></deep></item>",
  };
  ScratchDir dir;
  const String path = WidePath(dir / "build_parameters.xml");
  XmlParser work;
  std::vector<std::string> expected;
  {
    // The block ends this cache's life before the file is read back by another one; nothing in it
    // asks for a save.
    BuildCache cache;
    // A false result does not make the cache unusable: the stores below go into the new document.
    EXPECT_FALSE(cache.Load(path));  // no file yet: a new document
    uint32_t ordinal = 0;
    for (const std::string& text : instances) {
      // The parser is reused, so it is emptied first; the item is then the first child of node 0
      // again.
      work.Reset();
      StringScanner scanner(Utf8(text));
      scanner.SelectAll();
      work.Parse(scanner);
      uint32_t element = work.NodeAt(0).Child(0);
      String markup;
      // The expected text is the parser's own mark-up of the element, not the source string, so
      // the comparison tests the cache and not how the parser writes things.
      work.GetNodeMarkup(-1, element, markup, true);
      expected.push_back(Narrow(markup));
      // The id holds an ampersand, which has to survive as an attribute value in the file. The
      // four instances take places 0 to 3.
      cache.Store(Utf8("item & co"), ordinal++, work, element);
    }
    // A copy given children after it was parsed self-closed.
    work.Reset();
    StringScanner scanner(Utf8(instances[0]));
    scanner.SelectAll();
    work.Parse(scanner);
    // The element is copied into itself, so an item parsed as self-closed now has a child and
    // needs an end tag when written.
    work.CopySubtree(work.NodeAt(0).Child(0), work.NodeAt(0).Child(0), work, false, -1);
    String markup;
    work.GetNodeMarkup(-1, work.NodeAt(0).Child(0), markup, true);
    expected.push_back(Narrow(markup));
    // The ordinal is 4 by now, matching the fifth expected text.
    cache.Store(Utf8("item & co"), ordinal, work, work.NodeAt(0).Child(0));
    // Stored out of order: the places before it are kept for their own.
    cache.Store(Utf8("later"), 2, work, work.NodeAt(0).Child(0));
  }
  BuildCache cache;
  ASSERT_TRUE(cache.Load(path));
  for (uint32_t i = 0; i < expected.size(); ++i) {
    String markup;
    ASSERT_TRUE(cache.GetStored(Utf8("item & co"), i, markup)) << i;
    EXPECT_EQ(Narrow(markup), expected[i]);
  }
  String markup;
  EXPECT_TRUE(cache.GetStored(Utf8("later"), 2, markup));
  EXPECT_EQ(Narrow(markup), expected.back());
  // A place that was only kept free also answers true, but not with the stored mark-up. A true
  // result alone does not prove that an instance was stored there; the mark-up must be compared.
  EXPECT_TRUE(cache.GetStored(Utf8("later"), 0, markup));
  EXPECT_NE(Narrow(markup), expected.back());
}

}  // namespace

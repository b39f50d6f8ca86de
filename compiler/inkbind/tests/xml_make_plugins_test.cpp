// The built-in plug-ins, the null sink, and XmlMake as the plug-ins' sink.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "audio_convert_plugin.h"
#include "cmd_plugin.h"
#include "item_build_test_util.h"
#include "null_xml_make_sink.h"

namespace {

// A sink that remembers what it was told.
class RecordingSink : public XmlMakeSink {
 public:
  void Message(XmlMakePlugin*, const XmlMakeItem*, int32_t, const String&) override {}
  bool ReportProgress(XmlMakePlugin*, const XmlMakeItem*, int32_t) override { return true; }
  void SetProgressRange(XmlMakePlugin* plugin, const XmlMakeItem* item, int32_t total,
                        int32_t weight) override {
    // Kept as total/weight. The two pointers are stored so that a test can check that the very
    // same plug-in and item were passed on.
    calls.push_back(std::to_string(total) + "/" + std::to_string(weight));
    lastPlugin = plugin;
    lastItem = item;
  }
  std::vector<std::string> calls;
  XmlMakePlugin* lastPlugin = nullptr;
  const XmlMakeItem* lastItem = nullptr;
};

// An item element of a small work document, handed out as XmlMake does.
struct HandedItem {
  // The item points to this object's own parser, so it is valid only while the HandedItem lives.
  // The text is parsed first, because the top node and its first child, the item element, are read
  // from the result.
  HandedItem(const std::string& element, const std::string& package_path) {
    ParseText(element);
    item.parser = &work;
    item.node = work.NodeAt(0).Child(0);
    item.packagePath = WidePath(package_path);
  }
  void ParseText(const std::string& text) {
    StringScanner scanner(Utf8(text));
    scanner.SelectAll();
    work.Parse(scanner);
  }
  XmlParser work;
  XmlMakeItem item;
};

struct AudioCase {
  const char* name;
  std::string element;
  bool declares;
  std::vector<std::string> records;  // kind|id|file|media type, files relative to the folder
};

// The product keeps the input's id and gets the extension ogg: sound.wav becomes sound.ogg, and a
// name without extension has .ogg added. Without an id or with a missing or empty href the plug-in
// returns false and adds no record.
TEST(AudioConvertPlugin, DeclaresTheAudioInputAndItsOggBesideThePackage) {
  const AudioCase cases[] = {
      {"plain name",
       "<item id=\"s1\" href=\"sound.wav\"/>",
       true,
       {"2|s1|sound.wav|", "0|s1|sound.ogg|audio/x-ogg"}},
      {"escaped space and a sub-folder",
       "<item id=\"s2\" href=\"audio/my%20song.wav\"/>",
       true,
       {"2|s2|audio/my song.wav|", "0|s2|audio/my song.ogg|audio/x-ogg"}},
      {"no extension",
       "<item id=\"s3\" href=\"sound\"/>",
       true,
       {"2|s3|sound|", "0|s3|sound.ogg|audio/x-ogg"}},
      {"without href", "<item id=\"s4\"/>", false, {}},
      {"without id", "<item href=\"sound.wav\"/>", false, {}},
      {"empty href", "<item id=\"s5\" href=\"\"/>", false, {}},
  };
  for (const AudioCase& c : cases) {
    SCOPED_TRACE(c.name);
    HandedItem handed(c.element, "/books/novel.opf");
    AudioConvertPlugin plugin;
    Storage<XmlMakeDependency> records;
    EXPECT_EQ(plugin.Declare(handed.item, records), c.declares);
    std::vector<std::string> seen;
    for (uint32_t r = 0; r < records.Count(); ++r) {
      std::string file = Narrow(records[r].file);
      // The leading /books/ has 7 characters and is cut off, so /books/audio/my song.wav is
      // compared as audio/my song.wav.
      if (file.rfind("/books/", 0) == 0) file = file.substr(7);
      seen.push_back(std::to_string(records[r].kind) + "|" + Narrow(records[r].id) + "|" + file +
                     "|" + Narrow(records[r].mediaType));
      EXPECT_EQ(records[r].item, -1);
      EXPECT_EQ(records[r].instance, -1);
    }
    EXPECT_EQ(seen, c.records);
  }
}

TEST(AudioConvertPlugin, EstimatesWorkByTheInputSize) {
  ScratchDir dir;
  ASSERT_TRUE(WriteBytes(dir / "sound.wav", std::string(1234, 'x')));
  // A folder with a matching name exists but is no audio file, so it must count as 0 like a
  // missing one, not with the size the system gives for a folder.
  ASSERT_EQ(mkdir((dir / "folder.wav").c_str(), 0755), 0);
  const std::string package = dir / "book.opf";
  struct {
    const char* href;
    std::string call;
  } cases[] = {{"sound.wav", "1234/1234"}, {"missing.wav", "0/0"}, {"folder.wav", "0/0"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.href);
    HandedItem handed("<item id=\"s\" href=\"" + std::string(c.href) + "\"/>", package);
    AudioConvertPlugin plugin;
    RecordingSink sink;
    plugin.SetSink(&sink);
    plugin.EstimateWork(handed.item);
    EXPECT_EQ(sink.calls, std::vector<std::string>{c.call});
    EXPECT_EQ(sink.lastPlugin, &plugin);
    EXPECT_EQ(sink.lastItem, &handed.item);
    plugin.SetSink(nullptr);
    plugin.EstimateWork(handed.item);  // no sink: no call, no crash
    EXPECT_EQ(sink.calls.size(), 1u);
  }
  AudioConvertPlugin plugin;
  HandedItem handed("<item id=\"s\" href=\"sound.wav\"/>", package);
  EXPECT_TRUE(plugin.Init());
  // Execute succeeds although WritesProducts is false, so a caller must not take the success as
  // proof that sound.ogg was written.
  EXPECT_TRUE(plugin.Execute(handed.item));
  EXPECT_FALSE(plugin.WritesProducts());
}

// Declare returns false and adds nothing. In a package this leaves the item a plain file, with a
// message that its dependencies could not be found.
TEST(CmdPlugin, StartsButNeitherDeclaresNorBuilds) {
  HandedItem handed("<item id=\"c\" href=\"c.html\" plugin-id=\"cmd:make\"/>", "/b/book.opf");
  CmdPlugin plugin;
  plugin.SetSink(nullptr);
  EXPECT_TRUE(plugin.Init());
  Storage<XmlMakeDependency> records;
  EXPECT_FALSE(plugin.Declare(handed.item, records));
  EXPECT_EQ(records.Count(), 0u);
  EXPECT_FALSE(plugin.Execute(handed.item));
}

// Null plug-ins and items are accepted, and even a negative amount gives true, so work goes on
// when nobody listens.
TEST(NullXmlMakeSink, IgnoresEverythingAndAlwaysGoesOn) {
  NullXmlMakeSink sink;
  sink.Message(nullptr, nullptr, 2, String(u"x"));
  sink.SetProgressRange(nullptr, nullptr, 10, 10);
  EXPECT_TRUE(sink.ReportProgress(nullptr, nullptr, 0));
  EXPECT_TRUE(sink.ReportProgress(nullptr, nullptr, -5));
}

TEST(XmlMakeSink, MessagesByLevelWithPluginAndItemPrefix) {
  ScratchPackage package(
      "<item id=\"a1\" href=\"a1.wav\" plugin-id=\"audio-convert\"/>\n"
      "<item id=\"t\" href=\"t.html\" plugin-id=\"TOC\"/>\n");
  PackageRun& run = package.run();
  ASSERT_TRUE(run.Load());
  package.Output();
  XmlMake& make = run.make();
  XmlMakePlugin* audio = make.FindLoadedPlugin(run.Item("a1"), run.document());
  XmlMakePlugin* toc = make.FindLoadedPlugin(run.Item("t"), run.document());
  ASSERT_NE(audio, nullptr);
  ASSERT_NE(toc, nullptr);
  // These two items are not part of the loaded package: chapter names a plug-in of its own, and
  // bare has neither id nor plug-in.
  HandedItem chapter("<item id=\"chapter1\" plugin-id=\"toc\"/>", package.path());
  HandedItem bare("<item href=\"x\"/>", package.path());

  // The plug-in name comes from the item's plugin-id first, so a call by audio with the chapter
  // item prints toc. Without one it is the id the plug-in was loaded under, in the spelling TOC,
  // and a null plug-in prints none. An item without id gives empty brackets, a null item gives
  // none. Levels 0, 1 and 2 print Info, Warning and Error; 3 and -1 print nothing.
  struct {
    const char* name;
    XmlMakePlugin* plugin;
    const XmlMakeItem* item;
    int32_t level;
    std::string output;
  } cases[] = {
      {"info without item", audio, nullptr, 0,
       "Info(xmlmake plugin): plugin(audio-convert), item(none): \n     converting\n"},
      {"warning naming the item's plug-in", audio, &chapter.item, 1,
       "Warning(xmlmake plugin): plugin(toc), item(chapter1): \n     converting\n"},
      {"error under the loaded id", toc, nullptr, 2,
       "Error(xmlmake plugin): plugin(TOC), item(none): \n     converting\n"},
      {"item without id or plug-in", toc, &bare.item, 0,
       "Info(xmlmake plugin): plugin(TOC), item(): \n     converting\n"},
      {"unknown plug-in", nullptr, nullptr, 0,
       "Info(xmlmake plugin): plugin(none), item(none): \n     converting\n"},
      {"level 3", audio, nullptr, 3, ""},
      {"level -1", audio, nullptr, -1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    make.Message(c.plugin, c.item, c.level, Utf8("converting"));
    // Output hands over what was printed since the last call, so each case sees its own message
    // only.
    EXPECT_EQ(package.Output(), c.output);
  }
  // Set by the message of level 2 and not cleared by the later ones at other levels.
  EXPECT_EQ(make.last_error, 269);
  EXPECT_TRUE(make.ReportProgress(audio, nullptr, 100));
  EXPECT_EQ(package.Output(), "");
}

TEST(XmlMakeSink, PluginErrorDuringDeclarationFailsLoading) {
  // A plug-in that declares fine but reports an error: the stage fails once
  // every item was declared.
  class ComplainingPlugin : public XmlMakePlugin {
   public:
    bool Declare(const XmlMakeItem& item, Storage<XmlMakeDependency>& records) override {
      // Level 2 marks an error, yet the declaration below can still succeed, so the load fails
      // because of the message alone.
      sink_->Message(this, &item, 2, Utf8("cannot read the source"));
      return XmlMake::ReadItemDependencies(*item.parser, item.node, records, &item.packagePath,
                                           item.host);
    }
    bool Execute(const XmlMakeItem&) override { return true; }
    void SetSink(XmlMakeSink* sink) override { sink_ = sink; }

   private:
    // Declare uses this pointer without a check, so the sink has to be set before the first
    // declaration.
    XmlMakeSink* sink_ = nullptr;
  };
  class ComplainingMake : public XmlMake {
   protected:
    // Overriding the factory brings in a plug-in under an id of the test's own; any other id gets
    // null.
    XmlMakePlugin* CreatePlugin(const String& id) override {
      return id.EqualsWide(u"complain") ? new ComplainingPlugin : nullptr;
    }
  };
  ScratchDir dir;
  ConsoleCapture capture;
  ASSERT_TRUE(WriteBytes(dir / "book.opf",
                         PackageText("<item id=\"a\" href=\"a.html\" plugin-id=\"complain\">"
                                     "<product href=\"a.out\"/></item>\n"
                                     "<item id=\"b\" href=\"b.html\" plugin-id=\"complain\">"
                                     "<product href=\"b.out\"/></item>\n")));
  XmlParser document;
  document.ParseFile(WidePath(dir / "book.opf"));
  ComplainingMake make;
  // Both items declare their product, so it is the reported errors that make the result false. The
  // two records and two messages below show that the load did not stop at item a.
  EXPECT_FALSE(make.LoadPackage(document, WidePath(dir / "book.opf")));
  EXPECT_EQ(make.records().Count(), 2u);
  EXPECT_EQ(capture.Take(),
            "Error(xmlmake plugin): plugin(complain), item(a): \n     cannot read the source\n"
            "Error(xmlmake plugin): plugin(complain), item(b): \n     cannot read the source\n");
}

}  // namespace

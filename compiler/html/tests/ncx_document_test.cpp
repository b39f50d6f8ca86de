// The NCX table of contents on files the tests write, against link targets
// and an index set made here: keys, levels, parents, children, ranges,
// properties, and the errors of resolution.
#include "ncx_document.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "console_capture.h"
#include "html_test_util.h"

namespace {

struct Target {
  const char* file;
  const char* anchor;
  uint32_t position;
};

// A point: its level is given by nesting in the text.
std::string Point(const std::string& label, const std::string& src, const std::string& inner = "") {
  return "<navPoint><navLabel><text>" + label + "</text></navLabel><content src=\"" + src + "\"/>" +
         inner + "</navPoint>";
}

std::string Ncx(const std::string& map, const std::string& lists = "") {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ncx version=\"2005-1\"><head/>"
         "<navMap>" +
         map + "</navMap>" + lists + "</ncx>";
}

// Pictures get record 7, except those named "bad".
class FakeResolver : public MediaRecordResolver {
 public:
  FakeResolver() : MediaRecordResolver(nullptr) {}
  uint32_t Resolve(const String& file) override {
    files.push_back(ToUtf8(file));
    return files.back().find("bad") != std::string::npos ? 0xFFFF : 7;
  }
  std::vector<std::string> files;
};

// The index set is in Windows-1252, whose keys the tests can look up by
// their bytes.
class Toc : public ::testing::Test {
 protected:
  void SetUp() override {
    context_.CreateIndexSet(kCodePageWindows1252, 0x409, String(), String());
  }
  void AddTarget(const std::string& file, const std::string& anchor, uint32_t position) {
    FileposRef* target = context_.linkTargets.AppendNew();
    target->targetFile = Utf8String(dir_ / file);
    target->targetFile.ConvertToUtf16();
    target->targetAnchor = Utf8String(anchor);
    target->targetAnchor.ConvertToUtf16();
    if (anchor.empty()) target->targetAnchor.InitFromWide(u"");
    target->position = position;
  }
  // Loads and resolves the NCX text; the result of ResolveTargets.
  bool Load(const std::string& ncx, uint32_t end = 1000) {
    WriteBytes(dir_ / "toc.ncx", ncx);
    EXPECT_TRUE(document_->LoadFile(Utf8String(dir_ / "toc.ncx")));
    return document_->ResolveTargets(Utf8String(dir_ / "toc.ncx"), context_, end);
  }
  IndexTable& Table() {
    return *context_.indexSet->Table(static_cast<uint32_t>(context_.indexSet->GetUnnamedTable()));
  }
  std::vector<uint32_t> Values(const std::string& key, uint32_t tag) {
    IndexTable& table = Table();
    if ((tag & 0xFF) >= 21 && (tag & 0xFF) <= 68) {
      // Links wait in their lists until the index stage resolves them.
      std::vector<uint32_t> targets;
      for (uint32_t i = 0; i < table.LinkCount(tag & 0xFF); ++i) {
        const IndexLink link = table.LinkAt(tag & 0xFF, i);
        if (static_cast<int32_t>(link.entry) == Entry(key)) targets.push_back(link.target);
      }
      return targets;
    }
    const int32_t entry =
        table.Find(reinterpret_cast<const uint8_t*>(key.data()), static_cast<uint32_t>(key.size()));
    std::vector<uint32_t> out;
    Storage<uint32_t> values;
    if (entry >= 0 && table.GetTagValues(static_cast<uint32_t>(entry), tag, &values)) {
      for (uint32_t i = 0; i < values.Count(); ++i) out.push_back(values[i]);
    }
    return out;
  }
  int32_t Entry(const std::string& key) {
    return Table().Find(reinterpret_cast<const uint8_t*>(key.data()),
                        static_cast<uint32_t>(key.size()));
  }

  ScratchDir dir_;
  ConsoleCapture capture_;
  BuildContext context_;
  std::unique_ptr<NcxDocument> document_ = std::make_unique<NcxDocument>();
  FakeResolver resolver_;
};

TEST_F(Toc, KeysLevelsParentsAndRanges) {
  AddTarget("c1.html", "", 100);
  AddTarget("c1.html", "s2", 150);
  AddTarget("c2.html", "", 300);
  AddTarget("c3.html", "x", 500);
  ASSERT_TRUE(
      Load(Ncx(Point("One", "c1.html", Point("One a", "c1.html#") + Point("One b", "c1.html#s2")) +
                   Point("Two", "c2.html") + Point("Three", "c3.html#x"),
               "<navList><navLabel><text>Figures</text></navLabel>"
               "<navTarget><navLabel><text>F1</text></navLabel>"
               "<content src=\"c2.html\"/></navTarget></navList>"),
           800));
  ASSERT_TRUE(document_->WriteTocIndex(context_.indexSet.get(), resolver_));
  // Keys: the rank in (level, position) order; targets after '|'.
  const struct {
    const char* key;
    uint32_t level, position, length;
    std::vector<uint32_t> parent;
  } expected[] = {
      {"0", 0, 100, 200, {}}, {"1", 0, 300, 200, {}},  {"2", 0, 500, 300, {}},
      {"3", 1, 100, 50, {0}}, {"4", 1, 150, 150, {0}}, {"|0", 0, 0, 0, {}},
      {"|1", 1, 300, 0, {}},
  };
  for (const auto& e : expected) {
    SCOPED_TRACE(e.key);
    ASSERT_GE(Entry(e.key), 0);
    EXPECT_EQ(Values(e.key, 260), std::vector<uint32_t>{e.level});
    EXPECT_EQ(Values(e.key, 257),
              e.position ? std::vector<uint32_t>{e.position} : std::vector<uint32_t>{});
    EXPECT_EQ(Values(e.key, 258),
              e.length ? std::vector<uint32_t>{e.length} : std::vector<uint32_t>{});
    std::vector<uint32_t> parent;
    for (uint32_t p : e.parent) parent.push_back(static_cast<uint32_t>(Entry(std::to_string(p))));
    if (e.key[0] == '|' && e.key[1] == '1') parent = {static_cast<uint32_t>(Entry("|0"))};
    EXPECT_EQ(Values(e.key, 277), parent);
  }
  EXPECT_EQ(Values("0", 278), std::vector<uint32_t>{static_cast<uint32_t>(Entry("3"))});
  EXPECT_EQ(Values("0", 279), std::vector<uint32_t>{static_cast<uint32_t>(Entry("4"))});
  EXPECT_TRUE(Values("1", 278).empty());
  // Every point with a length has its text range.
  EXPECT_EQ(context_.indexSet->positions.Count(), 5u);
  EXPECT_EQ(capture_.Take(), "");
}

// One key digit for every 16 entries of the longer list.
TEST_F(Toc, KeyWidth) {
  const struct {
    int points, targets;
    const char* last_point;
    const char* last_target;
  } cases[] = {{20, 3, "13", "|02"}, {33, 1, "020", "|000"}, {16, 1, "F", "|0"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.points);
    context_.CreateIndexSet(kCodePageWindows1252, 0x409, String(), String());
    document_ = std::make_unique<NcxDocument>();
    context_.linkTargets.Clear();
    std::string map, targets;
    for (int i = 0; i < c.points; ++i) {
      AddTarget("c.html", "p" + std::to_string(i), 10 + 10 * static_cast<uint32_t>(i));
      map += Point("P", "c.html#p" + std::to_string(i));
    }
    for (int i = 1; i < c.targets; ++i) {
      targets +=
          "<navTarget><navLabel><text>t</text></navLabel><content src=\"c.html#p0\"/>"
          "</navTarget>";
    }
    ASSERT_TRUE(
        Load(Ncx(map, "<navList><navLabel><text>L</text></navLabel>" + targets + "</navList>")));
    ASSERT_TRUE(document_->WriteTocIndex(context_.indexSet.get(), resolver_));
    EXPECT_GE(Entry(c.last_point), 0);
    EXPECT_GE(Entry(c.last_target), 0);
    EXPECT_EQ(Table().EntryCount(), static_cast<uint32_t>(c.points + c.targets));
  }
}

TEST_F(Toc, ResolutionErrors) {
  AddTarget("c1.html", "", 100);
  AddTarget("c1.html", "late", 900);
  const struct {
    const char* name;
    std::string ncx;
    int32_t error;
    const char* printed;
  } cases[] = {
      {"an anchor that names nothing", Ncx(Point("One", "c1.html#nowhere")), 234,
       "Error(quirebuild): Hyperlink not resolved in toc:"},
      {"a sub-point after its chapter's end",
       Ncx(Point("One", "c1.html", Point("Inner", "c1.html")) + Point("Two", "c1.html") +
           Point("Late", "c1.html#late", Point("Early", "c1.html"))),
       235, "Error(quirebuild): TOC section scope is not included in the parent chapter:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    document_ = std::make_unique<NcxDocument>();
    EXPECT_FALSE(Load(c.ncx));
    EXPECT_EQ(document_->last_error, c.error);
    EXPECT_NE(capture_.Take().find(c.printed), std::string::npos);
  }
}

// Without a navList the points are written, the answer is false, and no
// error is recorded: the book is built with its table of contents.
TEST_F(Toc, NoNavListIsNoError) {
  AddTarget("c1.html", "", 100);
  ASSERT_TRUE(Load(Ncx(Point("One", "c1.html"))));
  EXPECT_FALSE(document_->WriteTocIndex(context_.indexSet.get(), resolver_));
  EXPECT_EQ(document_->last_error, 0);
  EXPECT_GE(Entry("0"), 0);
}

TEST_F(Toc, MetadataProperties) {
  AddTarget("c1.html", "", 100);
  ASSERT_TRUE(
      Load(Ncx("<navPoint class=\"chapter\"><navLabel><text>One</text></navLabel>"
               "<content src=\"c1.html\"/><tvx:meta name=\"author\">Ann</tvx:meta>"
               "<tvx:meta-img name=\"portrait\" src=\"img/a%20b.jpg\"/></navPoint>",
               "<navList><navLabel><text>L</text></navLabel></navList>")));
  ASSERT_TRUE(document_->WriteTocIndex(context_.indexSet.get(), resolver_));
  EXPECT_EQ(resolver_.files, std::vector<std::string>{dir_ / "img/a b.jpg"});
  EXPECT_EQ(Values("0", 325 + 0).size(), 1u);             // author: the first property tag
  EXPECT_EQ(Values("0", 326), std::vector<uint32_t>{7});  // portrait: its record
  EXPECT_EQ(Values("0", 261).size(), 1u);                 // the class, interned

  document_ = std::make_unique<NcxDocument>();
  context_.CreateIndexSet(kCodePageWindows1252, 0x409, String(), String());
  ASSERT_TRUE(
      Load(Ncx("<navPoint><navLabel><text>One</text></navLabel>"
               "<content src=\"c1.html\"/><tvx:meta-img name=\"p\" src=\"bad.jpg\"/>"
               "</navPoint>")));
  EXPECT_FALSE(document_->WriteTocIndex(context_.indexSet.get(), resolver_));
}

TEST_F(Toc, MalformedFilesDoNotLoad) {
  const char* cases[] = {
      "<nav/>",
      "<ncx><navMap><navPoint><navLabel><text>x</text></navLabel></navPoint></navMap></ncx>",
      "<ncx><navMap><navPoint><content src=\"a\"/></navPoint></navMap></ncx>",
      "<ncx><navMap><navPoint><navLabel><text>x</text></navLabel><content src=\"a\"/>"
      "<tvx:meta>no name</tvx:meta></navPoint></navMap></ncx>",
  };
  for (const char* ncx : cases) {
    SCOPED_TRACE(ncx);
    NcxDocument document;
    WriteBytes(dir_ / "bad.ncx", ncx);
    EXPECT_FALSE(document.LoadFile(Utf8String(dir_ / "bad.ncx")));
    EXPECT_EQ(document.last_error, 0);
  }
  NcxDocument missing;
  EXPECT_FALSE(missing.LoadFile(Utf8String(dir_ / "gone.ncx")));
}

// Regression: every point resolved its content reference again (decoding,
// URL decoding, path resolution), so a table of 100,000 points on one
// chapter took seconds. A reference is now worked out once however many
// points name it, and the lengths still run to the next point of the same
// level or above.
TEST_F(Toc, PointsSharingAReferenceResolveItOnce) {
  AddTarget("c1.html", "", 100);
  AddTarget("c1.html", "s", 150);
  AddTarget("c2.html", "", 300);
  const char* const sources[] = {"c1.html", "c1.html#s", "c2.html"};
  std::string map;
  constexpr int kChapters = 600;
  for (int i = 0; i < kChapters; ++i)
    map += Point("P", sources[i % 3], Point("Sub", sources[i % 3]));
  ASSERT_TRUE(Load(Ncx(map), 1000));
  EXPECT_EQ(document_->resolved_sources(), 3u);
  ASSERT_EQ(document_->points().Count(), 2u * kChapters);
  // In text order the chapters at one place follow each other, so only the
  // last of each place (and its sub-point) reaches further.
  const struct {
    uint32_t point;  // in document order
    uint32_t position, length;
  } cases[] = {
      {0, 100, 0},                       // the next chapter starts at 100 too
      {1, 100, 0},                       // its sub-point likewise
      {2 * (kChapters - 3), 100, 50},    // the last chapter at 100: up to 150
      {2 * (kChapters - 3) + 1, 100, 50},
      {2 * (kChapters - 2), 150, 150},   // the last at 150: up to 300
      {2 * (kChapters - 1), 300, 700},   // the last of all: up to the end
      {2 * (kChapters - 1) + 1, 300, 700},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.point);
    EXPECT_EQ(document_->points()[c.point].textPosition, c.position);
    EXPECT_EQ(document_->points()[c.point].length, c.length);
  }
}

// Points nested far deeper than the parser keeps are read without running
// out of stack.
TEST_F(Toc, DeepNesting) {
  AddTarget("c1.html", "", 100);
  std::string map;
  for (int i = 0; i < 1500; ++i)
    map += "<navPoint><navLabel><text>x</text></navLabel><content src=\"c1.html\"/>";
  for (int i = 0; i < 1500; ++i) map += "</navPoint>";
  WriteBytes(dir_ / "deep.ncx", Ncx(map));
  NcxDocument document;
  document.LoadFile(Utf8String(dir_ / "deep.ncx"));
  EXPECT_LE(document.points().Count(), XmlParser::kMaxOpenElements);
}

}  // namespace

/*
 * Builds small frameset trees and section lists, has them written as layout records, and compares
 * the outcome with known values. The tests work on two levels. Some drive LayoutRecordWriter
 * against an in-memory database and read the records' bytes straight back. Others go through
 * WriteLayoutBook, which runs a whole BookWriter, saves a file in a scratch directory and lets the
 * Python checker read it. Frame and Frameset supply the trees for both levels, so the fixed values
 * they set turn up again in the expected bytes.
 */
#include "layout_records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "book_writer.h"
#include "inspect_util.h"
#include "pdb_test_util.h"

namespace {

// The numbers are arbitrary but distinct, so each field can be told apart in a record: the node
// test finds them again as 0102, 0003 and 00000007. An empty name is allowed and adds nothing to
// the checker's list of frame names.
LayoutNode Frame(int32_t section, const char* name = "") {
  LayoutNode node;
  node.kind = 3;
  node.value = 7;
  node.frameFlags = 0x0102;
  node.contentNumber = section;
  node.name = String(name, uint32_t(std::strlen(name)), 1252);
  return node;
}

// A frameset of frames showing the given sections.
LayoutNode Frameset(const std::vector<std::pair<int32_t, const char*>>& frames,
                    uint32_t orientation = 1) {
  // Frames are appended with index -1, so they keep the order of the list; the checker's [1, 2]
  // for a run depends on that. An index of 0 puts a child in front instead, which the node test
  // uses.
  LayoutNode top;
  top.kind = 9;  // written as 0 for the top node
  top.orientation = orientation;
  for (auto [section, name] : frames) top.InsertChild(Frame(section, name), -1);
  return top;
}

// Two views of one book: what the writer counted while it wrote the layout, and what the checker
// found in the saved file. The tests compare both, so a wrong count in the writer cannot hide an
// error in the file.
struct LayoutBook {
  std::string path;
  LayoutResult result;
  CommandResult check;
};

// A small book with the runs and sections given, through the checker.
LayoutBook WriteLayoutBook(const ScratchDir& dir, const std::string& text,
                           std::vector<FrameLayoutRun> runs, std::vector<FlowSection> sections) {
  // The steps build on each other: the database must exist before text is written, text and layout
  // records come before AssembleBook, and the checker can read the file only after
  // SaveOutputDatabase. A second call with the same directory writes to the same path.
  LayoutBook book;
  book.path = dir / "layout.tavr";
  BookWriter writer;
  EXPECT_TRUE(writer.CreateOutputDatabase(String(Wide(book.path).c_str()), kCompressionNone));
  writer.layoutFlag = 1;
  writer.textLength = uint32_t(text.size());
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  writer.WriteTextRecords(bytes, uint32_t(text.size()));
  Storage<FrameLayoutRun> runList;
  for (FrameLayoutRun& r : runs) runList.Append(r);
  Storage<FlowSection> sectionList;
  for (const FlowSection& s : sections) sectionList.Append(s);
  writer.WriteLayoutRecords(runList, sectionList, bytes, uint32_t(text.size()));
  // WriteLayoutRecords empties both lists and leaves no layout database behind. The caller's
  // vectors are copies apart from these lists, so a test can pass them again.
  EXPECT_EQ(runList.Count(), 0u);
  EXPECT_EQ(sectionList.Count(), 0u);
  EXPECT_FALSE(writer.layoutDatabase);
  // Copied before AssembleBook, so the counts are those of the layout stage alone.
  book.result = writer.layoutResult;
  EXPECT_TRUE(writer.AssembleBook(true, bytes, uint32_t(text.size())));
  EXPECT_TRUE(writer.SaveOutputDatabase());
  InspectResult inspected = RunInspector("--no-reencode " + book.path);
  book.check = {inspected.exitCode, inspected.json};
  return book;
}

// Only keep[1] is set here. It makes a run stay even when the text it covers holds nothing but end
// tags and spaces.
FrameLayoutRun MakeRun(uint32_t position, LayoutNode tree, bool keep = false) {
  FrameLayoutRun run;
  run.position = position;
  run.tree = tree;
  run.keep[1] = keep;
  return run;
}

// An end tag that the text cuts off still counts, so "</p" and a lone "<" give true, while a start
// tag, an empty-element tag or a letter gives false. The empty text is true as well, since nothing
// in it speaks against it.
TEST(LayoutRecordsTest, OnlyEndTagsAndSpaces) {
  struct Case {
    const char* text;
    bool only;
  } cases[] = {
      {"", true},       {"</p> </div>", true}, {"</p>\n</div>\t", true},
      {"</p>x", false}, {"<p>", false},        {"</p", true},
      {"<", true},      {" <b>", false},       {"</p><br/>", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsOnlyEndTagsAndSpaces(uint32_t(std::strlen(c.text)),
                                     reinterpret_cast<const uint8_t*>(c.text)),
              c.only)
        << c.text;
  }
}

// Sections are shared out evenly, rounded up, and every record has the same number of slots. 7,800
// sections fill two records of 3,900; one more makes it 3,901 slots each, with 3,901 + 3,900 used
// and the last slot zero. Fewer than two sections need no record at all.
TEST(LayoutRecordsTest, FdstRecordsBySectionCount) {
  struct Case {
    uint32_t sections;
    bool ok;
    uint16_t records;
    uint32_t perRecord;
    uint32_t lastFilled;
  } cases[] = {
      {0, true, 0, 0, 0},          {1, true, 0, 0, 0},          {2, true, 1, 2, 2},
      {7800, true, 2, 3900, 3900}, {7801, true, 2, 3901, 3900},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sections);
    auto db = OpenRecordDatabase(nullptr, kOpenInMemoryOnly | 0x03, "TAVR", "TEMP");
    LayoutRecordWriter layout;
    layout.textLength = layout.textSize = 100;
    for (uint32_t i = 0; i < c.sections; ++i) {
      // Section 0 is the 100 bytes of text; each later one is a single byte starting at 100 + i,
      // so a slot's start offset tells which section it holds.
      ASSERT_TRUE(layout.SetSection(i, i == 0 ? 0 : 100 + i, i == 0 ? 100 : 101 + i));
    }
    EXPECT_EQ(layout.WriteFdst(db.get()), c.ok);
    EXPECT_EQ(layout.fdstCount, c.records);
    EXPECT_EQ(layout.fdstFirst, c.records ? 0 : 0xFFFF);
    // Even with no section set the count is reported as 1, because the text itself is then the one
    // section.
    EXPECT_EQ(layout.sectionCount, c.sections > 1 ? c.sections : 1);
    ASSERT_EQ(db->GetRecordCount(), c.records);
    for (uint32_t r = 0; r < c.records; ++r) {
      std::string bytes = RecordBytes(db.get(), r);
      EXPECT_EQ(bytes.substr(0, 4), "FDST");
      EXPECT_EQ(GetBigEndian(bytes, 8, 4), c.perRecord);
      // A 12-byte header, then 8 bytes a slot: 3,901 slots make 31,220 bytes.
      EXPECT_EQ(bytes.size(), 12 + 8 * c.perRecord);
    }
    if (c.records) {
      // The last section sits in the last filled slot; later slots are zero.
      std::string last = RecordBytes(db.get(), c.records - 1);
      // Slot numbers start at 0, so the last filled one is at lastFilled - 1. For 7,801 sections
      // that is byte 12 + 8 * 3,899 = 31,204, holding 7,900.
      EXPECT_EQ(GetBigEndian(last, 12 + 8 * (c.lastFilled - 1), 4), 100 + c.sections - 1);
      if (c.lastFilled < c.perRecord) {
        EXPECT_EQ(GetBigEndian(last, 12 + 8 * c.lastFilled, 4), 0u);
      }
    }
  }
}

TEST(LayoutRecordsTest, OneSectionMustCoverTheText) {
  auto db = OpenRecordDatabase(nullptr, kOpenInMemoryOnly | 0x03, "TAVR", "TEMP");
  LayoutRecordWriter layout;
  layout.textLength = 100;
  layout.textSize = 120;  // slave text after the flow
  // The only section ends at 100 while the text runs to 120, so 20 bytes belong to no section and
  // WriteFdst must refuse.
  layout.SetSection(0, 0, 100);
  EXPECT_FALSE(layout.WriteFdst(db.get()));
  layout.textSize = 90;  // smaller than the text: refused at once
  EXPECT_FALSE(layout.WriteFdst(db.get()));
}

TEST(LayoutRecordsTest, TwoFramesetsShareTheirTreeAndEntryInTheBook) {
  ScratchDir dir;
  std::string text = "<p>first part</p>" + std::string(300, 'a') + "<p>second</p>" +
                     std::string(200, 'b') + "</p> </div>" + std::string(100, 'x');
  // Sections: 0 = the flowing text (0..600), 1 and 2 behind it, the last
  // entry no section.
  std::vector<FlowSection> sections = {{0, 600}, {0, 10}, {10, 30}, {30, 30}};
  LayoutNode tree = Frameset({{1, "left"}, {2, "right"}});
  // Run 530 starts where the end tags do: 17 + 300 + 13 + 200 bytes stand before them. The tags
  // and the space take 11 bytes, so the next run at 541 leaves it nothing else to show.
  std::vector<FrameLayoutRun> runs = {MakeRun(0, tree), MakeRun(100, tree), MakeRun(530, tree),
                                      MakeRun(541, Frameset({{2, "right"}, {0, ""}}))};
  text.resize(640, 'z');
  LayoutBook book = WriteLayoutBook(dir, text, runs, sections);
  // Run 530 shows only "</p> </div>" before the next run: dropped.
  EXPECT_EQ(book.result.fcisCount, 1);
  EXPECT_EQ(book.result.flisCount, 1);
  EXPECT_EQ(book.result.fdstCount, 1);
  EXPECT_EQ(book.result.flowSections, 3u);
  EXPECT_EQ(book.check.exitCode, 0) << book.check.output;
  InspectResult r{book.check.exitCode, book.check.output};
  EXPECT_TRUE(r.Has("layout_runs", "[[0, [1, 2]], [100, [1, 2]], [541, [2, 0]]]")) << r.json;
  // Three runs remain, but those at 0 and 100 have equal trees and share one, which leaves two
  // trees for three runs.
  EXPECT_TRUE(r.Has("distinct_trees", "2")) << r.json;
  EXPECT_TRUE(r.Has("distinct_entries", "2")) << r.json;
  // "right" is used by both trees and listed once; the unnamed frame adds no name.
  EXPECT_TRUE(r.Has("frame_names", "[\"left\", \"right\"]")) << r.json;
  EXPECT_TRUE(r.Has("flow_sections", "3")) << r.json;

  // Flagged, the same run stays.
  runs[2].keep[1] = 1;
  book = WriteLayoutBook(dir, text, runs, sections);
  EXPECT_EQ(book.check.exitCode, 0) << book.check.output;
  r = {book.check.exitCode, book.check.output};
  EXPECT_TRUE(r.Has("layout_runs", "[[0, [1, 2]], [100, [1, 2]], [530, [1, 2]], [541, [2, 0]]]"))
      << r.json;
}

TEST(LayoutRecordsTest, ManyFramesetsSpreadOverSeveralFlisAndFcisRecords) {
  ScratchDir dir;
  std::string text(12000, 'x');
  std::vector<FrameLayoutRun> runs;
  std::vector<std::string> names;
  // All names are made before the first c_str() is taken, so growth of the vector cannot move the
  // characters under a pointer.
  for (uint32_t i = 0; i < 5000; ++i) names.push_back("frame" + std::to_string(i));
  for (uint32_t i = 0; i < 5000; ++i) {
    runs.push_back(MakeRun(2 * i, Frameset({{1, names[i].c_str()}, {int32_t(i % 2), "side"}})));
  }
  LayoutBook book = WriteLayoutBook(dir, text, runs, {{0, 10000}, {0, 100}, {100, 100}});
  EXPECT_GE(book.result.flisCount, 2);
  EXPECT_GE(book.result.fcisCount, 2);
  EXPECT_EQ(book.check.exitCode, 0)
      << book.check.output.substr(book.check.output.find("violations"));
  InspectResult r{book.check.exitCode, book.check.output};
  // The number in the first frame's name makes each tree different, so none can be shared and the
  // tables must outgrow a single record.
  EXPECT_TRUE(r.Has("distinct_trees", "5000"));
  // The last run is i = 4,999: position 9,998, second section 4,999 % 2 = 1. The three closing
  // brackets show that nothing follows it in the list.
  EXPECT_NE(r.json.find("[9998, [1, 1]]]"), std::string::npos);
}

// Layout is all or nothing: one bad or missing frameset also drops the FDST record, and the book
// is still valid, with its text as the one section.
TEST(LayoutRecordsTest, AnUndefinedSectionLeavesNoLayoutRecords) {
  ScratchDir dir;
  std::string text(600, 't');
  struct Case {
    const char* what;
    std::vector<FrameLayoutRun> runs;
    std::vector<FlowSection> sections;
  } cases[] = {
      {"a frame showing a section past the list",
       {MakeRun(0, Frameset({{5, "f"}}))},
       {{0, 600}, {0, 10}, {10, 10}}},
      {"a frameset without frames", {MakeRun(0, LayoutNode())}, {{0, 600}, {0, 10}, {10, 10}}},
      {"no frameset at all", {}, {{0, 600}, {0, 10}, {10, 20}, {20, 20}}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    LayoutBook book = WriteLayoutBook(dir, text, c.runs, c.sections);
    EXPECT_EQ(book.result.fcisCount, 0);
    EXPECT_EQ(book.check.exitCode, 0) << book.check.output;
    InspectResult r{book.check.exitCode, book.check.output};
    EXPECT_TRUE(r.Has("fdst_record", "-1")) << r.json;
    EXPECT_TRUE(r.Has("flow_sections", "1")) << r.json;
    EXPECT_TRUE(r.Has("fcis_count", "0")) << r.json;
    auto db = OpenDb(book.path, kOpenForReading);
    ASSERT_TRUE(db);
    EXPECT_EQ(db->GetRecordCount(), 3u);  // record 0, one text record, the end marker
  }
}

TEST(LayoutRecordsTest, NodesAreWrittenWithTheirFlagsAndNames) {
  auto db = OpenRecordDatabase(nullptr, kOpenInMemoryOnly | 0x03, "TAVR", "TEMP");
  LayoutRecordWriter layout;
  layout.textLength = layout.textSize = 50;
  layout.SetSection(0, 0, 50);
  LayoutNode inner = Frameset({{0, "a"}}, 0);  // switch 0: flag 0x0040
  inner.kind = 4;
  inner.value = 0x01020304;
  inner.frameFlags = 0x0041;  // the writer's own bits are cleared first
  LayoutNode top = Frameset({{0, "a"}});
  top.InsertChild(inner, 0);
  top.flags = 2;  // a top-level value above 1 is carried in FCIS
  ASSERT_TRUE(layout.AddNodeAt(top, 0));
  ASSERT_TRUE(layout.WriteFdst(db.get()));
  // With a single section WriteFdst adds no record, so the FLIS record becomes number 0 and the
  // FCIS record number 1.
  ASSERT_TRUE(layout.PrepareTables());
  ASSERT_TRUE(layout.WriteFlis(db.get(), 0));
  ASSERT_TRUE(layout.WriteFcis(db.get(), 1));
  std::string flis = RecordBytes(db.get(), 0);
  // Top: flags 0x0001 (children, switch 1), identifier and value 0, no name,
  // two children in (12 + 4 + 12) + 12 bytes = 10 words.
  std::string top_node = Hex(reinterpret_cast<const uint8_t*>(flis.data()) + 8, 16);
  EXPECT_EQ(top_node,
            "00010000"
            "00000000"
            "ffffffff"
            "0002000a");
  std::string inner_node = Hex(reinterpret_cast<const uint8_t*>(flis.data()) + 24, 16);
  // 0x0041 cleared, then 0x0001 and 0x0040 set (children, switch 0); no name.
  EXPECT_EQ(inner_node,
            "00410004"
            "01020304"
            "ffffffff"
            "00010003");
  // Both frames named "a" point at one string entry, after the 56 bytes of
  // nodes: 8 + 56 = 64.
  for (int at : {40, 52}) {
    // In order: flags, kind, value and the name's offset, 0x40 = 64. A frame has no children, so
    // it takes 12 bytes instead of 16.
    EXPECT_EQ(Hex(reinterpret_cast<const uint8_t*>(flis.data()) + at, 12),
              "0102"
              "0003"
              "00000007"
              "00000040");
  }
  // The literal is split because "\x01a" would be read as one escape, and the length is given
  // because the first byte is zero.
  EXPECT_EQ(flis.substr(64, 3), std::string("\0\x01"
                                            "a",
                                            3));
  // The string ends at 64 + 3 = 67 and one byte pads the record to a multiple of four.
  EXPECT_EQ(flis.size(), 68u);
  EXPECT_EQ(flis.size() % 4, 0u);
  std::string fcis = RecordBytes(db.get(), 1);
  EXPECT_EQ(GetBigEndian(fcis, 8, 4), 16u);   // offset bits
  EXPECT_EQ(GetBigEndian(fcis, 16, 4), 1u);   // top-level values present
  EXPECT_EQ(GetBigEndian(fcis, 20, 4), 50u);  // the only record: the text length
}

}  // namespace

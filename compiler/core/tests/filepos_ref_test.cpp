#include "filepos_ref.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "string_test_util.h"

namespace {

struct Target {
  const char16_t* file;
  const char16_t* anchor;
};

// Targets in input order; the expected permutations below index into it.
const Target kTargets[] = {
    {u"b.html", u"top"},  // 0
    {u"A.html", u"z"},    // 1
    {u"a.HTML", u"Y"},    // 2: same file as 1 ignoring case, anchor before z
    {u"x.htm", u"top"},   // 3
    {u"X.HTM", u"TOP"},   // 4: equal to 3 ignoring case: stays after it
    {u"a.html", u""},     // 5: the document's start sorts before its anchors
    {u"", u"global"},     // 6: global anchors have no file
    {u"x.htm", u"top"},   // 7: equal to 3 and 4
    {u"a.html", u"y2"},   // 8: longer than "Y": after it
};
const std::vector<uint32_t> kOrder = {6, 5, 2, 8, 1, 0, 3, 4, 7};

void Fill(FileposRef& ref, const Target& t) {
  ref.targetFile.InitFromWide(t.file);
  ref.targetAnchor.InitFromWide(t.anchor);
}

TEST(FileposRefTest, CompareTargetsOrdersByFileThenAnchorIgnoringCase) {
  struct Case {
    Target a, b;
    int sign;
  } cases[] = {
      {{u"a.html", u"x"}, {u"b.html", u"a"}, -1},  // the file decides first
      {{u"A.HTML", u"x"}, {u"a.html", u"X"}, 0},  {{u"a.html", u"x"}, {u"a.html", u"w"}, 1},
      {{u"a.html", u""}, {u"a.html", u"a"}, -1},  {{u"", u""}, {u"", u""}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "case with sign " << c.sign);
    FileposRef a, b;
    Fill(a, c.a);
    Fill(b, c.b);
    int order = FileposRef::CompareTargets(a, b);
    EXPECT_EQ((order > 0) - (order < 0), c.sign);
    int reverse = FileposRef::CompareTargets(b, a);
    EXPECT_EQ((reverse > 0) - (reverse < 0), -c.sign);
  }
}

TEST(FileposRefTest, LinkRefsSortStablyByTarget) {
  Storage<LinkRef> links(6);
  for (const Target& t : kTargets) Fill(*links.AppendNew(), t);
  EXPECT_EQ(links[0].reportIfUnresolved, 1u);
  EXPECT_EQ(links[0].resolvedTarget, nullptr);
  std::vector<uint32_t> indexes(links.Count(), 77);
  ASSERT_TRUE(links.SortByTarget(indexes.data()));
  EXPECT_EQ(indexes, kOrder);
  EXPECT_EQ(links[0].targetFile.CompareWithWide(u"b.html", false), 0);  // not reordered
}

TEST(FileposRefTest, TargetListsSortStablyByTarget) {
  Storage<FileposRef> targets(6);
  for (const Target& t : kTargets) Fill(*targets.AppendNew(), t);
  EXPECT_EQ(targets[0].mainFlow, 1);
  EXPECT_EQ(targets[0].resolvedValue, -1);
  std::vector<uint32_t> indexes(targets.Count());
  ASSERT_TRUE(targets.SortByTarget(indexes.data()));
  EXPECT_EQ(indexes, kOrder);
}

TEST(FileposRefTest, PointerListsSortThroughThePointers) {
  std::vector<FileposRef> targets(std::size(kTargets));
  Storage<FileposRef*> pointers;
  for (size_t i = 0; i < targets.size(); ++i) {
    Fill(targets[i], kTargets[i]);
    pointers.Append(&targets[i]);
  }
  std::vector<uint32_t> indexes(pointers.Count());
  ASSERT_TRUE(pointers.SortByTarget(indexes.data()));
  EXPECT_EQ(indexes, kOrder);
}

// The sort reads each text once into a key; the keys must order exactly as
// CompareTargets orders the Strings, whatever their encodings: single-byte
// texts compare by byte (0x80 is the euro sign in 1252, yet sorts before
// 0x81), UTF-16 ones by unit (a surrogate sorts below U+E000), multi-byte
// ones by character.
TEST(FileposRefTest, SortAgreesWithCompareTargetsAcrossEncodings) {
  std::vector<String> files = {
      Text("a.html"),
      Text("A.HTML", kCodePageWindows1252),
      Text("\x80.html", kCodePageWindows1252),
      Text("\x81.html", kCodePageWindows1252),
      Text("\xE2\x82\xAC.html"),        // the euro sign in UTF-8
      Text("\xEE\x80\x80.html"),        // U+E000
      Text("\xF0\x90\x80\x80.html"),  // U+10000
      Text(""),
      Text("a.htm"),
  };
  for (const char16_t* wide : {u"\U00010000.html", u"\uE000.html", u"A.html"}) {
    files.emplace_back();
    files.back().InitFromWide(wide);
  }
  const std::vector<String> anchors = {Text(""), Text("Top"), Text("top", kCodePageWindows1252),
                                       Text("t\xE9", kCodePageWindows1252)};
  Storage<LinkRef> links(4);
  for (size_t round = 0; round < 3; ++round) {
    for (size_t f = 0; f < files.size(); ++f) {
      LinkRef* link = links.AppendNew();
      ASSERT_NE(link, nullptr);
      link->targetFile = files[(f * 7 + round) % files.size()];
      link->targetAnchor = anchors[(f + round) % anchors.size()];
      link->targetFile.SelectAll();
      link->targetAnchor.SelectAll();
    }
  }
  std::vector<uint32_t> indexes(links.Count());
  ASSERT_TRUE(links.SortByTarget(indexes.data()));
  for (size_t i = 1; i < indexes.size(); ++i) {
    const LinkRef& before = links[indexes[i - 1]];
    const LinkRef& after = links[indexes[i]];
    const int order = FileposRef::CompareTargets(before, after);
    EXPECT_LE(order, 0) << "positions " << i - 1 << " and " << i << ": "
                        << Describe(before.targetFile) << " / " << Describe(after.targetFile);
    if (order == 0) {
      EXPECT_LT(indexes[i - 1], indexes[i]) << "equal targets keep their order";
    }
  }
}

TEST(FileposRefTest, SortByTargetNeedsAnIndexArray) {
  Storage<LinkRef> links;
  EXPECT_FALSE(links.SortByTarget(nullptr));
  uint32_t none = 5;
  EXPECT_TRUE(links.SortByTarget(&none));  // empty: nothing written
  EXPECT_EQ(none, 5u);
  Fill(*links.AppendNew(), kTargets[0]);
  EXPECT_FALSE(links.SortByTarget(nullptr));
  EXPECT_TRUE(links.SortByTarget(&none));
  EXPECT_EQ(none, 0u);
}

}  // namespace

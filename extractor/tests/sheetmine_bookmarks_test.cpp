// The outline as sheetmine writes it into t_bookmarks, from generated PDFs
// whose outline holds every kind of destination (tests/fixtures/make_pdf.py).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sheetmine_runner.h"
#include "test_dir.h"

namespace {

using Rows = std::vector<std::vector<std::string>>;

Rows BookmarksOf(const std::string& kind) {
  TestDir dir;
  const std::string pdf = MakeFixture(dir.path(), kind, kind + ".pdf");
  RunResult r = RunSheetmine({"-d", dir.path(), pdf}, dir.path());
  EXPECT_EQ(0, r.exit_code) << r.err;
  return QueryRows(dir.path() + "/data.sqlite",
                   "select level, title, page from t_bookmarks order by rowid");
}

TEST(SheetmineBookmarks, LevelsTitlesAndPages) {
  // {level, title, page}, depth first, each item before its children.
  const Rows expected = {
      {"0", "Web site", "0"},        // URI action, first of its list: 0
      {"0", "Chapter 1", "3"},       // /Dest by page reference
      {"1", "Section 1.1", "4"},     // GoTo action; a child list starts again from 0
      {"1", "Section 1.2", "4"},     // no destination: its sibling's page
      {"1", "Section 1.3", "5"},     // named destination in the /Names tree
      {"2", "Deep", "6"},            // child of a closed item; name in /Dests
      {"1", "Section 1.4", "5"},     // unknown name: sibling's page
      {"0", "No destination", "3"},  // the level-0 list kept its own page
      {"0", "Launch", "3"},          // another kind of action
      {"0", "By number", "2"},       // /Dest [1 /Fit]: page index 1 is page 2
      {"0", "Past the end", "7"},    // page 100 of 7, clamped to the last page
      {"0", "Not a page", "1"},      // a reference that is no page: raised to 1
      {"0", "\u00daltima p\u00e1gina \u20ac", "7"},  // UTF-16 title
      {"0", "Smile \U0001F600", "7"},                // title beyond the BMP kept whole
  };
  const Rows rows = BookmarksOf("outline");
  ASSERT_EQ(expected.size(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(expected[i], rows[i]) << "row " << i;
}

TEST(SheetmineBookmarks, LoopingOutlineEnds) {
  // B's children start with A, whose /Next is B again; A's children are A.
  const Rows expected = {{"0", "A", "1"}, {"0", "B", "2"}, {"1", "A", "1"}};
  EXPECT_EQ(expected, BookmarksOf("outlineloop"));
}

TEST(SheetmineBookmarks, NoOutlineNoRows) { EXPECT_TRUE(BookmarksOf("text").empty()); }

}  // namespace

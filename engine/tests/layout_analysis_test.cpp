// Text blocks, the white-space search, its pruning and the reading order.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "reading_order.h"
#include "text_blocks.h"
#include "whitespace_rects.h"

namespace {

PhraseRow Row(const char* text, double x, double y, double w, double h, long long renderOrder = 0) {
  PhraseRow row;
  row.str = wxString::FromUTF8(text);
  row.strLen = static_cast<int>(row.str.length());
  row.x = x;
  row.y = y;
  row.w = w;
  row.h = h;
  row.baseline = y + h - 2;
  row.fontNum = 1;
  row.fontSize = 10;
  row.renderOrder = renderOrder;
  return row;
}

LayoutRect* AddBlock(RectList& list, int32_t l, int32_t t, int32_t r, int32_t b, int32_t chars) {
  LayoutRect* rect = list.AppendOwned(new LayoutRect);
  rect->left = rect->rawLeft = l;
  rect->top = t;
  rect->right = rect->rawRight = r;
  rect->bottom = b;
  rect->charCount = chars;
  return rect;
}

LayoutRect Rect(int32_t l, int32_t t, int32_t r, int32_t b) {
  LayoutRect rect;
  rect.left = l;
  rect.top = t;
  rect.right = r;
  rect.bottom = b;
  return rect;
}

std::string Box(const LayoutRect& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "-" + std::to_string(r.right) +
         "," + std::to_string(r.bottom);
}

std::string Boxes(const RectList& list) {
  std::string out;
  for (const LayoutRect* r : list) out += (out.empty() ? "" : " ") + Box(*r);
  return out;
}

// Lines of `chars` characters, 10 high every 14 units from `top`, spanning
// [left, right]: one block each.
void AddColumn(RectList& list, int32_t left, int32_t right, int32_t top, int lines,
               int chars = 30) {
  for (int i = 0; i < lines; ++i)
    AddBlock(list, left, top + 14 * i, right, top + 14 * i + 10, chars);
}

TEST(TextBlocksTest, RowsOnOneBaselineShareABlock) {
  SpaceWidthTable widths{{{1, 10}, 5.0}};
  // Far apart on one baseline: one block whose right edge grows only to its
  // left edge plus the wider row's width.
  RectList blocks = BuildTextBlocks({Row("Hello", 10, 100, 50, 12), Row("   ", 200, 100, 15, 12),
                                     Row("World", 300, 100, 40, 12), Row("Next", 10, 120, 40, 12)},
                                    widths);
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0]->rows, (std::vector<int32_t>{0, 2})) << "the blank row is skipped";
  EXPECT_EQ(Box(*blocks[0]), "10,100-60,112");
  EXPECT_EQ(blocks[0]->charCount, 10);
  EXPECT_EQ(blocks[0]->baseline, 110);
  EXPECT_EQ(blocks[1]->rows, (std::vector<int32_t>{3}));
}

TEST(TextBlocksTest, BlanksAtEitherEndNarrowTheBlock) {
  struct Case {
    const char* name;
    const char* text;
    int strLen;  // -1: the text's length
    int32_t leading, trailing;
    const char* box;
  } cases[] = {
      {"no blanks", "word", -1, 0, 0, "100,100-160,112"},
      {"two trailing blanks", "word  ", -1, 0, 10, "100,100-140,112"},
      {"five trailing blanks", "w     ", -1, 0, 25, "100,100-110,112"},
      {"trailing blanks wider than the box", "w          ", -1, 0, 50, "100,100-100,112"},
      {"two leading blanks", "  word", -1, 10, 0, "90,100-160,112"},
      {"the first character never counts as trailing", " ", -1, 0, 0, ""},
      {"str_len past the text (a marker counts one)", "ab", 9, 0, 0, "100,100-160,112"},
  };
  for (const Case& c : cases) {
    SpaceWidthTable widths{{{1, 10}, 5.9}};  // truncated to 5
    PhraseRow row = Row(c.text, 100, 100, 60, 12);
    if (c.strLen >= 0) row.strLen = c.strLen;
    RectList blocks = BuildTextBlocks({row}, widths);
    if (*c.box == 0) {
      EXPECT_TRUE(blocks.empty()) << c.name;
      continue;
    }
    ASSERT_EQ(blocks.size(), 1u) << c.name;
    EXPECT_EQ(blocks[0]->leadingSpace, c.leading) << c.name;
    EXPECT_EQ(blocks[0]->trailingSpace, c.trailing) << c.name;
    EXPECT_EQ(Box(*blocks[0]), c.box) << c.name;
    EXPECT_EQ(blocks[0]->rawLeft, 100) << c.name;
    EXPECT_EQ(blocks[0]->rawRight, 160) << c.name;
  }
}

TEST(TextBlocksTest, OverlapKeepsTheBlockDrawnLast) {
  struct Case {
    const char* name;
    double firstX;
    long long firstOrder;
    double secondX;
    long long secondOrder;
    int survivor;  // row index of the block that stays
  } cases[] = {
      {"render orders 5 and 9", 100, 5, 110, 9, 1},
      {"render orders 9 and 5", 100, 9, 110, 5, 0},
      {"order 9 entering first", 110, 5, 100, 9, 1},
      {"equal orders: the later entering block goes", 100, 7, 110, 7, 0},
      {"equal orders, entering the other way", 110, 7, 100, 7, 1},
  };
  for (const Case& c : cases) {
    SpaceWidthTable widths;
    // Different baselines, so two blocks; they overlap by 90 x 18. One text
    // drawn twice (the second copy holds the first).
    RectList blocks = BuildTextBlocks({Row("first", c.firstX, 100, 100, 20, c.firstOrder),
                                       Row(" first ", c.secondX, 102, 100, 20, c.secondOrder)},
                                      widths);
    ASSERT_EQ(blocks.size(), 1u) << c.name;
    EXPECT_EQ(blocks[0]->rows[0], c.survivor) << c.name;
  }
}

// Regression: a footnote mark kerned into the end of its line, drawn after the
// line, used to delete the whole line as text hidden under the mark.
TEST(TextBlocksTest, MarkSetIntoALineKeepsTheLine) {
  SpaceWidthTable widths;
  RectList blocks = BuildTextBlocks(
      {Row("A whole line of body text", 100, 100, 300, 14, 5), Row("1", 396, 96, 6, 8, 9)}, widths);
  ASSERT_EQ(blocks.size(), 2u);
}

// Different texts drawn over each other are both kept: the small raised A
// of a typeset logo kerned over the L before it, drawn after it, covers most of it.
TEST(TextBlocksTest, LettersOfALogoKernedIntoEachOtherStay) {
  SpaceWidthTable widths;
  RectList blocks =
      BuildTextBlocks({Row("L", 100, 100, 16, 33, 5), Row("A", 104, 101, 16, 19, 6)}, widths);
  EXPECT_EQ(blocks.size(), 2u);
  blocks = BuildTextBlocks({Row("L", 100, 100, 16, 33, 5), Row("L", 101, 101, 16, 33, 6)}, widths);
  ASSERT_EQ(blocks.size(), 1u) << "one letter drawn twice";
  EXPECT_EQ(blocks[0]->rows, std::vector<int32_t>{1});
}

TEST(TextBlocksTest, MissingSpaceWidthsAreAdded) {
  SpaceWidthTable widths;
  PhraseRow row = Row("x ", 0, 0, 10, 10);
  row.fontNum = 7.9;  // read as a real, used as the integer 7
  RectList blocks = BuildTextBlocks({row}, widths);
  EXPECT_EQ(widths.count({7, 10}), 1u);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0]->trailingSpace, 0);
}

TEST(TextBlocksTest, BlocksOverlap) {
  struct Case {
    const char* name;
    LayoutRect u, v;
    bool overlap;
  } cases[] = {
      {"side by side, touching", Rect(0, 0, 10, 10), Rect(10, 0, 20, 10), false},
      {"shifted by half the width", Rect(0, 0, 10, 10), Rect(5, 0, 15, 10), true},
      {"shifted by more than half", Rect(0, 0, 10, 10), Rect(6, 0, 16, 10), false},
      // A mark set into a line covers itself, not a quarter of the line: the
      // line drawn before it must not be deleted as hidden text.
      {"small inside big", Rect(40, 40, 50, 50), Rect(0, 0, 100, 100), false},
      {"big over most of big", Rect(0, 0, 100, 20), Rect(4, 2, 104, 22), true},
      {"a quarter of each area is not enough", Rect(0, 0, 10, 10), Rect(5, 5, 15, 15), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BlocksOverlap(c.u, c.v), c.overlap) << c.name;
    EXPECT_EQ(BlocksOverlap(c.v, c.u), c.overlap) << c.name << " (swapped)";
  }
}

TEST(WhitespaceTest, ColumnGapShape) {
  struct Case {
    const char* name;
    int32_t width, height;
    bool leftIsText;
    int32_t chars;
    bool accepted;
  } cases[] = {
      {"20 x 60 between text", 20, 60, true, 4, true},
      {"21 x 60 is too wide for its height", 21, 60, true, 4, false},
      {"narrower than the minimum", 14, 60, true, 4, false},
      {"beside a page side or an earlier gap", 20, 60, false, 4, false},
      {"no neighbour of four characters", 20, 60, true, 3, false},
  };
  for (const Case& c : cases) {
    RectList obstacles;
    LayoutRect* left = AddBlock(obstacles, 0, 0, 100, 60, c.chars);
    left->isText = c.leftIsText;
    AddBlock(obstacles, 100 + c.width, 0, 300, 60, 3);
    AddBlock(obstacles, 100, -10, 100 + c.width, 0, 0);  // text above
    AddBlock(obstacles, 100, 60, 100 + c.width, 70, 0);  // text below
    LayoutRect candidate;
    candidate.left = 100;
    candidate.right = 100 + c.width;
    candidate.top = 0;
    candidate.bottom = c.height;
    candidate.obstacles.assign(obstacles.begin(), obstacles.end());
    EXPECT_EQ(IsColumnGap(candidate, 15), c.accepted) << c.name;
  }
}

TEST(WhitespaceTest, TwoColumnsGiveOneGapFromTopToBottom) {
  RectList blocks;
  AddColumn(blocks, 50, 280, 100, 20);
  AddColumn(blocks, 320, 550, 100, 20);
  RectList gaps;
  WhitespaceSearchStats stats;
  EXPECT_EQ(
      FindWhitespaceRects(600, 800, blocks, gaps, 0, 10, 15, kMaxWhitespaceCandidates, &stats), 1);
  EXPECT_EQ(Boxes(gaps), "280,0-320,800");
  EXPECT_FALSE(stats.truncated);
  EXPECT_EQ(blocks.size(), 40u) << "the strips and gaps are taken out of the block list again";
  PruneWhitespaceRects(blocks, gaps, 600, 10);
  EXPECT_EQ(Boxes(gaps), "280,0-320,800");
  EXPECT_EQ(Box(*blocks[0]), "0,100-280,110");
  EXPECT_EQ(Box(*blocks[20]), "320,100-599,110");
}

TEST(WhitespaceTest, SearchLimits) {
  struct Case {
    const char* name;
    int32_t width, height, minArea, maxGaps;
    int maxCandidates;
    int gaps;
    bool truncated;
  } cases[] = {
      {"three columns, no limit by count", 600, 800, 0, -1, kMaxWhitespaceCandidates, 2, false},
      {"max_gaps 2", 600, 800, 0, 2, kMaxWhitespaceCandidates, 2, false},
      {"max_gaps 1", 600, 800, 0, 1, kMaxWhitespaceCandidates, 1, false},
      {"max_gaps 0 stops after the first as well", 600, 800, 0, 0, kMaxWhitespaceCandidates, 1,
       false},
      {"min_area above the page", 600, 800, 600 * 800 + 1, -1, kMaxWhitespaceCandidates, 0, false},
      {"zero-width page", 0, 800, 0, -1, kMaxWhitespaceCandidates, 0, false},
      {"zero-height page", 600, 0, 0, -1, kMaxWhitespaceCandidates, 0, false},
      {"candidate limit", 600, 800, 0, -1, 3, 0, true},
  };
  for (const Case& c : cases) {
    RectList blocks;
    AddColumn(blocks, 30, 180, 100, 20);
    AddColumn(blocks, 220, 380, 100, 20);
    AddColumn(blocks, 420, 570, 100, 20);
    RectList gaps;
    WhitespaceSearchStats stats;
    EXPECT_EQ(FindWhitespaceRects(c.width, c.height, blocks, gaps, c.minArea, c.maxGaps, 15,
                                  c.maxCandidates, &stats),
              c.gaps)
        << c.name;
    EXPECT_EQ(static_cast<int>(gaps.size()), c.gaps) << c.name;
    EXPECT_EQ(stats.truncated, c.truncated) << c.name;
    EXPECT_EQ(blocks.size(), 60u) << c.name;
  }
}

TEST(WhitespaceTest, BlockOutsideThePageBoundsNothing) {
  RectList blocks;
  AddColumn(blocks, 50, 280, 100, 20);
  AddColumn(blocks, 320, 550, 100, 20);
  // Left of x = 0 with the gutter's height: were it an obstacle of the page,
  // the left margin would be split differently; it must not matter.
  AddBlock(blocks, -100, 100, -50, 400, 10);
  RectList gaps;
  EXPECT_EQ(FindWhitespaceRects(600, 800, blocks, gaps, 0, -1, 15), 1);
  EXPECT_EQ(Boxes(gaps), "280,0-320,800");
  EXPECT_EQ(blocks.size(), 41u);
}

TEST(WhitespaceTest, PruningWantsTextOnBothSides) {
  struct Case {
    const char* name;
    int leftBlocks, rightBlocks;
    int32_t chars;
    int32_t trailing;
    int32_t gapWidth;
    bool kept;
  } cases[] = {
      {"one block on the left", 1, 2, 10, 0, 30, false},
      {"two on each side", 2, 2, 10, 0, 30, true},
      {"four characters count", 2, 2, 4, 0, 30, true},
      {"four characters with a trailing blank count as three", 2, 2, 4, 5, 30, false},
      {"narrow gap with two on each side", 2, 2, 10, 0, 20, false},
      {"narrow gap with four on each side", 4, 4, 10, 0, 20, true},
      {"no blocks at all", 0, 0, 10, 0, 30, false},
  };
  for (const Case& c : cases) {
    RectList blocks;
    for (int i = 0; i < c.leftBlocks; ++i) {
      AddBlock(blocks, 20, 10 + 20 * i, 90, 20 + 20 * i, c.chars)->trailingSpace = c.trailing;
    }
    for (int i = 0; i < c.rightBlocks; ++i) {
      AddBlock(blocks, 150, 10 + 20 * i, 250, 20 + 20 * i, c.chars)->trailingSpace = c.trailing;
    }
    RectList gaps;
    AddBlock(gaps, 100, 0, 100 + c.gapWidth, 300, 0);
    PruneWhitespaceRects(blocks, gaps, 400, 10);
    EXPECT_EQ(gaps.size(), c.kept ? 1u : 0u) << c.name;
  }
}

TEST(WhitespaceTest, BlocksWidenToTheirColumnOrThePage) {
  RectList blocks;
  AddBlock(blocks, 50, 100, 60, 110, 5);    // beside no gap
  AddBlock(blocks, -20, 500, 700, 510, 5);  // wider than the page
  AddBlock(blocks, 20, 200, 80, 210, 5);    // left of the gap
  AddBlock(blocks, 150, 200, 200, 210, 5);  // right of the gap
  AddBlock(blocks, 20, 50, 80, 60, 5);      // above the gap
  AddBlock(blocks, 20, 140, 80, 150, 5);    // touching the gap's top from above
  // Regression: a first line that reaches above the gap's top (a heading
  // drawn close above the columns) was left page-wide.
  AddBlock(blocks, 150, 145, 200, 155, 5);
  RectList gaps;
  AddBlock(gaps, 100, 150, 130, 300, 0);
  WidenBlocksToColumns(blocks, gaps, 400);
  EXPECT_EQ(Boxes(blocks),
            "0,100-399,110 -20,500-700,510 0,200-100,210 130,200-399,210 0,50-399,60 "
            "0,140-399,150 130,145-399,155");
  // Raw edges never move.
  EXPECT_EQ(blocks[0]->rawLeft, 50);
  EXPECT_EQ(blocks[0]->rawRight, 60);
}

std::vector<int32_t> Reversed(const std::vector<int32_t>& order) {
  return std::vector<int32_t>(order.rbegin(), order.rend());
}

TEST(ReadingOrderTest, DepthFirstFinishingOrder) {
  struct Case {
    const char* name;
    size_t count;
    std::vector<std::pair<int, int>> before;
    std::vector<int32_t> reading;
  } cases[] = {
      {"no relation: reverse index order", 4, {}, {3, 2, 1, 0}},
      {"a chain", 3, {{0, 1}, {1, 2}}, {0, 1, 2}},
      {"a chain against the indexes", 3, {{2, 1}, {1, 0}}, {2, 1, 0}},
      {"a cycle is cut where it is first met", 3, {{0, 1}, {1, 2}, {2, 0}}, {0, 1, 2}},
      {"partial relation", 3, {{1, 0}, {0, 2}}, {1, 0, 2}},
      {"self relation has no effect", 2, {{0, 0}, {1, 1}}, {1, 0}},
      {"no blocks", 0, {}, {}},
  };
  for (const Case& c : cases) {
    ReadingOrder order(c.count);
    for (auto [a, b] : c.before) order.SetBefore(a, b);
    const std::vector<int32_t> finishing = order.Walk();
    EXPECT_EQ(Reversed(finishing), c.reading) << c.name;
    EXPECT_EQ(order.ReadingSequence(), c.reading) << c.name;
  }
}

TEST(ReadingOrderTest, LongChainNeedsNoDeepStack) {
  const size_t n = 3000;
  ReadingOrder order(n);
  for (size_t i = 0; i + 1 < n; ++i) order.SetBefore(i, i + 1);
  const std::vector<int32_t> reading = Reversed(order.Walk());
  ASSERT_EQ(reading.size(), n);
  for (size_t i = 0; i < n; ++i) ASSERT_EQ(reading[i], static_cast<int32_t>(i));
}

TEST(ReadingOrderTest, ColumnsLeftToRightAndSpanningBlocks) {
  // Indexes are given in an order that a top sort would get wrong: the right
  // column's lines come first, the heading between the two sections last.
  RectList blocks;
  AddColumn(blocks, 320, 550, 100, 3);      // 0-2 right column, upper section
  AddColumn(blocks, 50, 280, 100, 3);       // 3-5 left column, upper section
  AddColumn(blocks, 320, 550, 200, 3);      // 6-8 right column, lower section
  AddColumn(blocks, 50, 280, 200, 3);       // 9-11 left column, lower section
  AddBlock(blocks, 50, 160, 550, 175, 20);  // 12 heading across both
  RectList gaps;
  AddBlock(gaps, 280, 90, 320, 160, 0);
  AddBlock(gaps, 280, 175, 320, 260, 0);
  ReadingOrder order(blocks.size());
  ComputeReadingOrder(order, blocks, gaps, 600);
  EXPECT_EQ(order.ReadingSequence(),
            (std::vector<int32_t>{3, 4, 5, 0, 1, 2, 12, 9, 10, 11, 6, 7, 8}));
}

// The relation as the straightforward pair loop states it: for every pair,
// every block is checked as a separator.
void ReferenceRelation(ReadingOrder& order, const RectList& blocks) {
  auto overlap = [](const LayoutRect& p, const LayoutRect& q) {
    return p.right >= q.left && q.right >= p.left;
  };
  const size_t n = blocks.size();
  for (size_t i = 0; i < n; ++i) {
    order.SetBefore(i, i);
    const LayoutRect& p = *blocks[i];
    for (size_t j = i + 1; j < n; ++j) {
      const LayoutRect& q = *blocks[j];
      if (overlap(p, q)) {
        if ((p.top + p.bottom) / 2 < q.top) {
          order.SetBefore(i, j);
        } else if ((q.top + q.bottom) / 2 < p.top) {
          order.SetBefore(j, i);
        } else if (p.rawLeft < q.rawLeft) {
          order.SetBefore(i, j);
        } else {
          order.SetBefore(j, i);
        }
        continue;
      }
      const int32_t lo = std::min(p.top, q.top), hi = std::max(p.top, q.top);
      bool separated = false;
      for (const LayoutRect* k : blocks) {
        separated = separated || (lo < k->top && k->top < hi && overlap(*k, p) && overlap(*k, q));
      }
      if (separated) continue;
      if (p.rawRight > q.rawLeft) {
        order.SetBefore(j, i);
      } else {
        order.SetBefore(i, j);
      }
    }
  }
}

TEST(ReadingOrderTest, SameRelationAsCheckingEverySeparator) {
  // Small coordinates make many equal tops, touching edges and spanning
  // blocks. In half the trials gaps make some blocks columns and leave others
  // page-wide; in the other half the blocks keep their edges (they lie left
  // of x = 0 and the page width is negative, so widening changes nothing).
  std::mt19937 random(20261212);
  for (int trial = 0; trial < 400; ++trial) {
    const bool widened = trial % 2 == 0;
    std::uniform_int_distribution<int> count(0, 40), coord(0, 60), size(0, 25);
    const int32_t shift = widened ? 0 : -100;
    RectList blocks;
    const int n = count(random);
    for (int k = 0; k < n; ++k) {
      const int32_t left = coord(random) + shift, top = coord(random);
      AddBlock(blocks, left, top, left + size(random), top + size(random) / 4, 5);
    }
    RectList gaps;
    for (int g = widened ? trial % 3 : 0; g > 0; --g) {
      const int32_t left = coord(random), top = coord(random);
      AddBlock(gaps, left, top, left + 3, top + 30, 0);
    }
    ReadingOrder fast(blocks.size());
    ComputeReadingOrder(fast, blocks, gaps, widened ? 80 : -1000);
    ReadingOrder reference(blocks.size());
    ReferenceRelation(reference, blocks);  // the blocks are widened by now
    for (size_t i = 0; i < blocks.size(); ++i) {
      for (size_t j = 0; j < blocks.size(); ++j) {
        ASSERT_EQ(fast.IsBefore(i, j), reference.IsBefore(i, j))
            << "trial " << trial << ": " << i << " before " << j;
      }
    }
    EXPECT_EQ(fast.ReadingSequence(), Reversed(reference.Walk())) << "trial " << trial;
  }
}

}  // namespace

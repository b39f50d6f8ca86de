// The predicates the line building joins text runs with.

#include "run_predicates.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A run of font 1, size 10, 10 high with its baseline at y + 8.
TextRun MakeRun(const char* text, double x, double w, double y = 100) {
  TextRun run;
  run.text = text;
  run.strLen = static_cast<int>(wxString::FromUTF8(text).length());
  run.x = x;
  run.w = w;
  run.y = y;
  run.h = 10;
  run.baseline = y + 8;
  run.fontNum = 1;
  run.fontSize = 10;
  return run;
}

TEST(RunPredicatesTest, SameLineWithinHalfTheSmallerHeight) {
  struct Case {
    const char* name;
    double baselineShift;
    double otherHeight;
    bool same;
  } cases[] = {
      {"equal baselines", 0, 10, true},
      {"shift below half the height", 4.9, 10, true},
      {"shift of exactly half", 5, 10, false},
      {"half of the smaller height decides", 2.5, 4, false},
      {"upwards as well", -4.9, 10, true},
  };
  for (const Case& c : cases) {
    TextRun a = MakeRun("abc", 0, 30);
    TextRun b = MakeRun("def", 40, 30);
    b.baseline += c.baselineShift;
    b.h = c.otherHeight;
    EXPECT_EQ(IsSameLine(a, b), c.same) << c.name;
    EXPECT_EQ(IsSameLine(b, a), c.same) << c.name << " (swapped)";
  }
}

TEST(RunPredicatesTest, DuplicateWordsInsideTheGrownBox) {
  // prev is 40 x 10: it grows by min(10, 2.5) = 2.5 on every side.
  struct Case {
    const char* name;
    const char* prevText;
    const char* curText;
    double dx, dy, dw;
    bool duplicate;
  } cases[] = {
      {"same word, a little shifted (bold by overprint)", "Word", "Word", 0.5, 0.5, 0, true},
      {"same place exactly", "Word", "Word", 0, 0, 0, true},
      {"shorter copy inside", "Words", "Wor", 1, 0, -10, true},
      {"two characters are never a duplicate", "Wo", "Wo", 0, 0, 0, false},
      {"longer than the first", "Wor", "Word", 0, 0, 0, false},
      {"shifted beyond the grown box", "Word", "Word", 2.6, 0, 0, false},
      {"shifted down beyond it", "Word", "Word", 0, 2.6, 0, false},
      {"the texts are not compared", "Word", "Wxyz", 0.5, 0, 0, true},
  };
  for (const Case& c : cases) {
    const TextRun prev = MakeRun(c.prevText, 100, 40);
    const TextRun cur = MakeRun(c.curText, 100 + c.dx, 40 + c.dw, 100 + c.dy);
    EXPECT_EQ(IsDuplicateRun(prev, cur), c.duplicate) << c.name;
  }
}

TEST(RunPredicatesTest, RedrawnRunAtItsPlace) {
  // Runs 10 wide and 10 high unless narrow: a quarter of the smaller, 2.5,
  // is near.
  struct Case {
    const char* name;
    const char* placed;
    const char* text;
    double dx, dy;
    int size;
    bool redrawn;
  } cases[] = {
      {"an ideograph drawn again, a little shifted (bold by overprint)", "博", "博", 0.3, 0.3, 10,
       true},
      {"a stop drawn again", ".", ".", -0.3, 0, 10, true},
      {"two characters drawn again", "바다", "바다", 0, 0.3, 10, true},
      {"the same character further on the line", "博", "博", 10, 0, 10, false},
      {"the same character on the next line", "博", "博", 0, 12, 10, false},
      {"an accent over its letter", "e", "\u00b4", 0, -2, 10, false},
      {"another character at the place", "博", "士", 0, 0, 10, false},
      {"at another size", "博", "博", 0, 0, 12, false},
      {"three characters are IsDuplicateRun's", "博士学", "博士学", 0, 0, 10, false},
      {"a narrow letter beside its like", "l", "l", 2.2, 0, 10, false},
  };
  for (const Case& c : cases) {
    const double w = std::string(c.text) == "l" ? 2.2 : 10;
    const TextRun placed = MakeRun(c.placed, 100, w);
    TextRun cur = MakeRun(c.text, 100 + c.dx, w, 100 + c.dy);
    cur.fontSize = c.size;
    EXPECT_EQ(IsRedrawnRun(placed, cur), c.redrawn) << c.name;
  }
}

TEST(RunPredicatesTest, MeasureRunGapCountsBlanks) {
  // Space width 6 for font 1 at 10, 8 for font 1 at 12, 3 for font 1 at 5,
  // 20 for font 1 at 20 (a Hangul font: its syllables are a full em wide);
  // factor 0.3.
  struct Case {
    const char* name;
    const char* aText;
    const char* bText;
    double gap;
    int aSize, bSize;
    bool join;
    int spaces;
  } cases[] = {
      {"overlap, same size", "one", "two", -1, 10, 10, true, 0},
      {"overlap of two space widths", "one", "two", -12, 10, 10, false, 0},
      {"overlap, other size", "one", "two", -1, 10, 12, false, 0},
      {"narrow gap, same size", "one", "two", 1, 10, 10, true, 0},
      {"narrow gap, other size", "one", "two", 1, 10, 12, false, 0},
      {"exactly one space width", "one", "two", 6, 10, 10, true, 1},
      {"just under one space width", "one", "two", 5.9, 10, 10, true, 1},
      // Regression: a word gap a little wider than the space width used to
      // stay unjoined and leave four blanks behind.
      {"a little over one space width", "one", "two", 6.6, 10, 10, true, 1},
      {"one and a half space widths", "one", "two", 9, 10, 10, true, 1},
      {"two space widths", "one", "two", 12, 10, 10, true, 2},
      {"three space widths", "one", "two", 18, 10, 10, false, 3},
      {"three space widths after a blank", "one ", "two", 18, 10, 10, false, 4},
      {"three space widths before a blank", "one", " two", 18, 10, 10, false, 4},
      {"a gutter stands for four blanks at most", "one ", "two", 300, 10, 10, false, 4},
      // Regression: runs of a small font used to join across any distance.
      {"a small font does not join across a gutter", "one", "two", 200, 5, 5, false, 3},
      // Under the threshold of 6, a word's blank of a fifth of the size
      // between two Hangul syllables is one blank all the same; a gap
      // within a word is none, and so is the same gap between Latin letters
      // or Japanese characters.
      {"a word's blank between Hangul syllables", "\xED\x95\x9C\xEA\xB8\x80", "\xEB\xAC\xB8", 4, 20,
       20, true, 1},
      {"a gap within a Korean word", "\xED\x95\x9C", "\xEA\xB8\x80", 2, 20, 20, true, 0},
      {"the same gap between Latin letters", "one", "two", 4, 20, 20, true, 0},
      {"the same gap between Japanese characters", "\xE6\x97\xA5", "\xE6\x9C\xAC", 4, 20, 20, true,
       0},
  };
  for (const Case& c : cases) {
    SpaceWidthTable widths{{{1, 10}, 6.0}, {{1, 12}, 8.0}, {{1, 5}, 3.0}, {{1, 20}, 20.0}};
    TextRun a = MakeRun(c.aText, 10, 30);
    a.fontSize = c.aSize;
    TextRun b = MakeRun(c.bText, 40 + c.gap, 30);
    b.fontSize = c.bSize;
    int spaces = -1;
    EXPECT_EQ(MeasureRunGap(a, b, 0.3, &spaces, widths), c.join) << c.name;
    EXPECT_EQ(spaces, c.spaces) << c.name;
  }
}

TEST(RunPredicatesTest, MeasureRunGapAddsMissingFonts) {
  SpaceWidthTable widths;
  const TextRun a = MakeRun("one", 10, 30);
  TextRun b = MakeRun("two", 41, 30);
  b.fontNum = 2;
  int spaces = 0;
  // Both widths read as 0: a gap of 1 is then wider than any number of
  // spaces.
  EXPECT_FALSE(MeasureRunGap(a, b, 0.3, &spaces, widths));
  EXPECT_EQ(spaces, 3);
  EXPECT_EQ(widths.size(), 2u);
  EXPECT_EQ(widths.count({1, 10}), 1u);
  EXPECT_EQ(widths.count({2, 10}), 1u);
}

TEST(RunPredicatesTest, CanJoinRunsAcrossFontsOnlyForOneTouchingCharacter) {
  struct Case {
    const char* name;
    const char* bText;
    int bFont;
    int bSize;
    double gap;
    double baselineShift;
    bool join;
    int spaces;
  } cases[] = {
      {"same font, one space width", "two", 1, 10, 6, 0, true, 1},
      {"same font, other line", "two", 1, 10, 6, 9, false, 0},
      {"other font, single touching character", "x", 2, 10, 0.5, 0, true, 0},
      {"other font, single character one space away", "x", 2, 10, 6, 0, false, 1},
      {"other font, two characters", "xy", 2, 10, 0.5, 0, false, 0},
      {"other font, other size", "x", 2, 12, 0.5, 0, false, 0},
  };
  for (const Case& c : cases) {
    SpaceWidthTable widths{{{1, 10}, 6.0}, {{2, 10}, 6.0}, {{2, 12}, 6.0}};
    const TextRun a = MakeRun("one", 10, 30);
    TextRun b = MakeRun(c.bText, 40 + c.gap, 10);
    b.fontNum = c.bFont;
    b.fontSize = c.bSize;
    b.y += c.baselineShift;
    b.baseline += c.baselineShift;
    int spaces = -1;
    EXPECT_EQ(CanJoinRuns(a, b, 0.3, &spaces, widths), c.join) << c.name;
    EXPECT_EQ(spaces, c.spaces) << c.name;
  }
}

// Where a Chinese or Japanese letter follows another (the line building then
// asks whether their fonts are one face): a symbol, a Latin letter or a
// Hangul syllable on either side is none.
TEST(RunPredicatesTest, MeetHanOrKanaAtTheJoin) {
  struct Case {
    const char* a;
    const char* b;
    bool meet;
  } cases[] = {
      {"\xE6\x96\x87\xE5\xAD\x97", "\xE4\xB8\x8B", true},  // ideographs
      {"\xE6\x96\x87", "\xE3\x81\x82\xE3\x81\x84", true},  // kana after an ideograph
      {"x\xEF\xBC\x9A", "\xE3\x82\xA2", true},             // full-width colon, katakana
      {"\xE6\x96\x87", "(", false},
      {"x", "\xE4\xB8\x8B", false},
      {"\xED\x85\x8C", "\xED\x9D\x90", false},  // Hangul syllables
      {"", "\xE4\xB8\x8B", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MeetHanOrKana(MakeRun(c.a, 0, 10), MakeRun(c.b, 10, 10)), c.meet) << c.a << c.b;
  }
}

TEST(RunPredicatesTest, CanJoinRunsNeedsABaselineInsideTheOtherBox) {
  // Same line by the half-height test, but b's box starts below a's baseline
  // and b's baseline lies below a's box (a subscript drawn as its own run).
  SpaceWidthTable widths{{{1, 10}, 6.0}};
  const TextRun a = MakeRun("one", 10, 30);  // box 100..110, baseline 108
  TextRun b = MakeRun("two", 41, 30);
  b.y = 108.5;
  b.h = 6;
  b.baseline = 110.5;
  int spaces = 0;
  EXPECT_TRUE(IsSameLine(a, b));
  EXPECT_FALSE(CanJoinRuns(a, b, 0.3, &spaces, widths));
}

}  // namespace

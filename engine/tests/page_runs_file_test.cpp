// The file the text runs wait in for t_strings: every run comes back with
// each of its values to the last bit, pages in the order kept, and bytes
// that hold no page are refused.

#include "page_runs_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "temp_tree.h"

namespace {

TextRun MakeRun(std::string text, double x, int fontNum, int color) {
  TextRun run;
  run.text = std::move(text);
  run.strLen = static_cast<int>(run.text.size());
  run.x = x;
  run.y = -0.1;
  run.w = 1e-300;
  run.h = 7.25;
  run.baseline = std::numeric_limits<double>::max();
  run.fontNum = fontNum;
  run.fontSize = 10;
  run.color = color;
  return run;
}

void ExpectSame(const PageRuns& got, const PageRuns& want) {
  EXPECT_EQ(got.page, want.page);
  ASSERT_EQ(got.runs.size(), want.runs.size()) << "page " << want.page;
  for (size_t i = 0; i < want.runs.size(); ++i) {
    SCOPED_TRACE("page " + std::to_string(want.page) + ", run " + std::to_string(i));
    const TextRun& a = got.runs[i];
    const TextRun& b = want.runs[i];
    EXPECT_EQ(a.text, b.text);
    EXPECT_EQ(a.strLen, b.strLen);
    // Bit for bit: t_strings must get the very values the analysis made.
    for (auto [x, y] :
         {std::pair{a.x, b.x}, {a.y, b.y}, {a.w, b.w}, {a.h, b.h}, {a.baseline, b.baseline}}) {
      EXPECT_EQ(std::memcmp(&x, &y, sizeof x), 0) << x << " against " << y;
    }
    EXPECT_EQ(a.fontNum, b.fontNum);
    EXPECT_EQ(a.fontSize, b.fontSize);
    EXPECT_EQ(a.color, b.color);
    EXPECT_EQ(a.isWord, b.isWord);
  }
}

TEST(PageRunsFileTest, PagesComeBackAsKept) {
  fixture::TempTree tree;
  std::vector<PageRuns> pages(4);
  pages[0].page = 3;
  pages[0].runs = {MakeRun("Hello", 0.1, 1, 0), MakeRun("", -2.5, 7, 0xFFFFFF),
                   MakeRun(std::string("a\0b", 3), 1e9, -1, 0)};
  pages[1].page = 4;  // a page without runs
  pages[2].page = 9;
  pages[2].runs.push_back(MakeRun(std::string(70000, 'x'), 3, 2, 5));
  pages[2].runs.back().isWord = true;
  pages[3].page = 3;  // a page number met again is a page of its own
  pages[3].runs = {MakeRun("\xE2\x80\x94", std::nextafter(1.0, 2.0), 1, 1)};

  CPageRunsFile file(tree.path());
  std::string error;
  for (const PageRuns& page : pages) ASSERT_TRUE(file.Append(page, &error)) << error;
  EXPECT_EQ(file.Count(), pages.size());
  // Read in another order than kept, and again.
  for (size_t index : {2u, 0u, 3u, 1u, 2u}) {
    PageRuns got;
    ASSERT_TRUE(file.Read(index, &got, &error)) << error;
    ExpectSame(got, pages[index]);
  }
  file.Forget(0);
  PageRuns got;
  EXPECT_FALSE(file.Read(0, &got, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(file.Read(pages.size(), &got, &error));
  EXPECT_FALSE(error.empty());
  // The place of a forgotten page serves the next one.
  ASSERT_TRUE(file.Append(pages[1], &error)) << error;
  ASSERT_TRUE(file.Read(4, &got, &error)) << error;
  ExpectSame(got, pages[1]);
}

}  // namespace

// End to end: a generated two-column PDF goes through the real sheetmine, the
// analysis steps of a conversion and the smart phrase reading; the phrases in
// reading order must give back the generator's text.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "../../extractor/tests/sheetmine_runner.h"
#include "ebook.h"
#include "font_analysis.h"
#include "job.h"
#include "line_analysis.h"
#include "lua_state.h"
#include "smart_phrases.h"
#include "temp_tree.h"
#include "text_runs.h"
#include "wx_test_support.h"

namespace {

std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// The non-empty lines of `text`, without blanks at either end.
std::vector<std::string> Lines(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    const size_t first = line.find_first_not_of(' ');
    if (first == std::string::npos) continue;
    lines.push_back(line.substr(first, line.find_last_not_of(' ') - first + 1));
  }
  return lines;
}

// 2 x (longest common subsequence) / (total length), over words.
double Similarity(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  if (a.empty() && b.empty()) return 1.0;
  std::vector<int> prev(b.size() + 1, 0), cur(b.size() + 1, 0);
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      cur[j] = a[i - 1] == b[j - 1] ? prev[j - 1] + 1 : std::max(prev[j], cur[j - 1]);
    }
    std::swap(prev, cur);
  }
  return 2.0 * prev[b.size()] / static_cast<double>(a.size() + b.size());
}

TEST(TwoColumnPdfTest, PhrasesComeInTheSourceOrder) {
  fixture::EnsureWx();
  struct Case {
    const char* name;
    const char* headingSpace;  // points from the heading's baseline to the columns'
  } cases[] = {
      {"heading well above the columns", "24"},
      // Regression: the heading's box reaches the first lines' boxes, so the
      // gutter's gap begins below their tops.
      {"heading close above the columns", "10"},
  };
  for (const Case& c : cases) {
    fixture::TempTree tree;
    const std::string dir = tree.path();
    const std::string pdf = dir + "/columns.pdf";
    const std::string source = dir + "/columns.txt";
    RunResult made =
        RunProgram({"/usr/bin/python3", FOLIVANE_SOURCE_DIR "/tests/fixtures/make_columns_pdf.py",
                    pdf, "--pages", "3", "--text", source, "--heading-space", c.headingSpace},
                   dir);
    ASSERT_EQ(made.exit_code, 0) << c.name << ": " << made.err;
    std::filesystem::create_directory(dir + "/db");
    RunResult mined = RunSheetmine({"-r", "96", "-d", dir + "/db", pdf}, dir);
    ASSERT_EQ(mined.exit_code, 0) << c.name << ": " << mined.err;

    CJob job;
    job.m_writer.Reset(new CEbook);
    job.m_writer->SetWorkDir(tree / "work");
    job.m_databasePath = tree / "db/data.sqlite";
    job.m_outputPath = tree / "book.epub";
    job.LoadPageInfo();
    ASSERT_EQ(job.m_writer->GetPageCount(), 3) << c.name;
    CLuaState lua;
    wxString error;
    ASSERT_TRUE(lua.RunString("function analyze_font_name_ext(name) end", "rule", &error)) << error;
    ASSERT_TRUE(AnalyzeFonts(lua, job)) << c.name;
    int runs = 0;
    ASSERT_TRUE(BuildTextRuns(job, 0.3, &runs)) << c.name;
    ASSERT_GT(runs, 0) << c.name;
    ASSERT_TRUE(BuildLines(job, 0.3)) << c.name;
    job.CloseLog();

    std::string pages = ReadFileText(source);
    std::vector<std::string> expected;
    size_t start = 0;
    for (size_t end; (end = pages.find('\f', start)) != std::string::npos; start = end + 1) {
      expected.push_back(pages.substr(start, end - start));
    }
    expected.push_back(pages.substr(start));
    ASSERT_EQ(expected.size(), 3u) << c.name;

    for (int page = 1; page <= 3; ++page) {
      const SmartPhrases result = ReadSmartPhrases(job, page, 0, 10, 10);
      std::string text;
      for (const PhraseRow& row : result.phrases) text += row.str.utf8_string() + "\n";
      const double similarity = Similarity(Words(text), Words(expected[page - 1]));
      EXPECT_GE(similarity, 0.98) << c.name << ", page " << page << ":\n" << text;
      // Each drawn line is one phrase, so the order can be checked line by
      // line too: one line out of place costs too little similarity to show.
      EXPECT_EQ(Lines(text), Lines(expected[page - 1])) << c.name << ", page " << page;
      // One gap, between the columns: at 96 dpi the left column ends
      // (raggedly) before x = 392, the right one starts at 424.
      ASSERT_EQ(result.gaps.size(), 1u) << c.name << ", page " << page;
      EXPECT_GE(result.gaps[0].left, 360) << c.name << ", page " << page;
      EXPECT_LE(result.gaps[0].left, 392) << c.name << ", page " << page;
      EXPECT_NEAR(result.gaps[0].right, 424, 2) << c.name << ", page " << page;
      EXPECT_FALSE(result.search.truncated);
    }
  }
}

}  // namespace

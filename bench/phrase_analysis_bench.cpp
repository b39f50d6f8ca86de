// Times the line building and the smart phrase reading on an extraction
// database made by sheetmine: the analysis a conversion runs before the rule
// script (fonts, text runs, lines), then read_phrases_by_smart_algorithm's
// work for every page. Built and run by bench/phrase_analysis.sh.
//
//   phrase_analysis_bench DATABASE [UNIT]
//
// Prints one line "lines <pages> <seconds>" for the line building, then per
// page "page <n> <characters> <strings> <candidates> <truncated> <ms>" (the
// characters are the sum of str_len of the page's processed strings).

#include <wx/init.h>
#include <wx/wxsqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "font_analysis.h"
#include "job.h"
#include "line_analysis.h"
#include "lua_state.h"
#include "pdf2html.h"
#include "smart_phrases.h"
#include "text_runs.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: phrase_analysis_bench DATABASE [UNIT]\n");
    return 1;
  }
  wxInitializer init;
  const int unit = argc > 2 ? std::atoi(argv[2]) : 10;
  CJob job;
  job.m_writer.Reset(new CPdf2Html);
  job.m_databasePath = wxString::FromUTF8(argv[1]);
  job.m_outputPath = job.m_databasePath + ".html";
  job.LoadPageInfo();
  const int pages = job.m_writer->GetPageCount();
  CLuaState lua;
  wxString error;
  if (!lua.RunString("function analyze_font_name_ext(name) end", "rule", &error)) return 1;
  ClearDerivedTables(job.m_databasePath);
  if (!AnalyzeFonts(lua, job) || !BuildTextRuns(job, 0.3)) {
    std::fprintf(stderr, "phrase_analysis_bench: the text runs failed\n");
    return 1;
  }
  const auto linesStart = std::chrono::steady_clock::now();
  if (!BuildLines(job, 0.3)) {
    std::fprintf(stderr, "phrase_analysis_bench: the line building failed\n");
    return 1;
  }
  std::printf("lines %d %.6f\n", pages, Seconds(linesStart));
  for (int page = 1; page <= pages; ++page) {
    const auto start = std::chrono::steady_clock::now();
    const SmartPhrases result = ReadSmartPhrases(job, page, 0, 100, unit);
    const double ms = Seconds(start) * 1000;
    long chars = 0;
    for (const PhraseRow& row : result.phrases) chars += row.strLen;
    std::printf("page %d %ld %zu %d %d %.3f\n", page, chars, result.phrases.size(),
                result.search.candidates, result.search.truncated ? 1 : 0, ms);
  }
  return 0;
}

#include "smart_phrases.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "job.h"
#include "page_row_reader.h"
#include "phrase_prefetch.h"
#include "reading_order.h"

SmartPhrases AnalysePagePhrases(std::vector<PhraseRow> rows, int32_t pageWidth, int32_t pageHeight,
                                SpaceWidthTable& widths, int32_t minArea, int32_t maxGaps,
                                int32_t unit) {
  SmartPhrases result;
  if (rows.empty()) return result;
  RectList blocks = BuildTextBlocks(rows, widths);
  RectList gaps;
  const int32_t minWidth = static_cast<int32_t>((3 * int64_t{unit}) / 2);
  const int found = FindWhitespaceRects(pageWidth, pageHeight, blocks, gaps, minArea, maxGaps,
                                        minWidth, kMaxWhitespaceCandidates, &result.search);
  PruneWhitespaceRects(blocks, gaps, pageWidth, unit);
  if (found != 0) {
    result.hasGaps = true;
    for (const LayoutRect* g : gaps) result.gaps.push_back({g->left, g->top, g->right, g->bottom});
  }
  ReadingOrder order(blocks.size());
  ComputeReadingOrder(order, blocks, gaps, pageWidth);
  if (blocks.empty()) return result;
  result.hasPhrases = true;
  for (const int32_t index : order.ReadingSequence()) {
    const LayoutRect& block = *blocks[index];
    // A lone character followed by blanks (a bullet, a stray mark) is no
    // phrase of its own.
    if (block.charCount == 1 && block.trailingSpace > 0) continue;
    for (const int32_t row : block.rows) {
      result.phrases.push_back(rows[row]);
      if (result.phrases.back().id == 1) result.phrases.back().margin = 0;
    }
  }
  return result;
}

namespace {

// The processed strings of `page` through the job's page reader, which stays
// open from page to page; a reader of another database (or one that failed)
// is replaced.
std::vector<PhraseRow> ReadPageRows(CJob& job, int32_t page) {
  if (job.m_pageRows && job.m_pageRows->GetPath() != job.m_databasePath) job.m_pageRows.reset();
  if (!job.m_pageRows) {
    job.m_pageRows = std::make_unique<CPageRowReader>(job.m_databasePath, job.m_pageLineIds);
  }
  try {
    return job.m_pageRows->Read(page);
  } catch (...) {
    job.m_pageRows.reset();
    throw;
  }
}

// The job's database and page size with the column search's arguments.
PhraseArguments ArgumentsOf(const CJob& job, int32_t minArea, int32_t maxGaps, int32_t unit) {
  return {job.m_databasePath,
          job.m_writer ? job.m_writer->GetPageWidth() : 0,
          job.m_writer ? job.m_writer->GetPageHeight() : 0,
          minArea,
          maxGaps,
          unit};
}

}  // namespace

SmartPhrases ReadSmartPhrases(CJob& job, int32_t page, int32_t minArea, int32_t maxGaps,
                              int32_t unit) {
  const PhraseArguments arguments = ArgumentsOf(job, minArea, maxGaps, unit);
  SmartPhrases result;
  if (job.m_phrasePrefetch && job.m_phrasePrefetch->Serves(arguments, page) &&
      job.m_phrasePrefetch->Take(&result)) {
    return result;
  }
  // Another page, other arguments, or a page the prefetch could not do: this
  // page is done here, and the pages after it are worked out meanwhile.
  job.m_phrasePrefetch.reset();
  const int32_t lastPage = job.m_writer ? job.m_writer->GetPageCount() : 0;
  if (page >= 0 && page < lastPage) {
    job.m_phrasePrefetch = std::make_unique<CPhrasePrefetch>(arguments, job.m_spaceWidths,
                                                             job.m_pageLineIds, page + 1, lastPage);
  }
  return AnalysePagePhrases(ReadPageRows(job, page), arguments.pageWidth, arguments.pageHeight,
                            job.m_spaceWidths, minArea, maxGaps, unit);
}

SmartPhrases ReadSmartPhrasesLeavingOut(CJob& job, int32_t page, int32_t minArea, int32_t maxGaps,
                                        int32_t unit, const std::vector<FontKey>& leaveOut) {
  std::vector<PhraseRow> rows = ReadPageRows(job, page);
  rows.erase(std::remove_if(rows.begin(), rows.end(),
                            [&](const PhraseRow& row) {
                              return std::find(leaveOut.begin(), leaveOut.end(),
                                               FontKey{row.fontNum, row.fontSize}) !=
                                     leaveOut.end();
                            }),
             rows.end());
  const PhraseArguments arguments = ArgumentsOf(job, minArea, maxGaps, unit);
  return AnalysePagePhrases(std::move(rows), arguments.pageWidth, arguments.pageHeight,
                            job.m_spaceWidths, minArea, maxGaps, unit);
}

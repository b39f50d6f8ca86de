/*
 * Turns the stored text rows of one page into phrases in reading order, together with the page's
 * whitespace gaps. ReadSmartPhrases loads the rows from the job's database and hands them with the
 * page size to AnalysePagePhrases, which groups them into blocks, looks for gaps around the
 * blocks, orders the blocks and copies their rows out. Blocks refer to rows by index, so the row
 * vector must keep its order until the copying is done.
 */
#include "smart_phrases.h"

#include <wx/wxsqlite3.h>

#include <utility>

#include "job.h"
#include "reading_order.h"
#include "sqlite_initializer.h"
#include "string_columns.h"

namespace {

std::vector<PhraseRow> ReadPageRows(const wxString& databasePath, int32_t page) {
  CSQLiteInitializer::Get();
  wxSQLite3Database db;
  // Read-only, so a missing database raises a wxSQLite3Exception, which passes to the caller,
  // instead of being created empty.
  db.Open(databasePath, wxEmptyString, WXSQLITE_OPEN_READONLY);
  // No order: the rows come in the table's scan order, which is the order
  // the line building wrote them in.
  wxSQLite3ResultSet rows = db.ExecuteQuery(
      wxString::Format("select t.*,v.margin from t_processed_strings as t left join "
                       "v_strings_with_margin as v on t.id=v.id where page=%d;",
                       page));
  std::vector<PhraseRow> result;
  while (rows.NextRow()) {
    PhraseRow row;
    row.id = rows.GetInt64(kColId).GetValue();
    row.str = rows.GetString(kColStr);
    row.strLen = rows.GetInt(kColStrLen);
    row.x = rows.GetDouble(kColX);
    row.y = rows.GetDouble(kColY);
    row.w = rows.GetDouble(kColW);
    row.h = rows.GetDouble(kColH);
    row.baseline = rows.GetDouble(kColBaseline);
    row.fontNum = rows.GetDouble(kColFontNum);
    row.fontSize = rows.GetDouble(kColFontSize);
    row.color = rows.GetInt64(kColColor).GetValue();
    row.page = rows.GetInt64(kColPage).GetValue();
    row.renderOrder = rows.GetInt64(kColRenderOrder).GetValue();
    row.flag = rows.GetInt64(kColFlag).GetValue();
    // The left join keeps a string without a match in the view; its margin column is then NULL.
    row.margin = rows.GetInt64(kColMargin).GetValue();  // NULL reads as 0
    result.push_back(std::move(row));
  }
  rows.Finalize();
  db.Close();
  return result;
}

}  // namespace

SmartPhrases AnalysePagePhrases(std::vector<PhraseRow> rows, int32_t pageWidth, int32_t pageHeight,
                                SpaceWidthTable& widths, int32_t minArea, int32_t maxGaps,
                                int32_t unit) {
  SmartPhrases result;
  if (rows.empty()) return result;
  RectList blocks = BuildTextBlocks(rows, widths);
  RectList gaps;
  // One and a half units, rounded down: a unit of 5 gives 15 / 2 = 7. The 64-bit product keeps 3 *
  // unit from overflowing.
  const int32_t minWidth = static_cast<int32_t>((3 * int64_t{unit}) / 2);
  const int found = FindWhitespaceRects(pageWidth, pageHeight, blocks, gaps, minArea, maxGaps,
                                        minWidth, kMaxWhitespaceCandidates, &result.search);
  PruneWhitespaceRects(blocks, gaps, pageWidth, unit);
  // The count was taken before pruning, so hasGaps tells what the search found, while result.gaps
  // holds the list as it stands after pruning.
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
      // Only the copy in the result changes; the entry in rows keeps its margin.
      if (result.phrases.back().id == 1) result.phrases.back().margin = 0;
    }
  }
  return result;
}

SmartPhrases ReadSmartPhrases(CJob& job, int32_t page, int32_t minArea, int32_t maxGaps,
                              int32_t unit) {
  // Without a writer the page counts as 0 by 0.
  const int32_t width = job.m_writer ? job.m_writer->GetPageWidth() : 0;
  const int32_t height = job.m_writer ? job.m_writer->GetPageHeight() : 0;
  return AnalysePagePhrases(ReadPageRows(job.m_databasePath, page), width, height,
                            job.m_spaceWidths, minArea, maxGaps, unit);
}

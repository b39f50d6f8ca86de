// Text runs: the characters of the job's extraction database that lie inside
// the user's text rectangle, joined into maximal sequences of characters drawn
// together (with the blanks their horizontal gaps imply), one row per run in
// t_strings. The line building reads them back in render_order.
//
// Also the step that empties the derived tables before an analysis.
//
// Both run on the job's worker thread with their own database connection; the
// database must exist (it is opened read-write, never created here).
#pragma once

#include <wx/string.h>

#include <string>
#include <vector>

class CJob;

// One t_strings row. Positions are page pixels at the import resolution,
// (x, y) the top-left corner; font, size and colour are those of the run's
// first character.
struct TextRun {
  std::string text;  // UTF-8, as stored
  // Characters the run was built from, plus one per blank inserted for a gap
  // (a replacement text or an image marker counts as one character).
  int strLen = 0;
  double x = 0;
  double y = 0;
  double w = 0;
  double h = 0;
  double baseline = 0;
  int fontNum = 0;
  int fontSize = 0;
  int color = 0;
  bool isWord = false;  // never set; written as 0
};

// The runs of one page as they were written to t_strings (ids counting on
// across the pages in this order).
struct PageRuns {
  int page = 0;
  std::vector<TextRun> runs;
};

// Empties t_processed_strings, t_strings, v_lines_indent,
// v_strings_with_indent and v_strings_with_margin in one transaction. A
// database error abandons the transaction (nothing is deleted) and is not
// reported: the analysis that follows fails on its own if the database is
// unusable.
void ClearDerivedTables(const wxString& databasePath);

// Builds the text runs of every page (1 to the writer's page count) into
// t_strings: state 3, m_progress = the page being written. A gap wider than
// `spaceFactor` x the space width of the run's font and size (job's
// m_spaceWidths; a missing pair reads as 0 and is added) becomes one blank.
// The characters are read in t_raw_chars' stored order, which is the
// extractor's: page after page, each in drawing order, on a thread of its
// own (a table of `minRowsToSplit` rows or more in two halves at once, each
// on its own thread), while this thread writes each page's runs as soon as
// it is read, all in one transaction, committed once all is read. False on a
// database error (the reason goes to the job log): nothing is written. Also
// false, without a log line and with nothing written, when the job's stop
// flag is found set before a page. Rows stored out of that order are read
// again page by page through the index i_raw_chars_page on t_raw_chars(page,
// id), created when missing, each page written in its own transaction (a
// database error keeps the pages committed before). *runCount (when given)
// receives the number of rows written; *written (when given) every page's
// runs as written, for the line building to take instead of reading them
// back, or nothing when the rows were read page by page.
bool BuildTextRuns(CJob& job, double spaceFactor, int* runCount = nullptr,
                   long long minRowsToSplit = 100000, std::vector<PageRuns>* written = nullptr);

// Lines, paragraphs, indents and margins: the last analysis step before the
// rule script's main. It joins the text runs of t_strings into processed
// strings, normally one per visual line, drops runs that merely repeat the
// one before (text drawn twice for a bold or shadow effect), and writes the
// statistics the rule scripts use to find paragraphs and indents:
//   t_processed_strings    one row per processed string, ids 1, 2, 3 ...
//   v_strings_with_margin  (id, margin): baseline minus the previous string's
//                          baseline, truncated; negative at a page's top
//   v_strings_with_indent  (id, indent, left_indent) for every string that
//                          begins a new visual line: indent relative to the
//                          most frequent line-start x, left_indent the
//                          distance from the previous line start
//   v_lines_indent         (xdiff, count): how often each line-start x occurs
//   t_fonts                page_count, dup_page_count, avg_page, line_width
// Everything is written in one transaction: a failure leaves the tables as
// the clearing step left them (empty).
#pragma once

#include <wx/string.h>

#include <memory>
#include <vector>

#include "text_runs.h"

class CJob;
class wxSQLite3Database;

// How many processed strings (and margins) one insert statement writes.
// Unlike the runs, which go page by page, the lines wait for their batch
// across pages, so a larger batch than the analysis's kRowsPerInsert serves
// every document.
constexpr int kLinesPerInsert = 128;

// State 4; m_progress follows the page being worked on. `spaceFactor` is the
// run's space-width factor. The job's stop flag is tested once per page; when
// it is set the step ends with false, writes nothing and logs nothing (the
// worker reports the cancel).
//
// False when t_strings holds no run at all or on a database error; the reason
// goes to the job log ("ANALYSIS ERROR:..."), and the job fails with -3.
//
// With `written` (the runs the text runs step read, BuildTextRuns) not
// empty, those are joined instead of t_strings' rows: they are the same.
bool BuildLines(CJob& job, double spaceFactor, const std::vector<PageRuns>* written = nullptr);

// Makes the page index of t_processed_strings (when missing) in `db`'s
// transaction: the phrase reading of a document analysed earlier finds each
// page's strings through it. Throws the wrapper's exception on failure.
void WriteLinesPageIndex(wxSQLite3Database& db);

// The line building fed page by page while BuildTextRuns reads the runs
// (its sink), so that both go on at once: the lines are joined and written
// as each page comes, in one transaction that spills nothing to the file
// (the runs' readers still hold it) until Finish commits it. A failure or a
// stop is kept until Finish, and later pages are then passed over; Discard
// (or the destructor) rolls back what was written. The connection and its
// transaction are opened with the first page (or by Finish): the runs'
// readers are then already under way.
class CLineBuilder : public IPageRunsSink {
 public:
  CLineBuilder(CJob& job, double spaceFactor);
  ~CLineBuilder() override;
  CLineBuilder(const CLineBuilder&) = delete;
  CLineBuilder& operator=(const CLineBuilder&) = delete;

  // The next page, in render order; its runs are taken over.
  void TakePage(PageRuns&& page) override;
  void Discard() override;
  // State 4; writes the rest, the statistics and (unless `pageIndex` is
  // false) the page index of the strings, and commits. The result and the
  // log lines are those of BuildLines; false (and nothing written) after
  // Discard. On success the job's m_pageLineIds hold the ids of each page's
  // strings, by which the phrase reading finds a page without the index
  // (which is then made anyway when a page number was out of bounds).
  bool Finish(bool pageIndex = true);

 private:
  struct Joining;
  // Opens the connection, its transaction and the joiner, once.
  void Open();
  void Fail(const wxString& failure);

  CJob& m_job;
  const double m_spaceFactor;
  bool m_opened = false;               // Open ran (or Discard made it needless)
  std::unique_ptr<Joining> m_joining;  // null once discarded or failed
  wxString m_failure;
  bool m_stopped = false;
  long long m_renderOrder = 0;
};
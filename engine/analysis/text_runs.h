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

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "font_analysis.h"

class CJob;
class CSqliteStatement;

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
  // The font of the last run joined into this one when it differs from
  // fontNum (a letter in another face run on), -1 while none is; never
  // written.
  int lastFontNum = -1;
};

// The runs of one page as they were written to t_strings (ids counting on
// across the pages in this order).
// Binds a run's columns as t_strings and t_processed_strings hold them, in
// that order: text, length, x, y, w, h, baseline, font, size, colour, to
// the parameters from `first` on. With `textKept` the text is bound without
// a copy (CSqliteStatement::BindKept), and the caller keeps it.
void BindRunColumns(CSqliteStatement& insert, int first, const TextRun& run, bool textKept = false);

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
// own (a table of `minRowsToSplit` rows or more in pieces of a few pages,
// up to eight at once, each on its own thread, the next one starting as the
// first of them is written), while this thread writes each page's runs as soon as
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
// Takes the pages of runs while BuildTextRuns reads them in the extractor's
// order, one after the other, on the thread that called BuildTextRuns.
class IPageRunsSink {
 public:
  virtual ~IPageRunsSink() = default;
  // The next page's runs, lone blanks at the space's width; the sink may
  // take them over.
  virtual void TakePage(PageRuns&& page) = 0;
  // The pages taken so far do not count (the reading failed or found rows
  // out of order): forget them, and let go of the database before
  // BuildTextRuns goes on.
  virtual void Discard() = 0;
};

// What BuildTextRuns reads before the characters: the text rectangle, the
// fix-characters step's decisions and where the pieces of the scan begin,
// with the connection they were read through. Read ahead, it spares
// BuildTextRuns that time: none of it changes meanwhile.
class CTextRunsStart {
 public:
  // Reads them for a scan split by `minRowsToSplit`. `noScript` (when given)
  // is what the font step found of the characters drawn with a code in a
  // plane of no script (AnalyzeFonts), so that t_raw_chars is not read for
  // them again. A database error leaves nothing read: BuildTextRuns then
  // reads them again (t_raw_chars too) and meets it itself.
  CTextRunsStart(const CJob& job, long long minRowsToSplit,
                 const NoScriptChars* noScript = nullptr);
  ~CTextRunsStart();
  CTextRunsStart(const CTextRunsStart&) = delete;
  CTextRunsStart& operator=(const CTextRunsStart&) = delete;

  struct Data;
  // Null when the reading failed.
  std::unique_ptr<Data> m_data;
};

// With `written` given and `writeTable` false, rows read in that order are
// not written at all: *written receives the runs for a CRunTableWriter (the
// lone blanks already at the space's width), and t_strings stays empty.
// `keep` (when given) stands for `written`: it takes a copy of each page as
// written, made on the calling thread, as soon as the page is read in that
// order, and is told to discard them when they do not count (a
// CRunTableWriter then writes each page while the rest are read, instead of
// every page waiting for the last). `sink` (when given) takes each page as
// soon as it is read in that order, after `keep`, and is told to discard
// them when they do not count. `start` (when given, read with the same
// `minRowsToSplit`) is taken instead of reading it.
bool BuildTextRuns(CJob& job, double spaceFactor, int* runCount = nullptr,
                   long long minRowsToSplit = 100000, std::vector<PageRuns>* written = nullptr,
                   bool writeTable = true, IPageRunsSink* sink = nullptr,
                   std::unique_ptr<CTextRunsStart> start = nullptr, IPageRunsSink* keep = nullptr);

// Writes text runs into t_strings (ids 0, 1, 2 ... in page order, as
// BuildTextRuns would) on a thread of its own, through a connection of its
// own, while the job goes on: the line building reads the runs from memory
// and the script never reads the table, so the rows need not be in the file
// before the script's main ends. Until the last page is in (EndPages) they
// wait in a file of their own beside data.sqlite (CPageRunsFile), so that
// the memory they take does not grow with the book; then they
// go on into t_strings at once, beside main, in transactions of a couple of
// hundred kilobytes, whose commits make the job's readers of data.sqlite
// wait a moment (kJobReadWaitMs, work_database.h). Finish waits for the
// last; a writer abandoned or failed takes the rows it copied out again,
// so that t_strings holds all of the runs or none.
//
// The pages come as they are read (TakePage, until EndPages): each is
// written and let go of while the next are read, so that the runs held do
// not grow with the book. The connection is open and holds no lock on
// data.sqlite once the constructor returns, so that the job's other
// connections may write meanwhile.
class CRunTableWriter : public IPageRunsSink {
 public:
  // Starts the writing; the pages come by TakePage.
  explicit CRunTableWriter(const wxString& databasePath);
  // Starts writing `pages`, letting go of each page's runs once written.
  CRunTableWriter(const wxString& databasePath, std::vector<PageRuns> pages);
  // Abandons an unfinished writing (the transaction is rolled back).
  ~CRunTableWriter() override;
  CRunTableWriter(const CRunTableWriter&) = delete;
  CRunTableWriter& operator=(const CRunTableWriter&) = delete;

  // The next page to write, ids counting on from the pages before.
  void TakePage(PageRuns&& page) override;
  // The pages taken do not count: abandons the writing (as Abandon) and
  // lets go of the database before it returns.
  void Discard() override;
  // No page follows the ones taken.
  void EndPages();
  // Once the pages end, the page index of t_processed_strings is made
  // (when missing) before the rows go into t_strings: the lines must be in
  // by then. Its failure is the writer's (Finish).
  void IndexLinesFirst();
  // True once Discard was called.
  bool Discarded() const;
  // The pages taken and not yet let go of: waiting to be written to the
  // file, or being written.
  size_t PagesHeld() const;

  // Waits until every row is in t_strings. Ends the pages when EndPages was
  // not called. False on a database error, with the reason in *error and
  // the page being written (0 for none) in *page; t_strings then holds none
  // of the rows.
  bool Finish(wxString* error, int* page);
  // Stops the writing and takes out of t_strings what was copied.
  void Abandon();

 private:
  void Run();

  const wxString m_path;
  mutable std::mutex m_mutex;
  std::condition_variable m_told;
  std::deque<PageRuns> m_pages;  // taken, not yet written
  size_t m_pagesBound = 0;       // being written to the file
  bool m_ready = false;          // the thread opened its connection (or failed to)
  bool m_ended = false;          // EndPages (or Finish) was called
  bool m_discarded = false;      // Discard was called
  bool m_commit = false;         // Finish was called: the rows stay
  bool m_indexLines = false;     // IndexLinesFirst was called
  bool m_abandon = false;        // Abandon (or the destructor) asked to stop
  wxString m_error;              // set by the thread before it ends
  int m_errorPage = 0;
  std::thread m_thread;  // last: starts once the rest is set up
};

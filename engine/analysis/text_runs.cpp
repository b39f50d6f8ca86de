#include "text_runs.h"

#include <wx/filename.h>
#include <wx/wxsqlite3.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <exception>
#include <iterator>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "beside.h"
#include "extraction_schema.h"
#include "font_analysis.h"
#include "job.h"
#include "line_analysis.h"
#include "page_runs_file.h"
#include "run_predicates.h"
#include "sqlite_initializer.h"
#include "sqlite_rollback.h"
#include "sqlite_statement.h"
#include "stored_rows.h"
#include "thread_heap.h"
#include "utf8_bytes.h"
#include "work_database.h"

namespace {

// Columns of the character queries, those of t_raw_chars the runs need, then
// the page, the id and the rowid (used by the scans in table order only).
const char kCharColumnList[] =
    "charcode,font_num,unicode,flag,x,y,w,h,font_size,color,baseline,page,id,rowid";
const std::string kCharColumns =
    std::string("select ") + kCharColumnList + " from t_raw_chars as rc";
enum {
  kColCharcode = 0,
  kColFontNum,
  kColUnicode,
  kColFlag,
  kColX,
  kColY,
  kColW,
  kColH,
  kColFontSize,
  kColColor,
  kColBaseline,
  kColPage,
  kColId,
  kColRowId,
};

// t_chars.flag: what the fix-characters step decided for a character.
enum { kFixKeep = 0, kFixReplace = 1, kFixGlyphImage = 2 };

// The decision of the fix-characters step for one (charcode, font_num).
struct CharFix {
  int flag = kFixKeep;
  std::string text;  // new_string, UTF-8
};
// By (charcode, font_num) packed into one number: every drawn character is
// looked up, so a hash beats a search of the ordered pairs.
using CharFixes = std::unordered_map<uint64_t, CharFix>;

uint64_t FixKey(int charcode, int fontNum) {
  return (static_cast<uint64_t>(static_cast<uint32_t>(charcode)) << 32) |
         static_cast<uint32_t>(fontNum);
}

// All of t_chars, read once: it has a row per distinct character, while
// looking each drawn character up in the database (a join) cost a search of
// its key per row of t_raw_chars.
//
// A character whose code lies in no script (a private-use area, the plane
// of historic scripts, where fonts put ligatures and symbols of their own:
// a "tt" ligature read as a Linear B syllable; a control character), or
// the replacement character the import writes for a glyph that neither its
// font's map nor its name spells (a symbol font's icons), would be a wrong
// letter: it shows as its glyph image, as if the fix-characters
// step had chosen so, where the import captured its glyph and no choice was
// made for it.
//
// The codes beyond the basic plane are only in t_raw_chars (t_chars keeps
// the low 16 bits): `noScript` (when given) names the characters drawn with
// such a code, as the font step's reading of that table found them, and the
// table is not read again for them here. Its planes and the query's stay in
// step (NO SCRIPT PLANES, InNoScriptPlane).
CharFixes ReadCharFixes(CWorkDatabase& db, const NoScriptChars* noScript) {
  if (!noScript) {
    db.ExecuteUpdate(
        "update t_chars set flag=2 where flag=0 and new_string='' and font_size<>'' and "
        "(unicode between 57344 and 63743 or unicode between 127 and 159 or unicode=65533 or "
        "(charcode,font_num) in (select charcode,font_num from t_raw_chars where "
        "unicode between 65536 and 118783 or unicode between 983040 and 1114111));");
  } else {
    db.Begin();
    try {
      db.ExecuteUpdate(
          "update t_chars set flag=2 where flag=0 and new_string='' and font_size<>'' and "
          "(unicode between 57344 and 63743 or unicode between 127 and 159 or "
          "unicode=65533);");
      CSqliteStatement drawn(db,
                             "update t_chars set flag=2 where charcode=? and font_num=? and "
                             "flag=0 and new_string='' and font_size<>'';");
      for (const auto& [charcode, fontNum] : *noScript) {
        drawn.Bind(1, charcode);
        drawn.Bind(2, fontNum);
        drawn.Execute();
      }
      db.Commit();
    } catch (...) {
      RollBackQuietly(db);
      throw;
    }
  }
  CharFixes fixes;
  CSqliteStatement rows(db, "select charcode,font_num,flag,new_string from t_chars;");
  while (rows.Step()) {
    CharFix& fix = fixes[FixKey(rows.Int(0), rows.Int(1))];
    fix.flag = rows.Int(2);
    // The text as the wrapper always read it (up to a NUL, decoded and
    // encoded again); plain ASCII, as nearly every replacement is, comes
    // through that unchanged, so only other texts take the way round.
    const std::string_view text = rows.Text(3);
    if (IsPlainAscii(text)) {
      fix.text.assign(text.data(), text.size());
    } else {
      const std::string bytes(text);
      fix.text = wxString(bytes.c_str(), wxConvUTF8).utf8_str().data();
    }
  }
  return fixes;
}

// The text rectangle in page pixels: a character takes part when its
// top-left corner lies strictly inside. No t_general row reads as all zeros,
// which admits no character.
class TextArea {
 public:
  explicit TextArea(CWorkDatabase& db) {
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;
    wxSQLite3ResultSet rows = db.ExecuteQuery("select * from t_general;");
    if (rows.NextRow()) {
      const double width = rows.GetInt(1);
      const double height = rows.GetInt(2);
      left = width * rows.GetDouble(4);
      right = width * rows.GetDouble(5);
      top = height * rows.GetDouble(6);
      bottom = height * rows.GetDouble(7);
    }
    rows.Finalize();
    // The edges as the condition "x > left and y > top and x < right and y <
    // bottom" always had them: written with six decimals (locale-
    // independently) and read back by SQLite. Tested here rather than in the
    // query, the condition costs no second reading of x and y per row.
    CSqliteStatement edges(db, ("select " + Edge(left) + "," + Edge(top) + "," + Edge(right) + "," +
                                Edge(bottom) + ";")
                                   .c_str());
    if (edges.Step()) {
      m_left = edges.Double(0);
      m_top = edges.Double(1);
      m_right = edges.Double(2);
      m_bottom = edges.Double(3);
    }
    while (edges.Step()) {
    }
  }

  // Whether the row's corner (its x and y in columns `xColumn` and
  // `yColumn`) lies inside; a corner that is no number (NULL) never does, as
  // in SQL. `row` is a CSqliteStatement or a CRowValues, as are the rows
  // below.
  template <typename Row>
  bool Holds(const Row& row, int xColumn = kColX, int yColumn = kColY) const {
    if (!row.IsNumber(xColumn) || !row.IsNumber(yColumn)) return false;
    const double x = row.Double(xColumn);
    const double y = row.Double(yColumn);
    return x > m_left && y > m_top && x < m_right && y < m_bottom;
  }

 private:
  // Six decimals as printf's "%.6f" writes them in the C locale, whatever
  // the process's locale. (Not through the toolkit's C-locale formatting:
  // it makes its locale object on first use without a lock, and two jobs
  // starting their analysis at once raced for it, one object leaking.)
  static std::string Edge(double value) {
    char text[400];
    const auto written =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 6);
    return std::string(text, written.ptr);
  }

  double m_left = 0;
  double m_top = 0;
  double m_right = 0;
  double m_bottom = 0;
};

template <typename Row>
void AppendImageMarker(std::string& out, const Row& row) {
  out += "$$IMGBEGINg" + std::to_string(row.Int(kColFontNum)) + "-" +
         std::to_string(row.Int(kColFontSize)) + "-" + std::to_string(row.Int(kColCharcode)) +
         ".png$$IMGEND";
}

// Appends the text a character contributes. A control character is a glyph
// the PDF gives no text for (the corner of a frame drawn in a circle font,
// the ring of a drawn copyright sign): it adds nothing rather than "??" in
// the book, unless the user gave it a replacement. Code points beyond 0xFFFF
// are kept whole (truncating them to 16 bits would name an unrelated
// character); values that are no Unicode scalar at all become U+FFFD,
// because a lone surrogate cannot be stored as UTF-8 and would cost the
// whole run its text.
template <typename Row>
void AppendCharacterText(std::string& out, const Row& row, const CharFix& fix, bool startsRun) {
  switch (fix.flag) {
    case kFixKeep: {
      const long long unicode = row.Int64(kColUnicode);
      if (unicode < 32) return;
      if (unicode > 0x10FFFF || (unicode >= 0xD800 && unicode <= 0xDFFF)) {
        AppendUtf8(out, 0xFFFD);
      } else {
        AppendUtf8(out, static_cast<char32_t>(unicode));
      }
      return;
    }
    case kFixReplace:
      out += fix.text;
      return;
    case kFixGlyphImage:
      AppendImageMarker(out, row);
      return;
    default:
      // An unknown decision adds nothing inside a run, but a run must not
      // start empty-handed, so the first character shows its glyph.
      if (startsRun) AppendImageMarker(out, row);
  }
}

template <typename Row>
void StartRun(TextRun& run, const Row& row, const CharFix& fix) {
  // No room is set aside: most runs are a word or a piece of one (three
  // characters on average in a typeset manual), which the string holds in
  // itself, while 128 bytes set aside for each cost a block from the heap
  // per run, tens of megabytes on a long book.
  run.text.clear();
  AppendCharacterText(run.text, row, fix, true);
  run.strLen = 1;
  run.x = row.Double(kColX);
  run.y = row.Double(kColY);
  run.w = row.Double(kColW);
  run.h = row.Double(kColH);
  run.baseline = row.Double(kColBaseline);
  run.fontNum = row.Int(kColFontNum);
  run.fontSize = row.Int(kColFontSize);
  run.color = row.Int(kColColor);
  run.isWord = false;
}

// The runs of one page, built character by character in drawing order.
class PageRunBuilder {
 public:
  PageRunBuilder(SpaceWidthTable& widths, const CharFixes& fixes, double spaceFactor)
      : m_widths(widths), m_fixes(fixes), m_spaceFactor(spaceFactor) {}

  // Adds the character of the current row. A character without a t_chars
  // row takes no part (the extractor writes one for every character it keeps).
  template <typename Row>
  void Add(const Row& row) {
    const auto fix = m_fixes.find(FixKey(row.Int(kColCharcode), row.Int(kColFontNum)));
    if (fix == m_fixes.end()) return;
    if (m_haveRun && row.Int(kColFlag) == 0) {
      // The extractor was still drawing the same text: the character extends
      // the run, after a blank when the gap is wider than the threshold.
      const double x = row.Double(kColX);
      const double gap = x - m_current.w - m_current.x;
      const long long unicode = row.Int64(kColUnicode);
      // (Two Hangul syllables a word's blank apart are two words, however
      // narrow the font's space width makes that blank.)
      if (gap > m_threshold || (IsHangulSyllable(m_lastUnicode) && IsHangulSyllable(unicode) &&
                                gap > kHangulWordGap * m_current.fontSize)) {
        m_current.text += ' ';
        ++m_current.strLen;
      }
      ++m_current.strLen;
      AppendCharacterText(m_current.text, row, fix->second, false);
      m_current.w = x + row.Double(kColW) - m_current.x;
      m_lastUnicode = unicode;
      return;
    }
    // A new drawn text (or nothing to extend): the run so far is complete.
    const bool hadRun = m_haveRun;
    if (m_haveRun) m_runs.push_back(std::move(m_current));
    m_haveRun = false;
    if (row.Int64(kColUnicode) == 32) {
      // A blank drawn on its own is kept only beside the text it follows
      // (the two overlap vertically); elsewhere it separates nothing.
      const double y = row.Double(kColY);
      const double h = row.Double(kColH);
      if (!hadRun) return;
      const TextRun& previous = m_runs.back();
      if (previous.y + previous.h < y || previous.y > y + h) return;
    }
    StartRun(m_current, row, fix->second);
    m_haveRun = true;
    m_lastUnicode = row.Int64(kColUnicode);
    m_threshold = LookUpSpaceWidth(m_widths, m_current.fontNum, m_current.fontSize) * m_spaceFactor;
  }

  // The page's runs, in a vector of just their number; the builder is empty
  // again afterwards. They gather in a vector kept from page to page with
  // its room: one grown afresh on every page moved each run a few times
  // over, into memory touched for the first time (a tenth of the job's
  // time on a long manual).
  std::vector<TextRun> Take() {
    if (m_haveRun) m_runs.push_back(std::move(m_current));
    m_haveRun = false;
    std::vector<TextRun> runs(std::make_move_iterator(m_runs.begin()),
                              std::make_move_iterator(m_runs.end()));
    m_runs.clear();
    return runs;
  }

 private:
  SpaceWidthTable& m_widths;
  const CharFixes& m_fixes;
  double m_spaceFactor;
  std::vector<TextRun> m_runs;
  bool m_haveRun = false;
  TextRun m_current;
  double m_threshold = 0;
  long long m_lastUnicode = 0;  // the code of the current run's last character
};

// A lone blank drawn wider than a space would push the next text away when
// the lines are joined: it takes the space's width.
void NarrowLoneBlanks(CJob& job, std::vector<TextRun>& runs) {
  for (TextRun& run : runs) {
    if (run.strLen == 1 && !run.text.empty() && run.text[0] == ' ') {
      const double space = LookUpSpaceWidth(job.m_spaceWidths, run.fontNum, run.fontSize);
      if (run.w > space) run.w = space;
    }
  }
}

// Writes pages of runs into t_strings: kRowsPerInsert rows to a statement,
// the rest of a page one by one, so that every statement holds rows of one
// page (an error names its page). The caller holds the transaction.
class RunInserter {
 public:
  // Into `table`, laid out as t_strings. `idsLeftToTable`: the table was
  // empty before the first row and takes nothing but these rows, so that
  // each row's id (0, 1, 2 ... in order) is the table's largest rowid plus
  // one, which SQLite gives a row whose id it is left to; it then appends
  // the row instead of first searching the table for its id.
  explicit RunInserter(CWorkDatabase& db, const char* table = "t_strings",
                       bool idsLeftToTable = false)
      : m_one(db, InsertRowsSql(table, kColumns, 1).c_str()),
        m_batch(db, InsertRowsSql(table, kColumns, kRowsPerInsert).c_str()),
        m_idsLeftToTable(idsLeftToTable) {}

  // One page's runs (lone blanks already narrowed); *rowId counts on across
  // pages.
  void Insert(int page, const std::vector<TextRun>& runs, long long* rowId) {
    InsertInBatches(m_batch, m_one, kColumns, runs.size(),
                    [&](CSqliteStatement& insert, int from, size_t row) {
                      const TextRun& run = runs[row];
                      // (An empty table would give the first row 1.)
                      if (m_idsLeftToTable && *rowId > 0) {
                        insert.BindNull(from + 1);
                      } else {
                        insert.Bind(from + 1, *rowId);
                      }
                      BindRunColumns(insert, from + 2, run);
                      insert.Bind(from + 12, page);
                      insert.Bind(from + 13, *rowId);
                      insert.Bind(from + 14, run.isWord ? 1 : 0);
                      ++*rowId;
                    });
  }

 private:
  static constexpr int kColumns = 14;

  CSqliteStatement m_one;
  CSqliteStatement m_batch;
  const bool m_idsLeftToTable;
};

// Which rows a scan in stored order takes: the characters from rowid `from`
// on; at its start those of page `skipPage` are left out (the scan before
// took them); with `lastPage` (not 0) it ends at the first character of a
// later page, which must lie at rowid `end` or beyond.
struct ScanRange {
  long long from = 0;
  int skipPage = 0;
  int lastPage = 0;
  long long end = 0;
};

// The pages one reading thread found, handed to the writer as each is
// complete, in page order.
class PageQueue {
 public:
  // Waits while kHeldPages pages wait to be taken, so that a piece read
  // ahead of its turn holds no more than that; a page pushed once the
  // queue is closed is dropped.
  void Push(PageRuns page) {
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      m_changed.wait(lock, [this] { return m_pages.size() < kHeldPages || m_closed; });
      if (m_closed) return;
      m_pages.push_back(std::move(page));
    }
    m_changed.notify_all();
  }

  // No page is taken any more: the reader stops waiting.
  void Close() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_closed = true;
    }
    m_changed.notify_all();
  }

  // The reader is done: no page follows.
  void End() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_ended = true;
    }
    m_changed.notify_all();
  }

  // The next page, waiting for it; false once the reader ended and every
  // page it found was taken.
  bool Pop(PageRuns* page) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this] { return !m_pages.empty() || m_ended; });
    if (m_pages.empty()) return false;
    *page = std::move(m_pages.front());
    m_pages.pop_front();
    lock.unlock();
    m_changed.notify_all();
    return true;
  }

 private:
  static constexpr size_t kHeldPages = 8;

  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::deque<PageRuns> m_pages;
  bool m_ended = false;
  bool m_closed = false;
};

// How one scan went.
struct ScanOutcome {
  bool inOrder = true;   // false: a row came out of the extractor's order
  bool stopped = false;  // the job's stop flag, or the writer giving up
  int page = 0;          // the page being read when a database error came
};

// Reads the characters of `range` in the table's stored order: the order
// the extractor wrote them in, page after page and each page in drawing
// order, so no sort and no index is needed. Each page's runs (1 to the page
// count) go to `found` as soon as the page is complete. Stops as soon as a
// row comes out of that order (a page or an id going back), and before the
// next page when the job's stop flag or `abandon` is set.
void ScanInTableOrder(CWorkDatabase& db, CJob& job, int pages, const TextArea& area,
                      PageRunBuilder& builder, const ScanRange& range,
                      const std::atomic<bool>& abandon, ScanOutcome* outcome, PageQueue& found) {
  int& page = outcome->page;
  long long lastId = 0;
  bool skipping = range.skipPage != 0;
  auto endPage = [&]() {
    if (page >= 1 && page <= pages) found.Push({page, builder.Take()});
  };
  // How the scan ends: at the end of the table or of its range, the last
  // page then complete, or early, the page left as it is.
  bool early = false;
  // (The first scan has no lower bound: rowids below 0 are rowids too.)
  // The table's stored order is its rowid order; no index (the page index
  // of a document read page by page before) may take its place.
  const std::string table = "t_raw_chars";
  const auto from = [](long long start) {
    RowIdRange rows;
    if (start != 0) rows.from = start;
    return rows;
  };
  long long start = range.from;
  if (skipping) {
    // The rest of the page the scan before ends with (half a page on
    // average) is passed over reading only the corner and the page of each
    // row: the scan begins at its first character in the text rectangle on
    // another page, which ends the skipping below. Without one nothing is
    // left to read.
    enum { kSkipX = 0, kSkipY, kSkipPage, kSkipRowId };
    bool left = false;
    TakeStoredRows(db, table, "x,y,page,rowid", RowIdRange{start, std::nullopt},
                   [&](const auto& row) {
                     if (!area.Holds(row, kSkipX, kSkipY)) return true;
                     if (row.Int(kSkipPage) == range.skipPage) return true;
                     start = row.Int64(kSkipRowId);
                     left = true;
                     return false;
                   });
    if (!left) return;
  }
  TakeStoredRows(db, table, kCharColumnList, from(start), [&](const auto& row) {
    if (!area.Holds(row)) return true;
    const int rowPage = row.Int(kColPage);
    const long long id = row.Int64(kColId);
    if (skipping) {
      if (rowPage == range.skipPage) return true;
      skipping = false;
      if (rowPage < range.skipPage) {
        outcome->inOrder = false;
        early = true;
        return false;
      }
    }
    if (range.lastPage != 0 && rowPage > range.lastPage) {
      // The next scan's first page: before `end` a page came back later.
      if (row.Int64(kColRowId) < range.end) outcome->inOrder = false;
      return false;
    }
    if (rowPage < page || (rowPage == page && id < lastId)) {
      outcome->inOrder = false;
      early = true;
      return false;
    }
    lastId = id;
    if (rowPage != page) {
      endPage();
      page = rowPage;
      if (job.m_stopRequested || abandon) {
        outcome->stopped = true;
        early = true;
        return false;
      }
    }
    if (page >= 1 && page <= pages) builder.Add(row);
    return true;
  });
  if (!early) endPage();
}

// The most pieces a table's scan is read in.
constexpr long long kMostScanPieces = 4096;

// Where the pieces of a scan begin: a table of `minRows` rows or more is
// read in pieces of about `minRows` rows (at least TablePieces of them),
// each on a thread of its own. A piece but the first begins at a
// rowid spread evenly over the table, after the page of the first
// character in the text rectangle from that rowid on; the piece before ends
// with that page. Gives each such start's rowid and page, pages rising; a
// start whose page is no later than the one before, or after which no such
// character follows, is left out.
std::vector<std::pair<long long, int>> FindPieceStarts(CWorkDatabase& db, const TextArea& area,
                                                       long long minRows) {
  std::vector<std::pair<long long, int>> starts;
  const long long last = ReadInt64(db, "select max(rowid) from t_raw_chars;");
  if (last < minRows || last < 2) return starts;
  // A long table goes in pieces of a few pages, of which
  // BuildRunsInTableOrder reads kMaxTablePieces at once.
  int pieces = TablePieces(last, minRows);
  if (pieces > 1) {
    pieces = static_cast<int>(
        std::clamp<long long>(last / std::max(1LL, minRows), pieces, kMostScanPieces));
  }
  const std::string sql = kCharColumns + std::string(" where rowid>=? order by rowid");
  for (int k = 1; k < pieces; ++k) {
    const long long from = last / pieces * k;
    CSqliteStatement rows(db, sql.c_str());
    rows.Bind(1, from);
    while (rows.Step()) {
      if (!area.Holds(rows)) continue;
      const int page = rows.Int(kColPage);
      // (0 marks "no page" in ScanRange)
      if (page != 0 && (starts.empty() || page > starts.back().second))
        starts.push_back({from, page});
      break;
    }
  }
  return starts;
}

// One scan on a thread of its own, through a read-only connection of its
// own, with its own copy of the space widths (a pair missing there reads as
// 0, as it would in the job's table; the pairs it adds are added to the
// job's table afterwards). The thread starts at once; the destructor waits
// for it.
class ScanThread {
 public:
  ScanThread(CJob& job, int pages, const TextArea& area, const CharFixes& fixes, double spaceFactor,
             const ScanRange& range, const std::atomic<bool>& abandon)
      : m_widths(job.m_spaceWidths) {
    m_thread = std::thread([this, &job, pages, &area, &fixes, spaceFactor, range, &abandon] {
      try {
        CWorkDatabase reader;
        reader.Open(job.m_databasePath, wxEmptyString,
                    WXSQLITE_OPEN_READONLY | WXSQLITE_OPEN_NOMUTEX);
        // Each page of the table is read once: a small cache does.
        reader.ExecuteUpdate("pragma cache_size=-256;");
        PageRunBuilder builder(m_widths, fixes, spaceFactor);
        ScanInTableOrder(reader, job, pages, area, builder, range, abandon, &m_outcome, m_found);
      } catch (...) {
        m_failure = std::current_exception();
      }
      m_found.End();
    });
  }
  // A reader waiting for its pages to be taken stops waiting.
  ~ScanThread() {
    m_found.Close();
    Join();
  }
  ScanThread(const ScanThread&) = delete;
  ScanThread& operator=(const ScanThread&) = delete;

  void Join() {
    if (m_thread.joinable()) m_thread.join();
  }

  // The pages as they are found. The rest only once joined.
  PageQueue& Found() { return m_found; }
  const ScanOutcome& Outcome() const { return m_outcome; }
  const std::exception_ptr& Failure() const { return m_failure; }
  const SpaceWidthTable& Widths() const { return m_widths; }
  bool Complete() const { return !m_failure && !m_outcome.stopped && m_outcome.inOrder; }

 private:
  SpaceWidthTable m_widths;
  PageQueue m_found;
  ScanOutcome m_outcome;
  std::exception_ptr m_failure;
  std::thread m_thread;  // last: starts once the rest is set up
};

// Reads every character in the table's stored order, in one scan or in
// pieces at once, each on a thread of its own, while this thread writes the
// pages' runs as they come, in one transaction. It is committed once the
// reading is done (the readers' connections must have let go of the database
// first; until then no dirty page may be spilled to the file) and rolled back
// when a row came out of the extractor's order (false), when the job's stop
// flag was found set (*stopped) or on an error. Without `writeTable` the
// pages are only handed on. `keep` (when given) takes a copy of each page
// as written, then `sink` (when given) the page itself, as it comes; both
// are told to discard them in those three cases.
bool BuildRunsInTableOrder(CWorkDatabase& db, CJob& job, int pages, const TextArea& area,
                           const CharFixes& fixes, double spaceFactor,
                           const std::vector<std::pair<long long, int>>& starts, bool writeTable,
                           IPageRunsSink* sink, long long* rowId, int* runCount, int* at,
                           bool* stopped, IPageRunsSink* keep) {
  std::atomic<bool> abandon{false};
  // Piece i's scan, once started (null before). At most kMaxTablePieces
  // read at once: the one whose pages are being written and those after
  // it, each started as the piece kMaxTablePieces before it is done. A
  // piece holds a few pages at the most (PageQueue), so what is read ahead
  // stays a few dozen pages, while the pieces are small enough that none
  // waits long for its turn: pieces started all at once, one for each
  // eighth of the book, read their first few pages side by side and then
  // the rest one piece after the other, as each one's turn came.
  std::vector<std::unique_ptr<ScanThread>> scans(starts.size() + 1);
  const auto startScan = [&](size_t i) {
    if (i >= scans.size()) return;
    ScanRange range;
    if (i > 0) {
      range.from = starts[i - 1].first;
      range.skipPage = starts[i - 1].second;
    }
    if (i < starts.size()) {
      range.lastPage = starts[i].second;
      range.end = starts[i].first;
    }
    scans[i] = std::make_unique<ScanThread>(job, pages, area, fixes, spaceFactor, range, abandon);
  };
  for (size_t i = 0; i < static_cast<size_t>(kMaxTablePieces); ++i) startScan(i);
  const auto discard = [&] {
    if (keep) keep->Discard();
    if (sink) sink->Discard();
  };
  if (writeTable) {
    db.ExecuteUpdate("pragma cache_spill=OFF;");
    db.Begin();
  }
  try {
    std::unique_ptr<RunInserter> insert;  // prepared at the first page
    for (size_t i = 0; i < scans.size(); ++i) {
      const auto& scan = scans[i];
      PageRuns page;
      while (scan->Found().Pop(&page)) {
        job.m_progress = *at = page.page;
        NarrowLoneBlanks(job, page.runs);
        if (writeTable) {
          if (!insert) insert = std::make_unique<RunInserter>(db);
          insert->Insert(page.page, page.runs, rowId);
        } else {
          *rowId += static_cast<long long>(page.runs.size());
        }
        // The copy for the rows written later is made in this thread's
        // memory: the reading thread's copy goes to the sink, which lets
        // go of it as it joins the lines, and with it of the memory the
        // script's thread could never take up again.
        if (keep) keep->TakePage(sink ? PageRuns(page) : std::move(page));
        if (runCount) *runCount = static_cast<int>(*rowId);
        if (sink) sink->TakePage(std::move(page));
      }
      scan->Join();
      if (!scan->Complete()) break;
      // A piece read whole hands its space widths to the job's table and
      // goes: kept to the end, the pieces' tables (each a copy of the job's)
      // and queues took memory with every piece of the book, a few
      // kilobytes each.
      for (const auto& [key, width] : scan->Widths()) job.m_spaceWidths.emplace(key, width);
      scans[i].reset();
      startScan(i + static_cast<size_t>(kMaxTablePieces));
    }
  } catch (...) {
    abandon = true;
    scans.clear();
    discard();
    if (writeTable) RollBackQuietly(db);
    throw;
  }
  abandon = true;  // a later piece need not go on once an earlier one failed
  // Pieces read whole are gone; those never started (after one that was
  // not complete) count for nothing.
  std::erase(scans, nullptr);
  for (const auto& scan : scans) scan->Found().Close();
  for (const auto& scan : scans) scan->Join();
  bool complete = true;
  for (const auto& scan : scans) {
    if (scan->Failure()) {
      discard();
      if (writeTable) RollBackQuietly(db);
      *at = scan->Outcome().page;
      std::rethrow_exception(scan->Failure());
    }
    complete = complete && scan->Complete();
    for (const auto& [key, width] : scan->Widths()) job.m_spaceWidths.emplace(key, width);
  }
  if (!complete) {
    discard();
    if (writeTable) RollBackQuietly(db);
    *rowId = 0;
    if (runCount) *runCount = 0;
    // A piece stopped only because an earlier one came out of order is read
    // again page by page with the rest.
    for (const auto& scan : scans) {
      if (!scan->Outcome().inOrder) {
        *at = 0;
        return false;
      }
    }
    *stopped = true;
    return true;
  }
  if (writeTable) db.Commit();
  return true;
}

// Keeps the pages as they come, for BuildTextRuns' *written.
class PagesKept : public IPageRunsSink {
 public:
  void TakePage(PageRuns&& page) override { pages.push_back(std::move(page)); }
  void Discard() override { pages.clear(); }

  std::vector<PageRuns> pages;
};

}  // namespace

struct CTextRunsStart::Data {
  // The connection is opened before the rest is read through it.
  Data(const wxString& databasePath, long long minRowsToSplit,
       const NoScriptChars* noScript = nullptr)
      : area((OpenWorkDatabase(databasePath, db), db)),
        fixes(ReadCharFixes(db, noScript)),
        starts(FindPieceStarts(db, area, minRowsToSplit)) {}

  CWorkDatabase db;
  const TextArea area;
  const CharFixes fixes;
  const std::vector<std::pair<long long, int>> starts;
};

CTextRunsStart::CTextRunsStart(const CJob& job, long long minRowsToSplit,
                               const NoScriptChars* noScript) {
  try {
    m_data = std::make_unique<Data>(job.m_databasePath, minRowsToSplit, noScript);
  } catch (...) {
    // Left to BuildTextRuns, which reads it all again.
  }
}

CTextRunsStart::~CTextRunsStart() = default;

void BindRunColumns(CSqliteStatement& insert, int first, const TextRun& run, bool textKept) {
  if (textKept) {
    insert.BindKept(first, std::string_view(run.text));
  } else {
    insert.Bind(first, std::string_view(run.text));
  }
  insert.Bind(first + 1, run.strLen);
  insert.Bind(first + 2, run.x);
  insert.Bind(first + 3, run.y);
  insert.Bind(first + 4, run.w);
  insert.Bind(first + 5, run.h);
  insert.Bind(first + 6, run.baseline);
  insert.Bind(first + 7, run.fontNum);
  insert.Bind(first + 8, run.fontSize);
  insert.Bind(first + 9, run.color);
}

void ClearDerivedTables(const wxString& databasePath) {
  try {
    CWorkDatabase db;
    OpenWorkDatabase(databasePath, db);
    db.Begin();
    // Without an explicit rollback the close below abandons the transaction.
    db.ExecuteUpdate("delete from t_processed_strings");
    db.ExecuteUpdate("delete from t_strings");
    db.ExecuteUpdate("delete from v_lines_indent");
    db.ExecuteUpdate("delete from v_strings_with_indent");
    db.ExecuteUpdate("delete from v_strings_with_margin");
    db.Commit();
  } catch (const wxSQLite3Exception&) {
  }
}

bool BuildTextRuns(CJob& job, double spaceFactor, int* runCount, long long minRowsToSplit,
                   std::vector<PageRuns>* written, bool writeTable, IPageRunsSink* sink,
                   std::unique_ptr<CTextRunsStart> start, IPageRunsSink* keep) {
  if (runCount) *runCount = 0;
  if (written) written->clear();
  job.SetState(JOB_STRINGS);
  int page = 0;
  try {
    std::unique_ptr<CTextRunsStart::Data> data = start ? std::move(start->m_data) : nullptr;
    // Read here when it was not read ahead or that failed: an error then
    // reaches the log as any other.
    if (!data) data = std::make_unique<CTextRunsStart::Data>(job.m_databasePath, minRowsToSplit);
    CTextRunsStart::Data& read = *data;
    CWorkDatabase& db = read.db;
    const TextArea& area = read.area;
    const CharFixes& fixes = read.fixes;
    const int pages = job.m_writer ? job.m_writer->GetPageCount() : 0;
    long long rowId = 0;
    bool stopped = false;
    PagesKept kept;
    if (written && !keep) keep = &kept;
    const bool inOrder =
        BuildRunsInTableOrder(db, job, pages, area, fixes, spaceFactor, read.starts,
                              writeTable || !keep, sink, &rowId, runCount, &page, &stopped, keep);
    if (written) *written = std::move(kept.pages);
    if (!inOrder) {
      PageRunBuilder builder(job.m_spaceWidths, fixes, spaceFactor);
      // Rows out of order: each page reads its characters by page in drawing
      // order, through an index (without it each read scans the whole table).
      db.ExecuteUpdate("create index if not exists i_raw_chars_page on t_raw_chars(page,id);");
      std::unique_ptr<RunInserter> insert;  // prepared at the first page
      for (page = 1; page <= pages; ++page) {
        if (job.m_stopRequested) return false;
        job.m_progress = page;
        {
          CSqliteStatement rows(
              db, (kCharColumns + (" where rc.page=" + std::to_string(page)) + " order by rc.id")
                      .c_str());
          while (rows.Step()) {
            if (area.Holds(rows)) builder.Add(rows);
          }
        }
        std::vector<TextRun> runs = builder.Take();
        db.Begin();
        try {
          if (!insert) insert = std::make_unique<RunInserter>(db);
          NarrowLoneBlanks(job, runs);
          insert->Insert(page, runs, &rowId);
          db.Commit();
        } catch (...) {
          RollBackQuietly(db);
          throw;
        }
        if (runCount) *runCount = static_cast<int>(rowId);
      }
    }
    if (stopped) return false;
    db.Close();
  } catch (const wxSQLite3Exception& e) {
    wxString where = page > 0 ? wxString::Format(" of page %d", page) : wxString();
    job.WriteLog("ANALYSIS ERROR:the text runs" + where + " could not be built in " +
                 job.m_databasePath + ": " + e.GetMessage() + "\n");
    return false;
  } catch (const std::exception& e) {
    job.WriteLog("ANALYSIS ERROR:the text runs could not be built in " + job.m_databasePath + ": " +
                 wxString::FromUTF8(e.what()) + "\n");
    return false;
  }
  return true;
}

namespace {

// Takes the rows a CRunTableWriter copied into t_strings (ids 0 to
// `copiedTo` - 1) out again, quietly: the run whose rows they were did not
// end well, and its next run clears the table anyway.
void RemoveCopiedRows(CWorkDatabase& db, long long copiedTo) {
  try {
    if (!db.IsOpen()) return;
    CSqliteStatement remove(db, "delete from t_strings where id between 0 and ?;");
    remove.Bind(1, copiedTo - 1);
    remove.Execute();
  } catch (const wxSQLite3Exception&) {
  }
}

}  // namespace

CRunTableWriter::CRunTableWriter(const wxString& databasePath)
    : m_path(databasePath), m_thread([this] { Run(); }) {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_told.wait(lock, [this] { return m_ready; });
}

CRunTableWriter::CRunTableWriter(const wxString& databasePath, std::vector<PageRuns> pages)
    : CRunTableWriter(databasePath) {
  for (PageRuns& page : pages) TakePage(std::move(page));
  EndPages();
}

CRunTableWriter::~CRunTableWriter() { Abandon(); }

void CRunTableWriter::TakePage(PageRuns&& page) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pages.push_back(std::move(page));
  }
  m_told.notify_all();
}

void CRunTableWriter::Discard() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_discarded = true;
  }
  Abandon();
}

void CRunTableWriter::EndPages() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_ended = true;
  }
  m_told.notify_all();
}

void CRunTableWriter::IndexLinesFirst() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_indexLines = true;
}

bool CRunTableWriter::Discarded() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_discarded;
}

size_t CRunTableWriter::PagesHeld() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_pages.size() + m_pagesBound;
}

void CRunTableWriter::Abandon() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_abandon = true;
  }
  m_told.notify_all();
  if (m_thread.joinable()) m_thread.join();
}

bool CRunTableWriter::Finish(wxString* error, int* page) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_ended = true;
    m_commit = true;
  }
  m_told.notify_all();
  if (m_thread.joinable()) m_thread.join();
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_abandon && m_error.empty()) {
    m_error = "the writing was abandoned";
  }
  if (m_error.empty()) return true;
  if (error) *error = m_error;
  if (page) *page = m_errorPage;
  return false;
}

void CRunTableWriter::Run() {
  // How long a write waits for another connection to let go.
  constexpr int kCommitWaitMs = 10000;
  // What the copy moves into t_strings in one transaction (the rows' texts
  // and their other columns): it fits the cache below, so data.sqlite is
  // locked against its readers only while each commit writes its pages, a
  // millisecond or so, and the cache adds little to the job's peak.
  constexpr size_t kCopyBytes = size_t{192} << 10;
  constexpr int kCopyCacheKiB = -512;
  constexpr size_t kRowBytes = 64;
  int page = 0;
  // The constructor waits until the connection holds no lock on
  // data.sqlite any more, or failed to open.
  auto ready = [this] {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_ready = true;
    }
    m_told.notify_all();
  };
  auto abandoned = [this] {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_abandon;
  };
  CWorkDatabase db;
  // The rows already copied into t_strings: ids 0 to copiedTo - 1.
  long long copiedTo = 0;
  try {
    OpenWorkDatabase(m_path, db);
    db.SetBusyTimeout(kCommitWaitMs);
    // The rows wait in a file beside data.sqlite: while the job's other
    // connections read it, no dirty page of it could go to its file (that
    // needs the exclusive lock), and the rows would stay in memory whole,
    // about 25 KB a page of a book. t_strings takes them from the file once
    // the analysis is over.
    CPageRunsFile waiting(wxFileName(m_path).GetPath().utf8_string());
    // Each page's rows, in the order written: about how many bytes they
    // take.
    std::vector<size_t> pageBytes;
    ready();
    for (;;) {
      PageRuns runs;
      {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_told.wait(lock, [this] { return m_abandon || m_ended || !m_pages.empty(); });
        if (m_abandon || m_pages.empty()) break;
        runs = std::move(m_pages.front());
        m_pages.pop_front();
        m_pagesBound = 1;
      }
      page = runs.page;
      std::string error;
      if (!waiting.Append(runs, &error)) throw std::runtime_error(error);
      size_t bytes = 0;
      for (const TextRun& run : runs.runs) bytes += run.text.size() + kRowBytes;
      pageBytes.push_back(bytes);
      // The page's runs go now, outside the lock.
      runs = PageRuns();
      std::lock_guard<std::mutex> lock(m_mutex);
      m_pagesBound = 0;
    }
    bool indexLines = false;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_pages.clear();
      m_pagesBound = 0;
      indexLines = m_indexLines && !m_abandon;
    }
    page = 0;
    if (indexLines) {
      // The phrase reading finds its pages by their ids meanwhile; a later
      // run on this database needs the index.
      db.Begin();
      try {
        WriteLinesPageIndex(db);
        db.Commit();
      } catch (...) {
        RollBackQuietly(db);
        throw;
      }
    }
    // The last page is in: the rows go on into t_strings now, while the
    // script's main runs, not after it. Nobody reads t_strings meanwhile,
    // but the script reads the other tables of data.sqlite; so the rows go
    // a couple of hundred kilobytes at a time, each its own transaction, which
    // locks the readers out only while its commit writes (they wait for it:
    // kJobReadWaitMs, work_database.h). Each of their readings is short, so
    // a commit never waits for them long either.
    db.ExecuteUpdate(("pragma main.cache_size=" + std::to_string(kCopyCacheKiB) + ";").c_str());
    {
      // Into an empty t_strings (the analysis cleared it) the rows are
      // appended with the ids SQLite gives them.
      RunInserter insert(db, "t_strings",
                         ReadInt64(db, "select not exists(select 1 from t_strings);") != 0);
      long long rowId = 0;
      PageRuns runs;
      for (size_t i = 0; i < pageBytes.size() && !abandoned();) {
        size_t end = i + 1;
        size_t bytes = pageBytes[i];
        while (end < pageBytes.size() && bytes + pageBytes[end] <= kCopyBytes) {
          bytes += pageBytes[end++];
        }
        db.Begin();
        try {
          for (size_t k = i; k < end; ++k) {
            std::string error;
            if (!waiting.Read(k, &runs, &error)) throw std::runtime_error(error);
            page = runs.page;
            insert.Insert(page, runs.runs, &rowId);
          }
          db.Commit();
        } catch (...) {
          RollBackQuietly(db);
          throw;
        }
        page = 0;
        copiedTo = rowId;
        for (size_t k = i; k < end; ++k) waiting.Forget(k);
        i = end;
      }
    }
    // The index's sort and the copy leave this thread's heap with memory
    // free in pieces between blocks still in use, all of it resident, the
    // more the longer the book (a megabyte and a half on a 400-page
    // manual): it goes back now, as the analysis's did when main started.
    ReturnFreeHeapMemory();
    // A run that is stopped (or whose main fails) before Finish leaves
    // nothing of its rows in t_strings.
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      m_told.wait(lock, [this] { return m_commit || m_abandon; });
      if (m_abandon) {
        lock.unlock();
        RemoveCopiedRows(db, copiedTo);
        copiedTo = 0;
      }
    }
    db.Close();
  } catch (const wxSQLite3Exception& e) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_error = e.GetMessage();
    m_errorPage = page;
  } catch (const std::exception& e) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_error = wxString::FromUTF8(e.what());
    m_errorPage = page;
  }
  // A failed copy leaves none of its rows either.
  if (copiedTo > 0) RemoveCopiedRows(db, copiedTo);
  ready();
}

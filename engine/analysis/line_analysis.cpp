#include "line_analysis.h"

#include <wx/filename.h>
#include <wx/wxsqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "extraction_schema.h"
#include "job.h"
#include "kept_pages.h"
#include "layout_rect.h"
#include "page_row_reader.h"
#include "page_runs_file.h"
#include "run_predicates.h"
#include "sqlite_rollback.h"
#include "sqlite_statement.h"
#include "string_columns.h"
#include "work_database.h"

namespace {

// The cache size, in KiB, past which the lines' connection would spill its
// changes to data.sqlite: more than any transaction of it holds. (Given in
// KiB, as a negative number: SQLite reads a positive one as a page count
// and also as whether to spill at all, from its lowest byte alone.)
constexpr int kNoSpillKiB = 1 << 30;

// A text run on its way to t_processed_strings.
struct LineRecord {
  TextRun run;
  long long id = 0;  // given when the record is written
  long long renderOrder = 0;
  int page = 0;
  int flag = 0;  // always 0
};

LineRecord ReadRecord(const CSqliteStatement& rows) {
  LineRecord record;
  TextRun& run = record.run;
  run.text = rows.Text(kColStr);
  run.strLen = rows.Int(kColStrLen);
  run.x = rows.Double(kColX);
  run.y = rows.Double(kColY);
  run.w = rows.Double(kColW);
  run.h = rows.Double(kColH);
  run.baseline = rows.Double(kColBaseline);
  run.fontNum = rows.Int(kColFontNum);
  run.fontSize = rows.Int(kColFontSize);
  run.color = rows.Int(kColColor);
  run.isWord = rows.Int(kColIsWord) != 0;
  record.page = rows.Int(kColPage);
  record.renderOrder = rows.Int64(kColRenderOrder);
  return record;
}

// A processed string and its margin, waiting for its batch.
struct PendingLine {
  long long id;
  LineRecord line;
  int margin;
};

// Batches of processed strings that wait for their tables while the text
// runs may still be read through other connections, kept as bytes in a
// file of their own beside data.sqlite (CKeptPages), numbered from 0 in the
// order kept. Failures throw std::runtime_error with the file's message.
class WaitingLines {
 public:
  explicit WaitingLines(std::string folder) : m_batches(std::move(folder)) {}

  void Keep(const std::vector<PendingLine>& lines) {
    m_bytes.clear();
    for (const PendingLine& pending : lines) {
      const LineNumbers numbers{pending.id,        pending.line.renderOrder, pending.line.page,
                                pending.line.flag, pending.margin,           0};
      m_bytes.append(reinterpret_cast<const char*>(&numbers), sizeof numbers);
      AppendRunBytes(m_bytes, pending.line.run);
    }
    std::string error;
    // CKeptPages numbers its pages from 1.
    if (!m_batches.Keep(static_cast<int>(m_count) + 1, m_bytes, &error)) {
      throw std::runtime_error(error);
    }
    ++m_count;
  }

  size_t Count() const { return m_count; }

  // *lines = batch `index`, which the file then lets go of.
  void Take(size_t index, std::vector<PendingLine>* lines) {
    std::string error;
    const int batch = static_cast<int>(index) + 1;
    if (!m_batches.Read(batch, &m_bytes, &error)) {
      throw std::runtime_error(error.empty() ? "a batch of lines was not kept" : error);
    }
    m_batches.Forget(batch);
    lines->clear();
    const char* at = m_bytes.data();
    const char* const end = at + m_bytes.size();
    while (at != end) {
      LineNumbers numbers;
      PendingLine pending{0, {}, 0};
      if (static_cast<size_t>(end - at) < sizeof numbers) break;
      std::memcpy(&numbers, at, sizeof numbers);
      at += sizeof numbers;
      if (!ReadRunBytes(&at, end, &pending.line.run)) break;
      pending.id = pending.line.id = numbers.id;
      pending.line.renderOrder = numbers.renderOrder;
      pending.line.page = numbers.page;
      pending.line.flag = numbers.flag;
      pending.margin = numbers.margin;
      lines->push_back(std::move(pending));
    }
    if (at != end) throw std::runtime_error("a kept batch of lines is damaged");
  }

 private:
  struct LineNumbers {
    int64_t id;
    int64_t renderOrder;
    int32_t page;
    int32_t flag;
    int32_t margin;
    int32_t unused;  // zero: no byte of the file is left to chance
  };
  static_assert(sizeof(LineNumbers) == 32, "LineNumbers holds no padding");

  CKeptPages m_batches;
  size_t m_count = 0;
  std::string m_bytes;  // one batch's bytes at a time
};

// Writes the processed strings page by page and keeps what the statistics
// need across pages: the previous line and the previous line-start x carry
// on from one page to the next. The strings and their margins go into the
// tables in batches, in id order; Flush writes the rest.
//
// With a `waitingFolder`, the batches wait there as bytes (WaitingLines)
// until WriteWaitingRows writes them: the pages of data.sqlite that a
// transaction changes stay in memory until its commit as long as others
// read the file, and a long book's strings would take megabytes.
class LineWriter {
 public:
  LineWriter(CWorkDatabase& db, const std::string* waitingFolder)
      : m_waiting(waitingFolder ? std::make_unique<WaitingLines>(*waitingFolder) : nullptr),
        m_strings(db, InsertRowsSql("t_processed_strings", 14, 1).c_str()),
        m_stringBatch(db, InsertRowsSql("t_processed_strings", 14, kLinesPerInsert).c_str()),
        m_margins(db, InsertRowsSql("v_strings_with_margin", 2, 1).c_str()),
        m_marginBatch(db, InsertRowsSql("v_strings_with_margin", 2, kLinesPerInsert).c_str()),
        m_indents(db, InsertRowsSql("v_strings_with_indent", 3, 1).c_str()),
        m_indentBatch(db, InsertRowsSql("v_strings_with_indent", 3, kRowsPerInsert).c_str()),
        m_lineStarts(db, "insert into v_lines_indent values (?,?);"),
        // Into empty tables the rows get the ids the counter gives (1, 2,
        // ...) when they are left to SQLite, which then appends each row
        // instead of first searching the table for its id.
        m_idsLeftToTable(ReadInt64(db,
                                   "select not exists(select 1 from t_processed_strings) and "
                                   "not exists(select 1 from v_strings_with_margin);") != 0) {
    m_pending.reserve(kLinesPerInsert);
    m_bound.reserve(kLinesPerInsert);
  }

  // Takes the lines over.
  void WriteGroup(std::vector<LineRecord>& group) {
    for (LineRecord& line : group) Write(line);
  }

  // Writes the strings still waiting for their batch (kept until the
  // writer goes, the statement pointing at the last one's text).
  // They are bound where they stay: a short text lies inside its string,
  // and moves with it.
  void Flush() {
    const size_t first = m_flushed.size();
    m_flushed.reserve(first + m_pending.size());
    for (PendingLine& pending : m_pending) m_flushed.push_back(std::move(pending));
    m_pending.clear();
    for (size_t i = first; i < m_flushed.size(); ++i) {
      BindString(m_strings, 0, m_flushed[i]);
      m_strings.Execute();
      BindMargin(m_margins, 0, m_flushed[i]);
      m_margins.Execute();
    }
  }

  // One row per distinct line-start x, ascending; then the line starts of
  // v_strings_with_indent, each relative to the most frequent x (the body
  // text's left edge).
  void WriteLineStarts(CWorkDatabase& db) {
    Flush();
    for (const auto& [x, count] : m_startCounts) {
      m_lineStarts.Bind(1, x);
      m_lineStarts.Bind(2, count);
      m_lineStarts.Execute();
    }
    // Among equally frequent x values the database's order decides, as it
    // always did.
    CSqliteStatement best(db, "select xdiff from v_lines_indent order by count DESC limit 0,1;");
    const bool found = best.Step();
    const long long bodyX = found ? best.Int64(0) : 0;
    while (found && best.Step()) {
    }
    InsertInBatches(m_indentBatch, m_indents, 3, m_starts.size(),
                    [&](CSqliteStatement& insert, int from, size_t row) {
                      const LineStart& start = m_starts[row];
                      insert.Bind(from + 1, start.id);
                      insert.Bind(from + 2, start.x - bodyX);
                      insert.Bind(from + 3, start.leftIndent);
                    });
  }

  // Writes the waiting batches of strings and margins into
  // t_processed_strings and v_strings_with_margin, in id order (before
  // WriteLineStarts, which writes the rest), and lets the pages of
  // data.sqlite go to its file from now on: nobody else reads it any more.
  // Nothing to do without a waiting folder. The page index of the strings
  // comes after, built from all rows at once: that costs less than keeping
  // it up to date row by row.
  void WriteWaitingRows(CWorkDatabase& db) {
    if (!m_waiting) return;
    // The written pages go to the file as the cache fills: a small cache
    // does, where the default one would hold two megabytes of a long book
    // in the worker's heap until the commit (and then leave them there, as
    // memory the C library keeps for the thread). The size at which the
    // cache spills takes effect at once, inside the transaction (kNoSpillKiB).
    db.ExecuteUpdate("pragma main.cache_size=-256;");
    db.ExecuteUpdate("pragma main.cache_spill=-256;");
    // The lines not yet a batch come after the batches.
    std::vector<PendingLine> rest;
    rest.swap(m_pending);
    for (size_t i = 0; i < m_waiting->Count(); ++i) {
      m_waiting->Take(i, &m_pending);
      if (m_pending.size() != static_cast<size_t>(kLinesPerInsert)) {
        throw std::runtime_error("a kept batch of lines is damaged");
      }
      WriteBatch();
    }
    m_pending.swap(rest);
    m_waiting.reset();
  }

  // t_fonts' page_count, dup_page_count, avg_page and line_width for every
  // font and size: the number of pages with its lines, the number of its
  // lines, the average of those distinct page numbers and the average width
  // of its lines that start a new line (margin not 0); 0, 0, NULL and NULL
  // for a font without lines. The averages are summed in id order and
  // divided as SQLite's avg() does.
  void WriteFontStatistics(CWorkDatabase& db) {
    struct FontRow {
      long long id;
      std::pair<long long, long long> key;
      bool keyed;
    };
    std::vector<FontRow> fonts;
    {
      CSqliteStatement rows(db,
                            "select id,font_num,font_size,font_num is not null and "
                            "font_size is not null from t_fonts;");
      while (rows.Step()) {
        fonts.push_back({rows.Int64(0), {rows.Int64(1), rows.Int64(2)}, rows.Int(3) != 0});
      }
    }
    CSqliteStatement update(
        db, "update t_fonts set page_count=?,dup_page_count=?,avg_page=?,line_width=? where id=?;");
    for (const FontRow& font : fonts) {
      const auto found = font.keyed ? m_fontLines.find(font.key) : m_fontLines.end();
      if (found == m_fontLines.end()) {
        update.Bind(1, 0);
        update.Bind(2, 0);
        update.BindNull(3);
        update.BindNull(4);
      } else {
        const FontLines& lines = found->second;
        double pageSum = 0;
        for (const long long page : lines.pages) pageSum += static_cast<double>(page);
        update.Bind(1, static_cast<long long>(lines.pages.size()));
        update.Bind(2, lines.count);
        update.Bind(3, pageSum / static_cast<double>(lines.pages.size()));
        if (lines.widthCount > 0) {
          update.Bind(4, lines.widthSum / static_cast<double>(lines.widthCount));
        } else {
          update.BindNull(4);
        }
      }
      update.Bind(5, font.id);
      update.Execute();
    }
  }

  // The first and last id of each page's strings written; empty when a
  // page number was out of bounds.
  PageLineIds TakePageIds() {
    if (!m_pageIdsUsable) return {};
    return std::move(m_pageIds);
  }

 private:
  // The pages a document may have at the most, for TakePageIds.
  static constexpr int kMostPages = 1 << 20;

  void NotePageId(int page, long long id) {
    if (page < 1 || page > kMostPages) {
      m_pageIdsUsable = false;
      return;
    }
    if (static_cast<size_t>(page) > m_pageIds.size()) m_pageIds.resize(page, {1, 0});
    auto& [first, last] = m_pageIds[static_cast<size_t>(page) - 1];
    if (first > last) {
      first = last = id;
    } else {
      first = std::min(first, id);
      last = std::max(last, id);
    }
  }

  // The string's columns from parameter `at` + 1 on.
  void BindId(CSqliteStatement& insert, int at, long long id) const {
    if (m_idsLeftToTable) {
      insert.BindNull(at + 1);
    } else {
      insert.Bind(at + 1, id);
    }
  }

  void BindString(CSqliteStatement& insert, int at, const PendingLine& pending) const {
    const LineRecord& line = pending.line;
    const TextRun& run = line.run;
    BindId(insert, at, pending.id);
    // The texts are not copied: a line stays until its statement's
    // parameters are bound again (m_bound, m_flushed).
    BindRunColumns(insert, at + 2, run, true);
    insert.Bind(at + 12, line.page);
    insert.Bind(at + 13, line.renderOrder);
    insert.Bind(at + 14, line.flag);
  }

  // A string that begins a new visual line; its indent row is written once
  // the most frequent line start is known.
  struct LineStart {
    long long id;
    int x;
    int leftIndent;
  };

  void BindMargin(CSqliteStatement& insert, int at, const PendingLine& pending) const {
    BindId(insert, at, pending.id);
    insert.Bind(at + 2, pending.margin);
  }

  // Takes the line over: it waits for its batch with its margin.
  void Write(LineRecord& line) {
    line.id = ++m_counter;
    const TextRun& run = line.run;
    const long long id = line.id;
    NotePageId(line.page, id);
    const int margin = TruncToInt(run.baseline - m_previousBaseline);

    // More than half a line height below (or above) the previous string: a
    // new visual line.
    if (margin != 0 && std::abs(2LL * margin) > std::max(m_previousHeight, run.h)) {
      const int x = TruncToInt(run.x);
      m_starts.push_back(
          {id, x, static_cast<int>(std::llabs(static_cast<long long>(x) - m_previousStartX))});
      m_previousStartX = x;
      ++m_startCounts[x];
    }
    FontLines& font = m_fontLines[{run.fontNum, run.fontSize}];
    font.pages.insert(line.page);
    ++font.count;
    if (margin != 0) {
      font.widthSum += run.w;
      ++font.widthCount;
    }
    m_previousBaseline = run.baseline;
    m_previousHeight = run.h;

    m_pending.push_back({id, std::move(line), margin});
    if (static_cast<int>(m_pending.size()) == kLinesPerInsert) {
      if (m_waiting) {
        m_waiting->Keep(m_pending);
        m_pending.clear();
      } else {
        WriteBatch();
      }
    }
  }

  // Writes the kLinesPerInsert strings of m_pending and their margins.
  void WriteBatch() {
    for (int i = 0; i < kLinesPerInsert; ++i) {
      BindString(m_stringBatch, 14 * i, m_pending[static_cast<size_t>(i)]);
    }
    m_stringBatch.Execute();
    for (int i = 0; i < kLinesPerInsert; ++i) {
      BindMargin(m_marginBatch, 2 * i, m_pending[static_cast<size_t>(i)]);
    }
    m_marginBatch.Execute();
    // The batch's texts stay until the next batch is bound.
    m_bound.swap(m_pending);
    m_pending.clear();
  }

  // Before the statements, so that they are finalised first: the lines
  // waiting for their batch, those whose texts the batch statement was last
  // bound to, and those written one by one.
  std::vector<PendingLine> m_pending;  // fewer than kLinesPerInsert
  std::vector<PendingLine> m_bound;
  std::vector<PendingLine> m_flushed;
  std::unique_ptr<WaitingLines> m_waiting;  // the batches kept, with a waiting folder
  CSqliteStatement m_strings;
  CSqliteStatement m_stringBatch;
  CSqliteStatement m_margins;
  CSqliteStatement m_marginBatch;
  CSqliteStatement m_indents;
  CSqliteStatement m_indentBatch;
  CSqliteStatement m_lineStarts;
  std::vector<LineStart> m_starts;
  // The lines of one font and size, for t_fonts.
  struct FontLines {
    std::set<long long> pages;
    long long count = 0;
    double widthSum = 0;  // of the lines with margin not 0
    long long widthCount = 0;
  };
  std::map<std::pair<long long, long long>, FontLines> m_fontLines;
  // Of the previous line; before the first line those of an empty record.
  double m_previousBaseline = 0;
  double m_previousHeight = 0;
  std::map<int, int> m_startCounts;
  PageLineIds m_pageIds;
  bool m_pageIdsUsable = true;
  int m_previousStartX = 0;
  long long m_counter = 0;
  const bool m_idsLeftToTable;  // the strings' and margins' ids are bound as NULL
};

enum class JoinResult { kDone, kNoRuns, kStopped };

// Whether t_strings holds its rows in render order: the text runs write
// them so (render_order is the row id), and reading them in stored order
// then spares sorting them all.
bool StoredInRenderOrder(CWorkDatabase& db) {
  CSqliteStatement rows(db, "select render_order from t_strings order by rowid;");
  bool first = true;
  double last = 0;
  while (rows.Step()) {
    const double order = rows.Double(0);
    if (!first && order < last) return false;
    first = false;
    last = order;
  }
  return true;
}

// The runs in render order: the rows of t_strings, or the runs the text
// runs step wrote there, which are the same (render_order counts them from
// 0 in that order).
class RunSource {
 public:
  RunSource(CWorkDatabase& db, const std::vector<PageRuns>* written) : m_written(written) {
    if (!m_written || m_written->empty()) {
      m_written = nullptr;
      m_rows = std::make_unique<CSqliteStatement>(
          db, StoredInRenderOrder(db) ? "select * from t_strings order by rowid;"
                                      : "select * from t_strings order by render_order;");
    }
  }

  // The next run into *record; false after the last.
  bool Next(LineRecord* record) {
    if (m_rows) {
      if (!m_rows->Step()) return false;
      *record = ReadRecord(*m_rows);
      return true;
    }
    while (m_page < m_written->size() && m_run >= (*m_written)[m_page].runs.size()) {
      ++m_page;
      m_run = 0;
    }
    if (m_page == m_written->size()) return false;
    const PageRuns& page = (*m_written)[m_page];
    record->run = page.runs[m_run++];
    record->page = page.page;
    record->renderOrder = m_renderOrder++;
    record->id = 0;
    record->flag = 0;
    return true;
  }

 private:
  const std::vector<PageRuns>* m_written;
  std::unique_ptr<CSqliteStatement> m_rows;
  size_t m_page = 0;
  size_t m_run = 0;
  long long m_renderOrder = 0;
};

// Joins runs handed over one by one, all pages in render order, into
// processed strings and writes them with their margins, indents and
// line-start counts.
class RunJoiner {
 public:
  // `waitingFolder`: as LineWriter's.
  RunJoiner(CWorkDatabase& db, CJob& job, double spaceFactor, const std::string* waitingFolder)
      : m_writer(db, waitingFolder), m_job(job), m_spaceFactor(spaceFactor) {
    CSqliteStatement rows(db, "select font_num,max(bold)*2+max(italic) from t_fonts group by 1;");
    while (rows.Step()) m_styles[rows.Int(0)] = rows.Int(1);
  }

  // Takes the next run; false when the job's stop flag was found set at the
  // start of a page (nothing more may be written then).
  bool Add(LineRecord next) {
    if (next.page != m_shortPage) {
      m_short.clear();
      m_shortOffGrid.clear();
      m_shortPage = next.page;
    }
    if (next.run.strLen <= 2 && IsRedrawn(next.run)) return true;
    if (m_group.empty()) {
      m_group.push_back(std::move(next));
      m_job.m_progress = m_group.back().page;
      return !m_job.m_stopRequested;
    }
    LineRecord& cur = m_group.back();
    const bool samePage = cur.page == next.page;
    if (samePage && IsDuplicateRun(cur.run, next.run)) {
      cur = std::move(next);
      return true;
    }
    int spaces = 0;
    bool joined = false;
    if (samePage) {
      joined = CanJoinRuns(cur.run, next.run, m_spaceFactor, &spaces, m_job.m_spaceWidths);
      // A Chinese or Japanese letter in a font of another style than the
      // letter before it (a gothic label or heading, which the rule script
      // calls bold, in text set in mincho; each letter is a string of its
      // own) starts a run: the run would carry the style to the line's
      // end. (A font cut into subsets of 256 glyphs, one font a kana set or
      // a range of ideographs, changes font between letters in one style.)
      const int last = cur.run.lastFontNum >= 0 ? cur.run.lastFontNum : cur.run.fontNum;
      if (joined && last != next.run.fontNum && MeetHanOrKana(cur.run, next.run) &&
          m_styles[last] != m_styles[next.run.fontNum]) {
        joined = false;
      }
    }
    if (spaces > 0 && !next.run.text.empty() && next.run.text[0] == ' ') --spaces;
    // The blanks stay on cur even when the gap is too wide to join.
    if (spaces > 0) {
      cur.run.text.append(static_cast<size_t>(spaces), ' ');
      cur.run.strLen += spaces;
    }
    if (!samePage) {
      m_writer.WriteGroup(m_group);
      m_group.clear();
      m_job.m_progress = next.page;
      if (m_job.m_stopRequested) return false;
    }
    if (joined) {
      TextRun& a = m_group.back().run;
      const TextRun& b = next.run;
      a.text += b.text;
      a.strLen += b.strLen;
      const int lastFont = b.lastFontNum >= 0 ? b.lastFontNum : b.fontNum;
      a.lastFontNum = lastFont != a.fontNum ? lastFont : -1;
      const double right = std::max(a.x + a.w, b.x + b.w);
      const double bottom = std::max(a.y + a.h, b.y + b.h);
      a.x = std::min(a.x, b.x);
      a.y = std::min(a.y, b.y);
      a.w = right - a.x;
      a.h = bottom - a.y;
    } else {
      m_group.push_back(std::move(next));
    }
    return true;
  }

  // Writes the last page's strings and the statistics; kNoRuns when no run
  // came at all.
  JoinResult Finish(CWorkDatabase& db) {
    if (m_group.empty()) return JoinResult::kNoRuns;
    m_writer.WriteGroup(m_group);
    m_group.clear();
    m_writer.WriteWaitingRows(db);
    m_writer.WriteLineStarts(db);
    m_writer.WriteFontStatistics(db);
    return JoinResult::kDone;
  }

  PageLineIds TakePageIds() { return m_writer.TakePageIds(); }

 private:
  LineWriter m_writer;
  CJob& m_job;
  const double m_spaceFactor;
  // The records of the current page not yet written; the current record is
  // always its last element.
  std::vector<LineRecord> m_group;
  // Whether `run`, of one or two characters, is one met before on the page
  // drawn again at its place (IsRedrawnRun); if not, it is met now. Only
  // the runs whose corner lies in a cell of the grid that the reach of
  // IsRedrawnRun touches are asked: a page of code in a font set a
  // character a run holds thousands of them, most with the same letters.
  bool IsRedrawn(const TextRun& run) {
    const double reach = 0.25 * std::min(run.w, run.h);
    const auto redraws = [&run](const std::vector<TextRun>& placed) {
      for (const TextRun& p : placed) {
        if (IsRedrawnRun(p, run)) return true;
      }
      return false;
    };
    const auto onGrid = [](double at) { return std::fabs(at) < kShortGridEnd; };
    if (redraws(m_shortOffGrid)) return true;
    if (!(onGrid(run.x) && onGrid(run.y) && reach < kShortCell * kShortCellsAcross)) {
      // (A run off the grid, or too large for it, asks every run met.)
      for (const auto& [key, placed] : m_short) {
        if (redraws(placed)) return true;
      }
      if (onGrid(run.x) && onGrid(run.y)) {
        m_short[ShortKey(Cell(run.x), Cell(run.y))].push_back(run);
      } else {
        m_shortOffGrid.push_back(run);
      }
      return false;
    }
    const int64_t left = Cell(run.x - reach), right = Cell(run.x + reach);
    const int64_t top = Cell(run.y - reach), bottom = Cell(run.y + reach);
    for (int64_t cx = left; cx <= right; ++cx) {
      for (int64_t cy = top; cy <= bottom; ++cy) {
        const auto found = m_short.find(ShortKey(cx, cy));
        if (found != m_short.end() && redraws(found->second)) return true;
      }
    }
    m_short[ShortKey(Cell(run.x), Cell(run.y))].push_back(run);
    return false;
  }
  // The column or row of the grid that `at` lies in, and the key of a cell.
  static int64_t Cell(double at) { return static_cast<int64_t>(std::floor(at / kShortCell)); }
  static uint64_t ShortKey(int64_t cx, int64_t cy) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(cx)) << 32) | static_cast<uint32_t>(cy);
  }
  // The grid's cell, in the runs' units (a run's reach is a quarter of its
  // smaller side: a cell or two for text's sizes), the reach that asks more
  // cells than that many across, and where the grid ends.
  static constexpr double kShortCell = 4;
  static constexpr double kShortCellsAcross = 16;
  static constexpr double kShortGridEnd = 1e9;

  // The runs of one or two characters met on the current page, by the cell
  // their corner lies in: one drawn again at its place is dropped.
  std::unordered_map<uint64_t, std::vector<TextRun>> m_short;
  std::vector<TextRun> m_shortOffGrid;
  int m_shortPage = -1;
  // The style of each font by font_num: 2 for bold plus 1 for italic, as
  // the font analysis left t_fonts.
  std::map<int, int> m_styles;
};

// Joins the runs, all pages in render order, into processed strings and
// writes them with their margins, indents and line-start counts.
JoinResult JoinRuns(CWorkDatabase& db, CJob& job, double spaceFactor,
                    const std::vector<PageRuns>* written) {
  RunSource source(db, written);
  RunJoiner joiner(db, job, spaceFactor, nullptr);
  LineRecord next;
  while (source.Next(&next)) {
    if (!joiner.Add(std::move(next))) return JoinResult::kStopped;
  }
  return joiner.Finish(db);
}

}  // namespace

void WriteLinesPageIndex(wxSQLite3Database& db) {
  // SQLite sorts the rows for the index in memory up to the connection's
  // cache size, and in files beyond it. With the default cache, a long
  // book's sort takes one block of two megabytes, and once the C library
  // has handed back a block that large it keeps that much more of every
  // thread's freed heap for good: the job's memory at its peak then grows
  // with the book.
  db.ExecuteUpdate("pragma main.cache_size=-256;");
  db.ExecuteUpdate(
      "create index if not exists i_processed_strings_page on t_processed_strings(page,id);");
}

namespace {

// Ends the step on `db`, whose transaction holds what `joined` wrote: the
// page index (unless `pageIndex` is false) and the commit when all was
// joined; otherwise a rollback and, but for a stop, the reason in the log.
// The result of the step.
bool EndLines(CJob& job, CWorkDatabase& db, JoinResult joined, bool pageIndex) {
  if (joined != JoinResult::kDone) {
    RollBackQuietly(db);
    db.Close();
    if (joined == JoinResult::kStopped) return false;
    job.WriteLog("ANALYSIS ERROR:no text runs to build lines from\n");
    return false;
  }
  try {
    if (pageIndex) WriteLinesPageIndex(db);
  } catch (...) {
    RollBackQuietly(db);
    throw;
  }
  db.Commit();
  db.Close();
  return true;
}

void LogLinesFailure(CJob& job, const wxString& failure) {
  job.WriteLog("ANALYSIS ERROR:the lines could not be built: " + failure + "\n");
}

}  // namespace

bool BuildLines(CJob& job, double spaceFactor, const std::vector<PageRuns>* written) {
  if (written && !written->empty()) {
    CLineBuilder builder(job, spaceFactor);
    for (const PageRuns& page : *written) builder.TakePage(PageRuns(page));
    return builder.Finish();
  }
  job.SetState(JOB_LINES);
  wxString failure;
  try {
    CWorkDatabase db;
    OpenWorkDatabase(job.m_databasePath, db);
    db.Begin();
    JoinResult joined = JoinResult::kDone;
    try {
      joined = JoinRuns(db, job, spaceFactor, nullptr);
    } catch (...) {
      RollBackQuietly(db);
      throw;
    }
    return EndLines(job, db, joined, true);
  } catch (const wxSQLite3Exception& e) {
    failure = e.GetMessage();
  } catch (const std::exception& e) {
    failure = wxString::FromUTF8(e.what());
  }
  LogLinesFailure(job, failure);
  return false;
}

// The joiner of a CLineBuilder, with its connection.
struct CLineBuilder::Joining {
  CWorkDatabase db;
  std::unique_ptr<RunJoiner> joiner;
};

CLineBuilder::CLineBuilder(CJob& job, double spaceFactor)
    : m_job(job), m_spaceFactor(spaceFactor) {}

void CLineBuilder::Open() {
  if (m_opened) return;
  m_opened = true;
  try {
    m_joining = std::make_unique<Joining>();
    OpenWorkDatabase(m_job.m_databasePath, m_joining->db);
    // The text runs may still be read through other connections: no page
    // of this transaction may be spilled to the file until they are done
    // (WriteWaitingRows). SQLite takes spilling on or off only between
    // transactions (turned on inside one, it stayed off: a long book's
    // strings, a megabyte a hundred pages, waited in the cache until the
    // commit), but the cache's size for spilling at once: so spilling stays
    // on, from a size no transaction reaches.
    m_joining->db.ExecuteUpdate(
        ("pragma main.cache_spill=-" + std::to_string(kNoSpillKiB) + ";").c_str());
    m_joining->db.Begin();
    // The page index of the strings is made at the end (EndLines), once
    // they are in their table (see WriteWaitingRows).
    // Its strings and margins wait in a file of their own beside the
    // database meanwhile: the pages of data.sqlite that this transaction
    // changes stay in memory until the commit, and a long book's strings
    // would take megabytes.
    const std::string folder = wxFileName(m_job.m_databasePath).GetPath().utf8_string();
    m_joining->joiner = std::make_unique<RunJoiner>(m_joining->db, m_job, m_spaceFactor, &folder);
  } catch (const wxSQLite3Exception& e) {
    Fail(e.GetMessage());
  } catch (const std::exception& e) {
    Fail(wxString::FromUTF8(e.what()));
  }
}

CLineBuilder::~CLineBuilder() { Discard(); }

void CLineBuilder::Fail(const wxString& failure) {
  if (m_failure.empty()) m_failure = failure.empty() ? wxString("unknown error") : failure;
  m_joining.reset();  // rolls back: the connection closes with its transaction open
}

void CLineBuilder::TakePage(PageRuns&& page) {
  Open();
  if (!m_joining || m_stopped) return;
  try {
    for (TextRun& run : page.runs) {
      LineRecord record;
      record.run = std::move(run);
      record.page = page.page;
      record.renderOrder = m_renderOrder++;
      if (!m_joining->joiner->Add(std::move(record))) {
        m_stopped = true;
        return;
      }
    }
  } catch (const wxSQLite3Exception& e) {
    Fail(e.GetMessage());
  } catch (const std::exception& e) {
    Fail(wxString::FromUTF8(e.what()));
  }
}

void CLineBuilder::Discard() {
  m_opened = true;
  if (!m_joining) return;
  m_joining->joiner.reset();
  RollBackQuietly(m_joining->db);
  try {
    m_joining->db.Close();
  } catch (const wxSQLite3Exception&) {
  }
  m_joining.reset();
}

bool CLineBuilder::Finish(bool pageIndex) {
  m_job.SetState(JOB_LINES);
  Open();
  if (!m_failure.empty()) {
    LogLinesFailure(m_job, m_failure);
    return false;
  }
  if (!m_joining) return false;
  wxString failure;
  try {
    JoinResult joined = JoinResult::kStopped;
    if (!m_stopped) {
      try {
        joined = m_joining->joiner->Finish(m_joining->db);
      } catch (...) {
        RollBackQuietly(m_joining->db);
        throw;
      }
    }
    PageLineIds pageIds = m_joining->joiner->TakePageIds();
    m_joining->joiner.reset();
    // Without the ids of every page the index cannot wait.
    const bool done = EndLines(m_job, m_joining->db, joined, pageIndex || pageIds.empty());
    m_joining.reset();
    if (done) m_job.m_pageLineIds = std::move(pageIds);
    return done;
  } catch (const wxSQLite3Exception& e) {
    failure = e.GetMessage();
  } catch (const std::exception& e) {
    failure = wxString::FromUTF8(e.what());
  }
  Discard();
  LogLinesFailure(m_job, failure);
  return false;
}

#include "font_analysis.h"

#include <wx/wxsqlite3.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "beside.h"
#include "debug_output.h"
#include "job.h"
#include "lua_state.h"
#include "sqlite_initializer.h"
#include "sqlite_rollback.h"
#include "sqlite_statement.h"
#include "stored_rows.h"
#include "width_list.h"
#include "work_database.h"

namespace {

struct FontEntry {
  wxLongLong id;
  int fontNum = 0;
  std::string fontName;  // the stored bytes: the PDF's own, not always UTF-8
  bool bold = false;
  bool italic = false;
};

// Reads t_fonts and asks the script about each font. False (with *error set)
// when a script call failed.
bool AskScript(CLuaState& lua, wxSQLite3Database& db, std::vector<FontEntry>* fonts,
               wxString* error) {
  wxSQLite3ResultSet rows = db.ExecuteQuery("select * from t_fonts;");
  while (rows.NextRow()) {
    FontEntry font;
    font.id = rows.GetInt64(0);
    font.fontNum = rows.GetInt(1);
    int len = 0;
    const unsigned char* name = rows.GetBlob(2, len);
    if (name && len > 0) font.fontName.assign(reinterpret_cast<const char*>(name), len);
    font.bold = rows.GetInt(3) != 0;
    font.italic = rows.GetInt(4) != 0;
    bool bold = false;
    bool italic = false;
    if (!lua.AnalyzeFontName(font.fontName, &bold, &italic, error)) return false;
    // The script may add a style the extractor missed, never take one away.
    if (bold) font.bold = true;
    if (italic) font.italic = true;
    fonts->push_back(std::move(font));
  }
  return true;
}

struct WidthSum {
  double width = 0;
  long long count = 0;
};
using WidthSums = std::map<std::pair<int, int>, WidthSum>;
// The widths one after the other, by font and size.
using WidthLists = std::map<std::pair<int, int>, CWidthList>;

// Sorts `chars` and keeps each once.
void SortOnce(NoScriptChars* chars) {
  std::sort(chars->begin(), chars->end());
  chars->erase(std::unique(chars->begin(), chars->end()), chars->end());
}

// Calls `take` (font and size, width) for the characters of t_raw_chars in
// stored order, those with a rowid from `from` on and below `end` (no bound
// where 0), until it answers false. The (charcode, font_num) of each
// character drawn with a code in a plane of no script goes to *noScript on
// the way (sorted and each once when the scan ends).
template <typename Take>
void ScanWidths(CWorkDatabase& db, long long from, long long end, NoScriptChars* noScript,
                Take take) {
  // In stored (rowid) order.
  RowIdRange range;
  if (from != 0) range.from = from;
  if (end != 0) range.end = end;
  // A book may draw the same few such characters thousands of times: the
  // list is made unique whenever it has doubled, so it never holds more
  // than twice the distinct ones.
  size_t unique = 4096;
  TakeStoredRows(db, "t_raw_chars", "font_num,font_size,w,unicode,charcode", range,
                 [&](const auto& row) {
                   if (InNoScriptPlane(row.Int64(3))) {
                     noScript->emplace_back(row.Int(4), row.Int(0));
                     if (noScript->size() >= unique) {
                       SortOnce(noScript);
                       unique = std::max(unique, 2 * noScript->size());
                     }
                   }
                   return take(std::pair<int, int>{row.Int(0), row.Int(1)}, row.Double(2));
                 });
  SortOnce(noScript);
}

}  // namespace

// The sums of the widths of every font and size, added in the table's stored
// order, which is how a per-font subquery adds them: the averages are the
// same to the last bit. The subquery scanned the whole table once per font (a
// manual with 147 fonts spent seconds on it). A table of `minRowsToSplit`
// rows or more is read in pieces at once (TablePieces), each but the first
// on a thread of its own from the start, keeping its widths one by one; they
// are added to the first piece's sums afterwards, piece after piece, in
// order.
class CFontWidthScan {
 public:
  CFontWidthScan(const wxString& path, long long minRowsToSplit) {
    CSQLiteInitializer::Get();
    m_db.Open(path, wxEmptyString, WXSQLITE_OPEN_READONLY | WXSQLITE_OPEN_NOMUTEX);
    // As in the other pieces, each page of the table is read once: a small
    // cache does (and the heap of the first piece's thread need not grow for
    // it).
    m_db.ExecuteUpdate("pragma cache_size=-256;");
    const long long last = ReadInt64(m_db, "select max(rowid) from t_raw_chars;");
    const int pieces = TablePieces(last, minRowsToSplit);
    // Piece i reads the rowids from m_starts[i] on, below m_starts[i + 1].
    m_starts.assign(static_cast<size_t>(pieces) + 1, 0);
    for (int i = 1; i < pieces; ++i) m_starts[static_cast<size_t>(i)] = last / pieces * i;
    m_later.resize(static_cast<size_t>(pieces));
    m_noScript.resize(static_cast<size_t>(pieces));
    // A string of its own for each piece: opening converts the path, and
    // the conversion is kept in the string.
    m_paths.assign(static_cast<size_t>(pieces), path);
    m_pieces = std::make_unique<CPiecesBeside>(pieces, [this](int i) { ReadPiece(i); });
  }
  CFontWidthScan(const CFontWidthScan&) = delete;
  CFontWidthScan& operator=(const CFontWidthScan&) = delete;
  // The pieces go first (asked to stop early when not finished): they read
  // through this object.
  ~CFontWidthScan() {
    m_abandoned.store(true, std::memory_order_relaxed);
    m_pieces.reset();
  }

  // Reads the first piece on this thread, runs `meanwhile` (see
  // RunInPieces) and adds up. Called once.
  WidthSums Sums(const std::function<void()>& meanwhile) {
    const std::vector<std::exception_ptr> failures = m_pieces->Finish(meanwhile);
    for (const std::exception_ptr& failure : failures) {
      if (failure) std::rethrow_exception(failure);
    }
    m_db.Close();
    for (const WidthLists& lists : m_later) {
      for (const auto& [key, widths] : lists) {
        WidthSum& sum = m_sums[key];
        widths.ForEach([&sum](double width) { sum.width += width; });
        sum.count += static_cast<long long>(widths.Size());
      }
    }
    return std::move(m_sums);
  }

  // The characters of every piece drawn with a code in a plane of no
  // script. Called once, after Sums.
  NoScriptChars NoScript() {
    NoScriptChars all;
    for (NoScriptChars& piece : m_noScript) {
      all.insert(all.end(), piece.begin(), piece.end());
      NoScriptChars().swap(piece);
    }
    SortOnce(&all);
    return all;
  }

 private:
  void ReadPiece(int i) {
    const long long from = m_starts[static_cast<size_t>(i)];
    const long long end = m_starts[static_cast<size_t>(i) + 1];
    if (i == 0) {
      // Characters come in runs of one font and size: the last sum is
      // found again without a search.
      std::pair<int, int> lastKey;
      WidthSum* sum = nullptr;
      ScanWidths(m_db, from, end, &m_noScript[0], [&](const std::pair<int, int>& key, double width) {
        if (!sum || key != lastKey) {
          sum = &m_sums[key];
          lastKey = key;
        }
        sum->width += width;
        ++sum->count;
        return true;
      });
      return;
    }
    CSQLiteInitializer::Get();
    CWorkDatabase reader;
    reader.Open(m_paths[static_cast<size_t>(i)], wxEmptyString,
                WXSQLITE_OPEN_READONLY | WXSQLITE_OPEN_NOMUTEX);
    // Each page of the table is read once: a small cache does.
    reader.ExecuteUpdate("pragma cache_size=-256;");
    WidthLists& lists = m_later[static_cast<size_t>(i)];
    // As in the first piece, the last font and size's list is found again
    // without a search. A scan no longer wanted ends early.
    std::pair<int, int> lastKey;
    CWidthList* list = nullptr;
    NoScriptChars& noScript = m_noScript[static_cast<size_t>(i)];
    ScanWidths(reader, from, end, &noScript, [&](const std::pair<int, int>& key, double width) {
      if (!list || key != lastKey) {
        list = &lists[key];
        lastKey = key;
      }
      list->Add(width);
      return !m_abandoned.load(std::memory_order_relaxed);
    });
  }

  std::vector<wxString> m_paths;
  CWorkDatabase m_db;  // the first piece's, read on the caller's thread
  std::vector<long long> m_starts;
  std::vector<WidthLists> m_later;
  std::vector<NoScriptChars> m_noScript;  // by piece
  WidthSums m_sums;
  std::atomic<bool> m_abandoned{false};
  std::unique_ptr<CPiecesBeside> m_pieces;
};

namespace {

// t_fonts.space = the average width of the font's characters at its size
// (NULL without characters), from `sums`.
void WriteAverageWidths(CWorkDatabase& db, const WidthSums& sums) {
  std::vector<std::pair<wxLongLong, const WidthSum*>> fonts;
  wxSQLite3ResultSet rows = db.ExecuteQuery("select id,font_num,font_size from t_fonts;");
  while (rows.NextRow()) {
    const auto found = sums.find({rows.GetInt(1), rows.GetInt(2)});
    fonts.emplace_back(rows.GetInt64(0), found == sums.end() ? nullptr : &found->second);
  }
  rows.Finalize();
  wxSQLite3Statement update = db.PrepareStatement("update t_fonts set space=? where id=?;");
  for (const auto& [id, sum] : fonts) {
    if (sum) {
      update.Bind(1, sum->width / static_cast<double>(sum->count));
    } else {
      update.BindNull(1);
    }
    update.Bind(2, id);
    update.ExecuteUpdate();
    update.Reset();
  }
  update.Finalize();
}

void WriteFonts(CWorkDatabase& db, const std::vector<FontEntry>& fonts, const WidthSums& sums) {
  db.Begin();
  try {
    wxSQLite3Statement update =
        db.PrepareStatement("update t_fonts set bold=?,italic=? where id=?;");
    for (const FontEntry& font : fonts) {
      update.Bind(1, font.bold ? 1 : 0);
      update.Bind(2, font.italic ? 1 : 0);
      update.Bind(3, font.id);
      update.ExecuteUpdate();
      update.Reset();
    }
    update.Finalize();
    WriteAverageWidths(db, sums);
    db.Commit();
  } catch (...) {
    RollBackQuietly(db);
    throw;
  }
}

}  // namespace

double LookUpSpaceWidth(SpaceWidthTable& widths, int fontNum, int fontSize) {
  return widths[{fontNum, fontSize}];
}

void FontWidthScanDeleter::operator()(CFontWidthScan* scan) const { delete scan; }

FontWidthScanPtr StartFontWidthScan(const wxString& databasePath, long long minRowsToSplit) {
  try {
    return FontWidthScanPtr(new CFontWidthScan(databasePath, minRowsToSplit));
  } catch (const wxSQLite3Exception&) {
  } catch (const std::exception&) {
  }
  return nullptr;
}

bool AnalyzeFonts(CLuaState& lua, CJob& job, long long minRowsToSplit,
                  const std::function<void()>& meanwhile, FontWidthScanPtr scan,
                  NoScriptChars* noScript) {
  try {
    CWorkDatabase db;
    OpenWorkDatabase(job.m_databasePath, db);
    job.SetState(JOB_FONTS);

    std::vector<FontEntry> fonts;
    wxString error;
    if (!AskScript(lua, db, &fonts, &error)) {
      // A stopped run is no script error: the worker reports it as stopped.
      if (lua.IsStopRequested()) return false;
      const wxString message =
          "LUA RULE ERROR:failed to run function `analyze_font_name_ext': " + error + "\n";
      WriteDebugOutput(message);
      job.WriteLog(message);
      return false;
    }
    // Read before anything is written: the other pieces' connections must
    // not meet a write in progress.
    if (!scan) scan = FontWidthScanPtr(new CFontWidthScan(job.m_databasePath, minRowsToSplit));
    const WidthSums sums = scan->Sums(meanwhile);
    NoScriptChars drawn = scan->NoScript();
    scan.reset();
    WriteFonts(db, fonts, sums);

    wxSQLite3ResultSet rows =
        db.ExecuteQuery("select font_num,font_size,space from t_fonts order by count DESC");
    while (rows.NextRow()) {
      job.m_spaceWidths[{rows.GetInt(0), rows.GetInt(1)}] = rows.GetDouble(2);
    }
    rows.Finalize();
    db.Close();
    if (noScript) *noScript = std::move(drawn);
  } catch (const wxSQLite3Exception& e) {
    job.WriteLog("ANALYSIS ERROR:the fonts could not be analysed in " + job.m_databasePath + ": " +
                 e.GetMessage() + "\n");
    return false;
  } catch (const std::exception& e) {
    job.WriteLog("ANALYSIS ERROR:the fonts could not be analysed in " + job.m_databasePath + ": " +
                 wxString::FromUTF8(e.what()) + "\n");
    return false;
  }
  return true;
}

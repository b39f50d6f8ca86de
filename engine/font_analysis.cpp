#include "font_analysis.h"

#include <wx/wxsqlite3.h>

#include <exception>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "debug_output.h"
#include "job.h"
#include "lua_state.h"
#include "sqlite_rollback.h"
#include "sqlite_statement.h"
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

// t_fonts.space = the average width of the font's characters at its size
// (NULL without characters). One scan of t_raw_chars in table order sums the
// widths in the order a per-font subquery would, so the averages are the
// same to the last bit; the subquery scanned the whole table once per font
// (a manual with 147 fonts spent seconds on it).
void WriteAverageWidths(CWorkDatabase& db) {
  struct Sum {
    double width = 0;
    long long count = 0;
  };
  std::map<std::pair<int, int>, Sum> sums;
  {
    CSqliteStatement chars(db, "select font_num,font_size,w from t_raw_chars;");
    // Characters come in runs of one font and size: the last sum is found
    // again without a search.
    std::pair<int, int> lastKey;
    Sum* last = nullptr;
    while (chars.Step()) {
      const std::pair<int, int> key{chars.Int(0), chars.Int(1)};
      if (!last || key != lastKey) {
        last = &sums[key];
        lastKey = key;
      }
      last->width += chars.Double(2);
      ++last->count;
    }
  }

  std::vector<std::pair<wxLongLong, const Sum*>> fonts;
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

void WriteFonts(CWorkDatabase& db, const std::vector<FontEntry>& fonts) {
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
    WriteAverageWidths(db);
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

bool AnalyzeFonts(CLuaState& lua, CJob& job) {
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
    WriteFonts(db, fonts);

    wxSQLite3ResultSet rows =
        db.ExecuteQuery("select font_num,font_size,space from t_fonts order by count DESC");
    while (rows.NextRow()) {
      job.m_spaceWidths[{rows.GetInt(0), rows.GetInt(1)}] = rows.GetDouble(2);
    }
    rows.Finalize();
    db.Close();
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

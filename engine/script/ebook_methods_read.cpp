// The e-book object's read methods over the job's extraction database. Each
// opens the database, runs one query, closes it and returns; a database
// error (a bad tail, a missing table or file) gives the script nil, never a
// Lua error; its reason goes to the job log ("LUA RULE ERROR:<method>: ..."),
// so that the script's author can see why. The query texts are part of the scripts' contract: a
// tail is pasted where "%s" stands.

#include <cstdio>
#include <map>

#include "ebook_methods.h"
#include "job.h"

namespace {

long long Int(wxSQLite3ResultSet& rows, const char* column) {
  return rows.GetInt64(column).GetValue();
}

double Real(wxSQLite3ResultSet& rows, const char* column) { return rows.GetDouble(column); }

// The column's bytes exactly as stored: TEXT that need not be UTF-8 (font
// names are the PDF's bytes) must not be lost in a decode.
std::string RawText(wxSQLite3ResultSet& rows, const char* column) {
  int len = 0;
  const unsigned char* data = rows.GetBlob(rows.FindColumnIndex(column), len);
  return data && len > 0 ? std::string(reinterpret_cast<const char*>(data), len) : std::string();
}

// Runs `sql` on the job database and hands every row to `row`. False when
// the database failed; the records made so far are then not used, and the
// reason goes to the job log under the name of the script's `method`.
template <typename Row>
bool ForEachRow(CJob& job, const char* method, const wxString& sql, Row&& row) {
  std::string error;
  const bool ok = RunGuarded(
      [&] {
        wxSQLite3ResultSet rows = JobReadDatabase(job).ExecuteQuery(sql);
        while (rows.NextRow()) row(rows);
        rows.Finalize();
      },
      &error);
  if (!ok) LogReadFailure(job, method, error);
  return ok;
}

// Pushes the records, or nil when the query failed or (with `nilWhenEmpty`)
// found nothing.
int PushResult(lua_State* L, bool ok, const std::vector<LuaRecord>& records, bool nilWhenEmpty) {
  if (!ok || (nilWhenEmpty && records.empty())) {
    lua_pushnil(L);
  } else {
    PushRecords(L, records);
  }
  return 1;
}

// Pushes the first record as a table, or nil when the query failed or found
// nothing.
int PushFirstRecord(lua_State* L, bool ok, const std::vector<LuaRecord>& records) {
  if (!ok || records.empty()) {
    lua_pushnil(L);
  } else {
    PushRecord(L, records.front());
  }
  return 1;
}

}  // namespace

int EbookReadSymbols(lua_State* L) {
  CJob* job = CheckEbook(L);
  std::vector<std::string> names;
  bool anyRow = false;
  const bool ok = ForEachRow(
      *job, "read_symbols", "select font_num,font_size,charcode from t_chars where flag==2",
      [&](wxSQLite3ResultSet& rows) {
        anyRow = true;
        const long long fontNum = rows.GetInt64(0).GetValue();
        const long long charcode = rows.GetInt64(2).GetValue();
        // One name per size in the blank-separated list ("10 12 ").
        const wxString sizes = rows.GetString(1);
        const std::string list = EncodeUtf8Bytes(sizes);
        size_t pos = 0;
        while (pos < list.size()) {
          const size_t blank = list.find(' ', pos);
          const size_t end = blank == std::string::npos ? list.size() : blank;
          if (end > pos) {
            char head[32];
            std::snprintf(head, sizeof head, "g%lld-", fontNum);
            char tail[32];
            std::snprintf(tail, sizeof tail, "-%lld.png", charcode);
            names.push_back(head + list.substr(pos, end - pos) + tail);
          }
          pos = end + 1;
        }
      });
  if (!ok || !anyRow) {
    lua_pushnil(L);
    return 1;
  }
  lua_createtable(L, static_cast<int>(names.size()), 0);
  int index = 0;
  for (const std::string& name : names) {
    lua_pushlstring(L, name.data(), name.size());
    lua_rawseti(L, -2, ++index);
  }
  return 1;
}

int EbookReadImages(lua_State* L) {
  CJob* job = CheckEbook(L);
  const wxString tail = CheckTail(L, 2);
  std::vector<LuaRecord> records;
  const bool ok =
      ForEachRow(*job, "read_images", wxString::Format("select * from t_images %s;", tail),
                 [&](wxSQLite3ResultSet& rows) {
                   const long long x = Int(rows, "x"), y = Int(rows, "y");
                   const long long w = Int(rows, "w"), h = Int(rows, "h");
                   records.push_back({StringField("filename", rows.GetString("filename")),
                                      IntField("x", x), IntField("y", y), IntField("w", w),
                                      IntField("h", h), IntField("x1", x + w),
                                      IntField("y1", y + h), IntField("type", Int(rows, "type"))});
                 });
  return PushResult(L, ok, records, true);
}

int EbookReadBookmarks(lua_State* L) {
  CJob* job = CheckEbook(L);
  std::vector<LuaRecord> records;
  long long deepest = -1;
  const bool ok = ForEachRow(
      *job, "read_bookmarks", "select * from t_bookmarks", [&](wxSQLite3ResultSet& rows) {
        const long long level = Int(rows, "level");
        if (level > deepest) deepest = level;
        records.push_back({IntField("level", level), StringField("title", rows.GetString("title")),
                           IntField("page", Int(rows, "page"))});
      });
  PushResult(L, ok, records, false);
  lua_pushinteger(L, ok ? static_cast<lua_Integer>(deepest) : -1);
  return 2;
}

int EbookReadLineIndentStatistics(lua_State* L) {
  CJob* job = CheckEbook(L);
  std::vector<LuaRecord> records;
  const bool ok = ForEachRow(*job, "read_line_indent_statistics",
                             "select * from v_lines_indent order by count DESC;",
                             [&](wxSQLite3ResultSet& rows) {
                               records.push_back({IntField("x", Int(rows, "xdiff")),
                                                  IntField("count", Int(rows, "count"))});
                             });
  return PushResult(L, ok, records, false);
}

int EbookReadGeneralInformation(lua_State* L) {
  CJob* job = CheckEbook(L);
  std::vector<LuaRecord> records;
  const bool ok = ForEachRow(
      *job, "read_general_information", "select * from t_general;", [&](wxSQLite3ResultSet& rows) {
        if (!records.empty()) return;  // the first row is the document's
        records.push_back({StringField("pdf_path", rows.GetString("pdf_path")),
                           IntField("page_width", Int(rows, "page_width")),
                           IntField("page_height", Int(rows, "page_height")),
                           IntField("page_count", Int(rows, "page_count")),
                           NumberField("text_rect_left", Real(rows, "text_rect_left")),
                           NumberField("text_rect_right", Real(rows, "text_rect_right")),
                           NumberField("text_rect_top", Real(rows, "text_rect_top")),
                           NumberField("text_rect_bottom", Real(rows, "text_rect_bottom"))});
      });
  // The document's title and author, as the PDF's Info names them. A
  // database that an older extractor wrote has no such table: the record
  // then goes without them, and nothing is logged.
  if (ok && !records.empty()) {
    LuaRecord named;
    std::string ignored;
    RunGuarded(
        [&] {
          wxSQLite3Database& db = JobReadDatabase(*job);
          if (!db.TableExists("t_document_info")) return;
          wxSQLite3ResultSet rows = db.ExecuteQuery(
              "select key,value from t_document_info where key in ('Title','Author');");
          while (rows.NextRow()) {
            named.push_back(StringField(rows.GetString(0) == "Title" ? "title" : "author",
                                        rows.GetString(1)));
          }
          rows.Finalize();
        },
        &ignored);
    records.front().insert(records.front().end(), named.begin(), named.end());
  }
  return PushFirstRecord(L, ok, records);
}

int EbookGuessLeftIndentFromDatabase(lua_State* L) {
  CJob* job = CheckEbook(L);
  std::vector<LuaRecord> records;
  const bool ok =
      ForEachRow(*job, "guess_left_indent_from_database",
                 "select left_indent,count(*) as total from v_strings_with_indent where "
                 "left_indent>0 group by "
                 "left_indent order by total DESC;",
                 [&](wxSQLite3ResultSet& rows) {
                   if (records.empty()) {
                     records.push_back({IntField("left_indent", Int(rows, "left_indent")),
                                        IntField("total", Int(rows, "total"))});
                   }
                 });
  return PushFirstRecord(L, ok, records);
}

int EbookReadPopularMargin(lua_State* L) {
  CJob* job = CheckEbook(L);
  const wxString tail = CheckTail(L, 2);
  double margin = 0;  // no row: 0, not nil
  bool first = true;
  const bool ok = ForEachRow(*job, "read_popular_margin",
                             wxString::Format("select margin from v_strings_with_margin %s;", tail),
                             [&](wxSQLite3ResultSet& rows) {
                               if (first) margin = rows.GetDouble(0);
                               first = false;
                             });
  if (ok) {
    lua_pushnumber(L, margin);
  } else {
    lua_pushnil(L);
  }
  return 1;
}

int EbookReadFonts(lua_State* L) {
  CJob* job = CheckEbook(L);
  const wxString tail = CheckTail(L, 2);
  std::vector<LuaRecord> records;
  const bool ok = ForEachRow(
      *job, "read_fonts", wxString::Format("select * from t_fonts %s;", tail),
      [&](wxSQLite3ResultSet& rows) {
        records.push_back({
            IntField("font_num", Int(rows, "font_num")),
            StringField("font_name", RawText(rows, "font_name")),
            BoolField("bold", Int(rows, "bold") != 0),
            BoolField("italic", Int(rows, "italic") != 0),
            IntField("font_size", Int(rows, "font_size")),
            IntField("count", Int(rows, "count")),
            IntField("page_count", Int(rows, "page_count")),
            IntField("dup_page_count", Int(rows, "dup_page_count")),
            // Whole parts of the stored averages, truncated toward zero.
            IntField("avg_page", static_cast<long long>(Real(rows, "avg_page"))),
            NumberField("space", Real(rows, "space")),
            NumberField("line_width",
                        static_cast<double>(static_cast<long long>(Real(rows, "line_width")))),
            StringField("stripped_fontname", rows.GetString("stripped_fontname")),
            NumberField("fontname_hash", static_cast<double>(Int(rows, "fontname_hash"))),
        });
      });
  return PushResult(L, ok, records, false);
}

int EbookReadColors(lua_State* L) {
  CJob* job = CheckEbook(L);
  const wxString tail = CheckTail(L, 2);
  std::vector<LuaRecord> records;
  const bool ok = ForEachRow(
      *job, "read_colors", wxString::Format("select * from t_colors %s;", tail),
      [&](wxSQLite3ResultSet& rows) {
        const long long color = Int(rows, "color");
        // Computed, not read: bits 23..0, red first.
        char hex[8];
        std::snprintf(hex, sizeof hex, "%06X", static_cast<unsigned>(color & 0xFFFFFF));
        records.push_back({IntField("color", color), IntField("count", Int(rows, "count")),
                           StringField("hexcolor", std::string(hex))});
      });
  return PushResult(L, ok, records, false);
}

int EbookExtractChapters(lua_State* L) {
  CJob* job = CheckEbook(L);
  const wxString tail = CheckTail(L, 2);
  std::vector<long long> pages;
  const bool ok =
      ForEachRow(*job, "extract_chapters",
                 wxString::Format("select distinct(page) from t_processed_strings %s;", tail),
                 [&](wxSQLite3ResultSet& rows) { pages.push_back(rows.GetInt64(0).GetValue()); });
  if (!ok) {
    lua_pushnil(L);
    return 1;
  }
  // page -> position 1, 2, 3 ... in query order: a map, not a sequence.
  lua_createtable(L, 0, static_cast<int>(pages.size()));
  lua_Integer position = 0;
  for (long long page : pages) {
    lua_pushinteger(L, static_cast<lua_Integer>(page));
    lua_pushinteger(L, ++position);
    lua_rawset(L, -3);
  }
  return 1;
}

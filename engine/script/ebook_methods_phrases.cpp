// read_phrases_by_smart_algorithm(page, min_area, max_gaps, unit): the
// column gaps and the phrases of one page in reading order (the analysis is
// in smart_phrases.h). Two results, each a table or nil: the gaps
// {x, y, w, h, x1, y1} by ascending left edge, nil when the search accepted
// none; the phrases, nil when the page has no text. A database error gives
// nil, nil.
//
// read_phrase_columns(page, min_area, max_gaps, unit, columns): the same
// reading, for the default script, which reads each phrase once while it
// builds the page's lines: the phrases go into the arrays of `columns`, one
// array a field, and in place of their table comes their count.

#include <string>
#include <utility>
#include <vector>

#include "ebook_methods.h"
#include "job.h"
#include "smart_phrases.h"

namespace {

LuaRecord GapRecord(const GapBox& g) {
  return {IntField("x", g.left),
          IntField("y", g.top),
          IntField("w", int64_t{g.right} - g.left),
          IntField("h", int64_t{g.bottom} - g.top),
          IntField("x1", g.right),
          IntField("y1", g.bottom)};
}

// The phrase tables are the bulk of what a script reads (a table of 17
// fields for every line of every page), so they are pushed straight from the
// rows, with the field names pushed once per call instead of once per
// field. The fields are set in this order.
void PushPhrases(lua_State* L, const std::vector<PhraseRow>& rows) {
  static const char* const kKeys[] = {
      "id",       "str",      "str_len",   "x",     "y",    "w",     "h",    "x1",    "y1",
      "baseline", "font_num", "font_size", "color", "page", "order", "flag", "margin"};
  constexpr int kFields = static_cast<int>(sizeof(kKeys) / sizeof(kKeys[0]));
  luaL_checkstack(L, kFields + 4, "no room for the phrases");
  const int keys = lua_gettop(L) + 1;
  for (const char* key : kKeys) lua_pushstring(L, key);
  lua_createtable(L, static_cast<int>(rows.size()), 0);
  int order = 0;
  for (const PhraseRow& row : rows) {
    lua_createtable(L, 0, kFields);
    int field = keys;
    auto setInteger = [&](long long value) {
      lua_pushvalue(L, field++);
      lua_pushinteger(L, static_cast<lua_Integer>(value));
      lua_rawset(L, -3);
    };
    auto setNumber = [&](double value) {
      lua_pushvalue(L, field++);
      lua_pushnumber(L, value);
      lua_rawset(L, -3);
    };
    setInteger(row.id);
    lua_pushvalue(L, field++);
    lua_pushlstring(L, row.utf8.data(), row.utf8.size());
    lua_rawset(L, -3);
    setInteger(row.strLen);
    setNumber(row.x);
    setNumber(row.y);
    setNumber(row.w);
    setNumber(row.h);
    setNumber(row.x + row.w);
    setNumber(row.y + row.h);
    setNumber(row.baseline);
    setNumber(row.fontNum);
    setNumber(row.fontSize);
    setInteger(row.color);
    setInteger(row.page);
    setInteger(++order);
    setInteger(row.flag);
    setNumber(static_cast<double>(row.margin));
    lua_rawseti(L, -2, order);
  }
  // The array takes the place of the first name; the other names go.
  lua_replace(L, keys);
  lua_settop(L, keys);
}

// What the script reads of a phrase, as the columns of read_phrase_columns:
// the numbers of PushPhrases's fields of these names, and the text "str".
// (A phrase's page is the page asked for.)
struct NumberColumn {
  const char* key;
  double (*value)(const PhraseRow&);
};
const NumberColumn kNumberColumns[] = {
    {"x", [](const PhraseRow& r) { return r.x; }},
    {"y", [](const PhraseRow& r) { return r.y; }},
    {"h", [](const PhraseRow& r) { return r.h; }},
    {"x1", [](const PhraseRow& r) { return r.x + r.w; }},
    {"y1", [](const PhraseRow& r) { return r.y + r.h; }},
    {"baseline", [](const PhraseRow& r) { return r.baseline; }},
    {"font_num", [](const PhraseRow& r) { return r.fontNum; }},
    {"font_size", [](const PhraseRow& r) { return r.fontSize; }},
};

// Leaves the array `key` of the table at `columns` on the stack, made (with
// room for `count`) when the table has none.
void PushColumn(lua_State* L, int columns, const char* key, int count) {
  lua_getfield(L, columns, key);
  if (lua_istable(L, -1)) return;
  lua_pop(L, 1);
  lua_createtable(L, count, 0);
  lua_pushvalue(L, -1);
  lua_setfield(L, columns, key);
}

// Sets elements 1 to rows.size() of each column; the elements after them are
// left as they were (the arrays serve page after page, and the count says
// where a page's phrases end).
void FillColumns(lua_State* L, int columns, const std::vector<PhraseRow>& rows) {
  luaL_checkstack(L, 4, "no room for the phrases");
  const int count = static_cast<int>(rows.size());
  PushColumn(L, columns, "str", count);
  for (int i = 0; i < count; ++i) {
    lua_pushlstring(L, rows[i].utf8.data(), rows[i].utf8.size());
    lua_rawseti(L, -2, i + 1);
  }
  lua_pop(L, 1);
  for (const NumberColumn& column : kNumberColumns) {
    PushColumn(L, columns, column.key, count);
    for (int i = 0; i < count; ++i) {
      lua_pushnumber(L, column.value(rows[i]));
      lua_rawseti(L, -2, i + 1);
    }
    lua_pop(L, 1);
  }
}

// The four integer arguments from argument 2 on. They are 32-bit values:
// max_gaps is later compared unsigned.
struct PageArgs {
  int32_t page, minArea, maxGaps, unit;
};

// All four are required integers; a non-number raises before anything is
// read.
PageArgs CheckPageArgs(lua_State* L) {
  return {
      static_cast<int32_t>(luaL_checkinteger(L, 2)), static_cast<int32_t>(luaL_checkinteger(L, 3)),
      static_cast<int32_t>(luaL_checkinteger(L, 4)), static_cast<int32_t>(luaL_checkinteger(L, 5))};
}

// One page as both methods read it; filled inside RunGuarded, pushed after.
struct PageReading {
  std::vector<LuaRecord> gaps;
  std::vector<PhraseRow> phrases;
  bool hasGaps = false;
  bool hasPhrases = false;
};

// Reads the page; false, with the failure in the job log under `method`, on
// a database error.
bool ReadPage(CJob& job, const PageArgs& args, const std::vector<FontKey>* leaveOut,
              const char* method, PageReading* reading) {
  std::string error;
  const bool ok = RunGuarded(
      [&] {
        SmartPhrases result =
            leaveOut ? ReadSmartPhrasesLeavingOut(job, args.page, args.minArea, args.maxGaps,
                                                  args.unit, *leaveOut)
                     : ReadSmartPhrases(job, args.page, args.minArea, args.maxGaps, args.unit);
        if (result.search.truncated) {
          job.WriteLog(wxString::Format(
              "LAYOUT WARNING:page %d: the column search stopped after %d candidates\n", args.page,
              result.search.candidates));
        }
        reading->hasGaps = result.hasGaps;
        for (const GapBox& g : result.gaps) reading->gaps.push_back(GapRecord(g));
        reading->hasPhrases = result.hasPhrases;
        reading->phrases = std::move(result.phrases);
      },
      &error);
  if (!ok) LogReadFailure(job, method, error);
  return ok;
}

// The two results of both methods for the page of arguments 2 to 5: the
// gaps' table (nil when none was accepted) and what `pushPhrases` pushes of
// the phrases (nil when the page has no text); nil, nil on a database error.
template <typename PushPhrases>
int PushPageReading(lua_State* L, CJob& job, const char* method,
                    const std::vector<FontKey>* leaveOut, PushPhrases pushPhrases) {
  const PageArgs args = CheckPageArgs(L);
  PageReading reading;
  if (!ReadPage(job, args, leaveOut, method, &reading)) {
    lua_pushnil(L);
    lua_pushnil(L);
    return 2;
  }
  if (reading.hasGaps) {
    PushRecords(L, reading.gaps);
  } else {
    lua_pushnil(L);
  }
  if (reading.hasPhrases) {
    pushPhrases(reading.phrases);
  } else {
    lua_pushnil(L);
  }
  return 2;
}

}  // namespace

int EbookReadPhrasesBySmartAlgorithm(lua_State* L) {
  CJob* job = CheckEbook(L);
  return PushPageReading(L, *job, "read_phrases_by_smart_algorithm", nullptr,
                         [L](const std::vector<PhraseRow>& rows) { PushPhrases(L, rows); });
}

// read_phrase_columns(page, min_area, max_gaps, unit, columns[, leave_out]):
// the gaps as read_phrases_by_smart_algorithm gives them, and the count of
// the page's phrases, their fields put into the arrays of `columns` (a
// table: str, x, y, h, x1, y1, baseline, font_num and font_size, each made
// when missing); nil for the count where that method gives no phrases, nil,
// nil on a database error (the columns untouched). `leave_out`, an array of
// tables {font_num, font_size}, reads the page without the strings of those
// fonts and sizes (ReadSmartPhrasesLeavingOut).
int EbookReadPhraseColumns(lua_State* L) {
  CJob* job = CheckEbook(L);
  luaL_checktype(L, 6, LUA_TTABLE);
  std::vector<FontKey> leaveOut;
  const bool leaving = !lua_isnoneornil(L, 7);
  if (leaving) {
    luaL_checktype(L, 7, LUA_TTABLE);
    const int count = static_cast<int>(lua_objlen(L, 7));
    for (int i = 1; i <= count; ++i) {
      lua_rawgeti(L, 7, i);
      if (!lua_istable(L, -1)) luaL_argerror(L, 7, "an array of {font_num, font_size}");
      lua_getfield(L, -1, "font_num");
      lua_getfield(L, -2, "font_size");
      if (!lua_isnumber(L, -2) || !lua_isnumber(L, -1)) {
        luaL_argerror(L, 7, "an array of {font_num, font_size}");
      }
      leaveOut.push_back({lua_tonumber(L, -2), lua_tonumber(L, -1)});
      lua_pop(L, 3);
    }
  }
  return PushPageReading(L, *job, "read_phrase_columns", leaving ? &leaveOut : nullptr,
                         [L](const std::vector<PhraseRow>& rows) {
                           FillColumns(L, 6, rows);
                           lua_pushinteger(L, static_cast<lua_Integer>(rows.size()));
                         });
}

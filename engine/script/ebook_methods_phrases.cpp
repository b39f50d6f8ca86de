// read_phrases_by_smart_algorithm(page, min_area, max_gaps, unit): the
// column gaps and the phrases of one page in reading order (the analysis is
// in smart_phrases.h). Two results, each a table or nil: the gaps
// {x, y, w, h, x1, y1} by ascending left edge, nil when the search accepted
// none; the phrases, nil when the page has no text. A database error gives
// nil, nil.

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

}  // namespace

int EbookReadPhrasesBySmartAlgorithm(lua_State* L) {
  CJob* job = CheckEbook(L);
  // All four are required integers; a non-number raises before anything is
  // read. They are 32-bit values: max_gaps is later compared unsigned.
  const auto page = static_cast<int32_t>(luaL_checkinteger(L, 2));
  const auto minArea = static_cast<int32_t>(luaL_checkinteger(L, 3));
  const auto maxGaps = static_cast<int32_t>(luaL_checkinteger(L, 4));
  const auto unit = static_cast<int32_t>(luaL_checkinteger(L, 5));

  std::vector<LuaRecord> gaps;
  std::vector<PhraseRow> phrases;
  bool hasGaps = false;
  bool hasPhrases = false;
  std::string error;
  const bool ok = RunGuarded(
      [&] {
        SmartPhrases result = ReadSmartPhrases(*job, page, minArea, maxGaps, unit);
        if (result.search.truncated) {
          job->WriteLog(wxString::Format(
              "LAYOUT WARNING:page %d: the column search stopped after %d candidates\n", page,
              result.search.candidates));
        }
        hasGaps = result.hasGaps;
        for (const GapBox& g : result.gaps) gaps.push_back(GapRecord(g));
        hasPhrases = result.hasPhrases;
        phrases = std::move(result.phrases);
      },
      &error);
  if (!ok) {
    LogReadFailure(*job, "read_phrases_by_smart_algorithm", error);
    lua_pushnil(L);
    lua_pushnil(L);
    return 2;
  }
  if (hasGaps) {
    PushRecords(L, gaps);
  } else {
    lua_pushnil(L);
  }
  if (hasPhrases) {
    PushPhrases(L, phrases);
  } else {
    lua_pushnil(L);
  }
  return 2;
}

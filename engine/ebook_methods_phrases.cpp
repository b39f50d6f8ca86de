// read_phrases_by_smart_algorithm(page, min_area, max_gaps, unit): the
// column gaps and the phrases of one page in reading order (the analysis is
// in smart_phrases.h). Two results, each a table or nil: the gaps
// {x, y, w, h, x1, y1} by ascending left edge, nil when the search accepted
// none; the phrases, nil when the page has no text. A database error gives
// nil, nil.

#include <string>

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

LuaRecord PhraseRecord(const PhraseRow& row, long long order) {
  return {IntField("id", row.id),
          StringField("str", row.str),
          IntField("str_len", row.strLen),
          NumberField("x", row.x),
          NumberField("y", row.y),
          NumberField("w", row.w),
          NumberField("h", row.h),
          NumberField("x1", row.x + row.w),
          NumberField("y1", row.y + row.h),
          NumberField("baseline", row.baseline),
          NumberField("font_num", row.fontNum),
          NumberField("font_size", row.fontSize),
          IntField("color", row.color),
          IntField("page", row.page),
          IntField("order", order),
          IntField("flag", row.flag),
          NumberField("margin", static_cast<double>(row.margin))};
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
  std::vector<LuaRecord> phrases;
  bool hasGaps = false;
  bool hasPhrases = false;
  std::string error;
  const bool ok = RunGuarded(
      [&] {
        const SmartPhrases result = ReadSmartPhrases(*job, page, minArea, maxGaps, unit);
        if (result.search.truncated) {
          job->WriteLog(wxString::Format(
              "LAYOUT WARNING:page %d: the column search stopped after %d candidates\n", page,
              result.search.candidates));
        }
        hasGaps = result.hasGaps;
        for (const GapBox& g : result.gaps) gaps.push_back(GapRecord(g));
        hasPhrases = result.hasPhrases;
        long long order = 0;
        for (const PhraseRow& row : result.phrases) phrases.push_back(PhraseRecord(row, ++order));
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
    PushRecords(L, phrases);
  } else {
    lua_pushnil(L);
  }
  return 2;
}

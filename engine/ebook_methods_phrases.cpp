// read_phrases_by_smart_algorithm(page, min_area, max_gaps, unit): the
// column gaps and the phrases of one page in reading order.
//
// The reading itself (text blocks, white-space rectangles, reading order)
// is not part of the engine yet: ReadPhrasesBySmartAlgorithm is the seam
// where it plugs in. Until then the method checks its arguments and answers
// nil, nil, which is also its answer for a page without processed strings.

#include "ebook_methods.h"
#include "job.h"

int EbookReadPhrasesBySmartAlgorithm(lua_State* L) {
  CheckEbook(L);
  // All four are required integers; a non-number raises before anything is read.
  luaL_checkinteger(L, 2);  // page
  luaL_checkinteger(L, 3);  // min_area
  luaL_checkinteger(L, 4);  // max_gaps
  luaL_checkinteger(L, 5);  // unit
  lua_pushnil(L);  // the gaps
  lua_pushnil(L);  // the phrases
  return 2;
}

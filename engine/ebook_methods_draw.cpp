// dbg_draw_rectangles(name, width, height, rects [, rects2]): a debugging
// aid that draws rectangles into a JPEG in the work folder.

#include "ebook_methods.h"
#include "job.h"

int EbookDbgDrawRectangles(lua_State* L) {
  CheckEbook(L);
  luaL_checkstring(L, 2);
  luaL_checkinteger(L, 3);
  luaL_checkinteger(L, 4);
  luaL_checktype(L, 5, LUA_TTABLE);
  return 0;
}

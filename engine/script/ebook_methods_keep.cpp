// keep_page and kept_page: a rule script that reads every page before it
// writes the book keeps each page's lines outside its heap (CKeptPages) and
// takes them back when it works on the page again, so that its memory does
// not grow with the page count.
//
// Unlike the read methods, a failure here raises a Lua error: the script
// cannot go on without what it kept.

#include <climits>
#include <new>
#include <string>

#include "ebook_methods.h"
#include "job.h"
#include "kept_pages.h"
#include "lua_pack.h"

namespace {

int CheckPage(lua_State* L) {
  const lua_Integer page = luaL_checkinteger(L, 2);
  if (page < 1 || page > INT_MAX) luaL_argerror(L, 2, "a page number from 1");
  return static_cast<int>(page);
}

// Raises "<method>: <error>" once the caller's C++ objects are gone: the
// message is on the stack already.
int RaiseKept(lua_State* L) { return lua_error(L); }

}  // namespace

// keep_page(page, value): keeps `value` and every table it reaches (shared
// tables and cycles stay so) as page `page`, in place of what the page held;
// nil forgets the page. Nothing is returned. A value that cannot be kept
// (a function, userdata, a table with a metatable) or a file that cannot be
// written raises an error.
int EbookKeepPage(lua_State* L) {
  CJob* job = CheckEbook(L);
  const int page = CheckPage(L);
  luaL_checkany(L, 3);
  bool ok = true;
  {
    std::string error;
    CKeptPages* kept = nullptr;
    ok = RunGuarded([&] { kept = &job->KeptPages(); }, &error);
    if (ok && lua_isnil(L, 3)) {
      kept->Forget(page);
    } else if (ok) {
      std::string& bytes = kept->Buffer();
      bytes.clear();
      try {
        ok = PackLuaValue(L, 3, &bytes, &error);
      } catch (const std::bad_alloc&) {
        ok = false;
        error = "not enough memory";
      }
      if (ok) ok = kept->Keep(page, bytes, &error);
    }
    if (!ok) lua_pushfstring(L, "keep_page: page %d: %s", page, error.c_str());
  }
  if (!ok) return RaiseKept(L);
  return 0;
}

// kept_page(page): what keep_page last kept as page `page` (new tables, equal
// to those kept), or nil when it holds nothing. The page stays kept. A file
// that cannot be read raises an error.
int EbookKeptPage(lua_State* L) {
  CJob* job = CheckEbook(L);
  const int page = CheckPage(L);
  bool ok = true;
  bool held = false;
  {
    std::string error;
    CKeptPages* kept = nullptr;
    ok = RunGuarded([&] { kept = &job->KeptPages(); }, &error);
    std::string* bytes = ok ? &kept->Buffer() : nullptr;
    if (ok) {
      held = kept->Read(page, bytes, &error);
      ok = held || error.empty();
    }
    if (ok && held) {
      try {
        ok = UnpackLuaValue(L, bytes->data(), bytes->size(), &error);
      } catch (const std::bad_alloc&) {
        ok = false;
        error = "not enough memory";
      }
    }
    if (!ok) lua_pushfstring(L, "kept_page: page %d: %s", page, error.c_str());
  }
  if (!ok) return RaiseKept(L);
  if (!held) lua_pushnil(L);
  return 1;
}

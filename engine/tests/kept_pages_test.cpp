// The pages a rule script keeps outside its heap: keep_page and kept_page
// from Lua (what comes back, what cannot be kept), the packing of Lua
// values on damaged bytes, and the file's places counted in bytes.

#include "kept_pages.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <lua.hpp>
#include <string>
#include <vector>

#include "lua_fixture.h"
#include "lua_pack.h"
#include "temp_tree.h"

namespace {

class KeptPagesTest : public fixture::LuaHostTest {
 protected:
  void SetUp() override {
    fixture::LuaHostTest::SetUp();
    MakeJob(OUTPUT_EPUB);
  }
};

struct RoundTrip {
  const char* body;  // Lua: keeps something as page 1, reads it back, returns what to show
  const char* expected;
};

TEST_F(KeptPagesTest, KeptValuesComeBackEqual) {
  const std::vector<RoundTrip> cases = {
      {"book:keep_page(1, 'a\\0b') return book:kept_page(1)", "\"a\\000b\""},
      {"book:keep_page(1, 0.1) return book:kept_page(1) == 0.1", "true"},
      {"book:keep_page(1, 2^53 - 1) return book:kept_page(1) == 2^53 - 1", "true"},
      {"book:keep_page(1, -1/0) return book:kept_page(1)", "-inf"},
      {"book:keep_page(1, false) return book:kept_page(1)", "false"},
      {"book:keep_page(1, {}) return book:kept_page(1)", "{}"},
      // A line as the rule script makes them: fields, a list of pieces.
      {"book:keep_page(1, {{text = 'Hi', x = 1.5, running = true,"
       " pieces = {{text = 'H', bold = true}, {text = 'i'}}}})"
       " return book:kept_page(1)",
       "{[1]={pieces={[1]={bold=true,text=\"H\"},[2]={text=\"i\"}},running=true,text=\"Hi\",x=1.5}"
       "}"},
      // Keys of every kind, and numbers past the array part.
      {"book:keep_page(1, {[true] = 1, [2.5] = 2, [10] = 3, 'one'})"
       " local t = book:kept_page(1) return t[true], t[2.5], t[10], t[1], #t",
       "1, 2, 3, \"one\", 1"},
      // A string met again (as a key, a value, in another table) is the
      // same string.
      {"local s = 'word' book:keep_page(1, {s, s, [s] = s, {s}})"
       " local t = book:kept_page(1) return t[1], t[2], t.word, t[3][1], #t",
       "\"word\", \"word\", \"word\", \"word\", 3"},
      // One table reached twice is one table again; so is a cycle.
      {"local group = {1} book:keep_page(1, {a = group, b = group})"
       " local t = book:kept_page(1) return t.a == t.b, t.a[1]",
       "true, 1"},
      {"local line = {} line.self = line book:keep_page(1, {line})"
       " local t = book:kept_page(1) return t[1].self == t[1]",
       "true"},
      // A page that makes more tables and strings than a call's stack can
      // hold comes back the same, shared parts and cycles too.
      {"local t = {} for k = 1, 9000 do t[k] = {k} end t.again, t.self = t[9000], t"
       " book:keep_page(1, t) local b = book:kept_page(1)"
       " return #b, b[9000][1], b.again == b[9000], b.self == b",
       "9000, 9000, true, true"},
      // The copy is new: changing it changes nothing kept.
      {"book:keep_page(1, {n = 1}) local t = book:kept_page(1) t.n = 2"
       " return book:kept_page(1).n",
       "1"},
      // What kept_page made is the script's alone: once dropped, nothing
      // else keeps it alive.
      {"book:keep_page(1, {{x = 1}, 'page text'}) local probe = setmetatable({}, {__mode = 'k'})"
       " probe[book:kept_page(1)] = true collectgarbage('collect') return next(probe)",
       "nil"},
      // Kept again, a page holds the new value; nil forgets it.
      {"book:keep_page(1, 'first') book:keep_page(1, 'second') return book:kept_page(1)",
       "\"second\""},
      {"book:keep_page(1, 'x') book:keep_page(1, nil) return book:kept_page(1)", "nil"},
      {"return book:kept_page(7)", "nil"},
  };
  for (const RoundTrip& c : cases) {
    EXPECT_EQ(Eval(c.body), c.expected) << c.body;
  }
}

TEST_F(KeptPagesTest, WhatCannotComeBackEqualIsRefused) {
  const std::vector<RoundTrip> cases = {
      {"book:keep_page(1, {f = print})",
       "error: keep_page: page 1: a function value cannot be kept"},
      {"book:keep_page(2, {book})", "error: keep_page: page 2: a userdata value cannot be kept"},
      {"book:keep_page(1, setmetatable({}, {}))",
       "error: keep_page: page 1: a table with a metatable cannot be kept"},
      {"book:keep_page(1, {coroutine.create(function() end)})",
       "error: keep_page: page 1: a thread value cannot be kept"},
      // (Lua counts the arguments after the object.)
      {"book:keep_page(0, 1)", "error: bad argument #1 to 'keep_page' (a page number from 1)"},
      {"book:keep_page(1)", "error: bad argument #2 to 'keep_page' (value expected)"},
      {"return book:kept_page('x')",
       "error: bad argument #1 to 'kept_page' (number expected, got string)"},
  };
  for (const RoundTrip& c : cases) {
    EXPECT_EQ(Eval(c.body), c.expected) << c.body;
  }
  // A refused value leaves what the page held.
  EXPECT_EQ(Eval("book:keep_page(1, 'kept') pcall(book.keep_page, book, 1, {print})"
                 " return book:kept_page(1)"),
            "\"kept\"");
}

// The point of keeping pages: the script's heap lets go of them. Counted in
// the heap's own kilobytes and in the bytes kept, not in the process's size.
TEST_F(KeptPagesTest, KeptPagesLeaveTheScriptsHeap) {
  const std::string result = Eval(R"LUA(
    local function page(n)
      local lines = {}
      for k = 1, 200 do
        lines[k] = {text = 'line ' .. k .. ' of page ' .. n, x = k, y = 2 * k,
                    pieces = {{text = 'line', bold = true}, {text = ' ' .. k}}}
      end
      return lines
    end
    collectgarbage('collect')
    local before = collectgarbage('count')
    local pages = {}
    for n = 1, 20 do pages[n] = page(n) end
    collectgarbage('collect')
    local held = collectgarbage('count') - before
    for n = 1, 20 do book:keep_page(n, pages[n]) pages[n] = nil end
    collectgarbage('collect')
    local kept = collectgarbage('count') - before
    local back = book:kept_page(13)
    return held > 1000, kept < held / 20, back[200].text, back[200].pieces[1].bold
  )LUA");
  EXPECT_EQ(result, "true, true, \"line 200 of page 13\", true");
  ASSERT_TRUE(m_job.m_keptPages);
  EXPECT_EQ(m_job.m_keptPages->PageCount(), 20);
  EXPECT_GT(m_job.m_keptPages->KeptBytes(), 20u * 200u * 20u);
}

TEST(KeptPagesFileTest, PagesKeptAgainReuseTheirPlaces) {
  fixture::TempTree tree;
  CKeptPages kept(tree.path());
  std::string error;
  struct Step {
    int page;
    size_t size;  // 0: forget the page
    uint64_t fileBytes;
    uint64_t keptBytes;
  };
  // A new place takes an eighth more than its bytes, so a page that grows a
  // little stays where it is; a freed place serves the next page that fits.
  const std::vector<Step> steps = {
      {1, 800, 900, 800},     // a new place of 900
      {2, 80, 990, 880},      // another of 90
      {1, 900, 990, 980},     // grown into its slack: in place
      {1, 1000, 2115, 1080},  // too large: a new place of 1125; 900 free
      {3, 850, 2115, 1930},   // the free 900
      {2, 0, 2115, 1850},     // forgotten: its 90 free
      {4, 90, 2115, 1940},    // the free 90
  };
  for (const Step& s : steps) {
    if (s.size == 0) {
      kept.Forget(s.page);
    } else {
      ASSERT_TRUE(kept.Keep(s.page, std::string(s.size, static_cast<char>('a' + s.page)), &error))
          << error;
    }
    EXPECT_EQ(kept.FileBytes(), s.fileBytes) << "page " << s.page << " size " << s.size;
    EXPECT_EQ(kept.KeptBytes(), s.keptBytes) << "page " << s.page << " size " << s.size;
  }
  std::string bytes;
  for (int page : {1, 3, 4}) {
    ASSERT_TRUE(kept.Read(page, &bytes, &error)) << page << error;
    EXPECT_EQ(bytes, std::string(page == 1   ? 1000
                                 : page == 3 ? 850
                                             : 90,
                                 static_cast<char>('a' + page)));
  }
  EXPECT_FALSE(kept.Read(2, &bytes, &error));
  EXPECT_TRUE(error.empty());
  // The file has no name in the folder.
  EXPECT_TRUE(std::filesystem::is_empty(tree.path()));
}

TEST(KeptPagesFileTest, AFolderThatCannotHoldTheFileFailsTheKeep) {
  fixture::TempTree tree;
  CKeptPages kept(tree.path() + "/missing");
  std::string error;
  EXPECT_FALSE(kept.Keep(1, "x", &error));
  EXPECT_NE(error.find("missing"), std::string::npos) << error;
}

TEST(LuaPackTest, DamagedBytesAreRefused) {
  lua_State* L = luaL_newstate();
  ASSERT_TRUE(L);
  lua_newtable(L);
  lua_pushstring(L, "v");
  lua_rawseti(L, -2, 1);
  std::string bytes, error;
  ASSERT_TRUE(PackLuaValue(L, -1, &bytes, &error)) << error;
  lua_pop(L, 1);
  // (Each value is led by its count of tables and strings: 4 bytes.)
  const std::string one("\x01\0\0\0", 4), none(4, '\0');
  const std::vector<std::pair<std::string, const char*>> damaged = {
      {bytes.substr(0, bytes.size() - 1), "the kept bytes end early"},
      {bytes + "n", "the kept bytes go on after the value"},
      {"", "the kept bytes end early"},
      {one + "R\x01", "a kept table or string is missing"},
      {one + "x", "the kept bytes hold an unknown value"},
      {one + std::string("T\0\0\0\0\x7f\0\0\0", 9), "the kept bytes hold a damaged table"},
      {one + std::string("T\0\0\0\0\x01\0\0\0nn", 11), "the kept bytes hold a nil key"},
      {one + std::string("T\0\0\0", 4), "the kept bytes end early"},
      {one + "s\x05"
             "ab",
       "the kept bytes end early"},
      // A count too small for what the bytes make.
      {none + "s\x01"
              "a",
       "the kept bytes hold more tables and strings than they count"},
      {one + std::string("T\x02\0\0\0\0\0\0\0s\x01"
                         "as\x01"
                         "b",
                         15),
       "the kept bytes hold more tables and strings than they count"},
  };
  for (const auto& [input, expected] : damaged) {
    const int top = lua_gettop(L);
    EXPECT_FALSE(UnpackLuaValue(L, input.data(), input.size(), &error)) << expected;
    EXPECT_EQ(error, expected);
    EXPECT_EQ(lua_gettop(L), top) << expected;
  }
  ASSERT_TRUE(UnpackLuaValue(L, bytes.data(), bytes.size(), &error)) << error;
  lua_rawgeti(L, -1, 1);
  EXPECT_STREQ(lua_tostring(L, -1), "v");
  lua_close(L);
}

// A page's lines name the same fields, and often the same texts, again and
// again: each string is written once, and met again it costs a reference.
// Counted in the bytes packed.
TEST(LuaPackTest, RepeatedStringsAreWrittenOnce) {
  lua_State* L = luaL_newstate();
  ASSERT_TRUE(L);
  ASSERT_EQ(luaL_dostring(L,
                          "local lines = {}"
                          " for k = 1, 200 do"
                          "   lines[k] = {text = 'same text', font_name = 'Serif', x = k,"
                          "               pieces = {{text = 'line ' .. k, bold = true}}}"
                          " end"
                          " return lines"),
            0);
  std::string bytes, error;
  ASSERT_TRUE(PackLuaValue(L, -1, &bytes, &error)) << error;
  lua_pop(L, 1);
  const auto occurrences = [&](const std::string& text) {
    size_t count = 0;
    for (size_t at = bytes.find(text); at != std::string::npos; at = bytes.find(text, at + 1)) {
      ++count;
    }
    return count;
  };
  for (const char* once : {"same text", "Serif", "font_name", "pieces", "bold", "line 200"}) {
    EXPECT_EQ(occurrences(once), 1u) << once;
  }
  // A line then takes about 70 bytes, where its keys and repeated texts
  // written out would take some 50 more.
  EXPECT_LT(bytes.size(), 200u * 80u);
  ASSERT_TRUE(UnpackLuaValue(L, bytes.data(), bytes.size(), &error)) << error;
  ASSERT_EQ(luaL_loadstring(L,
                            "local lines = ... return #lines, lines[1].text, lines[200].font_name,"
                            " lines[200].pieces[1].text, lines[200].pieces[1].bold, lines[200].x"),
            0);
  lua_insert(L, -2);
  ASSERT_EQ(lua_pcall(L, 1, 6, 0), 0) << lua_tostring(L, -1);
  EXPECT_EQ(lua_tointeger(L, -6), 200);
  EXPECT_STREQ(lua_tostring(L, -5), "same text");
  EXPECT_STREQ(lua_tostring(L, -4), "Serif");
  EXPECT_STREQ(lua_tostring(L, -3), "line 200");
  EXPECT_TRUE(lua_toboolean(L, -2));
  EXPECT_EQ(lua_tointeger(L, -1), 200);
  lua_close(L);
}

}  // namespace

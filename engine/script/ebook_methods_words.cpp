// learn_words and knows_word: the words a rule script learns from the whole
// book before it writes it (to tell a word broken at a line's end from one
// written with its hyphen), kept outside its heap (CLearntWords). The store
// belongs to the script's Lua state, so each run starts without words.
//
// Like keep_page, a failure here raises a Lua error: the script cannot
// tell the words apart without what it learnt.

#include <new>
#include <stdexcept>
#include <string>
#include <string_view>

#include "ebook_methods.h"
#include "learnt_words.h"

namespace {

constexpr char kLearntWordsMetatable[] = "Corvadel.learnt_words";

int CollectLearntWords(lua_State* L) {
  auto* words = static_cast<CLearntWords*>(lua_touserdata(L, 1));
  words->~CLearntWords();
  return 0;
}

// The state's store, made at the first call; held in the registry.
CLearntWords* LearntWords(lua_State* L) {
  static const char kKey = 0;
  lua_pushlightuserdata(L, const_cast<char*>(&kKey));
  lua_rawget(L, LUA_REGISTRYINDEX);
  auto* words = static_cast<CLearntWords*>(lua_touserdata(L, -1));
  lua_pop(L, 1);
  if (words) return words;
  lua_pushlightuserdata(L, const_cast<char*>(&kKey));
  void* block = lua_newuserdata(L, sizeof(CLearntWords));
  // (An empty store allocates nothing: making it cannot throw.)
  words = new (block) CLearntWords;
  if (luaL_newmetatable(L, kLearntWordsMetatable)) {
    lua_pushcfunction(L, CollectLearntWords);
    lua_setfield(L, -2, "__gc");
  }
  lua_setmetatable(L, -2);
  lua_rawset(L, LUA_REGISTRYINDEX);
  return words;
}

std::string_view CheckBytes(lua_State* L, int index) {
  size_t size = 0;
  const char* bytes = luaL_checklstring(L, index, &size);
  return std::string_view(bytes, size);
}

}  // namespace

// learn_words(text, lead, trail): learns every word of `text` (a run of
// bytes that are no blanks), without the bytes of `lead` that open it and
// then those of `trail` that end the rest. Nothing is returned.
int EbookLearnWords(lua_State* L) {
  CheckEbook(L);
  const std::string_view text = CheckBytes(L, 2);
  const CLearntWords::Marks lead = CLearntWords::MarksOf(CheckBytes(L, 3));
  const CLearntWords::Marks trail = CLearntWords::MarksOf(CheckBytes(L, 4));
  CLearntWords* words = LearntWords(L);
  bool ok = true;
  {
    std::string error;
    ok = RunGuarded([&] { words->Learn(text, lead, trail); }, &error);
    if (!ok) lua_pushfstring(L, "learn_words: %s", error.c_str());
  }
  if (!ok) return lua_error(L);
  return 0;
}

// knows_word(word): whether learn_words learnt `word` (compared byte for
// byte).
int EbookKnowsWord(lua_State* L) {
  CheckEbook(L);
  const std::string_view word = CheckBytes(L, 2);
  lua_pushboolean(L, LearntWords(L)->Knows(word));
  return 1;
}

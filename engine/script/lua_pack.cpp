#include "lua_pack.h"

#include <cstdint>
#include <cstring>
#include <lua.hpp>
#include <unordered_map>

namespace {

void PutCount(std::string* out, uint64_t value) {
  do {
    uint8_t byte = value & 0x7f;
    value >>= 7;
    if (value) byte |= 0x80;
    out->push_back(static_cast<char>(byte));
  } while (value);
}

class Packer {
 public:
  Packer(lua_State* L, std::string* out) : m_L(L), m_out(out) {}

  bool Value(int index, int depth) {
    switch (lua_type(m_L, index)) {
      case LUA_TNIL:
        m_out->push_back('n');
        return true;
      case LUA_TBOOLEAN:
        m_out->push_back(lua_toboolean(m_L, index) ? 't' : 'f');
        return true;
      case LUA_TNUMBER: {
        const double number = lua_tonumber(m_L, index);
        m_out->push_back('d');
        m_out->append(reinterpret_cast<const char*>(&number), sizeof number);
        return true;
      }
      case LUA_TSTRING: {
        size_t len = 0;
        const char* s = lua_tolstring(m_L, index, &len);
        m_out->push_back('s');
        PutCount(m_out, len);
        m_out->append(s, len);
        return true;
      }
      case LUA_TTABLE:
        return Table(index, depth);
      default:
        m_error = std::string("a ") + luaL_typename(m_L, index) + " value cannot be kept";
        return false;
    }
  }

  const std::string& Error() const { return m_error; }

 private:
  bool Table(int index, int depth) {
    const void* identity = lua_topointer(m_L, index);
    auto [it, first] = m_ids.try_emplace(identity, m_ids.size() + 1);
    if (!first) {
      m_out->push_back('R');
      PutCount(m_out, it->second);
      return true;
    }
    if (depth >= kMaxPackDepth) {
      m_error = "tables nested too deeply to be kept";
      return false;
    }
    if (lua_getmetatable(m_L, index)) {
      lua_pop(m_L, 1);
      m_error = "a table with a metatable cannot be kept";
      return false;
    }
    // Two traversals: the counts go first, so that the reader can make the
    // table at its size in one go.
    if (index < 0) index = lua_gettop(m_L) + index + 1;
    if (!lua_checkstack(m_L, 4)) {
      m_error = "no room on the Lua stack";
      return false;
    }
    uint64_t leading = 0, total = 0;
    bool inArray = true;
    lua_pushnil(m_L);
    while (lua_next(m_L, index)) {
      lua_pop(m_L, 1);
      if (inArray && lua_type(m_L, -1) == LUA_TNUMBER &&
          lua_tonumber(m_L, -1) == static_cast<double>(leading + 1)) {
        ++leading;
      } else {
        inArray = false;
      }
      ++total;
    }
    m_out->push_back('T');
    PutCount(m_out, leading);
    PutCount(m_out, total - leading);
    uint64_t at = 0;
    lua_pushnil(m_L);
    while (lua_next(m_L, index)) {
      const int value = lua_gettop(m_L);
      if (at++ >= leading && !Value(value - 1, depth + 1)) {
        lua_pop(m_L, 2);
        return false;
      }
      if (!Value(value, depth + 1)) {
        lua_pop(m_L, 2);
        return false;
      }
      lua_pop(m_L, 1);
    }
    return true;
  }

  lua_State* m_L;
  std::string* m_out;
  std::unordered_map<const void*, uint64_t> m_ids;
  std::string m_error;
};

class Unpacker {
 public:
  // `tables` is the stack index of a table that holds every table made, by
  // id.
  Unpacker(lua_State* L, const char* bytes, size_t size, int tables)
      : m_L(L), m_at(bytes), m_end(bytes + size), m_tables(tables) {}

  // Pushes one value; false (nothing pushed) on bad bytes.
  bool Value(int depth) {
    if (m_at == m_end) return Bad("the kept bytes end early");
    const char tag = *m_at++;
    switch (tag) {
      case 'n':
        lua_pushnil(m_L);
        return true;
      case 'f':
      case 't':
        lua_pushboolean(m_L, tag == 't');
        return true;
      case 'd': {
        double number = 0;
        if (static_cast<size_t>(m_end - m_at) < sizeof number) {
          return Bad("the kept bytes end early");
        }
        std::memcpy(&number, m_at, sizeof number);
        m_at += sizeof number;
        lua_pushnumber(m_L, number);
        return true;
      }
      case 's': {
        uint64_t len = 0;
        if (!Count(&len) || len > static_cast<uint64_t>(m_end - m_at)) {
          return Bad("the kept bytes end early");
        }
        lua_pushlstring(m_L, m_at, len);
        m_at += len;
        return true;
      }
      case 'R': {
        uint64_t id = 0;
        if (!Count(&id) || id == 0 || id > m_made) return Bad("a kept table is missing");
        lua_rawgeti(m_L, m_tables, static_cast<int>(id));
        return true;
      }
      case 'T':
        return Table(depth);
      default:
        return Bad("the kept bytes hold an unknown value");
    }
  }

  bool AtEnd() const { return m_at == m_end; }
  const std::string& Error() const { return m_error; }

 private:
  bool Table(int depth) {
    uint64_t leading = 0, rest = 0;
    if (!Count(&leading) || !Count(&rest)) return Bad("the kept bytes end early");
    // Every entry takes two bytes at least: counts beyond the bytes left
    // are damage, not a table to make.
    const uint64_t left = static_cast<uint64_t>(m_end - m_at);
    if (leading > left || rest > left || depth >= kMaxPackDepth) {
      return Bad("the kept bytes hold a damaged table");
    }
    if (!lua_checkstack(m_L, 4)) return Bad("no room on the Lua stack");
    lua_createtable(m_L, static_cast<int>(leading), static_cast<int>(rest));
    lua_pushvalue(m_L, -1);
    lua_rawseti(m_L, m_tables, static_cast<int>(++m_made));
    for (uint64_t i = 1; i <= leading; ++i) {
      if (!Value(depth + 1)) {
        lua_pop(m_L, 1);
        return false;
      }
      lua_rawseti(m_L, -2, static_cast<int>(i));
    }
    for (uint64_t i = 0; i < rest; ++i) {
      if (!Value(depth + 1)) {
        lua_pop(m_L, 1);
        return false;
      }
      if (lua_isnil(m_L, -1)) {
        lua_pop(m_L, 2);
        return Bad("the kept bytes hold a nil key");
      }
      if (!Value(depth + 1)) {
        lua_pop(m_L, 2);
        return false;
      }
      lua_rawset(m_L, -3);
    }
    return true;
  }

  bool Count(uint64_t* value) {
    *value = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      if (m_at == m_end) return false;
      const uint8_t byte = static_cast<uint8_t>(*m_at++);
      *value |= static_cast<uint64_t>(byte & 0x7f) << shift;
      if (!(byte & 0x80)) return true;
    }
    return false;
  }

  bool Bad(const char* why) {
    if (m_error.empty()) m_error = why;
    return false;
  }

  lua_State* m_L;
  const char* m_at;
  const char* m_end;
  int m_tables;
  uint64_t m_made = 0;
  std::string m_error;
};

}  // namespace

bool PackLuaValue(lua_State* L, int index, std::string* out, std::string* error) {
  if (index < 0) index = lua_gettop(L) + index + 1;
  Packer packer(L, out);
  if (packer.Value(index, 0)) return true;
  *error = packer.Error();
  return false;
}

bool UnpackLuaValue(lua_State* L, const char* bytes, size_t size, std::string* error) {
  if (!lua_checkstack(L, 4)) {
    *error = "no room on the Lua stack";
    return false;
  }
  lua_newtable(L);
  const int tables = lua_gettop(L);
  Unpacker unpacker(L, bytes, size, tables);
  if (!unpacker.Value(0)) {
    *error = unpacker.Error();
    lua_settop(L, tables - 1);
    return false;
  }
  if (!unpacker.AtEnd()) {
    *error = "the kept bytes go on after the value";
    lua_settop(L, tables - 1);
    return false;
  }
  lua_remove(L, tables);
  return true;
}

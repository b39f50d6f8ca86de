#include "lua_pack.h"

#include <cstdint>
#include <cstring>
#include <lua.hpp>
#include <vector>

namespace {

void PutCount(std::string* out, uint64_t value) {
  do {
    uint8_t byte = value & 0x7f;
    value >>= 7;
    if (value) byte |= 0x80;
    out->push_back(static_cast<char>(byte));
  } while (value);
}

// The ids of the tables and strings met so far, by address: Lua interns its
// strings, so one address stands for one text. Open addressing over a
// power-of-two array kept at most half full: a page's few hundred tables
// and strings are looked up without a node allocated for each.
class IdMap {
 public:
  IdMap() : m_slots(kFirstSlots) {}

  // The id of `key`; 0 when it was not met before, and it then takes `next`.
  uint64_t FindOrAdd(const void* key, uint64_t next) {
    if ((m_used + 1) * 2 > m_slots.size()) Grow();
    const size_t mask = m_slots.size() - 1;
    for (size_t i = Hash(key) & mask;; i = (i + 1) & mask) {
      Slot& slot = m_slots[i];
      if (slot.key == key) return slot.id;
      if (!slot.key) {
        slot = {key, next};
        ++m_used;
        return 0;
      }
    }
  }

 private:
  struct Slot {
    const void* key = nullptr;
    uint64_t id = 0;
  };
  static constexpr size_t kFirstSlots = 512;

  static size_t Hash(const void* key) {
    uint64_t h = reinterpret_cast<uintptr_t>(key);
    h ^= h >> 17;
    h *= 0x9E3779B97F4A7C15ull;
    return static_cast<size_t>(h ^ (h >> 29));
  }

  void Grow() {
    std::vector<Slot> old(m_slots.size() * 2);
    old.swap(m_slots);
    const size_t mask = m_slots.size() - 1;
    for (const Slot& slot : old) {
      if (!slot.key) continue;
      size_t i = Hash(slot.key) & mask;
      while (m_slots[i].key) i = (i + 1) & mask;
      m_slots[i] = slot;
    }
  }

  std::vector<Slot> m_slots;
  size_t m_used = 0;
};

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
        if (MetBefore(s)) return true;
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
  // Writes the reference when `identity` was met before; otherwise gives it
  // the next id.
  bool MetBefore(const void* identity) {
    const uint64_t id = m_ids.FindOrAdd(identity, m_idsGiven + 1);
    if (id == 0) {
      ++m_idsGiven;
      return false;
    }
    m_out->push_back('R');
    PutCount(m_out, id);
    return true;
  }

  bool Table(int index, int depth) {
    if (MetBefore(lua_topointer(m_L, index))) return true;
    if (depth >= kMaxPackDepth) {
      m_error = "tables nested too deeply to be kept";
      return false;
    }
    if (lua_getmetatable(m_L, index)) {
      lua_pop(m_L, 1);
      m_error = "a table with a metatable cannot be kept";
      return false;
    }
    if (index < 0) index = lua_gettop(m_L) + index + 1;
    if (!lua_checkstack(m_L, 4)) {
      m_error = "no room on the Lua stack";
      return false;
    }
    // One traversal: the counts' place is kept and filled in after it.
    m_out->push_back('T');
    const size_t counts = m_out->size();
    m_out->append(2 * sizeof(uint32_t), '\0');
    uint64_t leading = 0, pairs = 0;
    bool inArray = true;
    lua_pushnil(m_L);
    while (lua_next(m_L, index)) {
      const int value = lua_gettop(m_L);
      if (inArray && lua_type(m_L, value - 1) == LUA_TNUMBER &&
          lua_tonumber(m_L, value - 1) == static_cast<double>(leading + 1)) {
        ++leading;
      } else {
        inArray = false;
        ++pairs;
        if (!Value(value - 1, depth + 1)) {
          lua_pop(m_L, 2);
          return false;
        }
      }
      if (!Value(value, depth + 1)) {
        lua_pop(m_L, 2);
        return false;
      }
      lua_pop(m_L, 1);
    }
    // (Lua's tables hold far fewer entries than this.)
    if (leading > UINT32_MAX || pairs > UINT32_MAX) {
      m_error = "a table too large to be kept";
      return false;
    }
    const uint32_t sizes[2] = {static_cast<uint32_t>(leading), static_cast<uint32_t>(pairs)};
    std::memcpy(m_out->data() + counts, sizes, sizeof sizes);
    return true;
  }

  lua_State* m_L;
  std::string* m_out;
  IdMap m_ids;
  uint64_t m_idsGiven = 0;
  std::string m_error;
};

class Unpacker {
 public:
  // `tables` is the stack index of a table that holds every table and string
  // made, by id.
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
        Register();
        return true;
      }
      case 'R': {
        uint64_t id = 0;
        if (!Count(&id) || id == 0 || id > m_made) return Bad("a kept table or string is missing");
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
  // The tables and strings made so far (ids 1 to this).
  uint64_t Made() const { return m_made; }
  const std::string& Error() const { return m_error; }

 private:
  bool Table(int depth) {
    uint32_t sizes[2];
    if (static_cast<size_t>(m_end - m_at) < sizeof sizes) return Bad("the kept bytes end early");
    std::memcpy(sizes, m_at, sizeof sizes);
    m_at += sizeof sizes;
    const uint64_t leading = sizes[0], rest = sizes[1];
    // Every entry takes two bytes at least: counts beyond the bytes left
    // are damage, not a table to make.
    const uint64_t left = static_cast<uint64_t>(m_end - m_at);
    if (leading > left || rest > left || depth >= kMaxPackDepth) {
      return Bad("the kept bytes hold a damaged table");
    }
    if (!lua_checkstack(m_L, 4)) return Bad("no room on the Lua stack");
    lua_createtable(m_L, static_cast<int>(leading), static_cast<int>(rest));
    Register();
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

  // Gives the value on top the next id.
  void Register() {
    lua_pushvalue(m_L, -1);
    lua_rawseti(m_L, m_tables, static_cast<int>(++m_made));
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

// Pushes the list that the unpacking keeps every table and string it made
// in, by id: one list for the state, kept in its registry and emptied after
// each unpacking, so that a page's few hundred ids do not grow a new table
// (and the collector's work) each time. A list that an error left filled is
// replaced.
void PushMadeList(lua_State* L) {
  static const char kMadeListKey = 0;
  lua_pushlightuserdata(L, const_cast<char*>(&kMadeListKey));
  lua_rawget(L, LUA_REGISTRYINDEX);
  if (lua_istable(L, -1)) {
    lua_rawgeti(L, -1, 1);
    const bool empty = lua_isnil(L, -1);
    lua_pop(L, 1);
    if (empty) return;
  }
  lua_pop(L, 1);
  lua_newtable(L);
  lua_pushlightuserdata(L, const_cast<char*>(&kMadeListKey));
  lua_pushvalue(L, -2);
  lua_rawset(L, LUA_REGISTRYINDEX);
}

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
  PushMadeList(L);
  const int made = lua_gettop(L);
  Unpacker unpacker(L, bytes, size, made);
  bool ok = unpacker.Value(0);
  if (!ok) {
    *error = unpacker.Error();
  } else if (!unpacker.AtEnd()) {
    *error = "the kept bytes go on after the value";
    lua_pop(L, 1);
    ok = false;
  }
  // The list lets go of what it holds, so that the next unpacking finds it
  // empty and nothing stays alive through it.
  for (int id = static_cast<int>(unpacker.Made()); id >= 1; --id) {
    lua_pushnil(L);
    lua_rawseti(L, made, id);
  }
  lua_remove(L, made);
  return ok;
}

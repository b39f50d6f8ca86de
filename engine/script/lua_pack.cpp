#include "lua_pack.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <lua.hpp>
#include <vector>

namespace {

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

// Bytes are written through a cursor into *out, grown in steps and cut to
// its length at the end (packing a page puts a byte a few thousand times: a
// cursor, not a call for each). The buffer's capacity from the last page is
// used at once.
class Packer {
 public:
  Packer(lua_State* L, std::string* out) : m_L(L), m_out(out), m_size(out->size()) {
    out->resize(std::max(out->capacity(), m_size + 256));
    m_buf = out->data();
    m_cap = out->size();
  }

  // The place of the count of tables and strings, filled by Finish.
  void Start() {
    m_countAt = m_size;
    Room(sizeof(uint32_t));
    m_size += sizeof(uint32_t);
  }

  bool Value(int index, int type, int depth) {
    switch (type) {
      case LUA_TNIL:
        Put('n');
        return true;
      case LUA_TBOOLEAN:
        Put(lua_toboolean(m_L, index) ? 't' : 'f');
        return true;
      case LUA_TNUMBER:
        PutNumber(lua_tonumber(m_L, index));
        return true;
      case LUA_TSTRING:
        PutString(index);
        return true;
      case LUA_TTABLE:
        return Table(index, depth);
      default:
        m_error = std::string("a ") + lua_typename(m_L, type) + " value cannot be kept";
        return false;
    }
  }

  // Cuts *out to the bytes written and puts the count in place; false for
  // more tables and strings than the count can hold.
  bool Finish() {
    m_out->resize(m_size);
    if (m_idsGiven > UINT32_MAX) {
      m_error = "too many tables and strings to be kept";
      return false;
    }
    const uint32_t count = static_cast<uint32_t>(m_idsGiven);
    std::memcpy(m_out->data() + m_countAt, &count, sizeof count);
    return true;
  }

  const std::string& Error() const { return m_error; }

 private:
  // Room for `n` bytes at the cursor.
  char* Room(size_t n) {
    if (m_cap - m_size < n) Grow(n);
    return m_buf + m_size;
  }
  [[gnu::noinline]] void Grow(size_t n) {
    m_out->resize(std::max(2 * m_cap, m_size + n + 256));
    m_buf = m_out->data();
    m_cap = m_out->size();
  }
  void Put(char c) {
    *Room(1) = c;
    ++m_size;
  }
  void PutNumber(double number) {
    char* at = Room(1 + sizeof number);
    at[0] = 'd';
    std::memcpy(at + 1, &number, sizeof number);
    m_size += 1 + sizeof number;
  }
  void PutString(int index) {
    size_t len = 0;
    const char* s = lua_tolstring(m_L, index, &len);
    if (MetBefore(s)) return;
    char* at = Room(len + 11);
    at[0] = 's';
    const size_t n = PutCount(at + 1, len);
    std::memcpy(at + 1 + n, s, len);
    m_size += 1 + n + len;
  }
  // Writes `value` at `at` (room for 10 bytes); returns the bytes written.
  static size_t PutCount(char* at, uint64_t value) {
    size_t n = 0;
    do {
      uint8_t byte = value & 0x7f;
      value >>= 7;
      if (value) byte |= 0x80;
      at[n++] = static_cast<char>(byte);
    } while (value);
    return n;
  }

  // Writes the reference when `identity` was met before; otherwise gives it
  // the next id.
  bool MetBefore(const void* identity) {
    const uint64_t id = m_ids.FindOrAdd(identity, m_idsGiven + 1);
    if (id == 0) {
      ++m_idsGiven;
      return false;
    }
    char* at = Room(11);
    at[0] = 'R';
    m_size += 1 + PutCount(at + 1, id);
    return true;
  }

  [[gnu::noinline]] bool Table(int index, int depth) {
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
    if (!lua_checkstack(m_L, 4)) {
      m_error = "no room on the Lua stack";
      return false;
    }
    // One traversal: the counts' place is kept and filled in after it.
    Put('T');
    const size_t counts = m_size;
    Room(2 * sizeof(uint32_t));
    m_size += 2 * sizeof(uint32_t);
    uint64_t leading = 0, pairs = 0;
    bool inArray = true;
    // (next() leaves the key and the value at these places.)
    const int key = lua_gettop(m_L) + 1, value = key + 1;
    lua_pushnil(m_L);
    while (lua_next(m_L, index)) {
      const int keyType = lua_type(m_L, key);
      if (inArray && keyType == LUA_TNUMBER &&
          lua_tonumber(m_L, key) == static_cast<double>(leading + 1)) {
        ++leading;
      } else {
        inArray = false;
        ++pairs;
        // (Most keys are names, most values numbers and texts: they are
        // written here, without the call.)
        if (keyType == LUA_TSTRING) {
          PutString(key);
        } else if (!Value(key, keyType, depth + 1)) {
          lua_settop(m_L, key - 1);
          return false;
        }
      }
      const int valueType = lua_type(m_L, value);
      if (valueType == LUA_TNUMBER) {
        PutNumber(lua_tonumber(m_L, value));
      } else if (valueType == LUA_TSTRING) {
        PutString(value);
      } else if (!Value(value, valueType, depth + 1)) {
        lua_settop(m_L, key - 1);
        return false;
      }
      lua_settop(m_L, key);
    }
    // (Lua's tables hold far fewer entries than this.)
    if (leading > UINT32_MAX || pairs > UINT32_MAX) {
      m_error = "a table too large to be kept";
      return false;
    }
    const uint32_t sizes[2] = {static_cast<uint32_t>(leading), static_cast<uint32_t>(pairs)};
    std::memcpy(m_buf + counts, sizes, sizeof sizes);
    return true;
  }

  lua_State* m_L;
  std::string* m_out;
  size_t m_size;  // bytes written; *out is longer until Finish
  char* m_buf;    // *out's bytes
  size_t m_cap;   // and their number
  size_t m_countAt = 0;
  IdMap m_ids;
  uint64_t m_idsGiven = 0;
  std::string m_error;
};

// A page of a usual manual makes a few hundred tables and strings: they are
// kept on the Lua stack while the page is made, each at its id's place, so
// that a reference is one copy from the stack. A value that makes more than
// the stack can hold keeps them in a list instead (PushMadeList).
constexpr uint32_t kMostMadeOnStack = 6000;
static_assert(kMostMadeOnStack + 16 < LUAI_MAXCSTACK, "made values must fit a C call's stack");

class Unpacker {
 public:
  // A value read: a nil, a boolean or a number as it is, or the id of the
  // table or string made for it.
  struct Ref {
    char tag = 'n';  // 'n', 'f', 't', 'd' or 'm' (made)
    double number = 0;
    uint64_t id = 0;
  };

  // `base` is the stack's top before the unpacking; `list` the stack index
  // of the list that holds what is made, 0 to hold it on the stack (room for
  // `declared` values made is there).
  Unpacker(lua_State* L, const char* bytes, const char* end, int base, int list, uint64_t declared)
      : m_L(L), m_at(bytes), m_end(end), m_base(base), m_list(list), m_declared(declared) {}

  // Reads one value; a table or string is made (and held by its id). False
  // on bad bytes, the stack then left for the caller to restore.
  bool Read(Ref* ref, int depth) {
    // (A number, or a name or text met before with one of the first 127
    // ids, is most of what a page holds: read here, without the call.)
    if (m_end - m_at > 1) {
      if (*m_at == 'R' && !(m_at[1] & 0x80)) {
        const uint64_t id = static_cast<uint8_t>(m_at[1]);
        if (id == 0 || id > m_made) return Bad("a kept table or string is missing");
        m_at += 2;
        ref->tag = 'm';
        ref->id = id;
        return true;
      }
      if (*m_at == 'd' && static_cast<size_t>(m_end - m_at) > sizeof ref->number) {
        std::memcpy(&ref->number, m_at + 1, sizeof ref->number);
        m_at += 1 + sizeof ref->number;
        ref->tag = 'd';
        return true;
      }
    }
    return ReadAny(ref, depth);
  }

  [[gnu::noinline]] bool ReadAny(Ref* ref, int depth) {
    if (m_at == m_end) return Bad("the kept bytes end early");
    const char tag = *m_at++;
    switch (tag) {
      case 'n':
      case 'f':
      case 't':
        ref->tag = tag;
        return true;
      case 'd':
        if (static_cast<size_t>(m_end - m_at) < sizeof ref->number) {
          return Bad("the kept bytes end early");
        }
        std::memcpy(&ref->number, m_at, sizeof ref->number);
        m_at += sizeof ref->number;
        ref->tag = 'd';
        return true;
      case 's': {
        uint64_t len = 0;
        if (!Count(&len) || len > static_cast<uint64_t>(m_end - m_at)) {
          return Bad("the kept bytes end early");
        }
        if (!RoomToMake()) return false;
        lua_pushlstring(m_L, m_at, len);
        m_at += len;
        Made(ref);
        if (m_list) lua_rawseti(m_L, m_list, static_cast<int>(m_made));
        return true;
      }
      case 'R': {
        uint64_t id = 0;
        if (!Count(&id) || id == 0 || id > m_made) return Bad("a kept table or string is missing");
        ref->tag = 'm';
        ref->id = id;
        return true;
      }
      case 'T':
        return Table(ref, depth);
      default:
        return Bad("the kept bytes hold an unknown value");
    }
  }

  // Pushes what `ref` stands for.
  void Push(const Ref& ref) {
    switch (ref.tag) {
      case 'n':
        lua_pushnil(m_L);
        break;
      case 'f':
      case 't':
        lua_pushboolean(m_L, ref.tag == 't');
        break;
      case 'd':
        lua_pushnumber(m_L, ref.number);
        break;
      default:
        if (m_list) {
          lua_rawgeti(m_L, m_list, static_cast<int>(ref.id));
        } else {
          lua_pushvalue(m_L, m_base + static_cast<int>(ref.id));
        }
    }
  }

  bool AtEnd() const { return m_at == m_end; }
  // The tables and strings made so far (ids 1 to this).
  uint64_t Made() const { return m_made; }
  const std::string& Error() const { return m_error; }

 private:
  [[gnu::noinline]] bool Table(Ref* ref, int depth) {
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
    if (!RoomToMake()) return false;
    if (m_list && !lua_checkstack(m_L, 4)) return Bad("no room on the Lua stack");
    lua_createtable(m_L, static_cast<int>(leading), static_cast<int>(rest));
    Made(ref);
    // (On the stack the table stays at its id's place; in the list it is
    // there before its entries, which may refer to it, and on the stack
    // while they are set.)
    int table = m_base + static_cast<int>(m_made);
    if (m_list) {
      table = lua_gettop(m_L);
      lua_pushvalue(m_L, table);
      lua_rawseti(m_L, m_list, static_cast<int>(m_made));
    }
    Ref key, value;
    for (uint64_t i = 1; i <= leading; ++i) {
      if (!Read(&value, depth + 1)) return false;
      Push(value);
      lua_rawseti(m_L, table, static_cast<int>(i));
    }
    for (uint64_t i = 0; i < rest; ++i) {
      if (!Read(&key, depth + 1) || !Read(&value, depth + 1)) return false;
      if (key.tag == 'n') return Bad("the kept bytes hold a nil key");
      Push(key);
      Push(value);
      lua_rawset(m_L, table);
    }
    if (m_list) lua_pop(m_L, 1);
    return true;
  }

  // Whether one more table or string may be made: on the stack, no more
  // than the count the bytes declare (room was made for those).
  bool RoomToMake() {
    if (!m_list && m_made >= m_declared) {
      return Bad("the kept bytes hold more tables and strings than they count");
    }
    return true;
  }

  // The value on top is made: it takes the next id.
  void Made(Ref* ref) {
    ref->tag = 'm';
    ref->id = ++m_made;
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
  int m_base;
  int m_list;
  uint64_t m_declared;
  uint64_t m_made = 0;
  std::string m_error;
};

// Pushes the list that the unpacking keeps every table and string it made
// in, by id, when they are too many for the stack: one list for the state,
// kept in its registry and emptied after each unpacking, so that the ids do
// not grow a new table (and the collector's work) each time. A list that an
// error left filled is replaced.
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
  packer.Start();
  if (packer.Value(index, lua_type(L, index), 0) && packer.Finish()) return true;
  *error = packer.Error();
  return false;
}

bool UnpackLuaValue(lua_State* L, const char* bytes, size_t size, std::string* error) {
  uint32_t declared = 0;
  if (size < sizeof declared) {
    *error = "the kept bytes end early";
    return false;
  }
  std::memcpy(&declared, bytes, sizeof declared);
  const int base = lua_gettop(L);
  // (The few values on top of the made ones: a key, a value, a table.)
  const bool onStack = declared <= kMostMadeOnStack && lua_checkstack(L, declared + 8);
  if (!onStack) {
    if (!lua_checkstack(L, 4)) {
      *error = "no room on the Lua stack";
      return false;
    }
    PushMadeList(L);
  }
  Unpacker unpacker(L, bytes + sizeof declared, bytes + size, base, onStack ? 0 : base + 1,
                    declared);
  Unpacker::Ref value;
  bool ok = unpacker.Read(&value, 0);
  if (!ok) {
    *error = unpacker.Error();
  } else if (!unpacker.AtEnd()) {
    *error = "the kept bytes go on after the value";
    ok = false;
  }
  if (ok) unpacker.Push(value);
  if (!onStack) {
    // The list lets go of what it holds, so that the next unpacking finds
    // it empty and nothing stays alive through it.
    for (int id = static_cast<int>(unpacker.Made()); id >= 1; --id) {
      lua_pushnil(L);
      lua_rawseti(L, base + 1, id);
    }
  }
  // The value takes the place of what was made (or of the list).
  if (ok && lua_gettop(L) > base + 1) lua_replace(L, base + 1);
  lua_settop(L, ok ? base + 1 : base);
  return ok;
}

#include "lua_pool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "lua_state.h"

namespace {

void* Alloc(CLuaPool& pool, size_t size) { return CLuaPool::Alloc(&pool, nullptr, 0, size); }
void Free(CLuaPool& pool, void* ptr, size_t size) { CLuaPool::Alloc(&pool, ptr, size, 0); }

void Fill(void* ptr, size_t size, unsigned char seed) {
  auto* bytes = static_cast<unsigned char*>(ptr);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(seed + i);
}

bool Holds(const void* ptr, size_t size, unsigned char seed) {
  const auto* bytes = static_cast<const unsigned char*>(ptr);
  for (size_t i = 0; i < size; ++i) {
    if (bytes[i] != static_cast<unsigned char>(seed + i)) return false;
  }
  return true;
}

// A resize keeps the bytes both sizes hold, within a size class, between
// two classes and across the line between the lists and the C library.
TEST(LuaPool, ResizeKeepsTheBytes) {
  const size_t kSmall = CLuaPool::kMaxSmallBytes;
  struct Case {
    size_t from, to;
  } cases[] = {
      {1, 16},           {17, 32},         {40, 8},          {24, kSmall},
      {kSmall, kSmall + 1}, {kSmall + 1, kSmall}, {3, 5000},  {5000, 7},
      {4000, 9000},      {9000, 4000},
  };
  for (const Case& c : cases) {
    CLuaPool pool;
    void* block = Alloc(pool, c.from);
    ASSERT_NE(block, nullptr);
    Fill(block, c.from, 7);
    void* resized = CLuaPool::Alloc(&pool, block, c.from, c.to);
    ASSERT_NE(resized, nullptr) << c.from << " -> " << c.to;
    EXPECT_TRUE(Holds(resized, c.from < c.to ? c.from : c.to, 7)) << c.from << " -> " << c.to;
    Fill(resized, c.to, 9);  // the whole new size is usable
    Free(pool, resized, c.to);
  }
}

// Live blocks never share bytes, and a freed block serves the next request
// of its size class rather than new memory.
TEST(LuaPool, BlocksAreDistinctAndReused) {
  CLuaPool pool;
  struct Live {
    void* ptr;
    size_t size;
    unsigned char seed;
  };
  std::vector<Live> live;
  for (size_t i = 0; i < 20000; ++i) {
    const size_t size = 1 + (i * 37) % CLuaPool::kMaxSmallBytes;
    void* ptr = Alloc(pool, size);
    ASSERT_NE(ptr, nullptr);
    ASSERT_EQ(reinterpret_cast<uintptr_t>(ptr) % alignof(double), 0u);
    const auto seed = static_cast<unsigned char>(i);
    Fill(ptr, size, seed);
    live.push_back({ptr, size, seed});
  }
  for (const Live& block : live) ASSERT_TRUE(Holds(block.ptr, block.size, block.seed));

  const size_t chunks = pool.ChunkBytes();
  void* freed = live[100].ptr;
  const size_t size = live[100].size;
  Free(pool, freed, size);
  EXPECT_EQ(Alloc(pool, size), freed);
  for (size_t i = 0; i < live.size(); i += 2) Free(pool, live[i].ptr, live[i].size);
  for (size_t i = 0; i < live.size(); i += 2) ASSERT_NE(Alloc(pool, live[i].size), nullptr);
  EXPECT_EQ(pool.ChunkBytes(), chunks) << "freed blocks were not reused";
}

// A state on the pool runs a script that makes and drops many tables and
// strings of every size, and gives them all back when closed.
TEST(LuaPool, CarriesAScriptThatChurnsMemory) {
  CLuaState state;
  ASSERT_TRUE(state.IsOk());
  wxString error;
  ASSERT_TRUE(state.RunString(
      "local keep = {}\n"
      "for i = 1, 50000 do\n"
      "  local t = {i, tostring(i), x = i * 0.5, s = string.rep('a', i % 600)}\n"
      "  if i % 7 == 0 then keep[#keep + 1] = t end\n"
      "end\n"
      "collectgarbage()\n"
      "local sum = 0\n"
      "for _, t in ipairs(keep) do sum = sum + #t.s + t[1] end\n"
      "assert(sum > 0 and #keep == 7142)\n",
      "churn", &error))
      << error;
}

}  // namespace

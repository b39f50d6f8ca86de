#pragma once

// Memory for one Lua state. A rule script makes and drops small tables and
// strings by the hundred thousand (a table per phrase, per line, per piece
// of a line); taking them from free lists of one size each, carved from
// large chunks, costs a fraction of the C library's allocator, whose
// locking, splitting and merging of free chunks took about as long as the
// script's own work on a long book.
//
// Blocks up to kMaxSmallBytes come from the lists, in steps of kGrainBytes;
// larger ones (long strings, big arrays) go to the C library. Small blocks
// are never given back to the system before the pool is destroyed; a freed
// block serves the next request of its size. Not thread-safe: one state, one
// thread at a time, as Lua itself.
//
// Errors: an allocation that fails returns null (Lua raises its memory
// error); shrinking a block never fails.

#include <cstddef>
#include <vector>

class CLuaPool {
 public:
  static constexpr size_t kGrainBytes = 16;
  static constexpr size_t kMaxSmallBytes = 256;

  CLuaPool() = default;
  CLuaPool(const CLuaPool&) = delete;
  CLuaPool& operator=(const CLuaPool&) = delete;
  ~CLuaPool();

  // The allocator function of a Lua state (lua_Alloc), with the pool as its
  // user data: frees when `nsize` is 0, allocates when `ptr` is null,
  // otherwise resizes; `osize` is the block's size as Lua knows it.
  static void* Alloc(void* ud, void* ptr, size_t osize, size_t nsize);

  // Bytes taken from the C library for the lists (the chunks), for tests.
  size_t ChunkBytes() const { return m_chunks.size() * kChunkBytes; }

 private:
  static constexpr size_t kChunkBytes = 1024 * 1024;

  struct Node {
    Node* next;
  };

  static bool IsSmall(size_t size) { return size <= kMaxSmallBytes; }
  static size_t ClassOf(size_t size) { return (size + kGrainBytes - 1) / kGrainBytes; }

  void* Get(size_t size);
  void Put(void* ptr, size_t size);
  void* Resize(void* ptr, size_t osize, size_t nsize);

  Node* m_free[kMaxSmallBytes / kGrainBytes + 1] = {};
  std::vector<void*> m_chunks;
  char* m_next = nullptr;
  size_t m_left = 0;
};

#include "lua_pool.h"

#include <cstdlib>
#include <cstring>

CLuaPool::~CLuaPool() {
  for (void* chunk : m_chunks) std::free(chunk);
}

void* CLuaPool::Alloc(void* ud, void* ptr, size_t osize, size_t nsize) {
  auto* pool = static_cast<CLuaPool*>(ud);
  if (nsize == 0) {
    if (ptr) pool->Put(ptr, osize);
    return nullptr;
  }
  if (!ptr) return pool->Get(nsize);
  return pool->Resize(ptr, osize, nsize);
}

void* CLuaPool::Get(size_t size) {
  if (!IsSmall(size)) return std::malloc(size);
  const size_t cls = ClassOf(size);
  if (Node* node = m_free[cls]) {
    m_free[cls] = node->next;
    return node;
  }
  const size_t bytes = cls * kGrainBytes;
  if (m_left < bytes) {
    // What is left of the current chunk (less than one block of this size)
    // stays unused.
    void* chunk = std::malloc(kChunkBytes);
    if (!chunk) return nullptr;
    try {
      m_chunks.push_back(chunk);
    } catch (...) {
      std::free(chunk);
      return nullptr;
    }
    m_next = static_cast<char*>(chunk);
    m_left = kChunkBytes;
  }
  void* block = m_next;
  m_next += bytes;
  m_left -= bytes;
  return block;
}

void CLuaPool::Put(void* ptr, size_t size) {
  if (!IsSmall(size)) {
    std::free(ptr);
    return;
  }
  auto* node = static_cast<Node*>(ptr);
  const size_t cls = ClassOf(size);
  node->next = m_free[cls];
  m_free[cls] = node;
}

void* CLuaPool::Resize(void* ptr, size_t osize, size_t nsize) {
  if (!IsSmall(osize) && !IsSmall(nsize)) {
    void* resized = std::realloc(ptr, nsize);
    // A shrink that the C library refuses keeps the larger block.
    if (!resized && nsize <= osize) return ptr;
    return resized;
  }
  if (IsSmall(osize) && IsSmall(nsize) && ClassOf(osize) == ClassOf(nsize)) return ptr;
  void* fresh = Get(nsize);
  if (!fresh) {
    // Lua counts on a shrink never failing. The old block serves: whatever
    // it came from, it holds at least `nsize` bytes, and once freed as a
    // block of `nsize` it joins the list of that size (a larger block from
    // the C library then stays in the pool).
    return nsize <= osize ? ptr : nullptr;
  }
  std::memcpy(fresh, ptr, osize < nsize ? osize : nsize);
  Put(ptr, osize);
  return fresh;
}

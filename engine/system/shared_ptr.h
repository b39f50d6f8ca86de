// CSharedPtr: the engine's reference-counted handle, for jobs, writers, streams
// and strings. A job is shared between the wizard, the job manager and its
// worker thread, so the count changes atomically; the held object itself is not
// protected (who may touch which field when is the job record's business).
//
// Layout: one pointer to a separately allocated block {object, count}; an empty
// handle is a null block pointer. The release that brings the count to 0
// deletes the object (through its virtual destructor where it has one) and the
// block. Copying and releasing one handle object from two threads at once is
// not safe; two handles to the same object in two threads are.
#pragma once

#include <atomic>
#include <cassert>
#include <utility>

template <typename T>
class CSharedPtr {
 public:
  CSharedPtr() = default;
  // Takes ownership of `object`; null gives an empty handle.
  explicit CSharedPtr(T* object) { Hold(object); }
  CSharedPtr(const CSharedPtr& other) : m_block(other.m_block) { AddRef(); }
  CSharedPtr(CSharedPtr&& other) noexcept : m_block(std::exchange(other.m_block, nullptr)) {}
  ~CSharedPtr() { Release(); }

  // Assigning a handle to one it already shares the block with does nothing.
  CSharedPtr& operator=(const CSharedPtr& other) {
    if (m_block != other.m_block) {
      Release();
      m_block = other.m_block;
      AddRef();
    }
    return *this;
  }
  CSharedPtr& operator=(CSharedPtr&& other) noexcept {
    if (this != &other) {
      Release();
      m_block = std::exchange(other.m_block, nullptr);
    }
    return *this;
  }

  // Drops this handle's share; the last share deletes the object.
  void Release() {
    if (!m_block) return;
    Block* block = std::exchange(m_block, nullptr);
    if (block->count.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      delete block->object;
      delete block;
    }
  }

  // Holds `object` instead of the current one. Resetting to the object already
  // held does nothing (it must not be deleted under the other handles).
  void Reset(T* object = nullptr) {
    if (m_block && m_block->object == object) return;
    Release();
    Hold(object);
  }

  T* Get() const { return m_block ? m_block->object : nullptr; }
  T* operator->() const {
    assert(m_block);
    return m_block->object;
  }
  T& operator*() const {
    assert(m_block);
    return *m_block->object;
  }
  explicit operator bool() const { return m_block != nullptr; }
  bool IsEmpty() const { return m_block == nullptr; }

  // The number of handles sharing the object, 0 for an empty handle. Only a
  // snapshot when other threads hold handles too.
  long UseCount() const { return m_block ? m_block->count.load(std::memory_order_relaxed) : 0; }

 private:
  struct Block {
    T* object;
    std::atomic<long> count;
  };

  void Hold(T* object) {
    if (object) m_block = new Block{object, 1};
  }
  void AddRef() {
    if (m_block) m_block->count.fetch_add(1, std::memory_order_relaxed);
  }

  Block* m_block = nullptr;
};

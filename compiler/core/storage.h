// Storage<T>: inkbind's paged array, behind most of the compiler's growing
// tables. It grows by adding fixed-size pages to a page table, never by
// reallocating elements, so the address of an element stays valid until
// Clear or the destructor: callers may keep pointers into a Storage while it
// grows. The page arithmetic is PagedArray's (paged_array.h).
//
// A fresh page holds pageSize elements initialised the way `new T[n]` does it:
// class types are default-constructed (their constructor decides what a fresh
// element holds), plain types stay uninitialised.
//
// Failure: nothing throws and nothing is reported here. A failed allocation
// (including any size whose byte count does not fit 32 bits) makes Reserve
// return false, Append -1 and AppendNew null; the caller decides what to
// report. Not thread-safe; inkbind uses one thread.
#pragma once

#include <cassert>
#include <cstdint>

#include "paged_array.h"

template <typename T>
class Storage : public PagedArray<T> {
  using Base = PagedArray<T>;

 public:
  // `shift` is log2 of the page size, 0 to 15; 4 (16-element pages) is usual.
  explicit Storage(uint8_t shift = 4) : Base(shift, 1) {}

  // Takes over the source's pages and page size; the source is left empty
  // without a page table. Used where a whole list changes hands.
  Storage& operator=(Storage&& source) noexcept {
    this->TakeTable(source);
    return *this;
  }

  // Copies `element` into a new last slot. Returns its index, or -1 when the
  // slot could not be reserved (count unchanged).
  int32_t Append(const T& element) {
    if (this->count_ == UINT32_MAX || !this->Reserve(this->count_ + 1)) return -1;
    (*this)[this->count_] = element;
    return static_cast<int32_t>(this->count_++);
  }

  // A new last element as its page made it; null when the slot could not be
  // reserved.
  T* AppendNew() {
    if (this->count_ == UINT32_MAX || !this->Reserve(this->count_ + 1)) return nullptr;
    return &(*this)[this->count_++];
  }

  // Element i, raising count to i + 1 when i is past it. Reserves nothing:
  // index i must already be reserved.
  T& At(uint32_t i) {
    assert(i < this->reserved_);
    if (i >= this->count_) this->count_ = i + 1;
    return (*this)[i];
  }

  // Drops the last element from the count; its slot keeps its value (and
  // its page) until it is written again or the storage is cleared. The
  // storage must not be empty.
  void RemoveLast() {
    assert(this->count_ > 0);
    --this->count_;
  }

  // The element count - 1; the storage must not be empty.
  T* Last() {
    assert(this->count_ > 0);
    return &(*this)[this->count_ - 1];
  }

  // Element i without touching count; i must be reserved.
  T& operator[](uint32_t i) { return *this->Element(i); }
  const T& operator[](uint32_t i) const { return *this->Element(i); }

  // Destroys and frees every page; count and reserved become 0. The page table
  // stays, so a later Reserve starts again from page 0.
  void Clear() { this->FreePages(); }

  // Fills `indexes` (Count() entries) with 0 .. Count()-1 ordered by the
  // records' link target, file first, then anchor; the storage itself is not
  // reordered. Exists only for the link reference records (filepos_ref.h).
  bool SortByTarget(uint32_t* indexes) const;
};

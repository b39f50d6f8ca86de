// PagedArray<E>: the page table shared by Storage<T> and RawStorage.
//
// A page holds pageSize elements; for RawStorage an element is `unit` bytes,
// so its pages are arrays of pageSize * unit E (= uint8_t), while Storage<T>
// uses unit 1 and E = T. Element i lies in page i >> shift at position
// i & mask. Pages are allocated strictly in order: pages[0 .. k-1] exist,
// every later entry is null, and reserved == k * pageSize.
//
// Allocations go through AllocateArray (checked_alloc.h): byte sizes beyond 32
// bits count as failures. Nothing here throws.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>

#include "checked_alloc.h"

template <typename E>
class PagedArray {
 public:
  PagedArray(const PagedArray&) = delete;
  PagedArray& operator=(const PagedArray&) = delete;

  // Makes the page table at least n entries long; when it grows it gets 64
  // spare entries beyond the need, and at least half its old size more: a
  // fixed step would copy the table once per 64 pages, which for a storage
  // filled element by element costs time in the square of its size. False
  // when the table cannot be allocated; the old table then stays.
  bool GrowPageTable(uint32_t n) {
    if (pageSlots_ >= n) return true;
    uint64_t slots = uint64_t{n} + kSpareSlots;
    uint64_t geometric = uint64_t{pageSlots_} + pageSlots_ / 2;
    if (geometric > UINT32_MAX / sizeof(E*)) geometric = UINT32_MAX / sizeof(E*);
    if (geometric > slots) slots = geometric;
    E** table = AllocateArray<E*>(slots);
    if (!table) return false;
    for (uint32_t p = 0; p < pageSlots_; ++p) table[p] = pages_[p];
    for (uint64_t p = pageSlots_; p < slots; ++p) table[p] = nullptr;
    delete[] pages_;
    pages_ = table;
    pageSlots_ = static_cast<uint32_t>(slots);
    return true;
  }

  // Makes sure elements 0 .. n-1 have pages. False when an allocation fails;
  // the pages made so far stay and count as reserved.
  bool Reserve(uint32_t n) {
    if (reserved_ >= n) return true;
    uint32_t pagesNeeded = PagesFor(n);
    if (!GrowPageTable(pagesNeeded)) return false;
    for (uint32_t p = reserved_ >> shift_; p < pagesNeeded; ++p) {
      E* page = AllocateArray<E>(uint64_t{pageSize_} * unit_);
      pages_[p] = page;
      if (!page) return false;
      reserved_ += pageSize_;
    }
    return true;
  }

  // Frees the pages that lie wholly beyond the elements in use.
  void FreePagesFrom() {
    uint32_t first = PagesFor(count_);
    FreePageRun(first);
    if (uint64_t{first} * pageSize_ < reserved_) reserved_ = first * pageSize_;
  }

  uint32_t Count() const { return count_; }
  uint32_t Reserved() const { return reserved_; }
  uint32_t PageSize() const { return pageSize_; }
  uint32_t PageSlots() const { return pageSlots_; }

 protected:
  static constexpr uint32_t kSpareSlots = 64;

  PagedArray(uint8_t shift, uint32_t unit)
      : pageSize_(uint32_t{1} << shift), shift_(shift), mask_(pageSize_ - 1), unit_(unit) {
    assert(shift <= 15);
  }
  ~PagedArray() {
    FreePages();
    delete[] pages_;
  }

  // Pages needed for elements 0 .. n-1, in 64 bits: (n + mask) would wrap for
  // n near 2^32 and ask for no pages at all.
  uint32_t PagesFor(uint64_t n) const { return static_cast<uint32_t>((n + mask_) >> shift_); }

  // Address of (the first unit of) element i; i must be reserved.
  E* Element(uint32_t i) const {
    return pages_[i >> shift_] + static_cast<size_t>(i & mask_) * unit_;
  }

  // Destroys and frees every page; count and reserved become 0, the page table
  // and its size stay.
  void FreePages() {
    FreePageRun(0);
    count_ = 0;
    reserved_ = 0;
  }

  // Frees its own pages and table, then takes over the source's table, page
  // size and counts; the source is left without a table, counts 0.
  void TakeTable(PagedArray& source) {
    if (&source == this) return;
    FreePages();
    delete[] pages_;
    pageSize_ = source.pageSize_;
    shift_ = source.shift_;
    mask_ = source.mask_;
    unit_ = source.unit_;
    pages_ = source.pages_;
    pageSlots_ = source.pageSlots_;
    count_ = source.count_;
    reserved_ = source.reserved_;
    source.pages_ = nullptr;
    source.pageSlots_ = source.count_ = source.reserved_ = 0;
  }

  // Switches to pages of 1 << shift elements; the storage must hold no pages.
  void SetShift(uint8_t shift) {
    assert(reserved_ == 0);
    shift_ = shift;
    pageSize_ = uint32_t{1} << shift;
    mask_ = pageSize_ - 1;
  }

  uint32_t pageSlots_ = 0;
  uint32_t pageSize_;
  uint8_t shift_;
  uint32_t mask_;
  E** pages_ = nullptr;  // pageSlots_ entries: allocated pages first, then nulls
  uint32_t count_ = 0;
  uint32_t reserved_ = 0;
  uint32_t unit_;  // E per element: 1 for Storage<T>, elemSize for RawStorage

 private:
  // Frees pages[first ..] up to the first null entry.
  void FreePageRun(uint32_t first) {
    for (uint32_t p = first; p < pageSlots_ && pages_[p]; ++p) {
      delete[] pages_[p];
      pages_[p] = nullptr;
    }
  }
};

// RawStorage: the paged array of Storage<T> with the element size chosen at run
// time and pages of raw bytes. Byte buffers, compiled script code, layout
// records, huffdic tables and index tables live in it.
//
// Element i lies in page i >> shift at byte (i & mask) * elemSize. Pages are
// pageSize * elemSize bytes, allocated strictly in order and never initialised
// or cleared: a caller that reads an element it did not write gets whatever the
// page held. Element addresses stay valid while the storage grows.
//
// Failure: nothing throws and nothing is reported. Reserve and GrowPageTable
// return false, Append -1 and AppendSlot null when an allocation fails (any
// byte size beyond 32 bits counts as failed). The range operations do no bounds
// tests; their preconditions are stated on each. Not thread-safe.
#pragma once

#include <cstdint>

#include "paged_array.h"

class RawStorage : public PagedArray<uint8_t> {
 public:
  RawStorage(uint8_t shift, uint32_t elemSize);
  explicit RawStorage(uint32_t elemSize);

  // An empty storage of 8-byte elements (a pair of 32-bit words) in 16-element
  // pages: the element type of the pair arrays of the index tables.
  static RawStorage InitPairs16() { return RawStorage(4, 8); }

  // GrowPageTable and Reserve come from PagedArray: each new page is
  // pageSize * elemSize uninitialised bytes.

  // Address of a new, uninitialised last element; null when out of memory.
  uint8_t* AppendSlot();

  // Copies elemSize bytes from `record` into a new last element and returns
  // its index; -1 when out of memory.
  int32_t Append(const void* record);

  // Address of element i, raising count to i + 1 when i is past it. No
  // reservation and no bounds test: index i must be reserved.
  uint8_t* At(uint32_t i);

  // Address of element i without touching count; i must be reserved.
  uint8_t* ElementAt(uint32_t i) const;

  // Copies n elements from the flat `source` into elements index .. index+n-1
  // and raises count to index + n when that is larger (elements skipped over
  // keep whatever their page held). Those elements must be reserved.
  void WriteRange(uint32_t index, uint32_t n, const void* source);

  // Copies elements index .. index+n-1, which must lie below count, into the
  // flat `target`.
  void ReadRange(uint32_t index, uint32_t n, void* target) const;

  // Moves n elements from source[sourceIndex..] to target[targetIndex..]. Both
  // storages must have the same page size and element size (they may be the
  // same storage, with overlapping ranges) and both ranges must be reserved.
  // Count is not changed.
  static void CopyElements(uint32_t sourceIndex, uint32_t targetIndex, RawStorage& target,
                           const RawStorage& source, uint32_t n);

  // Frees every page; count and reserved become 0, the page table stays.
  using PagedArray::FreePages;

  // Move assignment: frees this storage and takes over the source's pages,
  // page size, counts and element size; the source is left empty without a
  // page table. Nothing happens when the source is this storage.
  void TakeFrom(RawStorage& source);

  // Deep copy of the source's count elements. Adopts the source's page size
  // when it differs (after freeing its own pages); keeps its own elemSize,
  // which must equal the source's. False when the reservation fails.
  bool CopyFrom(const RawStorage& source);

  uint32_t ElemSize() const { return unit_; }
};

/*
 * Implements appending, range copies and whole-storage copies over paged raw bytes. Since only
 * elements of one page are contiguous, the range operations cut their work into runs that stay
 * inside a page and turn each run's first index into an address through ElementAt. Appending
 * reserves space itself, whereas At and the range operations rely on an earlier Reserve.
 */
#include "raw_storage.h"

#include <algorithm>
#include <cassert>
#include <cstring>

RawStorage::RawStorage(uint8_t shift, uint32_t elemSize) : PagedArray(shift, elemSize) {}

RawStorage::RawStorage(uint32_t elemSize) : RawStorage(4, elemSize) {}

uint8_t* RawStorage::AppendSlot() {
  // At the maximum, count_ + 1 would wrap to 0 and ask for no space, so that count is refused
  // first.
  if (count_ == UINT32_MAX || !Reserve(count_ + 1)) return nullptr;
  return ElementAt(count_++);
}

int32_t RawStorage::Append(const void* record) {
  uint8_t* slot = AppendSlot();
  if (!slot) return -1;
  std::memcpy(slot, record, unit_);
  return static_cast<int32_t>(count_ - 1);
}

uint8_t* RawStorage::At(uint32_t i) {
  assert(i < reserved_);
  if (i >= count_) count_ = i + 1;
  return ElementAt(i);
}

uint8_t* RawStorage::ElementAt(uint32_t i) const { return Element(i); }

void RawStorage::WriteRange(uint32_t index, uint32_t n, const void* source) {
  // Summed in 64 bits so that a wrapped 32-bit sum cannot pass the check.
  assert(uint64_t{index} + n <= reserved_);
  const uint8_t* from = static_cast<const uint8_t*>(source);
  uint32_t left = n;
  uint32_t i = index;
  while (left > 0) {
    // A run ends at the page's end: with 16-element pages, 5 elements from index 14 go as 2, then
    // 3.
    uint32_t run = std::min(left, pageSize_ - (i & mask_));
    std::memcpy(ElementAt(i), from, static_cast<size_t>(run) * unit_);
    from += static_cast<size_t>(run) * unit_;
    i += run;
    left -= run;
  }
  if (index + n > count_) count_ = index + n;
}

void RawStorage::ReadRange(uint32_t index, uint32_t n, void* target) const {
  assert(uint64_t{index} + n <= count_);
  uint8_t* to = static_cast<uint8_t*>(target);
  uint32_t left = n;
  uint32_t i = index;
  while (left > 0) {
    uint32_t run = std::min(left, pageSize_ - (i & mask_));
    std::memcpy(to, ElementAt(i), static_cast<size_t>(run) * unit_);
    to += static_cast<size_t>(run) * unit_;
    i += run;
    left -= run;
  }
}

void RawStorage::CopyElements(uint32_t sourceIndex, uint32_t targetIndex, RawStorage& target,
                              const RawStorage& source, uint32_t n) {
  assert(source.pageSize_ == target.pageSize_ && source.unit_ == target.unit_);
  if (n == 0) return;
  const uint32_t size = source.unit_;
  // Within one storage, moving a range upwards over itself has to go from the
  // end down: copying forwards run by run would overwrite source elements of a
  // later run before they are read.
  if (&source == &target && targetIndex > sourceIndex && targetIndex - sourceIndex < n) {
    uint32_t left = n;
    while (left > 0) {
      uint32_t s = sourceIndex + left - 1;  // last element still to move
      uint32_t t = targetIndex + left - 1;
      // Runs end at s and t and reach back to the nearer page start. With 16-element pages, moving
      // 8 elements from 10 to 14 takes runs of 2, 4 and 2.
      uint32_t run = std::min({left, (s & source.mask_) + 1, (t & target.mask_) + 1});
      std::memmove(target.ElementAt(t - run + 1), source.ElementAt(s - run + 1),
                   static_cast<size_t>(run) * size);
      left -= run;
    }
    return;
  }
  uint32_t left = n;
  uint32_t s = sourceIndex;
  uint32_t t = targetIndex;
  while (left > 0) {
    uint32_t run = std::min(
        {left, source.pageSize_ - (s & source.mask_), target.pageSize_ - (t & target.mask_)});
    // A run may overlap its own target when a range moves down within one storage, hence memmove.
    std::memmove(target.ElementAt(t), source.ElementAt(s), static_cast<size_t>(run) * size);
    s += run;
    t += run;
    left -= run;
  }
}

void RawStorage::TakeFrom(RawStorage& source) { TakeTable(source); }

bool RawStorage::CopyFrom(const RawStorage& source) {
  if (&source == this) return true;
  assert(source.unit_ == unit_);
  if (source.pageSize_ != pageSize_) {
    // Existing pages have the old size, so they must go before the shift changes.
    FreePages();
    SetShift(source.shift_);
  }
  if (!Reserve(source.count_)) return false;
  count_ = source.count_;
  uint32_t left = count_;
  // Equal page sizes let whole pages be copied; 40 elements in 16-element pages go as 16, 16 and
  // 8.
  for (uint32_t p = 0; left > 0; ++p) {
    uint32_t run = std::min(left, pageSize_);
    std::memcpy(pages_[p], source.pages_[p], static_cast<size_t>(run) * unit_);
    left -= run;
  }
  return true;
}

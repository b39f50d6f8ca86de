#include "record_sort.h"

#include <cassert>
#include <cstring>
#include <memory>
#include <new>

namespace {

// Range bounds are signed 64-bit: j - 1 reaches -1 at the bottom of a range,
// and nothing may wrap for counts near 2^32.
struct Range {
  int64_t low;
  int64_t high;
};

// Explicit stack depth of the quicksort. Pushing the larger part and working
// on the smaller halves the working range per push, so 32 covers 2^32 records.
constexpr int kQuickSortStack = 32;

}  // namespace

bool BinarySearchRecords(uint32_t count, const void* key, const void* records, uint32_t recordSize,
                         RecordCompare compare, void* userData, uint32_t& index) {
  index = 0;
  if (count == 0) return false;
  const uint8_t* base = static_cast<const uint8_t*>(records);
  auto at = [&](int64_t i) { return base + static_cast<size_t>(i) * recordSize; };
  int64_t lo = 0;
  int64_t hi = int64_t{count} - 1;
  while (lo < hi) {
    int64_t mid = (lo + hi) / 2;
    int r = compare(at(mid), key, userData);
    if (r < 0) {
      lo = mid + 1;
    } else if (r > 0) {
      hi = mid - 1;
    } else {
      index = static_cast<uint32_t>(mid);
      return true;
    }
  }
  // lo never passes count - 1: it only moves to mid + 1 with mid < hi.
  int r = compare(at(lo), key, userData);
  index = static_cast<uint32_t>(r < 0 ? lo + 1 : lo);
  return r == 0;
}

bool QuickSortRecords(uint32_t count, uint32_t recordSize, void* records, RecordCompare compare,
                      void* userData) {
  if (count < 2) return true;
  std::unique_ptr<uint8_t[]> scratch(new (std::nothrow) uint8_t[recordSize]);
  if (!scratch) return false;
  uint8_t* base = static_cast<uint8_t*>(records);
  auto at = [&](int64_t i) { return base + static_cast<size_t>(i) * recordSize; };
  auto swap = [&](int64_t a, int64_t b) {
    if (a == b) return;
    std::memcpy(scratch.get(), at(a), recordSize);
    std::memcpy(at(a), at(b), recordSize);
    std::memcpy(at(b), scratch.get(), recordSize);
  };

  Range stack[kQuickSortStack];
  int depth = 0;
  stack[depth++] = {0, int64_t{count} - 1};
  while (depth > 0) {
    Range range = stack[--depth];
    while (range.low < range.high) {
      const int64_t low = range.low, high = range.high;
      swap(low + (high - low) / 2, low);  // the middle record becomes the pivot
      const uint8_t* pivot = at(low);
      int64_t i = low + 1;
      int64_t j = high;
      for (;;) {
        while (i < j && compare(pivot, at(i), userData) > 0) ++i;
        while (j >= i && compare(at(j), pivot, userData) > 0) --j;
        if (i >= j) break;
        swap(i, j);
        ++i;
        --j;
      }
      swap(low, j);
      // Records low .. j-1 order at or before the pivot, j+1 .. high at or after.
      Range left{low, j - 1};
      Range right{j + 1, high};
      bool leftLarger = left.high - left.low > right.high - right.low;
      assert(depth < kQuickSortStack);
      stack[depth++] = leftLarger ? left : right;
      range = leftLarger ? right : left;
    }
  }
  return true;
}

bool InsertionSortRecords16(uint32_t count, PdbEntry* records, PdbRecordCompare compare,
                            void* userData) {
  for (uint32_t i = 1; i < count; ++i) {
    PdbEntry taken = records[i];
    uint32_t gap = i;
    while (gap > 0 && compare(records[gap - 1].data, taken.data, records[gap - 1].Info(),
                              taken.Info(), userData) >= 1) {
      records[gap] = records[gap - 1];
      --gap;
    }
    records[gap] = taken;
  }
  return true;
}

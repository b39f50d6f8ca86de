// PairList: a growable array of (first, second) pairs of 32-bit values, the
// working list in which the index builder collects link pairs before ranking
// and cutting them.
//
// Capacity grows to 1.5 * n + 2. Sorting orders by second value, then first
// value (both unsigned) and keeps equal pairs in their order. Allocation
// failure reports error 14 on the list and is returned as a failure; the
// pairs already held stay. Not thread-safe.
#ifndef COMPILER_OUTPUT_PAIR_LIST_H_
#define COMPILER_OUTPUT_PAIR_LIST_H_

#include <cstdint>

#include "reportable.h"

struct IndexPair {
  uint32_t first;
  uint32_t second;
};

class PairList : public Reportable {
 public:
  PairList() = default;
  PairList(const PairList&) = delete;
  PairList& operator=(const PairList&) = delete;
  ~PairList() { delete[] pairs_; }

  // Empties the list and makes room for n pairs. False (error 14) when the
  // room cannot be had.
  bool Init(uint32_t n);
  // Pair i, growing the list to i + 1 pairs (new pairs are 0, 0). Null
  // (error 14) when it cannot grow.
  IndexPair* At(uint32_t i);
  // Appends a pair; false (error 14) when the list cannot grow.
  bool Append(uint32_t first, uint32_t second);

  // Stable sort by (second, first). False (error 14) without scratch memory.
  bool Sort();
  // Sort, then drop every pair equal to the one before it.
  bool SortUnique();
  // Orders by (first, second) instead: the swapped view used to group pairs
  // by their first value.
  bool SortByFirst();

  uint32_t Count() const { return count_; }
  const IndexPair& operator[](uint32_t i) const { return pairs_[i]; }
  IndexPair& operator[](uint32_t i) { return pairs_[i]; }
  // Keeps the first n pairs.
  void Truncate(uint32_t n) {
    if (n < count_) count_ = n;
  }
  // Removes every pair equal to the one before it (callers sort first).
  void RemoveRepeats();

 private:
  bool Reserve(uint32_t n);
  template <typename Before>
  bool SortWith(Before before);

  IndexPair* pairs_ = nullptr;
  uint32_t count_ = 0;
  uint32_t capacity_ = 0;
};

#endif  // COMPILER_OUTPUT_PAIR_LIST_H_

/*
 * Keeps pairs in one owned array, of which the first count_ are in use. Growth goes through
 * Reserve, which may move the array, so a pointer from At holds only until the list next grows.
 * Both sort orders share one merge sort that borrows a scratch array of equal length.
 */
#include "pair_list.h"

#include <cstring>

#include "checked_alloc.h"
#include "merge_sort.h"

bool PairList::Reserve(uint32_t n) {
  if (n <= capacity_) return true;
  // Widened to 64 bits so the sum cannot wrap before it is capped. A request for 10 pairs makes
  // room for 10 + 5 + 2 = 17.
  uint64_t grown = uint64_t{n} + n / 2 + 2;
  if (grown > UINT32_MAX) grown = UINT32_MAX;
  IndexPair* pairs = AllocateArray<IndexPair>(grown);
  if (pairs == nullptr) {
    Reporter::ReportError(14, this, kNoArgument, kNoArgument, kNoArgument);
    return false;
  }
  if (count_ != 0) std::memcpy(pairs, pairs_, sizeof(IndexPair) * count_);
  delete[] pairs_;
  pairs_ = pairs;
  capacity_ = static_cast<uint32_t>(grown);
  return true;
}

bool PairList::Init(uint32_t n) {
  count_ = 0;
  return Reserve(n);
}

IndexPair* PairList::At(uint32_t i) {
  // For the largest index, i + 1 would wrap to 0 and Reserve would accept it.
  if (i == UINT32_MAX || !Reserve(i + 1)) return nullptr;
  while (count_ <= i) pairs_[count_++] = IndexPair{0, 0};
  return &pairs_[i];
}

bool PairList::Append(uint32_t first, uint32_t second) {
  IndexPair* pair = At(count_);
  if (pair == nullptr) return false;
  *pair = IndexPair{first, second};
  return true;
}

template <typename Before>
bool PairList::SortWith(Before before) {
  if (count_ < 2) return true;
  IndexPair* scratch = AllocateArray<IndexPair>(count_);
  if (scratch == nullptr) {
    Reporter::ReportError(14, this, kNoArgument, kNoArgument, kNoArgument);
    return false;
  }
  MergeSortRange(pairs_, 0, count_, scratch, before);
  delete[] scratch;
  return true;
}

bool PairList::Sort() {
  return SortWith([](const IndexPair& a, const IndexPair& b) {
    return a.second != b.second ? a.second < b.second : a.first < b.first;
  });
}

bool PairList::SortByFirst() {
  return SortWith([](const IndexPair& a, const IndexPair& b) {
    return a.first != b.first ? a.first < b.first : a.second < b.second;
  });
}

void PairList::RemoveRepeats() {
  if (count_ < 2) return;
  uint32_t kept = 1;
  for (uint32_t i = 1; i < count_; ++i) {
    // Compares with the last pair kept, so a whole run of repeats shrinks to one: A A A B becomes
    // A B.
    const IndexPair& last = pairs_[kept - 1];
    if (pairs_[i].first == last.first && pairs_[i].second == last.second) continue;
    pairs_[kept++] = pairs_[i];
  }
  count_ = kept;
}

bool PairList::SortUnique() {
  if (!Sort()) return false;
  RemoveRepeats();
  return true;
}

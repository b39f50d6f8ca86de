#include "filepos_ref.h"

#include <algorithm>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "checked_alloc.h"
#include "merge_sort.h"

namespace {

// Replaces each key by its rank among the distinct keys (equal keys, equal
// ranks). Throws std::bad_alloc.
std::vector<uint32_t> RankKeys(std::vector<std::u32string>& keys) {
  std::unordered_map<std::u32string, uint32_t> slots;
  std::vector<const std::u32string*> distinct;
  std::vector<uint32_t> ranks(keys.size());
  for (size_t i = 0; i < keys.size(); ++i) {
    auto [slot, added] = slots.emplace(std::move(keys[i]), static_cast<uint32_t>(distinct.size()));
    if (added) distinct.push_back(&slot->first);
    ranks[i] = slot->second;
  }
  std::vector<uint32_t> order(distinct.size());
  for (uint32_t d = 0; d < order.size(); ++d) order[d] = d;
  std::sort(order.begin(), order.end(),
            [&distinct](uint32_t a, uint32_t b) { return *distinct[a] < *distinct[b]; });
  std::vector<uint32_t> rank_of(distinct.size());
  for (uint32_t r = 0; r < order.size(); ++r) rank_of[order[r]] = r;
  for (uint32_t& rank : ranks) rank = rank_of[rank];
  return ranks;
}

// Fills indexes with 0 .. n-1 and merge-sorts them by the targets `at` gives.
// Each file and anchor is read once, into a key that orders as
// CompareTargets does, and the distinct keys are ranked: the merge sort then
// compares two numbers. Comparing the Strings themselves decoded and folded
// both texts (often one long path, shared by every link) at each of the
// n log n comparisons, which for a book of many links was most of its build.
template <typename TargetAt>
bool SortIndexesByTarget(uint32_t n, uint32_t* indexes, TargetAt at) {
  if (!indexes) return false;
  std::unique_ptr<uint32_t[]> scratch(AllocateArray<uint32_t>(n));
  if (!scratch) return false;
  std::vector<uint32_t> file_rank, anchor_rank;
  try {
    std::vector<std::u32string> keys(n);
    for (uint32_t i = 0; i < n; ++i) keys[i] = at(i).targetFile.CompareKey();
    file_rank = RankKeys(keys);
    for (uint32_t i = 0; i < n; ++i) keys[i] = at(i).targetAnchor.CompareKey();
    anchor_rank = RankKeys(keys);
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (uint32_t i = 0; i < n; ++i) indexes[i] = i;
  MergeSortRange(indexes, 0, n, scratch.get(), [&](uint32_t a, uint32_t b) {
    if (file_rank[a] != file_rank[b]) return file_rank[a] < file_rank[b];
    return anchor_rank[a] < anchor_rank[b];
  });
  return true;
}

}  // namespace

int FileposRef::CompareTargets(const FileposRef& a, const FileposRef& b) {
  int order = a.targetFile.Compare(b.targetFile, false, false);
  if (order != 0) return order;
  return a.targetAnchor.Compare(b.targetAnchor, false, false);
}

template <>
bool Storage<LinkRef>::SortByTarget(uint32_t* indexes) const {
  return SortIndexesByTarget(Count(), indexes,
                             [this](uint32_t i) -> const FileposRef& { return (*this)[i]; });
}

template <>
bool Storage<FileposRef*>::SortByTarget(uint32_t* indexes) const {
  return SortIndexesByTarget(Count(), indexes,
                             [this](uint32_t i) -> const FileposRef& { return *(*this)[i]; });
}

template <>
bool Storage<FileposRef>::SortByTarget(uint32_t* indexes) const {
  return SortIndexesByTarget(Count(), indexes,
                             [this](uint32_t i) -> const FileposRef& { return (*this)[i]; });
}

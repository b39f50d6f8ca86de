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

// The rank of each of the n texts among the distinct ones in Compare's
// order (texts that Compare finds equal share a rank). Texts of the same
// bytes and encoding are read into a key once: the links of a book mostly
// name a few files. Throws std::bad_alloc.
template <typename TextAt>
std::vector<uint32_t> RankTexts(uint32_t n, TextAt text_at) {
  std::unordered_map<std::string, uint32_t> by_bytes;
  std::vector<std::u32string> keys;
  std::vector<uint32_t> ranks(n);
  std::string bytes;
  for (uint32_t i = 0; i < n; ++i) {
    const String& text = text_at(i);
    const int32_t encoding[2] = {text.kind(), text.code_page()};
    const uint32_t end = text.selection_end() < text.length() ? text.selection_end() : text.length();
    const uint32_t start = text.selection_start() < end ? text.selection_start() : end;
    bytes.assign(reinterpret_cast<const char*>(encoding), sizeof(encoding));
    if (end > start) bytes.append(reinterpret_cast<const char*>(text.data()) + start, end - start);
    auto [slot, added] = by_bytes.emplace(bytes, static_cast<uint32_t>(keys.size()));
    if (added) keys.push_back(text.CompareKey());
    ranks[i] = slot->second;
  }
  std::vector<uint32_t> order(keys.size());
  for (uint32_t k = 0; k < order.size(); ++k) order[k] = k;
  std::sort(order.begin(), order.end(), [&keys](uint32_t a, uint32_t b) { return keys[a] < keys[b]; });
  std::vector<uint32_t> rank_of(keys.size());
  for (uint32_t r = 0; r < order.size(); ++r) {
    const bool tie = r > 0 && keys[order[r - 1]] == keys[order[r]];
    rank_of[order[r]] = r == 0 ? 0 : rank_of[order[r - 1]] + (tie ? 0 : 1);
  }
  for (uint32_t& rank : ranks) rank = rank_of[rank];
  return ranks;
}

// Fills indexes with 0 .. n-1 and merge-sorts them by the targets `at` gives.
// Each distinct file and anchor is read once, into a key that orders as
// CompareTargets does, and the keys are ranked: the merge sort then compares
// two numbers. Comparing the Strings themselves decoded and folded
// both texts (often one long path, shared by every link) at each of the
// n log n comparisons, which for a book of many links was most of its build.
template <typename TargetAt>
bool SortIndexesByTarget(uint32_t n, uint32_t* indexes, TargetAt at) {
  if (!indexes) return false;
  std::unique_ptr<uint32_t[]> scratch(AllocateArray<uint32_t>(n));
  if (!scratch) return false;
  std::vector<uint32_t> file_rank, anchor_rank;
  try {
    file_rank = RankTexts(n, [&at](uint32_t i) -> const String& { return at(i).targetFile; });
    anchor_rank = RankTexts(n, [&at](uint32_t i) -> const String& { return at(i).targetAnchor; });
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

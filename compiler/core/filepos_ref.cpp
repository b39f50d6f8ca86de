#include "filepos_ref.h"

#include <memory>

#include "checked_alloc.h"
#include "merge_sort.h"

namespace {

// Fills indexes with 0 .. n-1 and merge-sorts them by the targets `at` gives.
template <typename TargetAt>
bool SortIndexesByTarget(uint32_t n, uint32_t* indexes, TargetAt at) {
  if (!indexes) return false;
  std::unique_ptr<uint32_t[]> scratch(AllocateArray<uint32_t>(n));
  if (!scratch) return false;
  for (uint32_t i = 0; i < n; ++i) indexes[i] = i;
  MergeSortRange(indexes, 0, n, scratch.get(), [&](uint32_t a, uint32_t b) {
    return FileposRef::CompareTargets(at(a), at(b)) < 0;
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

// The stable merge sort of the core containers (Stack<uint32>, the huffdic
// entry lists, the index permutations of the link references). Equal elements
// keep their order, which callers rely on: the link resolution reports each
// missing target at its first reference.
#pragma once

#include <cstdint>
#include <utility>

// Sorts items[from, to) with `before(a, b)` true when a must come strictly
// before b. `scratch` must have room for at least `to` elements (it is used at
// the same indexes as the items). Recursion depth is log2 of the range size.
template <typename T, typename Before>
void MergeSortRange(T* items, uint32_t from, uint32_t to, T* scratch, Before before) {
  if (to - from < 2) return;
  const uint32_t middle = from + (to - from) / 2;
  MergeSortRange(items, from, middle, scratch, before);
  MergeSortRange(items, middle, to, scratch, before);
  uint32_t left = from, right = middle, out = from;
  while (left < middle && right < to) {
    // The right element goes first only when it orders strictly before the
    // left one; that keeps equal elements in their order.
    if (before(items[right], items[left])) {
      scratch[out++] = std::move(items[right++]);
    } else {
      scratch[out++] = std::move(items[left++]);
    }
  }
  while (left < middle) scratch[out++] = std::move(items[left++]);
  while (right < to) scratch[out++] = std::move(items[right++]);
  for (uint32_t i = from; i < to; ++i) items[i] = std::move(scratch[i]);
}

// The reading order of a page's text blocks: blocks of one column top to
// bottom, columns left to right, a block that spans several columns between
// what lies above and below it.
#pragma once

#include <cstdint>
#include <vector>

#include "layout_rect.h"

// The "before" relation over n blocks and its depth-first walk. Holds an
// n x n byte matrix, so it is meant for the blocks of one page.
class ReadingOrder {
 public:
  explicit ReadingOrder(size_t blockCount);

  size_t size() const { return m_count; }
  void SetBefore(size_t first, size_t second) { m_before[first * m_count + second] = 1; }
  bool IsBefore(size_t first, size_t second) const {
    return m_before[first * m_count + second] != 0;
  }

  // Depth-first search from every unvisited block in index order, each
  // block's successors in index order; returns the blocks in finishing
  // order. Cycles are broken by the visit marks. Read backwards it is the
  // reading order (with no relation at all: the blocks in reverse index
  // order). Iterative, so a dense page cannot exhaust the stack.
  const std::vector<int32_t>& Walk();

  // The result of Walk read from its last entry to its first.
  std::vector<int32_t> ReadingSequence() const;

 private:
  size_t m_count;
  std::vector<int32_t> m_marks;  // visit numbers from 1; 0 = unvisited
  std::vector<uint8_t> m_before;
  int32_t m_visits = 0;
  std::vector<int32_t> m_order;  // finishing order
};

// Sorts the gaps by left edge, widens the blocks to them, fills `order` (made
// for blocks.size()) with the relation between every two blocks and walks
// it. Blocks that share columns are ordered top to bottom (a block whose
// middle lies above the other's top comes first; otherwise by raw left
// edge); blocks side by side are ordered left to right, unless a block that
// spans both lies between their tops. Returns the finishing order (see
// ReadingOrder::Walk).
const std::vector<int32_t>& ComputeReadingOrder(ReadingOrder& order, RectList& blocks,
                                                RectList& gaps, int32_t pageWidth);

/*
 * Works out the order in which a page's blocks are read. ComputeReadingOrder compares the blocks
 * in pairs and records which comes before which; Walk follows these relations depth first and
 * lists a block after its successors, so its result runs backwards. ReadingSequence turns it
 * round.
 */
#include "reading_order.h"

#include <algorithm>
#include <utility>

#include "whitespace_rects.h"

ReadingOrder::ReadingOrder(size_t blockCount)
    : m_count(blockCount), m_marks(blockCount, 0), m_before(blockCount * blockCount, 0) {}

// With 0 before 1 and 1 before 2 this gives 2, 1, 0. Marked blocks are skipped, so relations
// forming a circle still end.
const std::vector<int32_t>& ReadingOrder::Walk() {
  // Each frame is a block and the next successor index to look at.
  std::vector<std::pair<int32_t, size_t>> stack;
  for (size_t a = 0; a < m_count; ++a) {
    if (m_marks[a] != 0) continue;
    m_marks[a] = ++m_visits;
    stack.push_back({static_cast<int32_t>(a), 0});
    while (!stack.empty()) {
      auto& [block, next] = stack.back();
      const uint8_t* row = &m_before[static_cast<size_t>(block) * m_count];
      while (next < m_count && !(row[next] && m_marks[next] == 0)) ++next;
      if (next < m_count) {
        // Advanced before push_back, which may reallocate the stack and invalidate `block` and
        // `next`.
        const size_t k = next++;
        m_marks[k] = ++m_visits;
        stack.push_back({static_cast<int32_t>(k), 0});
      } else {
        m_order.push_back(block);
        stack.pop_back();
      }
    }
  }
  return m_order;
}

// Empty until Walk has run.
std::vector<int32_t> ReadingOrder::ReadingSequence() const {
  return std::vector<int32_t>(m_order.rbegin(), m_order.rend());
}

namespace {

bool OverlapHorizontally(const LayoutRect& p, const LayoutRect& q) {
  return p.right >= q.left && q.right >= p.left;
}

// A block that overlaps both p and q horizontally and whose top lies
// strictly between theirs: a heading or figure across both columns, which
// separates what is above it from what is below.
bool SeparatedBySpanningBlock(const RectList& blocks, const LayoutRect& p, const LayoutRect& q) {
  const int32_t lo = std::min(p.top, q.top);
  const int32_t hi = std::max(p.top, q.top);
  for (const LayoutRect* k : blocks) {
    // Strict bounds leave out p and q themselves.
    if (lo < k->top && k->top < hi && OverlapHorizontally(*k, p) && OverlapHorizontally(*k, q)) {
      return true;
    }
  }
  return false;
}

}  // namespace

const std::vector<int32_t>& ComputeReadingOrder(ReadingOrder& order, RectList& blocks,
                                                RectList& gaps, int32_t pageWidth) {
  SortGapsByLeft(gaps);
  WidenBlocksToColumns(blocks, gaps, pageWidth);
  const size_t n = std::min(order.size(), blocks.size());
  for (size_t i = 0; i < n; ++i) {
    order.SetBefore(i, i);
    const LayoutRect& p = *blocks[i];
    for (size_t j = i + 1; j < n; ++j) {
      const LayoutRect& q = *blocks[j];
      if (OverlapHorizontally(p, q)) {
        // Blocks may overlap a little in height: p from 100 to 120 has its middle at 110, so it
        // precedes a q starting at 112. With q from 105 to 125 neither test holds and the left
        // edge decides. The sum is 64-bit so that it cannot overflow.
        if ((int64_t{p.top} + p.bottom) / 2 < q.top) {
          order.SetBefore(i, j);
        } else if ((int64_t{q.top} + q.bottom) / 2 < p.top) {
          order.SetBefore(j, i);
        } else if (p.rawLeft < q.rawLeft) {
          order.SetBefore(i, j);
        } else {
          order.SetBefore(j, i);
        }
      } else if (!SeparatedBySpanningBlock(blocks, p, q)) {
        // Side by side, the left block goes first whatever its height.
        if (p.rawRight > q.rawLeft) {
          order.SetBefore(j, i);
        } else {
          order.SetBefore(i, j);
        }
      }
    }
  }
  return order.Walk();
}

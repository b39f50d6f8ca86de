#include "reading_order.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <utility>
#include <vector>

#include "whitespace_rects.h"

ReadingOrder::ReadingOrder(size_t blockCount)
    : m_count(blockCount), m_marks(blockCount, 0), m_before(blockCount * blockCount, 0) {}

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

std::vector<int32_t> ReadingOrder::ReadingSequence() const {
  return std::vector<int32_t>(m_order.rbegin(), m_order.rend());
}

namespace {

bool OverlapHorizontally(const LayoutRect& p, const LayoutRect& q) {
  return p.right >= q.left && q.right >= p.left;
}

// The blocks added so far, asked whether one of them spans a horizontal
// stretch: a Fenwick tree over the blocks' left edges holding the largest
// right edge, so "some block has left <= a and right >= b" costs log n.
class SpanIndex {
 public:
  explicit SpanIndex(std::vector<int32_t> lefts) : m_lefts(std::move(lefts)) {
    std::sort(m_lefts.begin(), m_lefts.end());
    m_lefts.erase(std::unique(m_lefts.begin(), m_lefts.end()), m_lefts.end());
    m_tree.assign(m_lefts.size() + 1, kNone);
  }

  void Clear() { std::fill(m_tree.begin(), m_tree.end(), kNone); }

  void Add(const LayoutRect& block) {
    size_t pos = Rank(block.left);
    for (; pos < m_tree.size(); pos += pos & (~pos + 1)) {
      m_tree[pos] = std::max<int64_t>(m_tree[pos], block.right);
    }
  }

  bool AnySpans(int64_t left, int64_t right) const {
    int64_t best = kNone;
    for (size_t pos = Rank(left); pos > 0; pos -= pos & (~pos + 1))
      best = std::max(best, m_tree[pos]);
    return best >= right;
  }

 private:
  static constexpr int64_t kNone = INT64_MIN;

  // How many distinct left edges are <= x (the tree is 1-based).
  size_t Rank(int64_t x) const {
    return std::upper_bound(m_lefts.begin(), m_lefts.end(), x,
                            [](int64_t v, int32_t left) { return v < left; }) -
           m_lefts.begin();
  }

  std::vector<int32_t> m_lefts;
  std::vector<int64_t> m_tree;
};

// Fills the relation for blocks i < j, p = block i and q = block j.
// `separated` tells whether some block overlapping both horizontally has its
// top strictly between theirs (a heading or figure across both columns).
void Relate(ReadingOrder& order, size_t i, size_t j, const LayoutRect& p, const LayoutRect& q,
            bool separated) {
  if (OverlapHorizontally(p, q)) {
    if ((int64_t{p.top} + p.bottom) / 2 < q.top) {
      order.SetBefore(i, j);
    } else if ((int64_t{q.top} + q.bottom) / 2 < p.top) {
      order.SetBefore(j, i);
    } else if (p.rawLeft < q.rawLeft) {
      order.SetBefore(i, j);
    } else {
      order.SetBefore(j, i);
    }
  } else if (!separated) {
    if (p.rawRight > q.rawLeft) {
      order.SetBefore(j, i);
    } else {
      order.SetBefore(i, j);
    }
  }
}

}  // namespace

const std::vector<int32_t>& ComputeReadingOrder(ReadingOrder& order, RectList& blocks,
                                                RectList& gaps, int32_t pageWidth) {
  SortGapsByLeft(gaps);
  WidenBlocksToColumns(blocks, gaps, pageWidth);
  const size_t n = std::min(order.size(), blocks.size());
  // Every pair is visited once, the upper block first, so that the blocks
  // whose tops lie between the two are exactly those met in between; they go
  // into the span index as the lower block moves down. Checking every block
  // for every pair instead costs n^3, seconds on a page of a few thousand
  // blocks (a table, rotated text).
  std::vector<size_t> byTop(n);
  std::vector<int32_t> lefts(n);
  for (size_t k = 0; k < n; ++k) {
    byTop[k] = k;
    lefts[k] = blocks[k]->left;
  }
  std::stable_sort(byTop.begin(), byTop.end(),
                   [&](size_t a, size_t b) { return blocks[a]->top < blocks[b]->top; });
  SpanIndex spans(std::move(lefts));
  for (size_t a = 0; a < n; ++a) {
    order.SetBefore(byTop[a], byTop[a]);
    const LayoutRect& upper = *blocks[byTop[a]];
    spans.Clear();
    size_t next = a + 1;  // the next block (by top) to go into the index
    for (size_t b = a + 1; b < n; ++b) {
      const LayoutRect& lower = *blocks[byTop[b]];
      const size_t i = std::min(byTop[a], byTop[b]);
      const size_t j = std::max(byTop[a], byTop[b]);
      const LayoutRect& p = *blocks[i];
      const LayoutRect& q = *blocks[j];
      bool separated = false;
      if (!OverlapHorizontally(p, q)) {
        for (; next < n && blocks[byTop[next]]->top < lower.top; ++next) {
          if (blocks[byTop[next]]->top > upper.top) spans.Add(*blocks[byTop[next]]);
        }
        separated = spans.AnySpans(std::min(p.right, q.right), std::max(p.left, q.left));
      }
      Relate(order, i, j, p, q, separated);
    }
  }
  return order.Walk();
}

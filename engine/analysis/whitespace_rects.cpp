#include "whitespace_rects.h"

#include <algorithm>
#include <memory>
#include <queue>
#include <vector>

namespace {

// Candidates by area, largest first; among equal areas the one queued first.
struct QueuedCandidate {
  int64_t area;
  uint64_t sequence;
  LayoutRect* rect;
};

struct SmallerFirst {
  bool operator()(const QueuedCandidate& a, const QueuedCandidate& b) const {
    if (a.area != b.area) return a.area < b.area;
    return a.sequence > b.sequence;
  }
};

// True when every obstacle only touches the candidate's border.
bool HoldsNoObstacle(const LayoutRect& c) {
  for (const LayoutRect* o : c.obstacles) {
    if (!(o->right == c.left || o->bottom == c.top || o->left == c.right || o->top == c.bottom)) {
      return false;
    }
  }
  return true;
}

// A candidate that has been split or rejected needs its obstacle list no
// more; dropping it early keeps the search's memory to the live queue.
void ReleaseObstacles(LayoutRect& c) { std::vector<LayoutRect*>().swap(c.obstacles); }

}  // namespace

void RecomputeBounds(LayoutRect& c) {
  const int32_t l = c.left, t = c.top, r = c.right, b = c.bottom;
  auto away = [&](const LayoutRect* o) {
    return !(o->right >= l && o->bottom >= t && o->left <= r && o->top <= b);
  };
  c.obstacles.erase(std::remove_if(c.obstacles.begin(), c.obstacles.end(), away),
                    c.obstacles.end());
  c.left = c.top = INT32_MAX;
  c.right = c.bottom = -1;
  for (const LayoutRect* o : c.obstacles) {
    c.left = std::min(c.left, o->right);
    c.top = std::min(c.top, o->bottom);
    c.right = std::max(c.right, o->left);
    c.bottom = std::max(c.bottom, o->top);
  }
  c.area = std::max<int64_t>(0, c.Width()) * std::max<int64_t>(0, c.Height());
}

LayoutRect* ChoosePivot(const LayoutRect& c) {
  // Single precision on purpose: which of two nearly equal obstacles wins
  // decides how the page is split.
  const float a = static_cast<float>(c.Width() * c.Height());
  const float f = 1.0f / (a * a);
  float best = -1.0f;
  LayoutRect* pivot = nullptr;
  for (LayoutRect* o : c.obstacles) {
    float score = static_cast<float>(int64_t{o->right} - c.left) * f;
    score *= static_cast<float>(int64_t{o->bottom} - c.top);
    score *= static_cast<float>(int64_t{c.right} - o->left);
    score *= static_cast<float>(int64_t{c.bottom} - o->top);
    if (score > best) {
      best = score;
      pivot = o;
    }
  }
  return pivot;
}

bool IsColumnGap(const LayoutRect& c, int32_t minWidth) {
  const int64_t width = c.Width();
  const int64_t height = c.Height();
  if (width < minWidth || 3 * width > height) return false;
  bool besideText = false;
  for (const LayoutRect* o : c.obstacles) {
    // A page side or an earlier gap: this is margin or a split gap, not a
    // gap between columns.
    if (!o->isText) return false;
    if (o->charCount >= 4) besideText = true;
  }
  return besideText;
}

int FindWhitespaceRects(int32_t pageWidth, int32_t pageHeight, RectList& blocks, RectList& gaps,
                        int32_t minArea, int32_t maxGaps, int32_t minWidth, int maxCandidates,
                        WhitespaceSearchStats* stats) {
  const size_t ownBlocks = blocks.size();
  std::vector<std::unique_ptr<LayoutRect>> arena;
  auto make = [&arena](int32_t l, int32_t t, int32_t r, int32_t b) {
    arena.push_back(std::make_unique<LayoutRect>());
    LayoutRect* rect = arena.back().get();
    rect->left = l;
    rect->top = t;
    rect->right = r;
    rect->bottom = b;
    rect->isText = false;
    return rect;
  };
  // The page's sides as obstacles: a gap may not touch the left or right
  // one, while the top and bottom ones count as text.
  blocks.Append(make(-1, 0, 0, pageHeight));
  blocks.Append(make(pageWidth, 0, Clamp32(int64_t{pageWidth} + 1), pageHeight));
  blocks.Append(make(0, -1, pageWidth, 0));
  blocks.back()->isText = true;
  blocks.Append(make(0, pageHeight, pageWidth, Clamp32(int64_t{pageHeight} + 1)));
  blocks.back()->isText = true;

  LayoutRect* page = make(0, 0, pageWidth, pageHeight);
  page->obstacles.assign(blocks.begin(), blocks.end());
  page->knownObstacles = static_cast<int32_t>(blocks.size());

  std::priority_queue<QueuedCandidate, std::vector<QueuedCandidate>, SmallerFirst> queue;
  uint64_t sequence = 0;
  // Candidates of area 0 are never taken, so they need no place in the queue.
  auto enqueue = [&](LayoutRect* c) {
    if (c->area > 0) queue.push({c->area, sequence++, c});
  };
  RecomputeBounds(*page);
  enqueue(page);

  std::vector<LayoutRect*> accepted;
  const size_t gapsBefore = gaps.size();
  int taken = 0;
  bool truncated = false;
  while (!queue.empty()) {
    if (taken >= maxCandidates) {
      truncated = true;
      break;
    }
    LayoutRect* c = queue.top().rect;
    queue.pop();
    ++taken;
    if (c->area < minArea) break;

    if (blocks.size() > static_cast<size_t>(c->knownObstacles)) {
      // Gaps accepted since this candidate was made are obstacles too.
      c->obstacles.insert(c->obstacles.end(), blocks.begin() + c->knownObstacles, blocks.end());
      c->knownObstacles = static_cast<int32_t>(blocks.size());
      RecomputeBounds(*c);
      enqueue(c);
      continue;
    }

    if (HoldsNoObstacle(*c)) {
      if (!IsColumnGap(*c, minWidth)) {
        ReleaseObstacles(*c);
        continue;
      }
      c->isText = false;
      blocks.Append(c);
      accepted.push_back(c);
      if (static_cast<uint32_t>(gapsBefore + accepted.size()) >= static_cast<uint32_t>(maxGaps)) {
        break;
      }
      continue;
    }

    const LayoutRect* pivot = ChoosePivot(*c);
    if (pivot) {
      for (int k = 0; k < 4; ++k) {
        int32_t l = c->left, t = c->top, r = c->right, b = c->bottom;
        if (k == 0) l = pivot->right;
        if (k == 1) r = pivot->left;
        if (k == 2) t = pivot->bottom;
        if (k == 3) b = pivot->top;
        if (!(l < r && t < b)) continue;
        LayoutRect* part = make(l, t, r, b);
        part->knownObstacles = c->knownObstacles;
        part->obstacles = c->obstacles;
        RecomputeBounds(*part);
        enqueue(part);
      }
    }
    ReleaseObstacles(*c);
  }

  // The accepted gaps pass to the gap list; everything else the search made
  // goes with the arena, so the borrowed obstacles leave the block list first.
  blocks.Items().resize(ownBlocks);
  for (LayoutRect* gap : accepted) {
    ReleaseObstacles(*gap);
    for (auto& owned : arena) {
      if (owned.get() == gap) {
        gaps.AppendOwned(owned.release());
        break;
      }
    }
  }
  if (stats) {
    stats->candidates = taken;
    stats->truncated = truncated;
  }
  return static_cast<int>(accepted.size());
}

void SortGapsByLeft(RectList& gaps) {
  std::stable_sort(gaps.Items().begin(), gaps.Items().end(),
                   [](const LayoutRect* a, const LayoutRect* b) { return a->left < b->left; });
}

void WidenBlocksToColumns(RectList& blocks, RectList& gaps, int32_t pageWidth) {
  for (LayoutRect* b : blocks) {
    int32_t l = 0;
    int32_t r = Clamp32(int64_t{pageWidth} - 1);
    bool gapLeft = false, gapRight = false;
    for (const LayoutRect* g : gaps) {
      // A gap counts wherever the block lies beside it, also when the block
      // reaches above the gap's top: a gap's top is the bottom of whatever
      // crosses the gutter above it, and a heading drawn close above two
      // columns overlaps their first lines. Taking only blocks whose top lies
      // inside the gap would leave those first lines page-wide, and the
      // right column's first line would then be read before the left
      // column's second.
      if (!(g->top < b->bottom && b->top < g->bottom)) continue;
      if (g->left > b->left) {
        r = std::min(r, g->left);
        gapRight = true;
      } else {
        l = std::max(l, g->right);
        gapLeft = true;
      }
    }
    b->left = gapLeft ? l : std::min(b->left, 0);
    b->right = gapRight ? r : std::max(b->right, Clamp32(int64_t{pageWidth} - 1));
  }
}

void PruneWhitespaceRects(RectList& blocks, RectList& gaps, int32_t pageWidth, int32_t unit) {
  SortGapsByLeft(gaps);
  WidenBlocksToColumns(blocks, gaps, pageWidth);
  gaps.RemoveIf([&](const LayoutRect& g) {
    int leftCount = 0, rightCount = 0;
    int32_t leftBest = 0, rightBest = 0;
    for (const LayoutRect* s : blocks) {
      if (!(s->top < g.bottom && s->bottom > g.top)) continue;
      const int32_t chars = s->charCount - (s->trailingSpace != 0 ? 1 : 0);
      if (s->right == g.left) {
        ++leftCount;
        leftBest = std::max(leftBest, chars);
      } else if (s->left == g.right) {
        ++rightCount;
        rightBest = std::max(rightBest, chars);
      }
    }
    const bool kept = leftCount >= 2 && rightCount >= 2 && leftBest >= 4 && rightBest >= 4 &&
                      (g.Width() > 2 * int64_t{unit} || (leftCount >= 4 && rightCount >= 4));
    return !kept;
  });
}

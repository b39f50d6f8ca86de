/*
 * Moves carry m_owned along with the pointers, so only the receiving list deletes the rectangles.
 */
#include "layout_rect.h"

#include <cassert>
#include <utility>

RectList::~RectList() { DeleteOwned(); }

RectList::RectList(RectList&& other) noexcept
    : m_items(std::move(other.m_items)), m_owned(other.m_owned) {
  other.m_items.clear();
  // A stale count would trip AppendOwned's assert on reuse.
  other.m_owned = 0;
}

RectList& RectList::operator=(RectList&& other) noexcept {
  if (this != &other) {
    // Assigning the vector alone would leak the rectangles owned so far.
    DeleteOwned();
    m_items = std::move(other.m_items);
    m_owned = other.m_owned;
    other.m_items.clear();
    other.m_owned = 0;
  }
  return *this;
}

LayoutRect* RectList::AppendOwned(LayoutRect* rect) {
  assert(m_owned == m_items.size());
  m_items.push_back(rect);
  ++m_owned;
  return rect;
}

void RectList::CutBackToOwned() { m_items.resize(m_owned); }

void RectList::DeleteOwned() {
  // Items() lets callers shrink the vector below m_owned.
  for (size_t i = 0; i < m_owned && i < m_items.size(); ++i) delete m_items[i];
  m_items.clear();
  m_owned = 0;
}

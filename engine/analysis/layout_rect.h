// The rectangles of the page-layout analysis behind the smart phrase reading:
// one record type serves as text block, page rectangle, page border strip,
// white-space candidate and accepted column gap. All coordinates are integers
// in page units (the unit of t_processed_strings), y growing downward.
#pragma once

#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

struct LayoutRect {
  std::vector<int32_t> rows;  // query rows of a text block, in the order added
  int32_t leadingSpace = 0;   // width of the leading blanks of the first row
  int32_t trailingSpace = 0;  // width of the trailing blanks of the last row
  int32_t baseline = 0;       // integer part of the rows' shared baseline
  int32_t left = 0;           // adjusted by blanks, later widened to the column
  int32_t rawLeft = 0;        // as built from the rows, never adjusted
  int32_t top = 0;
  int32_t right = 0;     // adjusted by blanks, later widened to the column
  int32_t rawRight = 0;  // as built from the rows
  int32_t bottom = 0;
  // Of a white-space candidate; 64 bits so that no page size can overflow it.
  int64_t area = 0;
  int32_t renderOrder = 0;
  // Length of the search's global obstacle list when `obstacles` was last
  // brought up to date.
  int32_t knownObstacles = 0;
  // A candidate's own list of the rectangles that touch or cross it; it
  // never owns them.
  std::vector<LayoutRect*> obstacles;
  int32_t charCount = 0;  // sum of str_len over the rows
  // Set for text blocks and the top and bottom page strips; cleared for the
  // left and right strips and everything the white-space search makes.
  bool isText = true;
  bool removed = false;  // marked for deletion by the overlap sweep

  int64_t Width() const { return int64_t{right} - left; }
  int64_t Height() const { return int64_t{bottom} - top; }
};

// An ordered list of rectangles. An owning list deletes its first
// OwnedCount() items with itself; items appended with Append are borrowed and
// must sit behind the owned ones (the white-space search appends the page
// strips and the gaps it finds behind the text blocks it works on).
// Not thread-safe; not copyable.
class RectList {
 public:
  RectList() = default;
  ~RectList();
  RectList(RectList&& other) noexcept;
  RectList& operator=(RectList&& other) noexcept;
  RectList(const RectList&) = delete;
  RectList& operator=(const RectList&) = delete;

  // Takes ownership; only while no borrowed item has been appended.
  LayoutRect* AppendOwned(LayoutRect* rect);
  void Append(LayoutRect* rect) { m_items.push_back(rect); }

  size_t size() const { return m_items.size(); }
  bool empty() const { return m_items.empty(); }
  size_t OwnedCount() const { return m_owned; }
  LayoutRect* operator[](size_t i) const { return m_items[i]; }
  LayoutRect* back() const { return m_items.back(); }
  std::vector<LayoutRect*>::const_iterator begin() const { return m_items.begin(); }
  std::vector<LayoutRect*>::const_iterator end() const { return m_items.end(); }
  // The items themselves, for sorting.
  std::vector<LayoutRect*>& Items() { return m_items; }

  // Drops the borrowed items past the owned ones (they are not deleted).
  void CutBackToOwned();
  // Removes, keeping the order of the others, every item for which `drop`
  // is true; owned ones are deleted. Only on a list of owned items.
  template <typename Pred>
  void RemoveIf(Pred drop);

 private:
  void DeleteOwned();

  std::vector<LayoutRect*> m_items;
  size_t m_owned = 0;
};

template <typename Pred>
void RectList::RemoveIf(Pred drop) {
  assert(m_owned == m_items.size());
  size_t kept = 0;
  for (LayoutRect* rect : m_items) {
    if (drop(*rect)) {
      delete rect;
    } else {
      m_items[kept++] = rect;
    }
  }
  m_items.resize(kept);
  m_owned = kept;
}

// Truncation toward zero into an int, saturating where a double lies beyond
// the int range (NaN reads as 0): page units never come near the limits, but
// a damaged database must not make the conversion undefined.
inline int TruncToInt(double value) {
  if (!(value == value)) return 0;
  if (value >= 2147483647.0) return 2147483647;
  if (value <= -2147483648.0) return -2147483647 - 1;
  return static_cast<int>(std::trunc(value));
}

// a + b (or any int64 result) pinned to the int32 range, for edge arithmetic
// on values that came from the database.
inline int32_t Clamp32(int64_t value) {
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

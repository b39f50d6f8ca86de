#include "text_blocks.h"

#include <algorithm>
#include <cstdint>
#include <map>

namespace {

bool IsBlankOrEmpty(const wxString& text) {
  for (wxUniChar c : text) {
    if (c != ' ') return false;
  }
  return true;
}

// The character at `pos` is a blank. str_len counts a replacement text or an
// image marker as one character, so it may run past the text: a position
// beyond it holds no blank.
bool BlankAt(const wxString& text, long pos) {
  return pos >= 0 && static_cast<size_t>(pos) < text.length() && text[pos] == ' ';
}

// Width of the trailing blanks of a row of `len` characters; the first
// character never counts.
int32_t TrailingSpace(const wxString& text, int len, int32_t sw) {
  if (!BlankAt(text, len - 1L)) return 0;
  int64_t sum = sw;
  for (long k = len - 2L; k >= 1 && BlankAt(text, k); --k) sum += sw;
  return static_cast<int32_t>(std::clamp<int64_t>(sum, 0, INT32_MAX));
}

int32_t LeadingSpace(const wxString& text, int len, int32_t sw) {
  if (!BlankAt(text, 0)) return 0;
  int64_t sum = sw;
  for (long j = 1; j <= len - 1L && BlankAt(text, j); ++j) sum += sw;
  return static_cast<int32_t>(std::clamp<int64_t>(sum, 0, INT32_MAX));
}

// The text of a block: its rows' texts, without the blanks at either end.
wxString BlockText(const LayoutRect& block, const std::vector<PhraseRow>& rows) {
  wxString text;
  for (int32_t row : block.rows) text += rows[static_cast<size_t>(row)].str;
  return text.Strip(wxString::both);
}

// Whether two overlapping blocks are one text drawn twice (a shadow, a fake
// bold), one copy holding the other. Different texts drawn over each other
// are both read: the letters of a logo kerned into each other (the small
// raised A of a typeset logo over the L before it) are no hidden text.
bool SameTextDrawnTwice(const wxString& a, const wxString& b) {
  if (a.empty() || b.empty()) return false;
  return a.Find(b) != wxNOT_FOUND || b.Find(a) != wxNOT_FOUND;
}

// Marks the hidden one of every overlapping pair: a left-to-right sweep over
// the blocks' left and right edges, comparing each entering block with the
// blocks still open.
void MarkHiddenBlocks(const RectList& blocks, const std::vector<PhraseRow>& rows) {
  std::map<const LayoutRect*, wxString> texts;
  for (const LayoutRect* block : blocks) texts[block] = BlockText(*block, rows);
  struct Event {
    LayoutRect* block;
    bool entering;
  };
  std::map<int32_t, std::vector<Event>> events;
  for (LayoutRect* block : blocks) {
    events[block->left].push_back({block, true});
    events[block->right].push_back({block, false});
  }
  std::vector<LayoutRect*> active;
  for (auto& [x, list] : events) {
    for (const Event& event : list) {
      LayoutRect* u = event.block;
      if (!event.entering) {
        auto it = std::find(active.begin(), active.end(), u);
        if (it != active.end()) active.erase(it);
        continue;
      }
      for (LayoutRect* v : active) {
        if (!BlocksOverlap(*u, *v) || !SameTextDrawnTwice(texts[u], texts[v])) continue;
        // The block drawn earlier is hidden; on a tie the entering one goes.
        if (u->renderOrder > v->renderOrder) {
          v->removed = true;
        } else {
          u->removed = true;
        }
      }
      active.push_back(u);
    }
  }
}

}  // namespace

bool BlocksOverlap(const LayoutRect& u, const LayoutRect& v) {
  const int64_t uw = u.Width(), vw = v.Width();
  const int64_t uh = u.Height(), vh = v.Height();
  const int64_t hw = std::min(uw, vw) / 2;
  const int64_t hh = std::min(uh, vh) / 2;
  if (u.right < v.left + hw || v.right < u.left + hw || u.bottom < v.top + hh ||
      v.bottom < u.top + hh) {
    return false;
  }
  const int64_t overlap = (int64_t{std::min(u.bottom, v.bottom)} - std::max(u.top, v.top)) *
                          (int64_t{std::min(u.right, v.right)} - std::max(u.left, v.left));
  // A quarter of both areas: text drawn twice (a shadow, a fake bold) covers
  // most of each copy, while a footnote mark or an accent set into a line
  // covers all of itself but little of the line; taking either quarter
  // would delete the whole line drawn before the mark.
  return overlap > (uw * uh) / 4 && overlap > (vw * vh) / 4;
}

RectList BuildTextBlocks(const std::vector<PhraseRow>& rows, SpaceWidthTable& widths) {
  RectList blocks;
  LayoutRect* block = nullptr;
  int32_t openingBaseline = -1;  // baseline of the row that opened `block`
  for (size_t i = 0; i < rows.size(); ++i) {
    const PhraseRow& row = rows[i];
    if (IsBlankOrEmpty(row.str)) continue;
    const int len = row.strLen;
    const int32_t baseline = TruncToInt(row.baseline);
    const int fontNum = TruncToInt(row.fontNum);
    const int fontSize = TruncToInt(row.fontSize);
    const int32_t sw = TruncToInt(LookUpSpaceWidth(widths, fontNum, fontSize));
    const int32_t trailing = TrailingSpace(row.str, len, sw);
    const int32_t x = TruncToInt(row.x + 0.5);
    const int32_t y = TruncToInt(row.y + 0.5);
    const int32_t w = TruncToInt(row.w);
    const int32_t h = TruncToInt(row.h);
    if (block && baseline == openingBaseline) {
      block->rows.push_back(static_cast<int32_t>(i));
      block->charCount += len;
      // Right and bottom grow from the block's new left and top, not from
      // the row's own position.
      block->left = block->rawLeft = std::min(block->left, x);
      block->top = std::min(block->top, y);
      block->right = block->rawRight = std::max(block->right, Clamp32(int64_t{block->left} + w));
      block->bottom = std::max(block->bottom, Clamp32(int64_t{block->top} + h));
      block->trailingSpace = trailing;
      continue;
    }
    block = blocks.AppendOwned(new LayoutRect);
    block->rows.push_back(static_cast<int32_t>(i));
    block->charCount = len;
    block->left = block->rawLeft = x;
    block->top = y;
    block->right = block->rawRight = Clamp32(int64_t{x} + w);
    block->bottom = Clamp32(int64_t{y} + h);
    block->baseline = baseline;
    block->renderOrder = TruncToInt(static_cast<double>(row.renderOrder));
    block->leadingSpace = LeadingSpace(row.str, len, sw);
    block->trailingSpace = trailing;
    openingBaseline = baseline;
  }

  // The blanks at either end are no ink: narrow the box by them.
  for (LayoutRect* b : blocks) {
    if (b->trailingSpace != 0)
      b->right = std::max(b->left, Clamp32(b->right - 2 * int64_t{b->trailingSpace}));
    if (b->leadingSpace != 0)
      b->left = std::min(Clamp32(int64_t{b->left} - b->leadingSpace), b->right);
  }
  std::stable_sort(blocks.Items().begin(), blocks.Items().end(),
                   [](const LayoutRect* a, const LayoutRect* b) { return a->top < b->top; });
  MarkHiddenBlocks(blocks, rows);
  blocks.RemoveIf([](const LayoutRect& b) { return b.removed; });
  return blocks;
}

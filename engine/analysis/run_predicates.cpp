#include "run_predicates.h"

#include <algorithm>
#include <cmath>

namespace {

// The most blanks a gap between two runs stands for (before the one taken
// off when neither run has a blank of its own).
constexpr int kMaxGapBlanks = 4;

bool EndsWithBlank(const std::string& text) { return !text.empty() && text.back() == ' '; }

bool StartsWithBlank(const std::string& text) { return !text.empty() && text[0] == ' '; }

// The code point whose UTF-8 form ends `text`, -1 for none (an empty text
// or a broken last sequence).
long long LastCodePoint(const std::string& text) {
  size_t at = text.size();
  while (at > 0 && (static_cast<unsigned char>(text[at - 1]) & 0xC0) == 0x80) --at;
  if (at == 0) return -1;
  --at;
  const auto lead = static_cast<unsigned char>(text[at]);
  const size_t length = text.size() - at;
  if (lead < 0x80) return length == 1 ? lead : -1;
  const size_t expected = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (expected != length) return -1;
  long long cp = lead & (0x7F >> length);
  for (size_t k = at + 1; k < text.size(); ++k) cp = (cp << 6) | (text[k] & 0x3F);
  return cp;
}

// The code point whose UTF-8 form opens `text`, -1 for none.
long long FirstCodePoint(const std::string& text) {
  if (text.empty()) return -1;
  const auto lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80) return lead;
  const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (length == 0 || text.size() < length) return -1;
  long long cp = lead & (0x7F >> length);
  for (size_t k = 1; k < length; ++k) {
    if ((static_cast<unsigned char>(text[k]) & 0xC0) != 0x80) return -1;
    cp = (cp << 6) | (text[k] & 0x3F);
  }
  return cp;
}

}  // namespace

bool IsHanOrKana(long long codePoint) {
  return (codePoint >= 0x2E80 && codePoint <= 0x9FFF) ||
         (codePoint >= 0xF900 && codePoint <= 0xFAFF) ||
         (codePoint >= 0xFF00 && codePoint <= 0xFFEF);
}

bool MeetHanOrKana(const TextRun& a, const TextRun& b) {
  return IsHanOrKana(FirstCodePoint(b.text)) && IsHanOrKana(LastCodePoint(a.text));
}

bool IsHangulWordGap(const std::string& before, const std::string& after, double gap,
                     int fontSize) {
  return gap > kHangulWordGap * fontSize && IsHangulSyllable(LastCodePoint(before)) &&
         IsHangulSyllable(FirstCodePoint(after));
}

bool IsSameLine(const TextRun& a, const TextRun& b) {
  return std::fabs(a.baseline - b.baseline) < 0.5 * std::min(a.h, b.h);
}

bool IsDuplicateRun(const TextRun& prev, const TextRun& cur) {
  if (cur.strLen < 3 || prev.strLen < cur.strLen) return false;
  const double grow = std::min(0.25 * prev.w, 0.25 * prev.h);
  return prev.x - grow < cur.x && prev.y - grow < cur.y && cur.x + cur.w < prev.x + prev.w + grow &&
         cur.y + cur.h < prev.y + prev.h + grow;
}

bool IsRedrawnRun(const TextRun& placed, const TextRun& cur) {
  const double near = 0.25 * std::min(cur.w, cur.h);
  return cur.strLen <= 2 && cur.fontSize == placed.fontSize && cur.text == placed.text &&
         std::fabs(cur.x - placed.x) < near && std::fabs(cur.y - placed.y) < near;
}

bool MeasureRunGap(const TextRun& a, const TextRun& b, double spaceFactor, int* spaces,
                   SpaceWidthTable& widths) {
  const double sw = std::min(LookUpSpaceWidth(widths, a.fontNum, a.fontSize),
                             LookUpSpaceWidth(widths, b.fontNum, b.fontSize));
  const double gap = b.x - (a.x + a.w);
  *spaces = 0;
  if (gap <= 0) return gap > -2 * sw && a.fontSize == b.fontSize;

  const double gap2 = gap * gap;
  const double sw2 = sw * sw;
  const double factor2 = spaceFactor * spaceFactor;
  if (gap2 < factor2 * sw2 && (!b.isWord || gap2 < 0.5 * factor2 * sw2) &&
      !IsHangulWordGap(a.text, b.text, gap, std::min(a.fontSize, b.fontSize))) {
    return a.fontSize == b.fontSize;
  }
  if (gap2 < sw2 + 0.001) {
    *spaces = 1;
    return true;
  }
  // The number of whole space widths in the gap, plus one that the test
  // below takes off again when neither run brings a blank of its own. The
  // count must grow with the gap: one taken from the space width alone
  // (about sw - 1 blanks whatever the gap) never joins ordinary word gaps of
  // a 10-point font and joins runs of a small font across any distance, a
  // column gutter included. Four widths are already far too wide to join,
  // so the count stops there: a tab stop must not append hundreds of blanks.
  const double spanned = sw > 0 ? gap / sw : kMaxGapBlanks;
  int n = spanned < kMaxGapBlanks ? static_cast<int>(spanned) + 1 : kMaxGapBlanks;
  if (n < 1) n = 1;
  if (!EndsWithBlank(a.text) && !StartsWithBlank(b.text)) --n;
  *spaces = n;
  return n <= 2;
}

bool CanJoinRuns(const TextRun& a, const TextRun& b, double spaceFactor, int* spaces,
                 SpaceWidthTable& widths) {
  *spaces = 0;
  if (!IsSameLine(a, b)) return false;
  if (a.fontNum != b.fontNum) {
    // Only the blank count matters here: a single character in another font
    // (a symbol, an accent) continues the word it touches.
    MeasureRunGap(a, b, spaceFactor, spaces, widths);
    return *spaces == 0 && b.strLen == 1 && a.fontSize == b.fontSize;
  }
  if (!MeasureRunGap(a, b, spaceFactor, spaces, widths)) return false;
  return (b.y < a.baseline && a.baseline < b.y + b.h) ||
         (a.y < b.baseline && b.baseline < a.y + a.h);
}

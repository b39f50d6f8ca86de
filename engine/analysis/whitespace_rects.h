// Column gaps: tall empty rectangles between the text blocks of a page, found
// by a maximal-white-space search (a queue of candidates, the largest taken
// first and split around the obstacle nearest its centre until it holds no
// obstacle), then pruned to those with enough text on both sides. Also the
// widening of blocks to the columns the gaps bound.
#pragma once

#include <cstdint>

#include "layout_rect.h"

// How a search went, for the job log and the benchmarks.
struct WhitespaceSearchStats {
  int candidates = 0;      // candidates taken from the queue
  bool truncated = false;  // stopped at the candidate limit
};

// The candidates a search takes from its queue on one page before it gives
// up and keeps what it has accepted so far. Measured with
// bench/phrase_analysis.sh (min_area 0, so the search runs until its queue is
// empty): the pages of Debian's PDF manuals need at most about 1 600, a
// two-column page of 10-point text about 1 900, one of 4-point text (35 000
// characters) about 4 500, a table page of 1 088 single words about 7 900.
// A table page whose cells join in pairs (about 450 blocks of uneven widths)
// needs 27 000 to 41 000 to finish, yet has found all or nearly all its gaps
// by 20 000: the largest candidates come first, the tail is slivers between
// words. A candidate costs about 0.5 us, so the limit keeps every page near
// 10 ms; unbounded, 4 000 scattered blocks take half a second.
inline constexpr int kMaxWhitespaceCandidates = 20000;

// Searches the page [0, pageWidth] x [0, pageHeight] for gaps among the text
// blocks of `blocks`, which the search treats as its obstacles. Every gap it
// accepts is appended to `gaps` (which owns it) and returned in the count.
// The search stops when the largest candidate's area is below `minArea`, when
// the number of gaps (compared unsigned, so 0 means 1 and a negative value
// never stops it) reaches `maxGaps`, when no candidate is left, or after
// `maxCandidates` candidates. A gap is at least `minWidth` wide, at least
// three times as high as wide, touches no page side and no earlier gap, and
// touches a block of four or more characters. `blocks` is left as it was
// given (the page strips and the gaps it borrows as obstacles are removed
// again).
int FindWhitespaceRects(int32_t pageWidth, int32_t pageHeight, RectList& blocks, RectList& gaps,
                        int32_t minArea, int32_t maxGaps, int32_t minWidth,
                        int maxCandidates = kMaxWhitespaceCandidates,
                        WhitespaceSearchStats* stats = nullptr);

// Shrinks `c` to its obstacles: keeps those that touch or cross its bounds,
// then takes as bounds their innermost edges (the smallest right and bottom,
// the largest left and top) and sets its area (0 when empty or inverted).
void RecomputeBounds(LayoutRect& c);

// The obstacle of `c` nearest its centre (the first of equal scores); null
// when `c` has none with a score above -1.
LayoutRect* ChoosePivot(const LayoutRect& c);

// Whether the empty candidate `c` is a column gap: at least `minWidth` wide,
// no wider than a third of its height, bounded by no page side nor earlier
// gap, and touching a block of at least four characters.
bool IsColumnGap(const LayoutRect& c, int32_t minWidth);

// Widens every block to its column: to the right edge of the nearest gap on
// its left and the left edge of the nearest gap on its right (a gap counts
// where its vertical span overlaps the block's), else to 0 and
// pageWidth - 1 (never narrowing it).
void WidenBlocksToColumns(RectList& blocks, RectList& gaps, int32_t pageWidth);

// Sorts the gaps by left edge, widens the blocks to them and deletes every gap
// that lacks, on each side, two blocks touching it of which one holds four
// characters (a trailing blank does not count); a gap no wider than
// 2 x unit needs four blocks on each side.
void PruneWhitespaceRects(RectList& blocks, RectList& gaps, int32_t pageWidth, int32_t unit);

// Sorts by left edge; equal lefts keep their order.
void SortGapsByLeft(RectList& gaps);

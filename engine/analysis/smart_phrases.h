// Smart phrase reading: the processed strings of one page in reading order,
// with the column gaps found between them. The analysis behind the rule
// scripts' read_phrases_by_smart_algorithm; it knows nothing of Lua.
#pragma once

#include <cstdint>
#include <vector>

#include "font_analysis.h"
#include "text_blocks.h"
#include "whitespace_rects.h"

class CJob;

struct GapBox {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};

struct SmartPhrases {
  // False when the search accepted no gap at all; the list may then be empty
  // also when it is true (the pruning removed every gap).
  bool hasGaps = false;
  std::vector<GapBox> gaps;  // ascending left edge
  // False when the page has no block (no strings, or only blank ones).
  bool hasPhrases = false;
  std::vector<PhraseRow> phrases;  // in reading order
  WhitespaceSearchStats search;
};

// Groups `rows` (one page, in query order) into blocks, finds and prunes the
// column gaps of a page of pageWidth x pageHeight and returns the rows in
// reading order. A gap must be at least (3 x unit) / 2 wide; minArea and
// maxGaps bound the search (see FindWhitespaceRects). A block of a single
// character followed by blanks is left out. The row whose id is 1 gets
// margin 0.
SmartPhrases AnalysePagePhrases(std::vector<PhraseRow> rows, int32_t pageWidth, int32_t pageHeight,
                                SpaceWidthTable& widths, int32_t minArea, int32_t maxGaps,
                                int32_t unit);

// Reads the processed strings of `page` from the job's extraction database
// and analyses them with the writer's page size and the job's space widths.
// A page without strings gives a result with neither gaps nor phrases.
// Throws the SQLite wrapper's exception on a database error.
SmartPhrases ReadSmartPhrases(CJob& job, int32_t page, int32_t minArea, int32_t maxGaps,
                              int32_t unit);

// A font and size of a processed string, as the script receives them.
struct FontKey {
  double fontNum = 0;
  double fontSize = 0;
  bool operator==(const FontKey& other) const {
    return fontNum == other.fontNum && fontSize == other.fontSize;
  }
};

// ReadSmartPhrases without the strings of the fonts and sizes `leaveOut`: they
// neither bound the column gaps nor are among the phrases (a watermark set
// across the text, which would close the gutter it crosses). Reads the page
// itself, neither taking it from the pages read ahead nor moving them on.
SmartPhrases ReadSmartPhrasesLeavingOut(CJob& job, int32_t page, int32_t minArea, int32_t maxGaps,
                                        int32_t unit, const std::vector<FontKey>& leaveOut);

// Text blocks: the processed strings of one page grouped by shared baseline,
// the first step of the smart phrase reading. A block is the box its rows
// cover, narrowed by the width of its leading and trailing blanks; blocks
// drawn over each other are reduced to the one drawn last.
#pragma once

#include <wx/string.h>

#include <string>
#include <vector>

#include "font_analysis.h"
#include "layout_rect.h"

// One row of the phrase query ("select t.*,v.margin from t_processed_strings
// ..."), held in memory while the page is analysed.
struct PhraseRow {
  long long id = 0;
  wxString str;
  // The stored bytes of str, as the script receives them, kept where the row is
  // read: mostly on the thread that reads ahead of the script.
  std::string utf8;
  int strLen = 0;
  double x = 0;
  double y = 0;
  double w = 0;
  double h = 0;
  double baseline = 0;
  double fontNum = 0;   // read as a real, as the script receives it
  double fontSize = 0;  // read as a real, as the script receives it
  long long color = 0;
  long long page = 0;
  long long renderOrder = 0;
  long long flag = 0;
  long long margin = 0;  // 0 where v_strings_with_margin has no row
};

// Builds the blocks of `rows` into a new owning list, sorted by top (rows of
// equal top keep their order). Rows that are empty or only blanks make no
// block. Consecutive rows whose integer baseline equals that of the row that
// opened the current block join it, however far apart they are (the block's
// right edge then grows only to its left edge plus the wider row's width).
// Space widths come from `widths` (truncated; a missing font and size reads
// as 0 and is added). Where two blocks holding one text (one copy's text,
// blanks at either end aside, holds the other's) overlap (BlocksOverlap),
// the one with the smaller render order goes; on equal render orders the
// one whose left edge is met later in the left-to-right sweep. Overlapping
// blocks of different texts both stay.
RectList BuildTextBlocks(const std::vector<PhraseRow>& rows, SpaceWidthTable& widths);

// Whether u and v overlap by more than half their smaller width and height
// and by more than a quarter of either's area.
bool BlocksOverlap(const LayoutRect& u, const LayoutRect& v);

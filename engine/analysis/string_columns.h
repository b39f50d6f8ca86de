// Column positions shared by t_strings and t_processed_strings (the two
// tables have the same first thirteen columns; the fourteenth is is_word in
// t_strings and flag in t_processed_strings), for reading "select *" rows by
// index.
#pragma once

enum StringColumn {
  kColId = 0,
  kColStr = 1,
  kColStrLen = 2,
  kColX = 3,
  kColY = 4,
  kColW = 5,
  kColH = 6,
  kColBaseline = 7,
  kColFontNum = 8,
  kColFontSize = 9,
  kColColor = 10,
  kColPage = 11,
  kColRenderOrder = 12,
  kColIsWord = 13,  // t_strings
  kColFlag = 13,    // t_processed_strings
  kColMargin = 14,  // the phrase query's margin, joined from v_strings_with_margin
};

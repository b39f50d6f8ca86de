// StringScanner: the source text of the XML parser and the other tokenisers:
// a String followed by a saved selection and a saved cursor.
//
// The scanning operations themselves are String's (SkipWhitespace,
// SelectName, SelectDigits, SelectWord, SelectQuoted, SelectAttributeValue,
// SelectBalanced, SelectBalancedSkipQuotes; core_string.h), so they work on
// any String; a StringScanner only adds room to park one token and one cursor
// while another is looked at. Not thread-safe.
#ifndef COMPILER_CORE_STRING_SCANNER_H_
#define COMPILER_CORE_STRING_SCANNER_H_

#include <cstdint>
#include <utility>

#include "core_string.h"

// White space of the scanner (tab, LF, CR, space) as a set for the walks.
inline constexpr String::CharSet kScannerBlanks("\t\n\r ", false);

class StringScanner : public String {
 public:
  StringScanner() = default;
  explicit StringScanner(const String& text) : String(text) {}

  // Exchanges the selection with the saved selection.
  void SwapSavedSelection() {
    uint32_t start = selection_start(), end = selection_end();
    // The saved range may come from before the text changed: keep it inside.
    SetSelection(saved_selection_start, saved_selection_end);
    saved_selection_start = start;
    saved_selection_end = end;
  }

  uint32_t saved_selection_start = 0;
  uint32_t saved_selection_end = 0;
  int32_t saved_cursor = -1;
  uint8_t saved_char_length = 1;
};

#endif  // COMPILER_CORE_STRING_SCANNER_H_

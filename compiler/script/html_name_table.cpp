/*
 * Looks up an HTML name's number in a ternary tree and gives a number's class bits and spelling; 0
 * stands for no name.
 */
#include "html_name_table.h"

#include "ternary_tree.h"

extern const uint16_t kHtmlNameClasses[kHtmlNameCount + 1];
extern const char kHtmlNameText[];
// The entry after the last name's start lets its length, too, be a difference of neighbours.
extern const uint16_t kHtmlNameStarts[kHtmlNameCount + 2];

uint8_t LookupHtmlName(const char16_t* text, uint32_t n) {
  uint32_t state = 0;
  uint16_t value = 0;
  if (n == 0 || TernaryTreeAdvanceFolded(&state, kHtmlNameTree, text, n, &value)) return 0;
  return static_cast<uint8_t>(value);
}

uint16_t HtmlNameClass(uint32_t number) {
  return number <= kHtmlNameCount ? kHtmlNameClasses[number] : 0;
}

const char* HtmlNameText(uint32_t number, uint32_t* n) {
  if (number == 0 || number > kHtmlNameCount) {
    *n = 0;
    return "";
  }
  *n = kHtmlNameStarts[number + 1] - kHtmlNameStarts[number];
  return kHtmlNameText + kHtmlNameStarts[number];
}

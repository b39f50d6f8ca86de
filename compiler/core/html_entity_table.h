// The HTML 4.01 named character references (the 252 of the standard plus
// "apos"), as the character-reference decoders and the HTML conversion read
// them. Row 0 is empty (code point 0, name ""); rows 1-253 are sorted by code
// point, so row 1 is "quot" (34) and row 253 "diams" (9830). Constant data
// (generated: html_entity_table_data.cpp); thread-safe.
#ifndef FOLIVANE_COMPILER_CORE_HTML_ENTITY_TABLE_H_
#define FOLIVANE_COMPILER_CORE_HTML_ENTITY_TABLE_H_

#include <cstdint>

struct HtmlEntity {
  uint16_t code_point;
  const char* name;  // ASCII, zero-terminated
};

inline constexpr int kHtmlEntityRowCount = 254;
extern const HtmlEntity kHtmlEntities[kHtmlEntityRowCount];

// The row of the entity with exactly these `length` name bytes (case-
// sensitive: "amp" is row 2, "AMP" none); 0 when there is none.
int FindHtmlEntityByName(const char* name, int length);

// The row of the entity for a code point, 0 when there is none (0x41 has
// none; 9830 gives 253).
int FindHtmlEntityByCodePoint(uint32_t code_point);

#endif  // FOLIVANE_COMPILER_CORE_HTML_ENTITY_TABLE_H_

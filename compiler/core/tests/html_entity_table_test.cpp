/*
 * Checks the entity table and its two lookups, by name and by code point, which both answer with a
 * row number. Fixed samples come first, then a walk over the rows from 1 on shows that both
 * lookups lead back to the row they started from. Row 0 is the answer for a miss.
 */
#include "html_entity_table.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(HtmlEntityTable, Lookups) {
  EXPECT_EQ(kHtmlEntities[1].code_point, 34);
  EXPECT_STREQ(kHtmlEntities[6].name, "nbsp");
  EXPECT_STREQ(kHtmlEntities[253].name, "diams");
  const struct {
    const char* name;
    int row;
    uint16_t code_point;
  } names[] = {{"amp", 2, 38},     {"apos", 3, 39},     {"quot", 1, 34}, {"diams", 253, 9830},
               {"euro", -1, 8364}, {"eacute", -1, 233}, {"AMP", 0, 0},   {"am", 0, 0},
               {"ampx", 0, 0},     {"Eacute", -1, 201}, {"", 0, 0}};
  for (const auto& c : names) {
    int row = FindHtmlEntityByName(c.name, static_cast<int>(std::strlen(c.name)));
    // A row of -1 leaves the row number unchecked, so "euro" is tested only through its code point
    // 8364.
    if (c.row >= 0) {
      EXPECT_EQ(row, c.row) << c.name;
    }
    // A miss gives row 0, whose code point is 0, so "AMP" and "ampx" need no branch of their own.
    EXPECT_EQ(kHtmlEntities[row].code_point, c.code_point) << c.name;
  }
  // Every name is found and leads back to its own row.
  for (int row = 1; row < kHtmlEntityRowCount; ++row) {
    const char* name = kHtmlEntities[row].name;
    EXPECT_EQ(FindHtmlEntityByName(name, static_cast<int>(std::strlen(name))), row) << name;
    EXPECT_EQ(FindHtmlEntityByCodePoint(kHtmlEntities[row].code_point), row) << name;
  }
  const struct {
    uint32_t code_point;
    int row;
  } code_points[] = {{9830, 253}, {0x41, 0}, {34, 1}, {0, 0}, {0x4E2D, 0}, {0x10000, 0}};
  for (const auto& c : code_points) {
    EXPECT_EQ(FindHtmlEntityByCodePoint(c.code_point), c.row) << c.code_point;
  }
}

}  // namespace

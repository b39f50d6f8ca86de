/*
 * Table-driven checks of TruncateFontSize and IsSlanted, each failure naming its input, so the
 * tolerance, the clamping and the perpendicularity rule can be changed with their edge cases in
 * view.
 */
#include "text_geometry.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(TruncateFontSize, TruncatesExceptJustBelowAnInteger) {
  // 11.9998 lies 2e-4 below 12, outside the tolerance, and truncates to 11. 1e300 must be capped
  // before the cast to int, which is undefined for it.
  const struct {
    double size;
    int expected;
  } cases[] = {{12.0, 12}, {12.9, 12}, {11.99999, 12}, {11.9999, 12},   {11.9998, 11},
               {0.5, 0},   {-3, 0},    {NAN, 0},       {1e300, 1000000}};
  for (const auto& c : cases) EXPECT_EQ(TruncateFontSize(c.size), c.expected) << c.size;
}

TEST(IsSlanted, ShearIsSlantRotationIsNot) {
  const double identity[6] = {1, 0, 0, 1, 0, 0};
  const double page72[6] = {1, 0, 0, -1, 0, 792};  // upright page at 72 dpi
  const double rotated90[6] = {0, 1, 1, 0, 0, 0};  // a /Rotate 90 page
  const double rotated30[6] = {0.866025403784, 0.5, -0.5, 0.866025403784, 100, 100};
  // The y axis leans by 0.3: under page72 the axes become (1, 0) and (0.3, -1), whose dot product
  // 0.3 is far above the threshold.
  const double sheared[6] = {1, 0, 0.3, 1, 72, 700};
  const double scaled[6] = {12, 0, 0, 10, 5, 5};
  struct Case {
    const char* name;
    const double* text;
    const double* ctm;
    bool expected;
  };
  const Case cases[] = {
      {"upright", identity, page72, false},
      {"rotated page", identity, rotated90, false},
      {"rotated by cm", identity, rotated30, false},
      {"scaled", scaled, page72, false},
      {"sheared text matrix", sheared, page72, true},
      {"sheared text on a rotated page", sheared, rotated90, true},
  };
  for (const Case& c : cases) EXPECT_EQ(IsSlanted(c.text, c.ctm), c.expected) << c.name;
}

}  // namespace

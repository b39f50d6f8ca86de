/*
 * Table-driven checks of painted-region records, of the rounding of device rectangles to whole
 * pixels, and of the range one coordinate of a cubic curve covers. In the region table each case
 * replays its steps on a fresh tracker; harvest steps pass the shared output list, which is
 * flattened to one string for comparison. The other two tables make a single function call per
 * row.
 */
#include "region_tracker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// One painting step of a case: f fill, s stroke (a rule), S stroke that
// draws a shape, i image, m image mask, h harvest; each with its box.
struct Step {
  char op;
  // Unused by a harvest step, which the table therefore gives an empty {}.
  PixelBox box;
};

std::string Regions(const std::vector<DrawnRegion>& regions) {
  std::string s;
  for (const DrawnRegion& r : regions) {
    s += std::to_string(r.xMin) + "," + std::to_string(r.yMin) + "," + std::to_string(r.xMax) +
         "," + std::to_string(r.yMax) + ":" + std::to_string(r.kind) + ";";
  }
  return s;
}

TEST(RegionTracker, RulesTable) {
  // a and b share rows but no columns, so the expected text shows whether one box or their union
  // (10,5,39,19) was kept. c is a single pixel row at the top. wide overhangs the 100 by 100
  // bitmap on three sides: -5 becomes 0, 150 and 120 become 99.
  const PixelBox a{10, 10, 19, 19}, b{30, 5, 39, 14}, c{0, 0, 99, 0}, wide{-5, 90, 150, 120};
  struct Case {
    const char* name;
    std::vector<Step> steps;
    const char* expected;
  };
  const Case cases[] = {
      {"one fill", {{'f', a}, {'h', {}}}, "10,10,19,19:1;"},
      {"fills grow one record", {{'f', a}, {'f', b}, {'h', {}}}, "10,5,39,19:1;"},
      {"a stroke after a fill widens it", {{'f', a}, {'s', b}, {'h', {}}}, "10,5,39,19:1;"},
      {"a first stroke only starts the record", {{'s', a}, {'h', {}}}, ""},
      {"later strokes count", {{'s', a}, {'s', b}, {'h', {}}}, "30,5,39,14:1;"},
      {"a first stroke that draws a shape counts", {{'S', a}, {'h', {}}}, "10,10,19,19:1;"},
      {"a shape after a rule", {{'s', a}, {'S', b}, {'h', {}}}, "30,5,39,14:1;"},
      {"a shape after an image restarts the record",
       {{'i', b}, {'S', a}, {'h', {}}},
       "10,10,19,19:1;"},
      {"an image restarts the record", {{'f', a}, {'i', b}, {'h', {}}}, "30,5,39,14:2;"},
      {"a fill after an image restarts it", {{'i', b}, {'f', a}, {'h', {}}}, "10,10,19,19:1;"},
      {"a stroke after an image discards it", {{'i', b}, {'s', a}, {'h', {}}}, ""},
      {"a mask alone is not tracked", {{'m', a}, {'h', {}}}, ""},
      {"a mask widens a tracked record", {{'f', a}, {'m', b}, {'h', {}}}, "10,5,39,19:1;"},
      {"harvests split records",
       {{'f', a}, {'h', {}}, {'f', b}, {'h', {}}},
       "10,10,19,19:1;30,5,39,14:1;"},
      {"nothing after a harvest", {{'f', a}, {'h', {}}, {'h', {}}}, "10,10,19,19:1;"},
      {"top row only is dropped", {{'f', c}, {'h', {}}}, ""},
      {"clamped to the bitmap", {{'f', wide}, {'h', {}}}, "0,90,99,99:1;"},
      {"an empty fill box keeps the record empty", {{'f', PixelBox()}, {'h', {}}}, ""},
  };
  for (const Case& k : cases) {
    RegionTracker t;
    std::vector<DrawnRegion> out;
    for (const Step& s : k.steps) {
      switch (s.op) {
        case 'f':
          t.fill(s.box);
          break;
        case 's':
        case 'S':
          t.stroke(s.box, s.op == 'S');
          break;
        case 'i':
          t.image(s.box);
          break;
        case 'm':
          t.imageMask(s.box);
          break;
        case 'h':
          // The list is never cleared within a case, so two harvests yield two entries in painting
          // order.
          t.harvest(100, 100, &out);
          break;
      }
    }
    EXPECT_EQ(Regions(out), k.expected) << k.name;
    // Every case ends with a harvest, which must leave the record at kind 0 even when it reported
    // nothing.
    EXPECT_EQ(t.record().kind, 0) << k.name;
  }
}

TEST(PixelBoxOf, PixelsTouchedByADeviceRectangle) {
  struct Case {
    const char* name;
    double x0, y0, x1, y1;
    double clip;           // the clip is (clip, clip) .. (clip + 100, clip + 100)
    const char* expected;  // x0,y0,x1,y1 or "empty"
  };
  const Case cases[] = {
      {"integer edges", 72, 684, 216, 720, -1e9, "72,684,215,719"},
      {"fractional edges", 10.5, 20.25, 12.1, 21, -1e9, "10,20,12,20"},
      {"limited by the clip", 0, 0, 1000, 1000, 50, "50,50,149,149"},
      {"limited by the bitmap", -20, 700, 700, 900, -1e9, "0,700,611,791"},
      {"zero width", 60, 70, 60, 90, -1e9, "empty"},
      {"outside the clip", 300, 300, 400, 400, 50, "empty"},
      {"not finite", NAN, 0, 10, 10, -1e9, "empty"},
  };
  for (const Case& c : cases) {
    // A negative clip stands for no limit, giving -1e9 to 1e9. With 50 the clip ends at 150, and
    // as box ends are inclusive the last pixel is 149. In the same way an edge at 216 ends in
    // pixel 215, while 12.1 still touches pixel 12.
    double clip_end = c.clip < 0 ? 1e9 : c.clip + 100;
    PixelBox b = PixelBoxOf(c.x0, c.y0, c.x1, c.y1, c.clip, c.clip, clip_end, clip_end, 612, 792);
    std::string got = b.empty() ? "empty"
                                : std::to_string(b.x0) + "," + std::to_string(b.y0) + "," +
                                      std::to_string(b.x1) + "," + std::to_string(b.y1);
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

TEST(CubicRange, EndsAndTurningPoints) {
  struct Case {
    const char* name;
    double p0, p1, p2, p3;
    double lo, hi;
  };
  // The extremes lie at the ends or where the derivative is zero, not at the control points. For
  // the arch, the middle of the curve is (0 + 3*200 + 3*200 + 0) / 8 = 150.
  const Case cases[] = {
      {"straight", 0, 1, 2, 3, 0, 3},
      {"arch: controls pull to 200, the curve reaches 150", 0, 200, 200, 0, 0, 150},
      {"controls inside the ends", 10, 12, 18, 20, 10, 20},
      {"S shape turns twice", 0, 100, -100, 0, -28.8675, 28.8675},
      {"one-sided pull (derivative of degree one)", 0, 90, 90, 90, 0, 90},
      {"a point", 5, 5, 5, 5, 5, 5},
  };
  for (const Case& c : cases) {
    auto [lo, hi] = CubicRange(c.p0, c.p1, c.p2, c.p3);
    // The tolerance covers the expected 28.8675, which is rounded to four decimals.
    EXPECT_NEAR(lo, c.lo, 1e-3) << c.name;
    EXPECT_NEAR(hi, c.hi, 1e-3) << c.name;
  }
}

}  // namespace

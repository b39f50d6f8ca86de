// RegionTracker: the drawn-region record of one page, kept beside the
// rasteriser. The extraction device reports every painting operation with the
// pixel box it covers; the tracker grows or restarts its record by these
// rules, and the device harvests the record into a list of regions at fixed
// points (before each character, around each image, at the end of the page):
//
//   fill        restarts the record as vector drawing (kind 1) unless it
//               already is one, then widens it by the fill's box;
//   stroke      widens a vector record by the stroke's box; any other record
//               is restarted as an empty vector record after the stroke, so a
//               lone rule between two pieces of text yields no region; a
//               stroke that draws a shape of its own (a curve, a slanted
//               line, a dashed grid, a band) restarts it with its box;
//   image       restarts the record as raster image (kind 2), then widens it;
//   image mask  only widens a record that is being tracked.
//
// A vector record keeps the boxes of its parts. At the harvest, a record
// made of rules alone is cut where a level rule an inch long or more stands
// by itself, with an empty band of more than a third of an inch between it
// and the other rules: a frame's bottom edge and the footnote rule drawn
// next, far under it, are two things, not one drawing. Each side is a
// region of its own. Records that hold anything but rules stay whole.
//
// Boxes are inclusive pixel rectangles already limited to the page bitmap.
// Not thread-safe; one tracker per device.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

// The record. Width is xMax - xMin + 1, height yMax - yMin + 1. The kind is
// also the `type` of t_images: 1 vector drawing, 2 raster image; 0 means the
// tracker is idle.
struct DrawnRegion {
  int32_t xMin = 0;
  int32_t yMin = 0;
  int32_t xMax = 0;
  int32_t yMax = 0;
  int32_t kind = 0;
};

// An inclusive pixel box; empty when x0 > x1 or y0 > y1.
struct PixelBox {
  int x0 = 0;
  int y0 = 0;
  int x1 = -1;
  int y1 = -1;
  bool empty() const { return x0 > x1 || y0 > y1; }
};

// The pixels a device-space rectangle touches (columns floor(xMin) up to
// ceil(xMax) - 1), limited to the clip rectangle and to a bitmap of
// width x height. Non-finite input gives an empty box.
PixelBox PixelBoxOf(double xMin, double yMin, double xMax, double yMax, double clipXMin,
                    double clipYMin, double clipXMax, double clipYMax, int width, int height);

// The range of one coordinate along a cubic Bezier segment whose control
// values are p0 (start), p1, p2 and p3 (end): the end values and the curve's
// own turning points. The inner control values only pull the curve towards
// them, so a box around all four would claim pixels the curve never paints.
std::pair<double, double> CubicRange(double p0, double p1, double p2, double p3);

class RegionTracker {
 public:
  enum Kind { kNone = 0, kVector = 1, kRaster = 2 };

  void fill(const PixelBox& box);
  // Called after the stroke has been painted. `shape`: the stroke draws more
  // than a rule (see the top comment).
  void stroke(const PixelBox& box, bool shape);
  void image(const PixelBox& box);
  void imageMask(const PixelBox& box);

  // The page's resolution in pixels per inch, which sets how far apart the
  // parts of a record stand (see the top comment).
  void setResolution(double dpi) { dpi_ = dpi; }

  // When a record is being tracked and its yMax is above 0, appends it to
  // `out` (cut at bands of rules standing apart, top piece first), clamped
  // into a bitmap of width x height; then goes idle. A record whose yMax is
  // 0 (nothing painted, or only the top row) is dropped.
  void harvest(int width, int height, std::vector<DrawnRegion>* out);

  const DrawnRegion& record() const { return record_; }

 private:
  // A painted box of a vector record; `rule`: a stroke that draws no shape.
  struct Part {
    PixelBox box;
    bool rule;
  };

  void reset(int32_t kind);
  void widen(const PixelBox& box, bool rule = false);
  void append(const DrawnRegion& region, int width, int height,
              std::vector<DrawnRegion>* out) const;

  DrawnRegion record_;
  std::vector<Part> parts_;  // of a vector record, in painting order
  double dpi_ = 72;
};

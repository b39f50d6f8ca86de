/*
 * Turns painted rectangles into inclusive pixel boxes and merges them into one running record,
 * which harvest() hands out as one or more regions. Every painting call ends in widen(), which
 * grows the record's bounds and, for a vector record, also keeps the single box in parts_. Those
 * boxes let harvest() find the empty bands that the merged bounds no longer show. reset() discards
 * the bounds and the parts together, so a record has to be harvested before a call that restarts
 * it.
 */
#include "region_tracker.h"

#include <algorithm>
#include <climits>
#include <cmath>

PixelBox PixelBoxOf(double xMin, double yMin, double xMax, double yMax, double clipXMin,
                    double clipYMin, double clipXMax, double clipYMax, int width, int height) {
  PixelBox box;
  double x0 = std::max(xMin, clipXMin);
  double y0 = std::max(yMin, clipYMin);
  double x1 = std::min(xMax, clipXMax);
  double y1 = std::min(yMax, clipYMax);
  // Tested after clipping, so an infinite edge cut back by a finite clip still gives a box. A NaN
  // would pass through the clamp and make the conversion to int undefined.
  if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) {
    return box;
  }
  // Clamp before converting so that huge coordinates cannot overflow an int.
  x0 = std::clamp(x0, 0.0, static_cast<double>(width));
  x1 = std::clamp(x1, 0.0, static_cast<double>(width));
  y0 = std::clamp(y0, 0.0, static_cast<double>(height));
  y1 = std::clamp(y1, 0.0, static_cast<double>(height));
  // An edge on a pixel border does not claim the next pixel: 2.3 to 5.0 gives columns 2 to 4. A
  // rectangle wholly off the right side clamps to x0 = width, x1 = width - 1, which counts as
  // empty.
  box.x0 = static_cast<int>(std::floor(x0));
  box.y0 = static_cast<int>(std::floor(y0));
  box.x1 = static_cast<int>(std::ceil(x1)) - 1;
  box.y1 = static_cast<int>(std::ceil(y1)) - 1;
  return box;
}

std::pair<double, double> CubicRange(double p0, double p1, double p2, double p3) {
  double lo = std::min(p0, p3);
  double hi = std::max(p0, p3);
  // B'(t) / 3 = qa t^2 + qb t + qc with a, b, c the differences of
  // neighbouring control values.
  const double a = p1 - p0, b = p2 - p1, c = p3 - p2;
  const double qa = a - 2 * b + c, qb = 2 * (b - a), qc = a;
  auto take = [&](double t) {
    // The ends are already in the range. Written as a negation so that a NaN is turned away too.
    if (!(t > 0 && t < 1)) return;
    const double u = 1 - t;
    const double v = u * u * u * p0 + 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t * p3;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  };
  // With qa near zero the derivative is linear, and dividing by it would blow up. Control values
  // 0, 1, 1, 0 give qa = 0, qb = -2, qc = 1, so t = 0.5 and the range is 0 to 0.75.
  if (std::fabs(qa) < 1e-12) {
    if (std::fabs(qb) > 1e-12) take(-qc / qb);
  } else {
    const double disc = qb * qb - 4 * qa * qc;
    if (disc >= 0) {
      const double root = std::sqrt(disc);
      take((-qb + root) / (2 * qa));
      take((-qb - root) / (2 * qa));
    }
  }
  return {lo, hi};
}

void RegionTracker::reset(int32_t kind) {
  record_.kind = kind;
  parts_.clear();
  // Inverted bounds let the first box set the minimum; 0 suffices for the maximum because boxes
  // never go below the bitmap's edge. Left unwidened, the record keeps yMax = 0 and append() drops
  // it.
  if (kind == kVector || kind == kRaster) {
    record_.xMin = INT32_MAX;
    record_.yMin = INT32_MAX;
    record_.xMax = 0;
    record_.yMax = 0;
  }
}

void RegionTracker::widen(const PixelBox& box, bool rule) {
  // imageMask() relies on this test: a mask on an idle tracker leaves no trace.
  if (record_.kind == kNone || box.empty()) return;
  if (record_.kind == kVector) parts_.push_back({box, rule});
  record_.xMin = std::min(record_.xMin, box.x0);
  record_.yMin = std::min(record_.yMin, box.y0);
  record_.xMax = std::max(record_.xMax, box.x1);
  record_.yMax = std::max(record_.yMax, box.y1);
}

void RegionTracker::fill(const PixelBox& box) {
  if (record_.kind != kVector) reset(kVector);
  widen(box);
}

void RegionTracker::stroke(const PixelBox& box, bool shape) {
  // The first plain rule only switches the record to vector and its own box is lost; from the
  // second stroke on, rules are kept as parts.
  if (record_.kind != kVector) {
    reset(kVector);
    if (shape) widen(box);
    return;
  }
  widen(box, !shape);
}

void RegionTracker::image(const PixelBox& box) {
  reset(kRaster);
  widen(box);
}

void RegionTracker::imageMask(const PixelBox& box) { widen(box); }

void RegionTracker::append(const DrawnRegion& region, int width, int height,
                           std::vector<DrawnRegion>* out) const {
  if (region.yMax <= 0 || region.xMin > region.xMax || width <= 0 || height <= 0) return;
  DrawnRegion clamped = region;
  clamped.xMin = std::max(clamped.xMin, 0);
  clamped.yMin = std::max(clamped.yMin, 0);
  clamped.xMax = std::min(clamped.xMax, width - 1);
  clamped.yMax = std::min(clamped.yMax, height - 1);
  out->push_back(clamped);
}

void RegionTracker::harvest(int width, int height, std::vector<DrawnRegion>* out) {
  if (record_.kind == kNone) return;
  if (record_.kind != kVector || parts_.size() < 2) {
    append(record_, width, height, out);
    reset(kNone);
    return;
  }
  // Bands of the parts from the top down: a part whose first row lies more
  // than a third of an inch under every row painted above it opens a new
  // band.
  const double gap = dpi_ / 3, length = dpi_, thickness = dpi_ / 24;
  std::vector<Part> parts = parts_;
  // Sorted by top row, a part needs comparing with the last band only, and a band's yMin is final
  // once its first part is in.
  std::stable_sort(parts.begin(), parts.end(),
                   [](const Part& a, const Part& b) { return a.box.y0 < b.box.y0; });
  struct Band {
    DrawnRegion box;
    bool rules;  // rules alone
    int parts;
  };
  std::vector<Band> bands;
  for (const Part& p : parts) {
    Band* last = bands.empty() ? nullptr : &bands.back();
    // Counts the empty rows between. With a gap of 24, a band ending at row 100 takes in a part
    // starting at row 125 (24 empty rows), while one starting at row 126 opens a new band.
    if (!last || p.box.y0 - last->box.yMax - 1 > gap) {
      bands.push_back({{p.box.x0, p.box.y0, p.box.x1, p.box.y1, kVector}, p.rule, 1});
      continue;
    }
    last->box.xMin = std::min(last->box.xMin, p.box.x0);
    last->box.xMax = std::max(last->box.xMax, p.box.x1);
    last->box.yMax = std::max(last->box.yMax, p.box.y1);
    last->rules = last->rules && p.rule;
    ++last->parts;
  }
  // A level rule an inch long or more, alone in its band, and rules on the
  // other side of the band are two things; anything else stays one region.
  auto lone_rule = [&](const Band& b) {
    return b.rules && b.parts == 1 && b.box.xMax - b.box.xMin + 1 >= length &&
           b.box.yMax - b.box.yMin + 1 <= thickness;
  };
  Band region = bands.front();
  for (size_t i = 1; i < bands.size(); ++i) {
    const Band& b = bands[i];
    // A cut needs rules alone on both sides, and one side must be a lone rule. A merged region has
    // two parts or more, so it no longer counts as lone itself, and once anything but a rule has
    // joined it, no later band is cut off.
    if (region.rules && b.rules && (lone_rule(region) || lone_rule(b))) {
      append(region.box, width, height, out);
      region = b;
      continue;
    }
    region.box.xMin = std::min(region.box.xMin, b.box.xMin);
    region.box.xMax = std::max(region.box.xMax, b.box.xMax);
    region.box.yMax = std::max(region.box.yMax, b.box.yMax);
    region.rules = region.rules && b.rules;
    region.parts += b.parts;
  }
  append(region.box, width, height, out);
  reset(kNone);
}

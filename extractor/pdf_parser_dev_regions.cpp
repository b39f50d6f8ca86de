// The drawn-region side of PDFParserDev: every painting operation that can
// produce a picture reports the pixel box it covers to the RegionTracker, and
// the record is harvested before each character, around each image and at the
// end of the page. The boxes are computed here from the graphics state, not
// inside the rasteriser: fills by the path's extent, strokes by the outline
// the pen draws with the state's width, caps and joins, images by their
// corners through the CTM; all limited to the clip box and the bitmap. They
// stay within a pixel of the pixels the rasteriser paints.
#include <GfxState.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "pdf_parser_dev.h"

bool PDFParserDev::tracking() const {
  return region_capture_ && databaseMode() && untracked_depth_ == 0;
}

void PDFParserDev::harvestRegion() {
  if (!region_capture_ || !databaseMode()) return;
  if (!page_bitmap_complete_) {
    // Nothing can be cut out of a page that has no bitmap of its own; the
    // record is still emptied so that it cannot reach the next page.
    std::vector<DrawnRegion> lost;
    tracker_.harvest(bitmap_width_, bitmap_height_, &lost);
    return;
  }
  tracker_.harvest(bitmap_width_, bitmap_height_, &regions_);
}

PixelBox PDFParserDev::clippedBox(GfxState* state, double x0, double y0, double x1, double y1) {
  double cx0, cy0, cx1, cy1;
  state->getClipBBox(&cx0, &cy0, &cx1, &cy1);
  return PixelBoxOf(x0, y0, x1, y1, cx0, cy0, cx1, cy1, bitmap_width_, bitmap_height_);
}

PixelBox PDFParserDev::pathBox(GfxState* state, double pad_x, double pad_y) {
  const GfxPath* path = state->getPath();
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  auto take = [&](double xlo, double xhi, double ylo, double yhi) {
    x0 = std::min(x0, xlo);
    x1 = std::max(x1, xhi);
    y0 = std::min(y0, ylo);
    y1 = std::max(y1, yhi);
  };
  if (path) {
    for (int i = 0; i < path->getNumSubpaths(); ++i) {
      const GfxSubpath* sub = path->getSubpath(i);
      const int n = sub->getNumPoints();
      // The transformation is affine, so a curve's device image is the curve
      // of its transformed control points.
      auto device = [&](int j, double* x, double* y) {
        state->transform(sub->getX(j), sub->getY(j), x, y);
      };
      for (int j = 0; j < n; ++j) {
        double x, y;
        device(j, &x, &y);
        // A curve is stored as its two inner control points (marked) and
        // its end point, after the point it starts from.
        if (sub->getCurve(j) && j >= 1 && j + 2 < n) {
          double px[4], py[4];
          device(j - 1, &px[0], &py[0]);
          px[1] = x;
          py[1] = y;
          device(j + 1, &px[2], &py[2]);
          device(j + 2, &px[3], &py[3]);
          auto [xlo, xhi] = CubicRange(px[0], px[1], px[2], px[3]);
          auto [ylo, yhi] = CubicRange(py[0], py[1], py[2], py[3]);
          take(xlo, xhi, ylo, yhi);
          ++j;  // the second control point; the end point comes next
          continue;
        }
        take(x, x, y, y);
      }
    }
  }
  if (x0 > x1) return PixelBox();
  return clippedBox(state, x0 - pad_x, y0 - pad_y, x1 + pad_x, y1 + pad_y);
}

namespace {

// One straight piece of a subpath in user space, with its unit direction.
struct PathPiece {
  double x0, y0, x1, y1;
  double dx, dy;
};

// The straight pieces of `sub`, curves cut into chords that stay within a
// quarter pixel of the curve on the page (`m` is the CTM). Zero-length
// pieces are left out: they have no direction, and the rasteriser draws
// nothing for them.
std::vector<PathPiece> PiecesOf(const GfxSubpath* sub, const double* m) {
  std::vector<PathPiece> pieces;
  auto add = [&pieces](double x0, double y0, double x1, double y1) {
    const double len = std::hypot(x1 - x0, y1 - y0);
    if (!(len > 1e-9)) return;
    pieces.push_back({x0, y0, x1, y1, (x1 - x0) / len, (y1 - y0) / len});
  };
  const int n = sub->getNumPoints();
  for (int j = 1; j < n; ++j) {
    const double x0 = sub->getX(j - 1), y0 = sub->getY(j - 1);
    if (!(sub->getCurve(j) && j + 2 < n)) {
      add(x0, y0, sub->getX(j), sub->getY(j));
      continue;
    }
    const double px[4] = {x0, sub->getX(j), sub->getX(j + 1), sub->getX(j + 2)};
    const double py[4] = {y0, sub->getY(j), sub->getY(j + 1), sub->getY(j + 2)};
    j += 2;
    // A chord of a curve cut into k equal steps strays at most
    // max|B''| / (8 k^2) from it, and |B''| <= 6 times the largest second
    // difference of the control points (measured on the page).
    double second = 0;
    for (int k = 0; k < 2; ++k) {
      const double ux = px[k] - 2 * px[k + 1] + px[k + 2];
      const double uy = py[k] - 2 * py[k + 1] + py[k + 2];
      second = std::max(second, std::hypot(m[0] * ux + m[2] * uy, m[1] * ux + m[3] * uy));
    }
    // Clamped as a double: a huge or non-finite value must not reach the int.
    const double wanted = std::ceil(std::sqrt(6 * second / (8 * 0.25)));
    const int steps = wanted >= 1 && wanted <= 256 ? static_cast<int>(wanted)
                      : wanted > 256               ? 256
                                                   : 1;
    double lx = px[0], ly = py[0];
    for (int k = 1; k <= steps; ++k) {
      const double t = static_cast<double>(k) / steps, u = 1 - t;
      const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
      const double x = a * px[0] + b * px[1] + c * px[2] + d * px[3];
      const double y = a * py[0] + b * py[1] + c * py[2] + d * py[3];
      add(lx, ly, x, y);
      lx = x;
      ly = y;
    }
  }
  return pieces;
}

}  // namespace

PixelBox PDFParserDev::strokeBox(GfxState* state) {
  const GfxPath* path = state->getPath();
  if (!path) return PixelBox();
  const double* m = state->getCTM();
  const double hw = state->getLineWidth() / 2;
  // The pen is a disc of the line width in user space; on the page it
  // reaches this far along x and y.
  const double reach_x = hw * std::hypot(m[0], m[2]);
  const double reach_y = hw * std::hypot(m[1], m[3]);
  // The rasteriser draws lines thinner than a pixel one pixel wide.
  if (std::max(reach_x, reach_y) < 0.5) return pathBox(state, 0.5, 0.5);

  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  auto take = [&](double x, double y, double rx, double ry) {
    x0 = std::min(x0, x - rx);
    x1 = std::max(x1, x + rx);
    y0 = std::min(y0, y - ry);
    y1 = std::max(y1, y + ry);
  };
  // A user-space point, and the pen disc around one.
  auto point = [&](double ux, double uy) {
    double x, y;
    state->transform(ux, uy, &x, &y);
    take(x, y, 0, 0);
  };
  auto pen = [&](double ux, double uy) {
    double x, y;
    state->transform(ux, uy, &x, &y);
    take(x, y, reach_x, reach_y);
  };
  const int cap = state->getLineCap();    // 0 butt, 1 round, 2 square
  const int join = state->getLineJoin();  // 0 miter, 1 round, 2 bevel
  double dash_start;
  // Dashes end inside the path, and their round or square caps reach beyond
  // the ends of its pieces near a corner.
  const bool capped_dashes = !state->getLineDash(&dash_start).empty() && cap != 0;

  for (int i = 0; i < path->getNumSubpaths(); ++i) {
    const GfxSubpath* sub = path->getSubpath(i);
    const std::vector<PathPiece> pieces = PiecesOf(sub, m);
    if (pieces.empty()) {
      // A lone point: a dot for round caps, a square for square caps.
      if (sub->getNumPoints() < 1) continue;
      const double px = sub->getX(0), py = sub->getY(0);
      if (cap == 1) pen(px, py);
      if (cap == 2) {
        for (double sx : {-hw, hw}) {
          for (double sy : {-hw, hw}) point(px + sx, py + sy);
        }
      }
      continue;
    }
    for (const PathPiece& p : pieces) {
      // The rectangle the pen sweeps: the ends moved out along the normal.
      const double nx = -p.dy * hw, ny = p.dx * hw;
      point(p.x0 + nx, p.y0 + ny);
      point(p.x0 - nx, p.y0 - ny);
      point(p.x1 + nx, p.y1 + ny);
      point(p.x1 - nx, p.y1 - ny);
      if (capped_dashes) {
        pen(p.x0, p.y0);
        pen(p.x1, p.y1);
      }
    }
    // Caps at the two ends of an open subpath.
    if (!sub->isClosed()) {
      const PathPiece& first = pieces.front();
      const PathPiece& last = pieces.back();
      const struct {
        double x, y, dx, dy;  // the end point and the direction out of the path
      } ends[2] = {{first.x0, first.y0, -first.dx, -first.dy},
                   {last.x1, last.y1, last.dx, last.dy}};
      for (const auto& e : ends) {
        if (cap == 1) pen(e.x, e.y);
        if (cap == 2) {
          const double ox = e.x + e.dx * hw, oy = e.y + e.dy * hw;
          point(ox - e.dy * hw, oy + e.dx * hw);
          point(ox + e.dy * hw, oy - e.dx * hw);
        }
      }
    }
    // Joins where one piece meets the next (and, closed, the last the first).
    const size_t count = pieces.size();
    const size_t joins = sub->isClosed() ? count : count - 1;
    for (size_t k = 0; k < joins; ++k) {
      const PathPiece& a = pieces[k];
      const PathPiece& b = pieces[(k + 1) % count];
      if (join == 1) {
        pen(a.x1, a.y1);
        continue;
      }
      if (join != 0) continue;  // a bevel stays inside the pieces' rectangles
      const double dot = a.dx * b.dx + a.dy * b.dy;
      if (dot <= -1 + 1e-9) continue;  // a full turn back: beyond any limit
      // The miter's length over the line width is 1 / sin(half the angle
      // between the pieces); beyond the limit the corner is bevelled.
      if (std::sqrt(2 / (1 + dot)) > state->getMiterLimit()) continue;
      // The tip lies along the sum of the two normals (-dy, dx).
      const double tx = -hw * (a.dy + b.dy) / (1 + dot);
      const double ty = hw * (a.dx + b.dx) / (1 + dot);
      point(a.x1 + tx, a.y1 + ty);
      point(a.x1 - tx, a.y1 - ty);
    }
  }
  if (x0 > x1) return PixelBox();
  return clippedBox(state, x0, y0, x1, y1);
}

PixelBox PDFParserDev::unitSquareBox(GfxState* state) {
  double xs[4], ys[4];
  state->transform(0, 0, &xs[0], &ys[0]);
  state->transform(1, 0, &xs[1], &ys[1]);
  state->transform(0, 1, &xs[2], &ys[2]);
  state->transform(1, 1, &xs[3], &ys[3]);
  return clippedBox(state, *std::min_element(xs, xs + 4), *std::min_element(ys, ys + 4),
                    *std::max_element(xs, xs + 4), *std::max_element(ys, ys + 4));
}

void PDFParserDev::fill(GfxState* state) {
  SplashOutputDev::fill(state);
  if (tracking()) tracker_.fill(pathBox(state, 0, 0));
}

void PDFParserDev::eoFill(GfxState* state) {
  SplashOutputDev::eoFill(state);
  if (tracking()) tracker_.fill(pathBox(state, 0, 0));
}

void PDFParserDev::stroke(GfxState* state) {
  SplashOutputDev::stroke(state);
  if (!tracking()) return;
  const PixelBox box = strokeBox(state);
  tracker_.stroke(box, strokeDrawsShape(state, box));
}

namespace {

// Whether `sub` is a rectangle upright on the page (as `re` draws one): at
// most four straight sides (or three and the way back), each level or plumb
// in device space.
bool IsUprightRectangle(GfxState* state, const GfxSubpath* sub) {
  const int n = sub->getNumPoints();
  if (n < 4 || n > 5) return false;
  double x[5], y[5];
  for (int j = 0; j < n; ++j) {
    if (sub->getCurve(j)) return false;
    state->transform(sub->getX(j), sub->getY(j), &x[j], &y[j]);
  }
  for (int j = 0; j < n; ++j) {
    const int k = (j + 1) % n;
    if (std::fabs(x[j] - x[k]) > 0.5 && std::fabs(y[j] - y[k]) > 0.5) return false;
  }
  return true;
}

}  // namespace

bool PDFParserDev::strokeDrawsShape(GfxState* state, const PixelBox& box) {
  if (box.empty()) return false;
  // The pen's width on the page along x and along y, and a point in pixels.
  const double* m = state->getCTM();
  const double pen_x = state->getLineWidth() * std::hypot(m[0], m[2]);
  const double pen_y = state->getLineWidth() * std::hypot(m[1], m[3]);
  const double pt = state->getHDPI() / 72;
  // A pen of a quarter inch or more paints a band, not a line.
  if (std::min(pen_x, pen_y) >= 18 * pt) return true;
  // A rule, of any thickness, is as wide or as tall as its pen: a stroke
  // that reaches a few points past the pen both ways is a shape (a circle, a
  // slanted line, a grid drawn as one dashed path). One smaller than a
  // square inch is a mark on the page (an arrow pointing at a word, a ring
  // around a sign in a formula), not a drawing of its own. An upright
  // rectangle alone is a frame, most often around text that follows it: no
  // picture.
  const double w = box.x1 - box.x0 + 1, h = box.y1 - box.y0 + 1;
  if (w < pen_x + 6 * pt || h < pen_y + 6 * pt || w * h < 72 * 72 * pt * pt) return false;
  const GfxPath* path = state->getPath();
  return !(path->getNumSubpaths() == 1 && IsUprightRectangle(state, path->getSubpath(0)));
}

bool PDFParserDev::clipAreaFilled(GfxState* state, bool done) {
  if (done && tracking()) {
    tracker_.fill(clippedBox(state, -INFINITY, -INFINITY, INFINITY, INFINITY));
  }
  return done;
}

// The base class may draw one kind of image through another (a masked image
// through the soft-masked one); only the outermost call is tracked.
class PDFParserDev::ImageScope {
 public:
  explicit ImageScope(PDFParserDev* dev) : dev_(dev), outer_(dev->image_nesting_++ == 0) {}
  ~ImageScope() { --dev_->image_nesting_; }
  ImageScope(const ImageScope&) = delete;
  ImageScope& operator=(const ImageScope&) = delete;
  bool outer() const { return outer_; }

 private:
  PDFParserDev* dev_;
  bool outer_;
};

void PDFParserDev::imageDrawn(GfxState* state) {
  if (!tracking()) return;
  tracker_.image(unitSquareBox(state));
  harvestRegion();
}

// Pattern and shading fills paint the current clip area; the base class draws
// pattern tiles through this device, which must not count as page drawing.
bool PDFParserDev::tilingPatternFill(GfxState* state, Gfx* gfx, Catalog* cat,
                                     GfxTilingPattern* tPat, const double* mat, int x0, int y0,
                                     int x1, int y1, double xStep, double yStep) {
  ++untracked_depth_;
  bool done =
      SplashOutputDev::tilingPatternFill(state, gfx, cat, tPat, mat, x0, y0, x1, y1, xStep, yStep);
  --untracked_depth_;
  return clipAreaFilled(state, done);
}

bool PDFParserDev::functionShadedFill(GfxState* state, GfxFunctionShading* shading) {
  return clipAreaFilled(state, SplashOutputDev::functionShadedFill(state, shading));
}

bool PDFParserDev::axialShadedFill(GfxState* state, GfxAxialShading* shading, double tMin,
                                   double tMax) {
  return clipAreaFilled(state, SplashOutputDev::axialShadedFill(state, shading, tMin, tMax));
}

bool PDFParserDev::radialShadedFill(GfxState* state, GfxRadialShading* shading, double tMin,
                                    double tMax) {
  return clipAreaFilled(state, SplashOutputDev::radialShadedFill(state, shading, tMin, tMax));
}

bool PDFParserDev::gouraudTriangleShadedFill(GfxState* state, GfxGouraudTriangleShading* shading) {
  return clipAreaFilled(state, SplashOutputDev::gouraudTriangleShadedFill(state, shading));
}

namespace {

// Bounds on an image before it is drawn. The renderer reads and scales every
// declared row even when the stream holds no data for it, so a damaged image
// declaring 2^31 rows keeps it busy for minutes; a page at any real
// resolution stays far below both bounds (2^28 pixels is a 16384 x 16384
// square).
constexpr double kMaxImageSamples = double(1 << 28);
constexpr double kMaxImageDevicePixels = double(1 << 28);

}  // namespace

bool PDFParserDev::imageFits(GfxState* state, int width, int height) {
  const double samples = double(width) * double(height);
  double xs[4], ys[4];
  state->transform(0, 0, &xs[0], &ys[0]);
  state->transform(1, 0, &xs[1], &ys[1]);
  state->transform(0, 1, &xs[2], &ys[2]);
  state->transform(1, 1, &xs[3], &ys[3]);
  double cx0, cy0, cx1, cy1;
  state->getClipBBox(&cx0, &cy0, &cx1, &cy1);
  const double w =
      std::min(*std::max_element(xs, xs + 4), cx1) - std::max(*std::min_element(xs, xs + 4), cx0);
  const double h =
      std::min(*std::max_element(ys, ys + 4), cy1) - std::max(*std::min_element(ys, ys + 4), cy0);
  const double pixels = w > 0 && h > 0 ? w * h : 0;
  // NaN (a degenerate matrix) compares false and passes: the renderer
  // draws nothing for it.
  if (!(samples > kMaxImageSamples) && !(pixels > kMaxImageDevicePixels)) return true;
  ++skipped_images_;
  fprintf(stderr,
          "sheetmine: page %d: an image of %d x %d samples covering %.0f pixels is too large to "
          "draw; skipped\n",
          page_, width, height, pixels);
  return false;
}

void PDFParserDev::drawImageMask(GfxState* state, Object* ref, Stream* str, int width, int height,
                                 bool invert, bool interpolate, bool inlineImg) {
  if (!imageFits(state, width, height)) return;
  SplashOutputDev::drawImageMask(state, ref, str, width, height, invert, interpolate, inlineImg);
  if (tracking()) tracker_.imageMask(unitSquareBox(state));
}

void PDFParserDev::drawImage(GfxState* state, Object* ref, Stream* str, int width, int height,
                             GfxImageColorMap* colorMap, bool interpolate, const int* maskColors,
                             bool inlineImg) {
  if (!imageFits(state, width, height)) return;
  ImageScope scope(this);
  if (scope.outer() && tracking()) harvestRegion();
  SplashOutputDev::drawImage(state, ref, str, width, height, colorMap, interpolate, maskColors,
                             inlineImg);
  if (scope.outer()) imageDrawn(state);
}

// Masked and soft-masked images are harvested like plain images; otherwise a
// fill or stroke that follows would restart the record and lose them.
void PDFParserDev::drawMaskedImage(GfxState* state, Object* ref, Stream* str, int width, int height,
                                   GfxImageColorMap* colorMap, bool interpolate, Stream* maskStr,
                                   int maskWidth, int maskHeight, bool maskInvert,
                                   bool maskInterpolate) {
  if (!imageFits(state, width, height) || !imageFits(state, maskWidth, maskHeight)) return;
  ImageScope scope(this);
  if (scope.outer() && tracking()) harvestRegion();
  SplashOutputDev::drawMaskedImage(state, ref, str, width, height, colorMap, interpolate, maskStr,
                                   maskWidth, maskHeight, maskInvert, maskInterpolate);
  if (scope.outer()) imageDrawn(state);
}

void PDFParserDev::drawSoftMaskedImage(GfxState* state, Object* ref, Stream* str, int width,
                                       int height, GfxImageColorMap* colorMap, bool interpolate,
                                       Stream* maskStr, int maskWidth, int maskHeight,
                                       GfxImageColorMap* maskColorMap, bool maskInterpolate) {
  if (!imageFits(state, width, height) || !imageFits(state, maskWidth, maskHeight)) return;
  ImageScope scope(this);
  if (scope.outer() && tracking()) harvestRegion();
  SplashOutputDev::drawSoftMaskedImage(state, ref, str, width, height, colorMap, interpolate,
                                       maskStr, maskWidth, maskHeight, maskColorMap,
                                       maskInterpolate);
  if (scope.outer()) imageDrawn(state);
}

// A soft mask's group is drawn only to make the mask; nothing in it is a
// picture of the page.
void PDFParserDev::beginTransparencyGroup(GfxState* state, const double* bbox,
                                          GfxColorSpace* blendingColorSpace, bool isolated,
                                          bool knockout, bool forSoftMask) {
  group_is_soft_mask_.push_back(forSoftMask);
  if (forSoftMask) ++untracked_depth_;
  SplashOutputDev::beginTransparencyGroup(state, bbox, blendingColorSpace, isolated, knockout,
                                          forSoftMask);
}

void PDFParserDev::endTransparencyGroup(GfxState* state) {
  SplashOutputDev::endTransparencyGroup(state);
  if (!group_is_soft_mask_.empty()) {
    if (group_is_soft_mask_.back()) --untracked_depth_;
    group_is_soft_mask_.pop_back();
  }
}

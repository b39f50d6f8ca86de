// The drawn-region side of PDFParserDev: every painting operation that can
// produce a picture reports the pixel box it covers to the RegionTracker, and
// the record is harvested before each character, around each image and at the
// end of the page. The boxes are computed here from the graphics state (path
// or image corners through the CTM, limited to the clip box and the bitmap),
// not inside the rasteriser.
#include <GfxState.h>

#include <algorithm>
#include <cmath>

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
  // The pen, a disc of the line width, reaches as far on the page as the
  // CTM stretches it along each axis; the rasteriser draws thinner lines one
  // pixel wide.
  const double* m = state->getCTM();
  const double w = state->getLineWidth();
  const double reach_x = std::max(w * std::hypot(m[0], m[2]), 1.0) / 2;
  const double reach_y = std::max(w * std::hypot(m[1], m[3]), 1.0) / 2;
  tracker_.stroke(pathBox(state, reach_x, reach_y));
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

void PDFParserDev::drawImageMask(GfxState* state, Object* ref, Stream* str, int width, int height,
                                 bool invert, bool interpolate, bool inlineImg) {
  SplashOutputDev::drawImageMask(state, ref, str, width, height, invert, interpolate, inlineImg);
  if (tracking()) tracker_.imageMask(unitSquareBox(state));
}

void PDFParserDev::drawImage(GfxState* state, Object* ref, Stream* str, int width, int height,
                             GfxImageColorMap* colorMap, bool interpolate, const int* maskColors,
                             bool inlineImg) {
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

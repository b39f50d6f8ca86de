/*
 * Blends a rectangle of an RGB8 bitmap with the paper colour in place, weighting each pixel by its
 * alpha.
 */
#include "paper_composite.h"

#include <splash/SplashBitmap.h>

#include <algorithm>
#include <cstddef>

namespace {

// x / 255 rounded, for x in 0..255 * 255, as the rasteriser computes it.
inline uint8_t Div255(int x) { return static_cast<uint8_t>((x + (x >> 8) + 0x80) >> 8); }

}  // namespace

bool CompositeOverPaper(SplashBitmap* bitmap, const SplashColor paper, const PixelBox& box) {
  if (!bitmap || bitmap->getMode() != splashModeRGB8 || !bitmap->getDataPtr() ||
      !bitmap->getAlphaPtr()) {
    return false;
  }
  const int width = bitmap->getWidth();
  // Both corners are inclusive, hence the minus 1; a box wholly off the bitmap gives an empty
  // range, and the call still returns true.
  const int x0 = std::max(box.x0, 0);
  const int y0 = std::max(box.y0, 0);
  const int x1 = std::min(box.x1, width - 1);
  const int y1 = std::min(box.y1, bitmap->getHeight() - 1);
  for (int y = y0; y <= y1; ++y) {
    uint8_t* p = bitmap->getDataPtr() + static_cast<ptrdiff_t>(y) * bitmap->getRowSize() + x0 * 3;
    // Alpha rows are width bytes apart, while colour rows step by getRowSize().
    uint8_t* a = bitmap->getAlphaPtr() + static_cast<ptrdiff_t>(y) * width + x0;
    for (int x = x0; x <= x1; ++x, p += 3, ++a) {
      const int alpha = *a;
      if (alpha == 255) continue;  // opaque, or laid over the paper already
      const int rest = 255 - alpha;
      // With alpha 128, paper 255 and a black pixel, 127 * 255 = 32385 becomes 127.
      p[0] = Div255(rest * paper[0] + alpha * p[0]);
      p[1] = Div255(rest * paper[1] + alpha * p[1]);
      p[2] = Div255(rest * paper[2] + alpha * p[2]);
      *a = 255;
    }
  }
  return true;
}

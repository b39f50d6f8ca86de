// The rasteriser paints a page into RGB pixels with an alpha value each, and
// lays the page over the paper colour only at the end of the page, over the
// whole bitmap. In database mode the page bitmap serves only the drawn
// regions cut out of it, which seldom cover a tenth of the page: laying just
// their pixels over the paper spares a pass over the whole bitmap on every
// page. The result is the rasteriser's pixel for pixel.
#pragma once

#include <splash/SplashTypes.h>

#include "region_tracker.h"

class SplashBitmap;

// Lays the pixels of `box` (clamped to the bitmap) over `paper`, as the
// rasteriser's compositeBackground does for every pixel of the bitmap, and
// makes them opaque, so that a box that overlaps one laid before leaves the
// shared pixels as they are. Only for RGB8 bitmaps with an alpha channel;
// any other bitmap is left unchanged (false).
bool CompositeOverPaper(SplashBitmap* bitmap, const SplashColor paper, const PixelBox& box);

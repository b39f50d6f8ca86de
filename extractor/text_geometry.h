// Small geometry rules of the extraction device, kept apart so they can be
// tested without a renderer.
#pragma once

// A transformed font size in whole pixels: truncated towards zero, except that
// a value within 1e-4 below the next integer counts as that integer (text on a
// rotated page comes out as 11.99999... for 12). Negative, NaN and huge values
// are clamped into 0..1000000.
int TruncateFontSize(double size);

// Whether glyphs drawn with the text matrix `text_mat` under the transformation
// `ctm` (both 6-element PDF matrices; translations are ignored) are slanted:
// the images of the glyph's horizontal and vertical axes are not
// perpendicular. Rotation and uniform or axis-aligned scaling keep them
// perpendicular, so upright text on a rotated page is not slanted.
bool IsSlanted(const double* text_mat, const double* ctm);

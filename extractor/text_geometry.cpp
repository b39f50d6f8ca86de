#include "text_geometry.h"

#include <cmath>

int TruncateFontSize(double size) {
  if (!(size > 0)) return 0;  // also NaN
  if (size >= 1e6) return 1000000;
  double next = std::ceil(size);
  if (next - size < 1e-4) return static_cast<int>(next);
  return static_cast<int>(size);
}

bool IsSlanted(const double* t, const double* m) {
  // Linear part of text_mat x ctm (row vectors, as PDF composes matrices).
  double a = t[0] * m[0] + t[1] * m[2];
  double b = t[0] * m[1] + t[1] * m[3];
  double c = t[2] * m[0] + t[3] * m[2];
  double d = t[2] * m[1] + t[3] * m[3];
  // (a, b) is the image of the x axis, (c, d) that of the y axis.
  double dot = a * c + b * d;
  double norms = std::hypot(a, b) * std::hypot(c, d);
  if (!(norms > 0)) return false;
  return std::fabs(dot) / norms > 1e-6;
}

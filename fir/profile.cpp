// Profile evaluation: the desired response and the weight across a band.
#include "fir/fir.h"

namespace fir {

namespace {

double lerp(double f, double f0, double v0, double f1, double v1) {
  if (f1 == f0) return v0;
  return v0 + (v1 - v0) * ((f - f0) / (f1 - f0));
}

}  // namespace

double Profile::at(double f, double lo, double hi) const {
  switch (kind) {
    case Kind::constant:
      return lo_value;
    case Kind::linear:
      return lerp(f, lo, lo_value, hi, hi_value);
    case Kind::points:
      break;
  }
  if (points.empty()) return 0.0;
  if (points.size() == 1) return points[0][1];
  // The segment holding f; beyond either end, the nearest segment's line.
  std::size_t k = 1;
  while (k + 1 < points.size() && f > points[k][0]) ++k;
  return lerp(f, points[k - 1][0], points[k - 1][1], points[k][0], points[k][1]);
}

}  // namespace fir

// Profile evaluation: the desired response and the weight across a band.
#include <algorithm>

#include "fir/fir.h"

namespace fir {

namespace {

template <typename T>
T lerp(double f, double f0, double v0, double f1, double v1) {
  if (f1 == f0) return v0;
  return T(v0) + (T(v1) - T(v0)) * ((T(f) - T(f0)) / (T(f1) - T(f0)));
}

template <typename T>
T value_at(const Profile& p, double f, double lo, double hi) {
  switch (p.kind) {
    case Profile::Kind::constant:
      return p.lo_value;
    case Profile::Kind::linear:
      return lerp<T>(f, lo, p.lo_value, hi, p.hi_value);
    case Profile::Kind::points:
      break;
  }
  if (p.points.empty()) return 0.0;
  if (p.points.size() == 1) return p.points[0][1];
  const std::size_t k = p.segment(f);
  // At a point itself its own value, not the line's rounding of it.
  if (f == p.points[k][0]) return p.points[k][1];
  return lerp<T>(f, p.points[k - 1][0], p.points[k - 1][1], p.points[k][0], p.points[k][1]);
}

}  // namespace

std::size_t Profile::segment(double f) const {
  // The first point at or above f, by bisection: a measured response of
  // 100,001 points is looked up at every sample of every search.
  const auto first =
      std::lower_bound(points.begin() + 1, points.end() - 1, f,
                       [](const std::array<double, 2>& pt, double v) { return pt[0] < v; });
  return static_cast<std::size_t>(first - points.begin());
}

double Profile::at(double f, double lo, double hi) const {
  return value_at<double>(*this, f, lo, hi);
}

long double Profile::at_extended(double f, double lo, double hi) const {
  return value_at<long double>(*this, f, lo, hi);
}

}  // namespace fir

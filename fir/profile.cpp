// Profile evaluation: the desired response and the weight across a band.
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
  // The segment holding f; beyond either end, the nearest segment's line.
  std::size_t k = 1;
  while (k + 1 < p.points.size() && f > p.points[k][0]) ++k;
  return lerp<T>(f, p.points[k - 1][0], p.points[k - 1][1], p.points[k][0], p.points[k][1]);
}

}  // namespace

double Profile::at(double f, double lo, double hi) const {
  return value_at<double>(*this, f, lo, hi);
}

long double Profile::at_extended(double f, double lo, double hi) const {
  return value_at<long double>(*this, f, lo, hi);
}

}  // namespace fir

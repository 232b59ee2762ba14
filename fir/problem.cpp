// The approximation problem: the factor Q of each type, the points in x with
// their accurate distances from the ends of [-1, 1], and the bands moved off
// the forced zeros of Q.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "fir/engine.h"
#include "fir/octant.h"
#include "fir/policy.h"

namespace fir::detail {

namespace {

constexpr double pi = std::numbers::pi;

// sin(2 pi t) for t in [0, 0.5] from the nearer end, where t is exact.
double sin_2pi(double t) {
  return std::sin(2.0 * pi * (t <= 0.25 ? t : 0.5 - t));
}

// The distance a band keeps from a forced zero of Q, where D~ is 0 / 0
// (kZeroClearance, fir/policy.h).
double zero_clearance(double width) {
  return std::min(kZeroClearance, kZeroClearanceShare * width);
}

}  // namespace

Point point_at(double f) {
  Point p;
  p.f = f;
  // sin(pi f) and cos(pi f) by one call from the nearer end of [0, 0.5],
  // where the argument is exact (0.5 - f by Sterbenz): the smaller of the two
  // keeps its full relative precision.
  double s = 0.0, c = 0.0;
  if (f <= 0.25)
    sincos_octant(pi * f, &s, &c);
  else
    sincos_octant(pi * (0.5 - f), &c, &s);
  p.s = s;
  p.c = c;
  p.u = 2.0 * s * s;
  p.v = 2.0 * c * c;
  // cos 2 pi f from the nearest of 0, 0.25 and 0.5: the reduced argument is
  // exact (Sterbenz), so x has full relative precision even near x = 0, where
  // a mixed pair's difference is the sum of two small magnitudes.  Near
  // x = +-1, 1 - u and v - 1 are as good and cost no call.
  if (f <= 0.125)
    p.x = 1.0 - p.u;
  else if (f <= 0.375) {
    double unused = 0.0;
    sincos_octant(2.0 * pi * (0.25 - f), &p.x, &unused);
  } else
    p.x = p.v - 1.0;
  return p;
}

double Problem::q(double f) const {
  switch (factor) {
    case Factor::one:
      return 1.0;
    case Factor::cos_half:
      return std::sin(pi * (0.5 - f));  // cos(pi f), accurate near its zero at 0.5
    case Factor::sin_full:
      return sin_2pi(f);  // sin(2 pi f), accurate near both zeros
    case Factor::sin_half:
      break;
  }
  return std::sin(pi * f);
}

double Problem::q(const Point& z) const {
  switch (factor) {
    case Factor::one:
      return 1.0;
    case Factor::cos_half:
      return z.c;
    case Factor::sin_full:
      return 2.0 * z.s * z.c;
    case Factor::sin_half:
      break;
  }
  return z.s;
}

long double Problem::q_extended(double f) const {
  // sin(pi t) for t in [0, 0.5] from the nearer end, the reduced argument
  // exact (Sterbenz), by the octant's series in extended precision.
  const auto sin_pi = [](double t) {
    const long double pi_l = std::numbers::pi_v<long double>;
    long double s = 0.0L, c = 0.0L;
    if (t <= 0.25)
      sincos_octant(pi_l * t, &s, &c);
    else
      sincos_octant(pi_l * (0.5 - t), &c, &s);
    return s;
  };
  switch (factor) {
    case Factor::one:
      return 1.0L;
    case Factor::cos_half:
      return sin_pi(0.5 - f);
    case Factor::sin_full:
      return sin_pi(f <= 0.25 ? 2.0 * f : 1.0 - 2.0 * f);
    case Factor::sin_half:
      break;
  }
  return sin_pi(f);
}

double Problem::desired(double f, const ApproxBand& b) const {
  const Band& band = spec->bands[b.index];
  return band.desired.at(f, band.lo, band.hi);
}

double Problem::weight(double f, const ApproxBand& b) const {
  const Band& band = spec->bands[b.index];
  const double w = band.weight.at(f, band.lo, band.hi);
  return band.weight_over_f ? w / f : w;
}

Problem make_problem(const Spec& spec) {
  Problem problem;
  problem.spec = &spec;
  problem.factor = factor_of(spec.length, spec.symmetry);
  problem.n = free_coefficients(spec.length, spec.symmetry);
  const bool zero_0 = zero_at_0(problem.factor), zero_half = zero_at_half(problem.factor);
  for (std::size_t k = 0; k < spec.bands.size(); ++k) {
    const Band& band = spec.bands[k];
    ApproxBand b{band.lo, band.hi, k};
    const double clearance = zero_clearance(band.hi - band.lo);
    if (zero_0 && b.lo == 0.0) b.lo = clearance;
    if (zero_half && b.hi == 0.5) b.hi = 0.5 - clearance;
    problem.bands.push_back(b);
    problem.breaks = problem.breaks || !breaks(problem, problem.bands.back()).empty();
  }
  return problem;
}

std::optional<double> constant_gain(const Problem& problem) {
  if (problem.factor != Factor::one) return std::nullopt;
  std::optional<double> gain;
  for (const Band& b : problem.spec->bands) {
    if (b.desired.kind != Profile::Kind::constant) return std::nullopt;
    if (gain && *gain != b.desired.lo_value) return std::nullopt;
    gain = b.desired.lo_value;
  }
  return gain;
}

bool exact_fit(const Problem& problem) {
  const Spec& spec = *problem.spec;
  for (const Band& b : spec.bands)
    if (b.hi > b.lo) return false;
  return distinct_frequencies(spec) == problem.n;
}

}  // namespace fir::detail

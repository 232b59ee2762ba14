// The designs of the random-spec property test, for it and for the digest of
// every design (fir_digest): what a user would write, 2 to 5 bands
// alternating between stop and pass (some pass bands with another gain or a
// slope), weights from 0.1 to 10, a length up to `longest` taps drawn on a log
// scale, and transitions from Kaiser's rule for 20 to 100 dB at that length.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "fir/fir.h"

namespace fir::testing {

inline fir::Spec random_spec(std::mt19937_64& rng, double longest) {
  auto uniform = [&](double a, double b) {
    return std::uniform_real_distribution<double>(a, b)(rng);
  };
  auto pick = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); };
  fir::Spec s;
  s.symmetry = pick(0, 4) == 0 ? fir::Symmetry::antisymmetric : fir::Symmetry::symmetric;
  const int bands = pick(2, 5);
  s.length = static_cast<std::size_t>(
      std::lround(std::exp(uniform(std::log(8.0 * bands), std::log(longest)))));
  const double db = uniform(20, 100);
  const double df = (db - 13) / (14.6 * static_cast<double>(s.length - 1));
  std::vector<double> widths(static_cast<std::size_t>(bands)), gaps(widths.size() - 1);
  double total = 0;
  for (double& w : widths) total += (w = uniform(0.2, 1));
  double gap_total = 0;
  for (double& g : gaps) gap_total += (g = std::min(0.08, df * uniform(0.7, 1.5)));
  const double scale = (0.5 - gap_total) / total;
  double f = 0;
  int level = pick(0, 1);
  for (std::size_t j = 0; j < widths.size(); ++j) {
    fir::Band b;
    b.lo = f;
    f += widths[j] * scale;
    b.hi = j + 1 == widths.size() ? 0.5 : f;
    if (j + 1 < widths.size()) f += gaps[j];
    const int kind = pick(0, 5);
    const double gain = level == 0 ? 0.0 : kind == 5 ? uniform(0.5, 2) : 1.0;
    b.desired = level == 1 && kind == 4 ? fir::Profile::linear(gain, uniform(0.5, 2))
                                        : fir::Profile::constant(gain);
    b.weight = fir::Profile::constant(std::exp(uniform(-2.3, 2.3)));
    s.bands.push_back(b);
    level = 1 - level;
  }
  return s;
}

// Each pass band's gain given instead as 2 to 40 points within 20 % of its
// own, evenly spaced or not, of the kind a measured response gives; the
// number of bands changed.
inline int give_gains_as_points(fir::Spec& spec, std::mt19937_64& rng) {
  auto uniform = [&](double a, double b) {
    return std::uniform_real_distribution<double>(a, b)(rng);
  };
  int changed = 0;
  for (fir::Band& b : spec.bands) {
    const double g = b.desired.at(b.lo, b.lo, b.hi);
    if (g == 0.0 || !(b.hi > b.lo)) continue;
    const int count = std::uniform_int_distribution<int>(2, 40)(rng);
    std::vector<std::array<double, 2>> pts;
    for (int k = 0; k < count; ++k) {
      const double t = k == 0 ? 0.0 : k + 1 == count ? 1.0 : uniform(0.0, 1.0);
      pts.push_back({b.lo + (b.hi - b.lo) * t, g * uniform(0.8, 1.2)});
    }
    std::sort(pts.begin(), pts.end());
    b.desired = fir::Profile::piecewise(std::move(pts));
    ++changed;
  }
  return changed;
}

}  // namespace fir::testing

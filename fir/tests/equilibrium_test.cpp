// The equilibrium measure of the bands, which shares and places the first
// reference of long designs: its shares against symmetry and against the
// extremal points of converged designs, and its mass and frequency as
// inverses of each other, down to bands a thousandth of the width wide; and
// two bands' density at their length against the optimum's reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>

#include "fir/engine.h"
#include "fir/fir.h"

namespace {

using fir::Band;
using fir::Spec;
using fir::Symmetry;

Spec bands_of(std::size_t taps, std::vector<std::array<double, 2>> edges) {
  Spec s{taps, Symmetry::symmetric, {}};
  double d = 1.0;
  for (const auto& e : edges) {
    s.bands.push_back(Band::constant(e[0], e[1], d));
    d = 1.0 - d;
  }
  return s;
}

TEST(Equilibrium, SharesFollowTheSymmetryOfTheBandsInX) {
  struct Case {
    const char* name;
    Spec spec;
    std::vector<double> expected;
  };
  // f and 1/2 - f are x and -x: bands placed so about 1/4 carry equal mass.
  const std::vector<Case> cases = {
      {"one band", bands_of(101, {{0.0, 0.5}}), {1.0}},
      {"two mirrored", bands_of(101, {{0.0, 0.2}, {0.3, 0.5}}), {0.5, 0.5}},
      {"three mirrored", bands_of(101, {{0.0, 0.1}, {0.2, 0.3}, {0.4, 0.5}}), {-1, -1, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fir::detail::Problem p = fir::detail::make_problem(c.spec);
    const fir::detail::EquilibriumMeasure m(p);
    ASSERT_TRUE(m.ok());
    const std::vector<double>& s = m.shares();
    ASSERT_EQ(s.size(), c.expected.size());
    EXPECT_NEAR(std::accumulate(s.begin(), s.end(), 0.0), 1.0, 1e-12);
    for (std::size_t k = 0; k < s.size(); ++k)
      if (c.expected[k] >= 0.0) {
        EXPECT_NEAR(s[k], c.expected[k], 1e-10) << "band " << k;
      }
    if (s.size() == 3) {
      EXPECT_NEAR(s[0], s[2], 1e-10);
      // The middle band is as wide as the others together but lies between
      // two gaps: it holds more than either and less than both.
      EXPECT_GT(s[1], s[0]);
      EXPECT_LT(s[1], s[0] + s[2]);
    }
  }
}

TEST(Equilibrium, SharesPredictTheOptimumsExtremalPoints) {
  // Each band of a converged design holds about its share of the n + 1
  // extremal points: within a point or two (the points at its edges).
  const std::vector<Spec> specs = {
      bands_of(1001, {{0.0, 0.2}, {0.21, 0.5}}),
      bands_of(601, {{0.0, 0.1}, {0.12, 0.3}, {0.33, 0.5}}),
      bands_of(801, {{0.0, 0.02}, {0.03, 0.5}}),
  };
  for (const Spec& spec : specs) {
    SCOPED_TRACE(spec.length);
    const fir::Result r = fir::design(spec);
    ASSERT_TRUE(r.converged()) << r.message;
    const fir::detail::Problem p = fir::detail::make_problem(spec);
    const fir::detail::EquilibriumMeasure m(p);
    ASSERT_TRUE(m.ok());
    for (std::size_t k = 0; k < spec.bands.size(); ++k) {
      std::size_t count = 0;
      for (double f : r.extremal_frequencies)
        count += f >= spec.bands[k].lo && f <= spec.bands[k].hi;
      EXPECT_NEAR(static_cast<double>(count), m.shares()[k] * static_cast<double>(p.n + 1), 1.5)
          << "band " << k;
    }
  }
}

TEST(Equilibrium, MassAndFrequencyInvertEachOther) {
  std::vector<std::array<double, 2>> staircase;
  for (int k = 0; k < 30; ++k) staircase.push_back({k / 60.0 + 0.002, (k + 1) / 60.0 - 0.002});
  const std::vector<Spec> specs = {
      bands_of(10001, {{0.0, 0.0005}, {0.001, 0.5}}),  // a narrow band at x = 1
      bands_of(2001, {{0.0, 0.2}, {0.2001, 0.4999}, {0.49995, 0.5}}),
      bands_of(301, staircase),
  };
  for (const Spec& spec : specs) {
    SCOPED_TRACE(spec.bands.size());
    const fir::detail::Problem p = fir::detail::make_problem(spec);
    const fir::detail::EquilibriumMeasure m(p);
    ASSERT_TRUE(m.ok());
    double total = 0.0;
    for (std::size_t k = 0; k < p.bands.size(); ++k) {
      const fir::detail::ApproxBand& b = p.bands[k];
      const double share = m.shares()[k];
      ASSERT_GT(share, 0.0);
      total += share;
      EXPECT_DOUBLE_EQ(m.cumulative(k, b.lo), 0.0);
      EXPECT_NEAR(m.cumulative(k, b.hi), share, 1e-12);
      double previous = -1.0;
      for (int j = 1; j < 16; ++j) {
        const double mass = share * j / 16.0;
        const double f = m.frequency(k, mass);
        EXPECT_GT(f, previous);
        previous = f;
        EXPECT_NEAR(m.cumulative(k, f), mass, 1e-9 * share) << "band " << k << " at " << f;
      }
    }
    EXPECT_NEAR(total, 1.0, 1e-12);
  }
}

// check() refuses edges finer than kFinestStep; below it the ratio that
// grades a region's pieces underflows to 0, and the pieces once halved
// towards it without end until memory ran out.
TEST(Equilibrium, EndsWhereAnEndpointsDistanceUnderflows) {
  const std::vector<Spec> specs = {
      bands_of(31, {{0.0, 1e-300}, {0.25, 0.5}}),
      bands_of(31, {{0.0, 1e-170}, {2e-170, 0.5}}),
      bands_of(61, {{0.0, 0.1}, {0.2, 0.3}, {0.4, 0.4}, {0.45, 0.5}}),
  };
  for (const Spec& spec : specs) {
    SCOPED_TRACE(spec.bands[0].hi);
    const fir::detail::Problem p = fir::detail::make_problem(spec);
    const fir::detail::EquilibriumMeasure m(p);
    if (!m.ok()) continue;
    const double total = std::accumulate(m.shares().begin(), m.shares().end(), 0.0);
    EXPECT_NEAR(total, 1.0, 1e-9);
  }
}

}  // namespace

// Two bands at their own length: the reference evenly spaced in the density
// the measure gives with the bands' free ends holds the optimum's counts, and
// each of its points lies within a twentieth of a spacing of the optimum's
// (the equilibrium measure alone is 0.2 to 0.6 of a spacing off on these).
TEST(Equilibrium, TwoBandsAtTheirLengthPlaceTheOptimumsPoints) {
  struct Case {
    const char* name;
    Spec spec;
  };
  const auto lowpass = [](std::size_t taps, double pass, double stop, double weight) {
    return Spec{taps,
                Symmetry::symmetric,
                {Band::constant(0, pass, 1, 1), Band::constant(stop, 0.5, 0, weight)}};
  };
  const std::vector<Case> cases = {
      {"128 taps, forced zero at 1/2", lowpass(128, 0.2, 0.25, 1)},
      {"127 taps", lowpass(127, 0.2, 0.25, 1)},
      {"128 taps, stop band weighted 10", lowpass(128, 0.2, 0.25, 10)},
      {"127 taps, stop band weighted 0.1", lowpass(127, 0.2, 0.25, 0.1)},
      {"64 taps, wide transition", lowpass(64, 0.1, 0.3, 1)},
      {"1025 taps, narrow pass band", lowpass(1025, 1.0 / 128, 2.0 / 128, 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fir::detail::Problem problem = fir::detail::make_problem(c.spec);
    const std::optional<fir::detail::Reference> ref = fir::detail::reference_at_length(problem);
    ASSERT_TRUE(ref);
    const fir::Result r = fir::design(c.spec);
    ASSERT_TRUE(r.converged()) << r.message;
    const std::vector<double>& opt = r.extremal_frequencies;
    ASSERT_EQ(ref->points.size(), opt.size());
    double worst = 0.0;
    for (std::size_t j = 0; j < opt.size(); ++j) {
      const double spacing = j + 1 < opt.size() ? opt[j + 1] - opt[j] : opt[j] - opt[j - 1];
      worst = std::max(worst, std::abs(ref->points[j].f - opt[j]) / spacing);
    }
    EXPECT_LT(worst, 0.05);
  }
}

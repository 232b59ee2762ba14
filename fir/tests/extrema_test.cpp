// The search for the extrema of the weighted error (find_extrema()) on its
// own: on levelled interpolants of small problems, its candidates against a
// dense scan of the error, their places against the error's slope, and its
// precise and coarse modes against each other.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "fir/engine.h"
#include "fir/fir.h"

namespace {

using fir::detail::Candidate;

struct Fixture {
  const char* what;
  fir::Spec spec;
  bool unbalanced;  // the first reference moved off its symmetry
};

std::vector<Fixture> fixtures() {
  fir::Band differentiator;
  differentiator.lo = 0.0;
  differentiator.hi = 0.45;
  differentiator.desired = fir::Profile::linear(0.0, 0.45);
  differentiator.weight_over_f = true;
  fir::Band shaped;  // a gain given as points: a corner at 0.08
  shaped.lo = 0.0;
  shaped.hi = 0.15;
  shaped.desired = fir::Profile::piecewise({{0.0, 1.0}, {0.08, 1.2}, {0.15, 1.0}});
  return {
      {"lowpass, 25 taps",
       {25,
        fir::Symmetry::symmetric,
        {fir::Band::constant(0.0, 0.2, 1.0), fir::Band::constant(0.28, 0.5, 0.0, 3.0)}},
       false},
      {"lowpass, 25 taps, unbalanced",
       {25,
        fir::Symmetry::symmetric,
        {fir::Band::constant(0.0, 0.2, 1.0), fir::Band::constant(0.28, 0.5, 0.0, 3.0)}},
       true},
      {"bandpass, 60 taps, unbalanced",
       {60,
        fir::Symmetry::symmetric,
        {fir::Band::constant(0.0, 0.1, 0.0), fir::Band::constant(0.15, 0.3, 1.0),
         fir::Band::constant(0.35, 0.5, 0.0)}},
       true},
      {"Hilbert, 31 taps",
       {31, fir::Symmetry::antisymmetric, {fir::Band::constant(0.05, 0.45, 1.0)}},
       true},
      {"differentiator, 40 taps", {40, fir::Symmetry::antisymmetric, {differentiator}}, true},
      {"a corner, 41 taps",
       {41, fir::Symmetry::symmetric, {shaped, fir::Band::constant(0.22, 0.5, 0.0)}},
       true},
  };
}

struct Levelled {
  fir::detail::Problem problem;
  fir::detail::Reference ref;
  std::optional<fir::detail::Interpolant> ip;
};

Levelled levelled(const Fixture& fx) {
  Levelled l;
  l.problem = fir::detail::make_problem(fx.spec);
  l.ref = fir::detail::uniform_reference(l.problem, {});
  if (fx.unbalanced) l.ref = fir::detail::unbalance(l.problem, l.ref);
  l.ip = fir::detail::level(l.problem, l.ref, {});
  return l;
}

double error_at(const Levelled& l, std::size_t band, double f) {
  return fir::detail::weighted_error(l.problem, *l.ip, l.problem.bands[band],
                                     fir::detail::point_at(f), fir::detail::Context{}.wide);
}

// Candidates ascending, each inside its band, both edges of every band
// among them, and each value the error at its place.  Faults caught: an
// edge left out (the exchange then never takes the edge, where the
// optimum's error peaks), a polished place paired with the old value, the
// bands' outputs out of order.
TEST(FindExtrema, CandidatesAreEdgesAndTheErrorAtTheirPlaces) {
  for (const Fixture& fx : fixtures()) {
    SCOPED_TRACE(fx.what);
    ASSERT_FALSE(fir::check(fx.spec));
    const Levelled l = levelled(fx);
    ASSERT_TRUE(l.ip);
    for (const bool precise : {true, false}) {
      const std::vector<Candidate> cands =
          fir::detail::find_extrema(l.problem, *l.ip, l.ref, precise, {});
      ASSERT_FALSE(cands.empty());
      for (std::size_t k = 0; k < l.problem.bands.size(); ++k) {
        const fir::detail::ApproxBand& b = l.problem.bands[k];
        for (const double edge : {b.lo, b.hi})
          EXPECT_TRUE(std::any_of(cands.begin(), cands.end(),
                                  [&](const Candidate& c) { return c.band == k && c.f == edge; }))
              << "band " << k << " edge " << edge;
      }
      for (std::size_t i = 0; i < cands.size(); ++i) {
        const Candidate& c = cands[i];
        const fir::detail::ApproxBand& b = l.problem.bands[c.band];
        EXPECT_TRUE(c.f >= b.lo && c.f <= b.hi) << c.f;
        if (i > 0) {
          EXPECT_TRUE(c.band > cands[i - 1].band ||
                      (c.band == cands[i - 1].band && c.f > cands[i - 1].f))
              << i;
        }
        // Precise values are taken at the candidates' places in extended
        // precision; values in double may come from a peak's Taylor series,
        // within the rounding of the error in double.
        if (precise) {
          EXPECT_EQ(c.e, fir::detail::weighted_error_extended(l.problem, *l.ip, b,
                                                              fir::detail::point_at(c.f),
                                                              fir::detail::Context{}.wide))
              << c.f;
        } else {
          const double e = error_at(l, c.band, c.f);
          EXPECT_NEAR(c.e, e, 1e-12 * std::abs(e) + 4.0 * fir::detail::search_noise(*l.ip)) << c.f;
        }
      }
    }
  }
}

// A dense scan of the error, 20,000 points across the bands: no scanned
// |e| exceeds the candidates' largest, every local peak of the scan has a
// candidate of its sign between the scan's neighbours with a value at
// least its own, and each candidate inside a band is a peak of the error
// nearby.  Faults caught: a peak between two samples of the search missed
// (too few samples an interval, a bracket dropped beside a band edge or a
// corner), a refinement that walks off its peak or onto a trough.
TEST(FindExtrema, EveryPeakOfADenseScanIsFound) {
  for (const Fixture& fx : fixtures()) {
    SCOPED_TRACE(fx.what);
    const Levelled l = levelled(fx);
    ASSERT_TRUE(l.ip);
    const std::vector<Candidate> cands =
        fir::detail::find_extrema(l.problem, *l.ip, l.ref, true, {});
    double largest = 0.0;
    for (const Candidate& c : cands) largest = std::max(largest, std::abs(c.e));
    const double slack = 1e-9 * largest;

    double width = 0.0;
    for (const fir::detail::ApproxBand& b : l.problem.bands) width += b.hi - b.lo;
    for (std::size_t k = 0; k < l.problem.bands.size(); ++k) {
      const fir::detail::ApproxBand& b = l.problem.bands[k];
      const auto count = static_cast<std::size_t>(20000.0 * (b.hi - b.lo) / width) + 2;
      std::vector<double> f(count), e(count);
      for (std::size_t i = 0; i < count; ++i) {
        f[i] = b.lo + (b.hi - b.lo) * static_cast<double>(i) / static_cast<double>(count - 1);
        e[i] = error_at(l, k, f[i]);
        EXPECT_LE(std::abs(e[i]), largest + slack) << "above every candidate at " << f[i];
      }
      for (std::size_t i = 1; i + 1 < count; ++i) {
        const bool peak =
            std::abs(e[i]) > std::abs(e[i - 1]) && std::abs(e[i]) >= std::abs(e[i + 1]);
        if (!peak || std::abs(e[i]) < 1e-6 * largest) continue;
        const bool found = std::any_of(cands.begin(), cands.end(), [&](const Candidate& c) {
          return c.band == k && c.f >= f[i - 1] && c.f <= f[i + 1] && (c.e > 0.0) == (e[i] > 0.0) &&
                 std::abs(c.e) >= std::abs(e[i]) - slack;
        });
        EXPECT_TRUE(found) << "no candidate for the peak at " << f[i] << " (" << e[i] << ")";
      }
    }
    // Each candidate strictly inside its band is a peak of its neighbourhood.
    for (const Candidate& c : cands) {
      const fir::detail::ApproxBand& b = l.problem.bands[c.band];
      const double h = 1e-4 * (b.hi - b.lo);
      if (!(c.f - h > b.lo && c.f + h < b.hi)) continue;
      for (const double g : {c.f - h, c.f - 0.1 * h, c.f + 0.1 * h, c.f + h})
        EXPECT_LE(std::abs(error_at(l, c.band, g)), std::abs(c.e) + slack)
            << "the candidate at " << c.f << " is no peak";
    }
  }
}

// Each candidate inside a band (not a corner) sits where the error's slope
// vanishes: the Newton step to its peak is a tiny part of a spacing of the
// reference, far below the 1e-5 of its bracket the search stops at.  Fault
// caught: a peak reported at its sample or its parabola's vertex, a part
// of a spacing off, whose value is then low by the square of that.
TEST(FindExtrema, PeaksAreWhereTheSlopeVanishes) {
  for (const Fixture& fx : fixtures()) {
    SCOPED_TRACE(fx.what);
    const Levelled l = levelled(fx);
    ASSERT_TRUE(l.ip);
    const std::vector<Candidate> cands =
        fir::detail::find_extrema(l.problem, *l.ip, l.ref, true, {});
    const double spacing = 0.5 / static_cast<double>(l.problem.n);
    std::vector<double> scratch(l.problem.n + 1);
    std::size_t inside = 0;
    for (const Candidate& c : cands) {
      const fir::detail::ApproxBand& b = l.problem.bands[c.band];
      if (c.corner || !(c.f > b.lo && c.f < b.hi)) continue;
      ++inside;
      const fir::detail::ErrorSlope s =
          fir::detail::weighted_error_slope(l.problem, *l.ip, b, fir::detail::point_at(c.f),
                                            scratch.data(), fir::detail::Context{}.wide);
      EXPECT_LT(std::abs(s.d1 / s.d2), 1e-5 * spacing) << "at " << c.f;
      EXPECT_LT(s.d2 * (s.e > 0.0 ? 1.0 : -1.0), 0.0) << "not a peak of |e| at " << c.f;
    }
    EXPECT_GE(inside, l.problem.n / 2);
  }
}

// The three modes of the search find the same peaks: values in double, and
// the coarse search (each peak to 1e-2 of its bracket, its value to about
// 1e-6 of itself), against the precise one.  Fault caught: the coarse
// stopping test applied to the place rather than the step, values off by
// the first power of a misplacement.
TEST(FindExtrema, PreciseAndCoarseModesAgree) {
  for (const Fixture& fx : fixtures()) {
    SCOPED_TRACE(fx.what);
    const Levelled l = levelled(fx);
    ASSERT_TRUE(l.ip);
    const std::vector<Candidate> precise =
        fir::detail::find_extrema(l.problem, *l.ip, l.ref, true, {});
    double largest = 0.0;
    for (const Candidate& c : precise) largest = std::max(largest, std::abs(c.e));
    const double spacing = 0.5 / static_cast<double>(l.problem.n);
    // Values in double carry the rounding of the error in double besides.
    const double noise = 4.0 * fir::detail::search_noise(*l.ip);
    struct Mode {
      const char* what;
      bool coarse;
      double accuracy;  // of a value, relative to the largest
    };
    for (const Mode& m : {Mode{"in double", false, 1e-12}, Mode{"coarse", true, 1e-6}}) {
      SCOPED_TRACE(m.what);
      const std::vector<Candidate> other =
          fir::detail::find_extrema(l.problem, *l.ip, l.ref, false, {}, m.coarse);
      ASSERT_EQ(other.size(), precise.size());
      for (std::size_t i = 0; i < other.size(); ++i) {
        EXPECT_EQ(other[i].band, precise[i].band);
        EXPECT_NEAR(other[i].f, precise[i].f, 0.1 * spacing);
        EXPECT_NEAR(other[i].e, precise[i].e, m.accuracy * largest + noise)
            << "at " << precise[i].f;
      }
    }
  }
}

}  // namespace

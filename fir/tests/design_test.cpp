#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>

#include "fir/factor.h"
#include "fir/fir.h"
#include "fir/tests/optimality.h"

namespace {

using fir::Band;
using fir::Profile;
using fir::Result;
using fir::Spec;
using fir::Stop;
using fir::Symmetry;

Band sloped(double lo, double hi, double d_lo, double d_hi, double w = 1.0) {
  Band b = Band::constant(lo, hi, 0.0, w);
  b.desired = Profile::linear(d_lo, d_hi);
  return b;
}

Band differentiator(double lo, double hi) {
  Band b = sloped(lo, hi, lo, hi);  // slope 1: D = f
  b.weight_over_f = true;
  return b;
}

std::size_t free_coefficients(const Spec& s) {
  return fir::detail::free_coefficients(s.length, s.symmetry);
}

struct Case {
  const char* id;
  Spec spec;
  double gap;  // the certified gap the taps must reach, beside the floor
};

// The taps, evaluated independently of the engine, are symmetric or
// antisymmetric, finite, and reach the gap (or the round-off floor); the
// engine's own figures agree with the independent ones.
void expect_optimal(const Case& c, const Result& r) {
  ASSERT_TRUE(r.converged()) << c.id << ": " << r.message;
  ASSERT_EQ(r.taps.size(), c.spec.length) << c.id;
  const double sign = c.spec.symmetry == Symmetry::symmetric ? 1.0 : -1.0;
  for (std::size_t k = 0; k < r.taps.size(); ++k) {
    ASSERT_TRUE(std::isfinite(r.taps[k])) << c.id;
    EXPECT_EQ(r.taps[k], sign * r.taps[r.taps.size() - 1 - k]) << c.id << " tap " << k;
  }
  const std::size_t needed = free_coefficients(c.spec) + 1;
  EXPECT_EQ(r.extremal_frequencies.size(), needed) << c.id;
  EXPECT_TRUE(std::is_sorted(r.extremal_frequencies.begin(), r.extremal_frequencies.end()));
  const auto o = fir::testing::optimality(r.taps, c.spec, needed);
  const double floor = fir::testing::roundoff_floor(r.taps, c.spec, o.E);
  EXPECT_LE(o.gap, std::max(c.gap, floor))
      << c.id << ": E " << static_cast<double>(o.E) << " L " << static_cast<double>(o.L)
      << " floor " << floor << "; " << r.message;
  EXPECT_NEAR(r.weighted_error(), static_cast<double>(o.E), 1e-6 * static_cast<double>(o.E) + 1e-15)
      << c.id;
  EXPECT_NE(r.message.find("gap"), std::string::npos) << c.id;
}

TEST(Design, EveryTypeReachesTheOptimum) {
  std::vector<Band> staircase;
  for (int k = 0; k < 30; ++k)
    staircase.push_back(Band::constant(k / 60.0, (k + 0.6) / 60.0, k / 29.0, 1.0 + k % 3));
  const Case cases[] = {
      {"I lowpass 31",
       {31, Symmetry::symmetric, {Band::constant(0, 0.1, 1), Band::constant(0.15, 0.5, 0)}},
       1e-9},
      {"I sloped pass band",
       {41, Symmetry::symmetric, {sloped(0, 0.2, 1.0, 0.5), Band::constant(0.27, 0.5, 0, 10)}},
       1e-9},
      {"I bandpass, 3 bands",
       {61,
        Symmetry::symmetric,
        {Band::constant(0, 0.1, 0, 2), Band::constant(0.15, 0.3, 1),
         Band::constant(0.35, 0.5, 0, 2)}},
       1e-9},
      {"I 30-band staircase", {121, Symmetry::symmetric, staircase}, 1e-9},
      {"I N = 1",
       {1, Symmetry::symmetric, {Band::constant(0, 0.2, 1), Band::constant(0.3, 0.5, 0)}},
       1e-9},
      {"I N = 3",
       {3, Symmetry::symmetric, {Band::constant(0, 0.1, 1), Band::constant(0.3, 0.5, 0)}},
       1e-9},
      {"II lowpass 32",
       {32, Symmetry::symmetric, {Band::constant(0, 0.1, 1), Band::constant(0.15, 0.5, 0)}},
       1e-9},
      {"II stop band to 0.5",
       {24, Symmetry::symmetric, {Band::constant(0, 0.2, 1), Band::constant(0.3, 0.5, 0, 3)}},
       1e-9},
      {"II N = 2",
       {2, Symmetry::symmetric, {Band::constant(0, 0.1, 1), Band::constant(0.4, 0.5, 0)}},
       1e-9},
      {"III Hilbert 31", {31, Symmetry::antisymmetric, {Band::constant(0.05, 0.45, 1)}}, 1e-9},
      {"III differentiator", {31, Symmetry::antisymmetric, {differentiator(0, 0.4)}}, 1e-9},
      {"III N = 3", {3, Symmetry::antisymmetric, {Band::constant(0.1, 0.4, 1)}}, 1e-9},
      {"IV differentiator, full band",
       {32, Symmetry::antisymmetric, {differentiator(0, 0.5)}},
       1e-9},
      {"IV Hilbert to 0.5", {20, Symmetry::antisymmetric, {Band::constant(0.05, 0.5, 1)}}, 1e-9},
      {"IV N = 2", {2, Symmetry::antisymmetric, {Band::constant(0.1, 0.5, 1)}}, 1e-9},
  };
  for (const Case& c : cases) expect_optimal(c, fir::design(c.spec));
}

// Problems reported against widely used designers.
TEST(Design, ReportedProblemsConverge) {
  const Case cases[] = {
      {"P1 11 taps, wide transition",
       {11, Symmetry::symmetric, {Band::constant(0, 0.05, 1), Band::constant(0.45, 0.5, 0)}},
       1e-9},
      {"P2 11 taps, optimum near the floor",
       {11, Symmetry::symmetric, {Band::constant(0, 0.005, 1), Band::constant(0.495, 0.5, 0)}},
       1e-9},
      {"P3 16 taps, narrow pass band",
       {16, Symmetry::symmetric, {Band::constant(0, 0.005, 1), Band::constant(0.05, 0.5, 0)}},
       1e-9},
      {"P4 200 taps bandpass",
       {200,
        Symmetry::symmetric,
        {Band::constant(0, 0.29, 0), Band::constant(0.301, 0.36, 1),
         Band::constant(0.402, 0.5, 0)}},
       1e-9},
      {"P9 Hilbert 11", {11, Symmetry::antisymmetric, {Band::constant(0.1, 0.4, 1)}}, 1e-9},
      {"P6 1025 taps",
       {1025,
        Symmetry::symmetric,
        {Band::constant(0, 1.0 / 128, 1), Band::constant(2.0 / 128, 0.5, 0)}},
       1e-6},
  };
  for (const Case& c : cases) expect_optimal(c, fir::design(c.spec));
}

// Neither the gains' scale nor the weights' moves the optimum: a design whose
// gains are scaled by g and weights by w, however small or large (subnormal,
// near the largest double), has g times the taps of gain and weight 1 and a
// deviation g w times theirs.  Uniform weights of 1e300 stalled the exchange
// before (the deviation stopped rising).
TEST(Design, GainsAndWeightsOfAnyScaleGiveTheSameTaps) {
  const auto slope = [](double g, double w) {
    Band d = differentiator(0, 0.45);
    d.desired = Profile::linear(0, 0.45 * g);
    d.weight = Profile::constant(w);
    return Spec{11, Symmetry::antisymmetric, {d, Band::constant(0.450000001, 0.5, 0, w)}};
  };
  const auto hilbert = [](double g, double w) {
    return Spec{31,
                Symmetry::antisymmetric,
                {Band::constant(0.05, 0.2, g, w), Band::constant(0.25, 0.45, 0, w)}};
  };
  const struct {
    const char* id;
    Spec (*spec)(double, double);
    double g, w;
  } cases[] = {
      {"differentiator, weights 1e-20", slope, 1, 1e-20},
      {"differentiator, weights 1e-300", slope, 1, 1e-300},
      {"differentiator, subnormal weights", slope, 1, 1e-310},
      {"differentiator, weights 1e20", slope, 1, 1e20},
      {"differentiator, weights 1e300", slope, 1, 1e300},
      {"differentiator, weights 1.7e308", slope, 1, 1.7e308},
      {"differentiator, slope 1e-300", slope, 1e-300, 1},
      {"Hilbert, gain 1e-300", hilbert, 1e-300, 1},
      {"Hilbert, subnormal gain", hilbert, 1e-310, 1},
      {"Hilbert, gain 1e-300, weights 1e300", hilbert, 1e-300, 1e300},
  };
  for (const auto& c : cases) {
    const Result one = fir::design(c.spec(1, 1));
    ASSERT_TRUE(one.converged()) << c.id << ": " << one.message;
    double peak = 0;
    for (double h : one.taps) peak = std::max(peak, std::fabs(h));
    const Result r = fir::design(c.spec(c.g, c.w));
    ASSERT_TRUE(r.converged()) << c.id << ": " << r.message;
    ASSERT_TRUE(r.verification) << c.id;
    ASSERT_EQ(r.taps.size(), one.taps.size()) << c.id;
    // A subnormal gain or weight holds 14 bits of its own.
    const bool subnormal = c.g < 1e-300 || c.w < 1e-300;
    const double rel = subnormal ? 1e-4 : 1e-6;
    for (std::size_t k = 0; k < r.taps.size(); ++k)
      EXPECT_NEAR(r.taps[k] / c.g, one.taps[k], (subnormal ? 1e-4 : 1e-9) * peak)
          << c.id << " tap " << k;
    const double scale = c.g * c.w;
    EXPECT_NEAR(r.weighted_error() / scale, one.weighted_error(), rel * one.weighted_error())
        << c.id;
    EXPECT_NEAR(r.verification->max_weighted_error / scale, one.weighted_error(),
                rel * one.weighted_error())
        << c.id;
    // The message's figures are in the weights given too.
    const std::size_t at = r.message.find("(weighted error ");
    ASSERT_NE(at, std::string::npos) << c.id << ": " << r.message;
    const double said = std::strtod(r.message.c_str() + at + 16, nullptr);
    EXPECT_NEAR(said / scale, one.weighted_error(), 1e-2 * one.weighted_error())
        << c.id << ": " << r.message;
  }
}

// An optimum far below double precision (about 1e-19 by Kaiser's rule):
// the design ends at the round-off floor and says so, with taps whose true
// error is what the result reports and lies near the rounding level.
TEST(Design, P5EndsAtTheRoundoffFloor) {
  const Spec s{
      542, Symmetry::symmetric, {Band::constant(0, 0.155, 1), Band::constant(0.2, 0.5, 0)}};
  const Result r = fir::design(s);
  EXPECT_EQ(r.stop, Stop::roundoff_floor) << r.message;
  EXPECT_TRUE(r.converged());
  EXPECT_NE(r.message.find("round-off floor"), std::string::npos) << r.message;
  EXPECT_NE(r.message.find("below what double precision resolves"), std::string::npos);
  EXPECT_NE(r.message.find("fewer taps"), std::string::npos);
  ASSERT_EQ(r.taps.size(), s.length);
  const auto o = fir::testing::optimality(r.taps, s, 2);
  EXPECT_LT(static_cast<double>(o.E), 1e-9);
  EXPECT_NEAR(r.weighted_error(), static_cast<double>(o.E), 0.1 * static_cast<double>(o.E));
}

TEST(Design, P1MatchesThePublishedTaps) {
  const Result r = fir::design(
      {11, Symmetry::symmetric, {Band::constant(0, 0.05, 1), Band::constant(0.45, 0.5, 0)}});
  const double published[] = {0.0066, 0.0, -0.0510, 0.0, 0.2944, 0.5};
  for (std::size_t k = 0; k < 6; ++k) EXPECT_NEAR(r.taps[k], published[k], 6e-5) << k;
}

TEST(Design, P4HasItsTransitionBandBump) {
  const Spec s{
      200,
      Symmetry::symmetric,
      {Band::constant(0, 0.29, 0), Band::constant(0.301, 0.36, 1), Band::constant(0.402, 0.5, 0)}};
  const Result r = fir::design(s);
  ASSERT_TRUE(r.converged()) << r.message;
  long double peak = 0.0L;
  for (double f = 0.36; f <= 0.402; f += 1e-5)
    peak = std::max(peak, std::fabs(fir::testing::amplitude(r.taps, s.symmetry, f)));
  EXPECT_GT(20.0 * std::log10(static_cast<double>(peak)), 20.0);  // reported: about +30 dB
}

// Where the classic exchange stops one grid step short of a forced zero,
// this one designs up to it: the error at the band edge is the full
// deviation, not a fraction of it.
TEST(Design, BandsReachTheForcedZeros) {
  const Spec s{20, Symmetry::antisymmetric, {Band::constant(0.05, 0.5, 1)}};
  const Result r = fir::design(s);
  ASSERT_TRUE(r.converged()) << r.message;
  // The error is flat at the edge: its peak may be found a hair inside it,
  // a grid step of the classic program being about 3e-3.
  EXPECT_GT(r.extremal_frequencies.back(), 0.5 - 1e-7);
  const long double e = fir::testing::weighted_error(r.taps, s, s.bands[0], 0.5 - 1e-9);
  EXPECT_NEAR(static_cast<double>(std::fabs(e)), r.weighted_error(), 1e-6 * r.weighted_error());
}

TEST(Design, BandFiguresAreTheDeviations) {
  const Spec s{
      41, Symmetry::symmetric, {Band::constant(0, 0.2, 1, 1), Band::constant(0.27, 0.5, 0, 10)}};
  const Result r = fir::design(s);
  ASSERT_TRUE(r.converged()) << r.message;
  ASSERT_EQ(r.bands().size(), 2u);
  // Equiripple: every band's weighted error is E, so the deviations go as
  // 1 / weight.
  for (const auto& b : r.bands())
    EXPECT_NEAR(b.weighted_error, r.weighted_error(), 1e-9 * r.weighted_error());
  EXPECT_NEAR(r.bands()[0].deviation, r.weighted_error(), 1e-9 * r.weighted_error());
  EXPECT_NEAR(r.bands()[1].deviation, r.weighted_error() / 10.0, 1e-9 * r.weighted_error());
}

TEST(Design, StopsWhereItIsToldAndSaysWhy) {
  const Spec s{61, Symmetry::symmetric, {Band::constant(0, 0.1, 1), Band::constant(0.13, 0.5, 0)}};
  struct StopCase {
    const char* id;
    std::function<void(fir::Options&, std::atomic<bool>&)> set;
    Stop stop;
    int iterations;
    const char* words;
  };
  const StopCase cases[] = {
      {"iteration limit", [](fir::Options& o, std::atomic<bool>&) { o.max_iterations = 2; },
       Stop::iteration_limit, 2, "limit of 2 iterations"},
      {"cancel after the second iteration",
       [](fir::Options& o, std::atomic<bool>& flag) {
         o.cancel = &flag;
         o.progress = [&flag](const fir::Progress& p) {
           if (!p.preparing && p.iteration == 2) flag = true;
         };
       },
       Stop::cancelled, 2, "Cancelled after 2 iterations"},
      {"deadline already passed",
       [](fir::Options& o, std::atomic<bool>&) { o.deadline = std::chrono::steady_clock::now(); },
       Stop::deadline, 0, "deadline passed before the first iteration"},
  };
  for (const StopCase& c : cases) {
    std::atomic<bool> flag{false};
    fir::Options o;
    c.set(o, flag);
    const Result r = fir::design(s, o);
    EXPECT_EQ(r.stop, c.stop) << c.id;
    EXPECT_FALSE(r.converged()) << c.id;
    EXPECT_EQ(r.iterations, c.iterations) << c.id;
    EXPECT_NE(r.message.find(c.words), std::string::npos) << c.id << ": " << r.message;
    if (c.iterations > 0) {
      EXPECT_NE(r.message.find("gap"), std::string::npos) << c.id;
    }
    ASSERT_EQ(r.taps.size(), s.length) << c.id;
    for (double t : r.taps) EXPECT_TRUE(std::isfinite(t)) << c.id;
  }
  // Where the taps miss their certificate (an optimum above 0.35 that grows
  // beyond what double holds), the design is not converged and says so; an
  // exact fit (a pure delay) is converged, whatever its zero end taps.
  const Result missed = fir::design(
      Spec{71, Symmetry::symmetric, {Band::constant(0, 0.1, 1), Band::constant(0.125, 0.35, 0)}});
  EXPECT_EQ(missed.stop, Stop::certificate_missed) << missed.message;
  EXPECT_FALSE(missed.converged());
  EXPECT_EQ(missed.message.rfind("Not converged: the taps miss their certificate", 0), 0u)
      << missed.message;
  const Result exact = fir::design(Spec{3, Symmetry::symmetric, {Band::constant(0, 0.5, 1)}});
  EXPECT_EQ(exact.stop, Stop::exact_fit) << exact.message;
  EXPECT_TRUE(exact.converged());
  EXPECT_EQ(exact.taps, (std::vector<double>{0, 1, 0}));
  // A limit one short of the iterations the design takes holds, though the
  // last iteration's taps would be checked ahead of its search.
  const Result full = fir::design(s);
  ASSERT_TRUE(full.converged()) << full.message;
  fir::Options o;
  o.max_iterations = full.iterations - 1;
  const Result r = fir::design(s, o);
  EXPECT_EQ(r.stop, Stop::iteration_limit) << r.message;
  EXPECT_EQ(r.iterations, o.max_iterations);
}

TEST(Design, ProgressIsCalledAfterEveryIteration) {
  std::vector<fir::Progress> seen, preparing;
  fir::Options o;
  o.progress = [&](const fir::Progress& p) {
    // The shorter designs for the first reference come first, marked.
    if (p.preparing) {
      EXPECT_TRUE(seen.empty());
      EXPECT_LT(p.length, 601u);
      preparing.push_back(p);
    } else {
      EXPECT_EQ(p.length, 601u);
      seen.push_back(p);
    }
  };
  // Three bands: a long filter of two starts at length, with no shorter
  // design.
  const Result r = fir::design({601,
                                Symmetry::symmetric,
                                {Band::constant(0, 0.1, 1), Band::constant(0.108, 0.3, 0),
                                 Band::constant(0.32, 0.5, 0, 10)}},
                               o);
  ASSERT_TRUE(r.converged()) << r.message;
  EXPECT_FALSE(preparing.empty());
  ASSERT_EQ(seen.size(), static_cast<std::size_t>(r.iterations));
  for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i].iteration, int(i) + 1);
  // |delta| rises to the optimum; the last iteration's gap is small (its
  // successor's taps may have been checked ahead of a search), and the taps'
  // own certificate holds the goal for this length.
  for (std::size_t i = 1; i < seen.size(); ++i)
    EXPECT_GE(seen[i].level, seen[i - 1].level * (1 - 1e-12));
  EXPECT_LT(seen.back().gap, 1e-6);
  ASSERT_TRUE(r.verification);
  EXPECT_LE(r.gap(), std::max(1e-9, r.verification->floor));
}

// A gain (or weight) given as points has a corner at every break point,
// where the weighted error may peak without a zero slope, and a turn of the
// error beside it: each case ends at the certified optimum.  A tent of three
// points at the lengths where one kink first mattered; a compensator's rise
// 1 / (1 - 20 f^2) sampled at 60 and 200 points, whose corners outnumber the
// pass band's ripples; an equaliser's zigzag; a stop band weighted by
// points; and the antisymmetric types, a Hilbert transformer's gain and a
// differentiator's gain and weight (over f) given by points.
TEST(Design, GainsGivenAsPointsReachTheOptimum) {
  using Points = std::vector<std::array<double, 2>>;
  const auto sampled = [](std::size_t count, double hi, auto gain) {
    Points pts;
    for (std::size_t k = 0; k < count; ++k) {
      const double f = hi * static_cast<double>(k) / static_cast<double>(count - 1);
      pts.push_back({f, gain(f, k)});
    }
    return pts;
  };
  const auto compensator = [](double f, std::size_t) { return 1.0 / (1.0 - 20.0 * f * f); };
  const auto zigzag = [](double f, std::size_t k) { return 1.0 + 0.2 * double(k % 2) + f; };
  const auto lowpass_of = [](std::size_t taps, Points gain, double stop) {
    Band pass = Band::constant(0.0, gain.back()[0], 0.0);
    pass.desired = Profile::piecewise(std::move(gain));
    return Spec{taps, Symmetry::symmetric, {pass, Band::constant(stop, 0.5, 0.0)}};
  };
  const Points tent{{0.0, 1.0}, {0.1, 1.3}, {0.2, 1.0}};
  Spec weighted = lowpass_of(61, {{0.0, 1.0}, {0.2, 1.0}}, 0.25);
  weighted.bands[1].weight = Profile::piecewise({{0.25, 1.0}, {0.3, 20.0}, {0.5, 5.0}});
  Band hilbert = Band::constant(0.05, 0.45, 0.0);
  hilbert.desired = Profile::piecewise({{0.05, 1.0}, {0.2, 1.1}, {0.3, 0.9}, {0.45, 1.0}});
  Band slope = Band::constant(0.0, 0.4, 0.0);
  slope.desired = Profile::piecewise({{0.0, 0.0}, {0.2, 0.2}, {0.4, 0.3}});
  slope.weight = Profile::piecewise({{0.0, 1.0}, {0.1, 2.0}, {0.4, 1.0}});
  slope.weight_over_f = true;
  const Case cases[] = {
      {"tent, 31 taps", lowpass_of(31, tent, 0.25), 1e-9},
      {"tent, 61 taps", lowpass_of(61, tent, 0.25), 1e-9},
      {"tent, 101 taps", lowpass_of(101, tent, 0.25), 1e-9},
      {"compensator of 60 points, 301 taps", lowpass_of(301, sampled(60, 0.2, compensator), 0.21),
       1e-9},
      {"compensator of 60 points, 1000 taps", lowpass_of(1000, sampled(60, 0.2, compensator), 0.21),
       1e-9},
      {"compensator of 200 points, 499 taps", lowpass_of(499, sampled(200, 0.2, compensator), 0.21),
       1e-9},
      {"equaliser of 5 points, 301 taps", lowpass_of(301, sampled(5, 0.2, zigzag), 0.21), 1e-9},
      {"stop band weighted by points, 61 taps", weighted, 1e-9},
      {"Hilbert transformer, a gain of 4 points, 62 taps",
       {62, Symmetry::antisymmetric, {hilbert}},
       1e-9},
      {"differentiator, gain and weight / f by points, 61 taps",
       {61, Symmetry::antisymmetric, {slope, Band::constant(0.45, 0.5, 0.0)}},
       1e-9},
  };
  for (const Case& c : cases) {
    const Result r = fir::design(c.spec);
    expect_optimal(c, r);
    ASSERT_TRUE(r.verification) << c.id;
    EXPECT_LE(r.verification->gap, c.gap) << c.id << ": " << r.message;
  }
}

// As many single frequencies as free coefficients: the taps interpolate the
// desired values there, and the error is that of the taps' rounding.  The
// cases cover the four types, unequal weights, a shared (touching)
// frequency, and points crowded at one end, where the interpolation is
// ill-conditioned and sum |h| grows.
TEST(Design, AsManyPointsAsCoefficientsInterpolate) {
  const auto points = [](std::vector<double> fs, double weight_step = 0.0) {
    std::vector<Band> bands;
    for (std::size_t k = 0; k < fs.size(); ++k)
      bands.push_back(Band::constant(fs[k], fs[k], std::cos(7.0 * fs[k]) + 0.1 * double(k % 3),
                                     1.0 + weight_step * double(k)));
    return bands;
  };
  const auto spread = [](std::size_t count, double lo, double hi, double power) {
    std::vector<double> fs;
    for (std::size_t k = 0; k < count; ++k)
      fs.push_back(lo + (hi - lo) * std::pow(double(k) / double(count - 1), power));
    return fs;
  };
  std::vector<Band> shared = points(spread(6, 0.05, 0.45, 1.0));
  shared.insert(shared.begin() + 3, shared[2]);  // the third frequency twice, touching
  struct Fit {
    const char* id;
    Spec spec;
  };
  const Fit cases[] = {
      {"I, 21 taps, 11 points", {21, Symmetry::symmetric, points(spread(11, 0.0, 0.5, 1.0))}},
      {"II, 20 taps, weighted", {20, Symmetry::symmetric, points(spread(10, 0.0, 0.45, 1.0), 3)}},
      {"III, 23 taps", {23, Symmetry::antisymmetric, points(spread(11, 0.02, 0.48, 1.0))}},
      {"IV, 12 taps", {12, Symmetry::antisymmetric, points(spread(6, 0.05, 0.5, 1.0))}},
      {"I, 11 taps, a shared frequency", {11, Symmetry::symmetric, shared}},
      {"I, 41 taps, crowded at 0", {41, Symmetry::symmetric, points(spread(21, 0.0, 0.5, 1.3))}},
      {"I, 601 taps", {601, Symmetry::symmetric, points(spread(301, 0.0, 0.5, 1.0))}},
  };
  for (const Fit& c : cases) {
    ASSERT_FALSE(fir::check(c.spec)) << c.id << ": " << *fir::check(c.spec);
    const Result r = fir::design(c.spec);
    ASSERT_TRUE(r.converged()) << c.id << ": " << r.message;
    EXPECT_EQ(r.stop, Stop::converged) << c.id;
    ASSERT_TRUE(r.verification) << c.id;
    EXPECT_EQ(r.verification->gap, 0.0) << c.id;
    // The taps' response at the points, evaluated here, is the desired value
    // to within a few roundings of the taps.
    double sum = 0.0;
    for (double h : r.taps) sum += std::abs(h);
    std::vector<double> fs;
    for (const Band& b : c.spec.bands) fs.push_back(b.lo);
    const fir::Response a = fir::response(r.taps, c.spec.symmetry, fs);
    for (std::size_t k = 0; k < fs.size(); ++k) {
      const Band& b = c.spec.bands[k];
      const double err = b.weight.lo_value * std::abs(a.amplitude[k] - b.desired.lo_value);
      EXPECT_LE(err, 4.0 * 2.2e-16 * sum * b.weight.lo_value) << c.id << " point " << k;
      EXPECT_LE(err, r.weighted_error() + 2.2e-16 * sum * b.weight.lo_value)
          << c.id << " point " << k;
    }
    // Taps moved well above their rounding are no fit: the gap is not 0.
    std::vector<double> off = r.taps;
    off[off.size() / 2] += 1e-9;
    EXPECT_EQ(fir::verify(off, c.spec).gap, std::numeric_limits<double>::infinity()) << c.id;
  }
}

// Designs whose optimum is an error of exactly 0: a pure delay, all-zero taps
// (symmetric and antisymmetric), one gain in every band.  Each converges,
// at a certified gap of 0, with the taps the answer is.
TEST(Design, ZeroErrorOptimaConverge) {
  struct Zero {
    const char* id;
    Spec spec;
    double centre;  // the centre tap of the answer (the others 0)
  };
  const Zero cases[] = {
      {"delay", {31, Symmetry::symmetric, {Band::constant(0, 0.5, 1)}}, 1.0},
      {"zero", {31, Symmetry::symmetric, {Band::constant(0, 0.5, 0)}}, 0.0},
      {"delay, two bands",
       {31, Symmetry::symmetric, {Band::constant(0, 0.2, 1), Band::constant(0.3, 0.5, 1)}},
       1.0},
      {"zero, antisymmetric", {30, Symmetry::antisymmetric, {Band::constant(0.1, 0.4, 0)}}, 0.0},
      // One band that leaves the rest free: its reference levels at 0, and the
      // exchange alone ended at a weighted error of 1.6e-6.
      {"delay, one band", {41, Symmetry::symmetric, {Band::constant(0, 0.2, 1)}}, 1.0},
      {"half gain, weighted",
       {41, Symmetry::symmetric, {Band::constant(0, 0.1, 0.5), Band::constant(0.3, 0.5, 0.5, 3)}},
       0.5},
  };
  for (const Zero& c : cases) {
    const Result r = fir::design(c.spec);
    ASSERT_TRUE(r.converged()) << c.id << ": " << r.message;
    ASSERT_TRUE(r.verification) << c.id;
    EXPECT_EQ(r.verification->gap, 0.0) << c.id;
    EXPECT_LE(r.weighted_error(), 1e-15) << c.id;
    for (std::size_t k = 0; k < r.taps.size(); ++k)
      EXPECT_NEAR(r.taps[k], 2 * k + 1 == r.taps.size() ? c.centre : 0.0, 1e-15) << c.id << k;
  }
}

// Weights a million either way of 1 (a ratio of 1e12) hold the heavier
// band's deviation to 1e-12 of the lighter one's, so that P in the heavy
// band lies within about 1e-13 of its desired value: in double the search
// sees only rounding there.  A shorter design of the same type, padded with
// zeros, is a filter of every greater length, so the taps returned at a
// length must do at least as well as a shorter design that converged (to
// within that one's round-off floor).  A search whose values are in double
// returns here a padded near-impulse at E 1e-6 for 81 and 91 taps, where 71
// taps reach 7.7e-8, and one at 6e-6 for 1,000 taps.  Every design here is
// also certified at its own floor: coefficients found and carried to the
// taps in double left 62 taps (heavy pass band) at a certified gap of 0.33,
// 100 taps (heavy stop band) at E 2e-8 against the exchange's 1.7e-9, and the
// three-band designs (1e6, 1, 1e-6) at gaps of 0.07 to 2.6 for 64 to 127 taps.
TEST(Design, WeightsOfAMillionEitherWayDoNoWorseThanShorterDesigns) {
  struct Ratio {
    const char* id;
    std::size_t taps, shorter;
    std::vector<double> weights;  // two bands: a lowpass; three: two stop bands
  };
  const Ratio cases[] = {
      {"heavy pass band, 81 taps", 81, 71, {1e6, 1e-6}},
      {"heavy pass band, 91 taps", 91, 71, {1e6, 1e-6}},
      {"heavy stop band, 91 taps", 91, 71, {1e-6, 1e6}},
      {"heavy stop band, 1001 taps", 1001, 71, {1e-6, 1e6}},
      {"heavy pass band, 1000 taps (even)", 1000, 30, {1e6, 1e-6}},
      {"heavy pass band, 62 taps (even)", 62, 52, {1e6, 1e-6}},
      {"heavy stop band, 100 taps (even)", 100, 71, {1e-6, 1e6}},
      {"three bands, heavy pass band, 64 taps (even)", 64, 40, {1e6, 1, 1e-6}},
      {"three bands, heavy pass band, 127 taps", 127, 99, {1e6, 1, 1e-6}},
      {"three bands, heavy last band, 79 taps", 79, 61, {1e-6, 1, 1e6}},
  };
  const auto spec = [](std::size_t taps, const Ratio& c) {
    const std::vector<double>& w = c.weights;
    if (w.size() == 2)
      return Spec{taps,
                  Symmetry::symmetric,
                  {Band::constant(0, 0.2, 1, w[0]), Band::constant(0.3, 0.5, 0, w[1])}};
    return Spec{taps,
                Symmetry::symmetric,
                {Band::constant(0, 0.15, 1, w[0]), Band::constant(0.2, 0.3, 0, w[1]),
                 Band::constant(0.35, 0.5, 0, w[2])}};
  };
  for (const Ratio& c : cases) {
    const Spec short_spec = spec(c.shorter, c), long_spec = spec(c.taps, c);
    const Result s = fir::design(short_spec), r = fir::design(long_spec);
    ASSERT_TRUE(s.converged()) << c.id << ": " << s.message;
    ASSERT_TRUE(r.converged()) << c.id << ": " << r.message;
    const fir::Verification* v = r.certificate();
    ASSERT_NE(v, nullptr) << c.id;
    EXPECT_LE(v->gap, std::max(1e-9, v->floor)) << c.id << ": " << r.message;
    const auto so = fir::testing::optimality(s.taps, short_spec, free_coefficients(short_spec) + 1);
    const auto ro = fir::testing::optimality(r.taps, long_spec, free_coefficients(long_spec) + 1);
    const double floor = fir::testing::roundoff_floor(s.taps, short_spec, so.E);
    EXPECT_LE(static_cast<double>(ro.E), static_cast<double>(so.E) * (1.0 + floor))
        << c.id << ": " << c.shorter << " taps reach " << static_cast<double>(so.E) << "; "
        << r.message;
  }
}

TEST(Design, ThreadsGiveTheSameTaps) {
  const std::vector<Spec> specs = {
      {61, Symmetry::symmetric, {Band::constant(0, 0.1, 1), Band::constant(0.13, 0.5, 0)}},
      {32, Symmetry::antisymmetric, {differentiator(0, 0.5)}},
      {31, Symmetry::antisymmetric, {Band::constant(0.05, 0.45, 1)}},
      {200,
       Symmetry::symmetric,
       {Band::constant(0, 0.29, 0), Band::constant(0.301, 0.36, 1), Band::constant(0.402, 0.5, 0)}},
      {24, Symmetry::symmetric, {Band::constant(0, 0.2, 1), Band::constant(0.3, 0.5, 0, 3)}},
      {41, Symmetry::symmetric, {sloped(0, 0.2, 1.0, 0.5), Band::constant(0.27, 0.5, 0, 10)}},
      {16, Symmetry::symmetric, {Band::constant(0, 0.005, 1), Band::constant(0.05, 0.5, 0)}},
      {11, Symmetry::antisymmetric, {Band::constant(0.1, 0.4, 1)}},
  };
  std::vector<std::vector<double>> sequential;
  for (const Spec& s : specs) sequential.push_back(fir::design(s).taps);
  std::vector<std::vector<double>> parallel(specs.size());
  std::vector<std::thread> pool;
  for (std::size_t i = 0; i < specs.size(); ++i)
    pool.emplace_back([&, i] { parallel[i] = fir::design(specs[i]).taps; });
  for (std::thread& t : pool) t.join();
  for (std::size_t i = 0; i < specs.size(); ++i) EXPECT_EQ(parallel[i], sequential[i]) << i;

  // Threads inside one design split the work, not the arithmetic.
  fir::Options o;
  o.threads = 4;
  EXPECT_EQ(fir::design(specs[3], o).taps, sequential[3]);

  // Designs long enough that every step splits (and the verification too,
  // above 2e6 tap evaluations): the taps, the engine's figures and the
  // certificate bit for bit on one thread and on eight.
  const std::vector<Spec> long_specs = {
      {3001, Symmetry::symmetric, {Band::constant(0, 0.2, 1), Band::constant(0.205, 0.5, 0)}},
      {1500,
       Symmetry::symmetric,
       {Band::constant(0, 0.1, 0, 10), Band::constant(0.105, 0.2, 1), Band::constant(0.205, 0.3, 0),
        Band::constant(0.305, 0.4, 0.5), Band::constant(0.405, 0.5, 0, 3)}},
      {2000, Symmetry::antisymmetric, {Band::constant(0.002, 0.498, 1)}},
  };
  for (const Spec& s : long_specs) {
    SCOPED_TRACE(s.length);
    fir::Options one, eight;
    one.threads = 1;
    eight.threads = 8;
    const Result a = fir::design(s, one), b = fir::design(s, eight);
    ASSERT_TRUE(a.converged()) << a.message;
    EXPECT_EQ(a.taps, b.taps);
    EXPECT_EQ(a.message, b.message);  // every figure it quotes
    EXPECT_EQ(a.iterations, b.iterations);
    EXPECT_EQ(a.extremal_frequencies, b.extremal_frequencies);
    ASSERT_TRUE(a.verification && b.verification);
    const fir::Verification &va = *a.verification, &vb = *b.verification;
    EXPECT_EQ(va.max_weighted_error, vb.max_weighted_error);
    EXPECT_EQ(va.lower_bound, vb.lower_bound);
    EXPECT_EQ(va.gap, vb.gap);
    EXPECT_EQ(va.floor, vb.floor);
    EXPECT_EQ(va.alternations, vb.alternations);
    ASSERT_EQ(va.extrema.size(), vb.extrema.size());
    for (std::size_t i = 0; i < va.extrema.size(); ++i) {
      EXPECT_EQ(va.extrema[i].f, vb.extrema[i].f) << i;
      EXPECT_EQ(va.extrema[i].error, vb.extrema[i].error) << i;
    }
    ASSERT_EQ(va.bands.size(), vb.bands.size());
    for (std::size_t j = 0; j < va.bands.size(); ++j) {
      EXPECT_EQ(va.bands[j].deviation, vb.bands[j].deviation) << j;
      EXPECT_EQ(va.bands[j].weighted_error, vb.bands[j].weighted_error) << j;
    }
    // The verification on its own, asked for the same thread counts.
    const fir::Verification wa = fir::verify(a.taps, s, one), wb = fir::verify(a.taps, s, eight);
    EXPECT_EQ(wa.max_weighted_error, va.max_weighted_error);
    EXPECT_EQ(wa.gap, vb.gap);
    EXPECT_EQ(wa.extrema.size(), wb.extrema.size());
    EXPECT_EQ(wa.lower_bound, wb.lower_bound);
  }
}

}  // namespace

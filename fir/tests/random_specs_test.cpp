// The property of every design: for random multiband requests it
// converges or stops with a reason, and every converged design passes
// verify() with a certified gap at most max(1e-9, floor) up to 1,000 taps and
// max(1e-6, floor) beyond.
//
// The designs are what a user would write: 2 to 5 bands alternating
// between stop and pass (some pass bands with another gain or a slope),
// weights from 0.1 to 10, a length up to 2,000 taps drawn on a log scale, and
// transitions from Kaiser's rule for 20 to 100 dB at that length, so that the
// optimum lies within double precision.  Debug and sanitizer builds run a
// few short ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "fir/fir.h"
#include "fir/tests/optimality.h"
#include "fir/tests/random_spec.h"

namespace {

#ifdef REMEZFIR_CHECKED
constexpr int kCases = 8;
constexpr double kLongest = 120;
#else
constexpr int kCases = 60;
constexpr double kLongest = 2000;
#endif

fir::Spec random_spec(std::mt19937_64& rng) {
  return fir::testing::random_spec(rng, kLongest);
}

TEST(RandomSpecs, EveryConvergedDesignIsCertified) {
  std::mt19937_64 rng(1);
  int converged = 0, refused = 0, stopped = 0;
  for (int c = 0; c < kCases; ++c) {
    const fir::Spec spec = random_spec(rng);
    const std::string id =
        "case " + std::to_string(c) + ", " + std::to_string(spec.length) + " taps";
    const fir::Result r = fir::design(spec);
    EXPECT_FALSE(r.message.empty()) << id;
    if (r.stop == fir::Stop::refused) {
      ++refused;
      continue;
    }
    EXPECT_TRUE(r.converged()) << id << ": " << r.message;
    if (!r.converged()) {
      ++stopped;
      continue;
    }
    ++converged;
    const fir::Verification v = fir::verify(r.taps, spec);
    ASSERT_FALSE(v.refusal) << id << ": " << *v.refusal;
    const double tolerance = spec.length <= 1000 ? 1e-9 : 1e-6;
    EXPECT_LE(v.gap, std::max(tolerance, v.floor))
        << id << ": the engine reported a gap of " << r.gap() << " and a weighted error of "
        << r.weighted_error() << "; verify() finds E = " << v.max_weighted_error;
  }
  std::printf("%d converged, %d refused, %d stopped\n", converged, refused, stopped);
}

// Whatever the engine makes of a design asked for, it says so truthfully: a
// design reported converged holds the goal under an evaluation of its taps
// that shares nothing with the engine or verify() (fir/tests/optimality.h),
// and one that is not says why, with the gap it reached.
TEST(RandomSpecs, NoDesignIsReportedConvergedThatIsNot) {
  std::mt19937_64 rng(1);
  int certified = 0, reported = 0;
  for (int c = 0; c < kCases; ++c) {
    fir::Spec spec = random_spec(rng);
    const std::string id =
        "case " + std::to_string(c) + ", " + std::to_string(spec.length) + " taps";
    const fir::Result r = fir::design(spec);
    EXPECT_FALSE(r.message.empty()) << id;
    if (r.stop == fir::Stop::refused) continue;
    ASSERT_EQ(r.taps.size(), spec.length) << id;
    for (double t : r.taps) ASSERT_TRUE(std::isfinite(t)) << id;
    if (!r.converged()) {
      ++reported;
      EXPECT_NE(r.message.find("gap"), std::string::npos) << id << ": " << r.message;
      continue;
    }
    ++certified;
    // A design padded with zeros is held to the length it was designed at.
    std::size_t pad = 0;
    while (2 * pad + 1 < r.taps.size() && r.taps[pad] == 0.0 &&
           r.taps[r.taps.size() - 1 - pad] == 0.0)
      ++pad;
    const std::vector<double> taps(r.taps.begin() + static_cast<std::ptrdiff_t>(pad),
                                   r.taps.end() - static_cast<std::ptrdiff_t>(pad));
    spec.length = taps.size();
    const std::size_t n = spec.symmetry == fir::Symmetry::symmetric ? (spec.length + 1) / 2
                          : spec.length % 2 == 1                    ? (spec.length - 1) / 2
                                                                    : spec.length / 2;
    const auto opt = fir::testing::optimality(taps, spec, n + 1);
    const double goal = spec.length <= 1000 ? 1e-9 : 1e-6;
    // The two evaluations refine peaks differently: a factor of 2 between them.
    EXPECT_LE(opt.gap, 2.0 * std::max(goal, fir::testing::roundoff_floor(taps, spec, opt.E)))
        << id << ": reported converged with gap " << r.gap() << ": " << r.message;
  }
  std::printf("%d certified, %d reported not converged\n", certified, reported);
}

// Gains given as points, of the kind a measured response gives: each pass
// band of a random request takes a gain of 2 to 40 points within 20 % of its
// own, evenly spaced or not.  Whatever converges is certified, by verify()
// and by the independent evaluation, which takes the points as peaks too;
// what does not says why.
TEST(RandomSpecs, GainsGivenAsPointsAreCertifiedWhenConverged) {
  std::mt19937_64 rng(2);
  int certified = 0, reported = 0, with_points = 0;
  for (int c = 0; c < kCases; ++c) {
    fir::Spec spec = random_spec(rng);
    with_points += fir::testing::give_gains_as_points(spec, rng);
    const std::string id =
        "case " + std::to_string(c) + ", " + std::to_string(spec.length) + " taps";
    const fir::Result r = fir::design(spec);
    EXPECT_FALSE(r.message.empty()) << id;
    if (r.stop == fir::Stop::refused) continue;
    if (!r.converged()) {
      ++reported;
      EXPECT_NE(r.message.find("gap"), std::string::npos) << id << ": " << r.message;
      continue;
    }
    ++certified;
    const double goal = spec.length <= 1000 ? 1e-9 : 1e-6;
    const fir::Verification v = fir::verify(r.taps, spec);
    ASSERT_FALSE(v.refusal) << id << ": " << *v.refusal;
    EXPECT_LE(v.gap, std::max(goal, v.floor)) << id << ": " << r.message;
    const std::size_t n = spec.symmetry == fir::Symmetry::symmetric ? (spec.length + 1) / 2
                          : spec.length % 2 == 1                    ? (spec.length - 1) / 2
                                                                    : spec.length / 2;
    const auto opt = fir::testing::optimality(r.taps, spec, n + 1);
    EXPECT_LE(opt.gap, 2.0 * std::max(goal, fir::testing::roundoff_floor(r.taps, spec, opt.E)))
        << id << ": reported converged with gap " << r.gap() << ": " << r.message;
  }
  EXPECT_GT(with_points, 0);
  std::printf("%d certified, %d reported not converged\n", certified, reported);
}

}  // namespace

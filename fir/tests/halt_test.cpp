// The caller's reasons to stop (Options::cancel, interrupted, deadline) end
// a design inside its long steps, not after them: designs whose set-up or
// single steps take 20 s to minutes stop within a generous bound of a
// second or two, with the stop said.  The figures of how far past a
// deadline they end are bench/overrun.cpp's (docs/reliability.md).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <numbers>

#include "fir/fir.h"

namespace {

using Clock = std::chrono::steady_clock;
using fir::Band;
using fir::Spec;
using fir::Stop;
using fir::Symmetry;

// `count` bands of gains 1, 0, 1, ... over 0..0.5, each followed by a
// transition band as wide as itself; a target on each when `targets`.
Spec multiband(std::size_t taps, std::size_t count, bool targets = false) {
  Spec s{taps, Symmetry::symmetric, {}};
  const double step = 0.5 / static_cast<double>(2 * count - 1);
  for (std::size_t k = 0; k < count; ++k) {
    const double lo = static_cast<double>(2 * k) * step;
    Band b = Band::constant(lo, k + 1 == count ? 0.5 : lo + step, k % 2 == 0 ? 1.0 : 0.0);
    if (targets) b.target = 0.01;
    s.bands.push_back(b);
  }
  return s;
}

// A 31-tap lowpass whose pass band's gain has `points` points.
Spec profiled(std::size_t points) {
  std::vector<std::array<double, 2>> pts;
  for (std::size_t k = 0; k < points; ++k)
    pts.push_back({0.2 * static_cast<double>(k) / static_cast<double>(points - 1),
                   1.0 + 0.01 * static_cast<double>(k % 2)});
  Band pass = Band::constant(0.0, 0.2, 1.0);
  pass.desired = fir::Profile::piecewise(pts);
  return {31, Symmetry::symmetric, {pass, Band::constant(0.25, 0.5, 0.0)}};
}

// An interrupt predicate that says stop from its second ask on: the first
// comes at the design's first look, the second kInterruptPeriod later,
// inside whatever step is running then.
std::function<bool()> second_ask() {
  return [asks = 0]() mutable { return ++asks >= 2; };
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

constexpr double kGenerous = 2.0;  // seconds; each design below takes 10 s or more unstopped

TEST(Halt, StopsADesignInsideItsLongSteps) {
  struct StopCase {
    const char* id;
    Spec spec;
    std::function<void(fir::Options&)> set;
    Stop stop;
  };
  const auto soon = [](fir::Options& o) {
    o.deadline = Clock::now() + std::chrono::milliseconds(50);
  };
  const StopCase cases[] = {
      // Before, 50 s: the equilibrium measure and the first reference's count
      // search, then a first iteration, all before the first look.
      {"20,000 taps of 200 bands, deadline", multiband(20000, 200), soon, Stop::deadline},
      {"20,000 taps of 200 bands, interrupted", multiband(20000, 200),
       [](fir::Options& o) { o.interrupted = second_ask(); }, Stop::cancelled},
      // Before, 21 s in the equilibrium measure's sweeps.
      {"2,000 bands", multiband(8001, 2000), soon, Stop::deadline},
      // Before, 19 s in the verification's profile lookups.
      {"a gain of 30,000 points", profiled(30000), soon, Stop::deadline},
  };
  for (const StopCase& c : cases) {
    fir::Options o;
    c.set(o);
    const auto start = Clock::now();
    const fir::Result r = fir::design(c.spec, o);
    EXPECT_LT(seconds_since(start), kGenerous) << c.id;
    EXPECT_EQ(r.stop, c.stop) << c.id << ": " << r.message;
    EXPECT_FALSE(r.converged()) << c.id;
    EXPECT_FALSE(r.verification) << c.id;
  }
}

TEST(Halt, ReasonsThatNeverStopLeaveTheTapsAsTheyAre) {
  // Looked at, the steps run in slices: each element is computed the same
  // way whatever the slices.
  const Spec s = multiband(1001, 5);
  const fir::Result plain = fir::design(s);
  ASSERT_TRUE(plain.converged()) << plain.message;
  std::atomic<bool> never{false};
  fir::Options o;
  o.cancel = &never;
  o.interrupted = [] { return false; };
  o.deadline = Clock::now() + std::chrono::hours(1);
  const fir::Result looked = fir::design(s, o);
  EXPECT_EQ(looked.taps, plain.taps);
  EXPECT_EQ(looked.iterations, plain.iterations);
  EXPECT_EQ(looked.stop, plain.stop);
}

TEST(Halt, StopsALengthSearchBetweenAndInsideLengths) {
  // Before, not within 300 s: every length tried ran its set-up and an
  // iteration past the deadline.
  fir::Options o;
  o.deadline = Clock::now() + std::chrono::milliseconds(50);
  const auto start = Clock::now();
  const fir::Search s = fir::design_to_spec(multiband(0, 1000, true), o);
  EXPECT_LT(seconds_since(start), kGenerous);
  EXPECT_FALSE(s.refusal);
  EXPECT_FALSE(s.found);
  EXPECT_EQ(s.result.stop, Stop::deadline) << s.result.message;
  EXPECT_EQ(s.tried.size(), 1u);
}

TEST(Halt, StopsAVerificationAndAResponse) {
  // 74 s unstopped: every knot of a gain of 100,001 points is a peak, and
  // each costs a lookup of the profile.
  std::vector<double> h(31, 0.0);
  h[15] = 1.0;
  const Spec spec = profiled(100001);
  fir::Options o;
  o.interrupted = second_ask();
  auto start = Clock::now();
  const fir::Verification v = fir::verify(h, spec, o);
  EXPECT_LT(seconds_since(start), kGenerous);
  ASSERT_TRUE(v.refusal);
  EXPECT_NE(v.refusal->find("cancelled"), std::string::npos) << *v.refusal;
  EXPECT_TRUE(v.extrema.empty());

  fir::Options late;
  late.deadline = Clock::now();
  const fir::Verification d = fir::verify(h, spec, late);
  ASSERT_TRUE(d.refusal);
  EXPECT_NE(d.refusal->find("deadline passed"), std::string::npos) << *d.refusal;

  // A million frequencies of 20,001 taps: about 100 s unstopped.
  std::vector<double> taps(20001);
  for (std::size_t k = 0; k < taps.size(); ++k) {
    const double t = static_cast<double>(k) - 10000.0;
    taps[k] = t == 0.0 ? 0.4 : std::sin(0.4 * std::numbers::pi * t) / (std::numbers::pi * t);
  }
  const std::vector<double> freqs(1000000, 0.1);
  fir::Options again;
  again.interrupted = second_ask();
  start = Clock::now();
  EXPECT_FALSE(fir::response(taps, Symmetry::symmetric, freqs, again));
  EXPECT_LT(seconds_since(start), kGenerous);
  // With nothing to stop it, the same as response() without options.
  const std::vector<double> few = {0.0, 0.1, 0.3};
  const auto r = fir::response(taps, Symmetry::symmetric, few, fir::Options{});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->amplitude, fir::response(taps, Symmetry::symmetric, few).amplitude);
}

}  // namespace

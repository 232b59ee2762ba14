// verify() on taps whose figures are known in closed form: optimal filters
// built from the alternation property, the same filters damaged, taps that
// are not linear phase, and a transition band with a bump.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

#include "fir/fir.h"

namespace {

constexpr long double kPi = std::numbers::pi_v<long double>;

fir::Band band(double lo, double hi, double desired, double weight = 1.0) {
  fir::Band b;
  b.lo = lo;
  b.hi = hi;
  b.desired = fir::Profile::constant(desired);
  b.weight = fir::Profile::constant(weight);
  return b;
}

// The optimal 3-tap lowpass, pass [0, fp], stop [fs, 0.5], unit weights:
// A = c0 + c1 x (x = cos 2 pi f) is a line, and the error equioscillates at
// f = 0, fp and fs when fs >= 0.5 - fp (then 1 + xs <= 1 - xp): delta = (1 - xp) / (2 (1 - xs)).
struct ThreeTap {
  double delta;
  std::vector<double> taps;
};

ThreeTap optimal_three_tap(double fp, double fs) {
  const long double xp = std::cos(2 * kPi * fp), xs = std::cos(2 * kPi * fs);
  const long double delta = (1 - xp) / (2 * (1 - xs));
  const long double c1 = 2 * delta / (1 - xp), c0 = 1 + delta - c1;
  const auto half = static_cast<double>(c1 / 2);
  return {static_cast<double>(delta), {half, static_cast<double>(c0), half}};
}

// T_m(y) for y = 1 - t, from t: near y = 1 the polynomial's slope is m^2, so
// t is handed over exactly rather than formed as 1 - y.
long double chebyshev_near_one(int m, long double t) {
  if (t >= 0) return std::cos(m * 2 * std::asin(std::sqrt(t / 2)));
  return std::cosh(m * std::log1p(-t + std::sqrt(-t * (2 - t))));
}

// The Dolph-Chebyshev filter of N taps with stop edge fs, scaled so that
// A(0) = 1 / (1 + E) and the stop band ripples at +-E / (1 + E):
// A = c T_{N-1}(x0 cos(pi f)), x0 = 1 / cos(pi fs).  With a point band at
// f = 0 of desired 1, its error -E/(1+E) and the N/2 or (N+1)/2 stop band
// extrema alternate n + 1 times at one level, so it is optimal and its gap
// is zero up to rounding.  Taps from the N samples at f = j / N.
struct Dolph {
  double level;
  std::vector<double> taps;
};

Dolph dolph_chebyshev(int n_taps, double fs) {
  const int m = n_taps - 1;
  const long double cs = std::cos(kPi * fs);
  // 1 - x0 cos(psi) = -2 sin((pi fs + psi)/2) sin((pi fs - psi)/2) / cos(pi fs)
  auto t_of = [&](long double psi) {
    return -2 * std::sin((kPi * fs + psi) / 2) * std::sin((kPi * fs - psi) / 2) / cs;
  };
  const long double top = chebyshev_near_one(m, t_of(0));  // T_m(x0) = 1/E
  const long double E = 1 / top, c = 1 / (top * (1 + E));
  std::vector<long double> a(static_cast<std::size_t>(n_taps));
  for (int j = 0; j < n_taps; ++j) {
    const int jj = 2 * j < n_taps ? j : n_taps - j;  // psi = pi jj / N in [0, pi/2]
    const long double s = 2 * j < n_taps || m % 2 == 0 ? 1 : -1;
    a[static_cast<std::size_t>(j)] =
        2 * j == n_taps ? 0 : s * c * chebyshev_near_one(m, t_of(kPi * jj / n_taps));
  }
  std::vector<double> h(static_cast<std::size_t>(n_taps));
  const long long two_n = 2LL * n_taps;
  for (int k = 0; k < n_taps; ++k) {
    long double sum = 0;
    for (int j = 0; j < n_taps; ++j) {
      long long r = (static_cast<long long>(j) * (2 * k - n_taps + 1)) % two_n;
      if (r < 0) r += two_n;
      sum += a[static_cast<std::size_t>(j)] * std::cos(kPi * static_cast<long double>(r) / n_taps);
    }
    h[static_cast<std::size_t>(k)] = static_cast<double>(sum / n_taps);
  }
  return {static_cast<double>(c), h};
}

fir::Spec lowpass(std::size_t n, double fp, double fs) {
  fir::Spec s;
  s.length = n;
  s.bands = {band(0, fp, 1), band(fs, 0.5, 0)};
  return s;
}

TEST(Verify, OptimalThreeTapLowpass) {
  const struct { double fp, fs; } cases[] = {{0.2, 0.35}, {0.1, 0.42}, {0.05, 0.46}, {0.25, 0.3}};
  for (const auto& c : cases) {
    const ThreeTap opt = optimal_three_tap(c.fp, c.fs);
    fir::Spec spec = lowpass(3, c.fp, c.fs);
    spec.bands[0].target = opt.delta * (1 + 1e-12);
    spec.bands[1].target = opt.delta * (1 + 1e-12);
    const auto v = fir::verify(opt.taps, spec);
    ASSERT_FALSE(v.refusal) << *v.refusal;
    EXPECT_NEAR(v.max_weighted_error, opt.delta, 1e-15) << c.fp;
    EXPECT_LE(v.gap, 1e-14) << c.fp;
    EXPECT_GE(v.gap, 0.0) << c.fp;
    EXPECT_LT(v.gap, v.floor) << c.fp;
    EXPECT_EQ(v.needed, 3);
    EXPECT_EQ(v.alternations, 3) << c.fp;
    EXPECT_TRUE(v.pass);
    ASSERT_EQ(v.bands.size(), 2u);
    for (const auto& b : v.bands) EXPECT_NEAR(b.deviation, opt.delta, 1e-15);
    EXPECT_EQ(v.bands[0].alternations, 2);  // f = 0 and fp
    EXPECT_EQ(v.bands[1].alternations, 1);  // fs
    EXPECT_NEAR(v.bands[0].ripple_db, 20 * std::log10((1 + opt.delta) / (1 - opt.delta)), 1e-12);
    EXPECT_NEAR(v.bands[1].attenuation_db, -20 * std::log10(opt.delta), 1e-12);
    EXPECT_TRUE(std::isnan(v.bands[0].attenuation_db));
    EXPECT_TRUE(std::isnan(v.bands[1].ripple_db));
    // The transition falls monotonically from the pass edge: no bump.
    ASSERT_EQ(v.transitions.size(), 1u);
    EXPECT_FALSE(v.transitions[0].bump);
    EXPECT_NEAR(v.transitions[0].peak_gain, 1 - opt.delta, 1e-15);
    EXPECT_EQ(v.transitions[0].peak_f, c.fp);

    // Damaged: the centre tap moved by a hundredth.  The pass band rises
    // and the stop band with it, so E grows, L falls, and the targets fail.
    std::vector<double> damaged = opt.taps;
    damaged[1] += 0.01;
    const auto d = fir::verify(damaged, spec);
    ASSERT_FALSE(d.refusal);
    EXPECT_NEAR(d.max_weighted_error, opt.delta + 0.01, 1e-15);
    EXPECT_NEAR(d.lower_bound, opt.delta - 0.01, 1e-15);
    EXPECT_NEAR(d.gap, (opt.delta + 0.01) / (opt.delta - 0.01) - 1, 1e-13);
    EXPECT_FALSE(d.pass);
    EXPECT_FALSE(d.bands[1].target_met);
  }
}

TEST(Verify, OptimalDolphChebyshev) {
  const struct {
    int taps;
    double fs;
  } cases[] = {{21, 0.15}, {22, 0.15}, {201, 0.02}, {1001, 0.005}, {1000, 0.005}};
  for (const auto& c : cases) {
    const Dolph d = dolph_chebyshev(c.taps, c.fs);
    fir::Spec spec;
    spec.length = static_cast<std::size_t>(c.taps);
    spec.bands = {band(0, 0, 1), band(c.fs, 0.5, 0)};
    const auto v = fir::verify(d.taps, spec);
    ASSERT_FALSE(v.refusal) << *v.refusal;
    // The taps are rounded to double: E is the level to within the floor.
    EXPECT_NEAR(v.max_weighted_error / d.level, 1.0, v.floor) << c.taps;
    EXPECT_EQ(v.needed, (c.taps + 1) / 2 + 1) << c.taps;
    EXPECT_GE(v.alternations, v.needed) << c.taps;
    EXPECT_LE(v.gap, v.floor) << c.taps;
    EXPECT_GT(v.lower_bound, 0.0) << c.taps;

    // One tap off by a millionth of the level: the gap now shows it.
    std::vector<double> damaged = d.taps;
    damaged[damaged.size() / 3] += 1e-3 * d.level;
    damaged[damaged.size() - 1 - damaged.size() / 3] += 1e-3 * d.level;
    const auto w = fir::verify(damaged, spec);
    ASSERT_FALSE(w.refusal);
    EXPECT_GT(w.gap, 1e-4) << c.taps;
    EXPECT_GT(w.max_weighted_error, v.max_weighted_error) << c.taps;
  }
}

TEST(Verify, FindsExtremaCrowdedIntoANarrowBand) {
  // A = T_4(alpha x + beta), x = cos 2 pi f, maps the band [0.06, 0.064] onto
  // [-1, 1]: five extrema of +-1 in a band narrower than four grid steps,
  // two of them within 0.0006 of its edges.
  const long double fa = 0.06L, fb = 0.064L;
  const long double xa = std::cos(2 * kPi * fa), xb = std::cos(2 * kPi * fb);
  const long double alpha = 2 / (xa - xb), beta = -(xa + xb) / (xa - xb);
  auto amplitude = [&](long double w) {
    const long double y = alpha * std::cos(w) + beta;
    return 8 * y * y * y * y - 8 * y * y + 1;
  };
  const int n = 9;  // degree 4 in x
  std::vector<double> h(n);
  for (int k = 0; k < n; ++k) {
    long double sum = 0;
    for (int j = 0; j < n; ++j) {
      const long double w = 2 * kPi * j / n;
      sum += amplitude(w) * std::cos(w * (k - (n - 1) / 2));
    }
    h[static_cast<std::size_t>(k)] = static_cast<double>(sum / n);
  }
  fir::Spec spec;
  spec.bands = {band(static_cast<double>(fa), static_cast<double>(fb), 0)};
  const auto v = fir::verify(h, spec);
  ASSERT_FALSE(v.refusal) << *v.refusal;
  ASSERT_EQ(v.extrema.size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) {
    // Taps of about 1e11 rounded to double: the extrema to 1e-4.
    EXPECT_NEAR(v.extrema[i].error, i % 2 == 0 ? 1.0 : -1.0, 1e-4) << i;
    const long double x = (std::cos(kPi * static_cast<long double>(i) / 4) - beta) / alpha;
    EXPECT_NEAR(v.extrema[i].f, static_cast<double>(std::acos(x) / (2 * kPi)), 1e-7) << i;
  }
  EXPECT_EQ(v.bands[0].alternations, 5);
}

TEST(Verify, OptimalOneAndTwoTaps) {
  // One tap of 1/2 between a pass band of 1 and a stop band of 0: the error
  // is -1/2 in the one and +1/2 in the other, alternating twice (n + 1 = 2).
  // Two antisymmetric taps +-c/2 give A = c sin(pi f); on [0.1, 0.5] with
  // D = 1 the optimum has c sin(0.1 pi) - 1 = -(c - 1).
  const double s01 = static_cast<double>(std::sin(kPi / 10));
  const double c = 2 / (1 + s01);
  fir::Spec one;
  one.bands = {band(0, 0.2, 1), band(0.3, 0.5, 0)};
  fir::Spec two;
  two.symmetry = fir::Symmetry::antisymmetric;
  two.bands = {band(0.1, 0.5, 1)};
  const struct {
    const char* id;
    std::vector<double> taps;
    const fir::Spec* spec;
    double E;
  } cases[] = {{"one tap", {0.5}, &one, 0.5}, {"two taps", {c / 2, -c / 2}, &two, c - 1}};
  for (const auto& t : cases) {
    const auto v = fir::verify(t.taps, *t.spec);
    ASSERT_FALSE(v.refusal) << t.id << ": " << *v.refusal;
    EXPECT_NEAR(v.max_weighted_error, t.E, 1e-15) << t.id;
    EXPECT_NEAR(v.lower_bound, t.E, 1e-15) << t.id;
    EXPECT_EQ(v.needed, 2) << t.id;
    EXPECT_EQ(v.alternations, 2) << t.id;
    EXPECT_LE(v.gap, 1e-15) << t.id;
  }
}

TEST(Verify, SameFiguresInParallelThreads) {
  // verify() keeps no state and FFTW plans under its own lock: eight at once
  // give the figures of one alone.
  const Dolph d = dolph_chebyshev(1001, 0.005);
  fir::Spec spec;
  spec.bands = {band(0, 0, 1), band(0.005, 0.5, 0)};
  const auto alone = fir::verify(d.taps, spec);
  std::vector<fir::Verification> got(8);
  std::vector<std::thread> pool;
  for (auto& g : got) pool.emplace_back([&] { g = fir::verify(d.taps, spec); });
  for (auto& t : pool) t.join();
  for (const auto& g : got) {
    EXPECT_EQ(g.max_weighted_error, alone.max_weighted_error);
    EXPECT_EQ(g.lower_bound, alone.lower_bound);
    ASSERT_EQ(g.extrema.size(), alone.extrema.size());
    for (std::size_t i = 0; i < g.extrema.size(); ++i) {
      EXPECT_EQ(g.extrema[i].f, alone.extrema[i].f);
      EXPECT_EQ(g.extrema[i].error, alone.extrema[i].error);
    }
  }
}

TEST(Verify, DifferentiatorWithWeightOverF) {
  // h = (1/2, 0, -1/2): A = sin 2 pi f.  Band [0, 0.25], D = 2 pi f,
  // W = 1/f: e = (sin 2 pi f - 2 pi f) / f falls from 0 at f = 0 to
  // 4 (1 - pi/2) at 0.25, where |A - D| is largest too.
  fir::Spec spec;
  spec.symmetry = fir::Symmetry::antisymmetric;
  fir::Band b;
  b.lo = 0;
  b.hi = 0.25;
  b.desired = fir::Profile::linear(0, static_cast<double>(2 * kPi * 0.25L));
  b.weight_over_f = true;
  spec.bands = {b};
  const auto v = fir::verify(std::vector<double>{0.5, 0, -0.5}, spec);
  ASSERT_FALSE(v.refusal) << *v.refusal;
  EXPECT_NEAR(v.max_weighted_error, static_cast<double>(4 * (kPi / 2 - 1)), 1e-14);
  EXPECT_NEAR(v.bands[0].deviation, static_cast<double>(kPi / 2 - 1), 1e-15);
  EXPECT_EQ(v.needed, 2);
}

TEST(Verify, TransitionBump) {
  // A = 1 - cos^2 2 pi f: 0.095 at the edges of the stop bands [0, 0.05] and
  // [0.45, 0.5], 1 at f = 0.25 between them.
  fir::Spec spec;
  spec.bands = {band(0, 0.05, 0), band(0.45, 0.5, 0)};
  const auto v = fir::verify(std::vector<double>{-0.25, 0, 0.5, 0, -0.25}, spec);
  ASSERT_FALSE(v.refusal) << *v.refusal;
  ASSERT_EQ(v.transitions.size(), 1u);
  EXPECT_TRUE(v.transitions[0].bump);
  EXPECT_NEAR(v.transitions[0].peak_gain, 1.0, 1e-15);
  EXPECT_NEAR(v.transitions[0].peak_f, 0.25, 1e-12);
  const double edge = static_cast<double>(1 - std::pow(std::cos(2 * kPi * 0.05L), 2));
  EXPECT_NEAR(v.bands[0].deviation, edge, 1e-15);

  // The regions below the first band and above the last are checked too:
  // with the band [0.45, 0.5] left out, the rise to 1 at 0.25 lies in the
  // region above [0, 0.05], whose single band beside it reaches 0.095.
  fir::Spec open = spec;
  open.bands.pop_back();
  const auto u = fir::verify(std::vector<double>{-0.25, 0, 0.5, 0, -0.25}, open);
  ASSERT_EQ(u.transitions.size(), 1u);
  EXPECT_EQ(u.transitions[0].lo, 0.05);
  EXPECT_EQ(u.transitions[0].hi, 0.5);
  EXPECT_TRUE(u.transitions[0].bump);
  EXPECT_NEAR(u.transitions[0].peak_gain, 1.0, 1e-15);
  // Below the first band, where A stays within the band's reach: no bump.
  fir::Spec above;
  above.bands = {band(0.2, 0.3, 1)};
  const auto a = fir::verify(std::vector<double>{-0.25, 0, 0.5, 0, -0.25}, above);
  ASSERT_EQ(a.transitions.size(), 2u);
  EXPECT_EQ(a.transitions[0].lo, 0.0);
  EXPECT_FALSE(a.transitions[0].bump);
  EXPECT_EQ(a.transitions[1].hi, 0.5);
  // A peak above the band's gain but within its gain plus deviation is no
  // bump: band [0.1, 0.2] of gain 0.7 has deviation 0.3545 (at 0.1), and the
  // region above it peaks at 1 (f = 0.25).
  fir::Spec within;
  within.bands = {band(0.1, 0.2, 0.7)};
  const auto w = fir::verify(std::vector<double>{-0.25, 0, 0.5, 0, -0.25}, within);
  ASSERT_EQ(w.transitions.size(), 2u);
  EXPECT_NEAR(w.transitions[1].peak_gain, 1.0, 1e-15);
  EXPECT_FALSE(w.transitions[1].bump);
}

TEST(Verify, TargetsHoldTheDeviationNotTheWeightedError) {
  // Weighted 10, the band's weighted error is ten times its deviation: a
  // target between the two is met.
  fir::Spec spec;
  spec.bands = {band(0.1, 0.2, 0.7)};
  spec.bands[0].weight = fir::Profile::constant(10.0);
  const std::vector<double> taps{-0.25, 0, 0.5, 0, -0.25};
  const double deviation = fir::verify(taps, spec).bands[0].deviation;
  spec.bands[0].target = 2 * deviation;
  const auto v = fir::verify(taps, spec);
  EXPECT_NEAR(v.bands[0].weighted_error, 10 * deviation, 1e-12);
  EXPECT_TRUE(v.bands[0].target_met);
  EXPECT_TRUE(v.pass);
  spec.bands[0].target = 0.5 * deviation;
  EXPECT_FALSE(fir::verify(taps, spec).bands[0].target_met);
}

TEST(Verify, DesignsOfReportedProblems) {
  // 200 taps, a pass band between stop bands with a wide transition above it:
  // every band meets its optimum while the gain in that transition peaks far
  // above the pass band.
  fir::Spec p4;
  p4.length = 200;
  p4.bands = {band(0, 0.29, 0), band(0.301, 0.36, 1), band(0.402, 0.5, 0)};
  const fir::Result r4 = fir::design(p4);
  ASSERT_TRUE(r4.converged()) << r4.message;
  const auto v4 = fir::verify(r4.taps, p4);
  ASSERT_FALSE(v4.refusal) << *v4.refusal;
  ASSERT_EQ(v4.transitions.size(), 2u);
  EXPECT_FALSE(v4.transitions[0].bump);
  EXPECT_TRUE(v4.transitions[1].bump);
  EXPECT_GT(20 * std::log10(v4.transitions[1].peak_gain), 30.0);
  EXPECT_GT(v4.transitions[1].peak_f, 0.36);
  EXPECT_LT(v4.transitions[1].peak_f, 0.402);

  // An 11-tap Hilbert transformer of gain +1 on [0.1, 0.4]: A is +1 there,
  // not -1, and its figures are those the engine reports.
  fir::Spec p9;
  p9.length = 11;
  p9.symmetry = fir::Symmetry::antisymmetric;
  p9.bands = {band(0.1, 0.4, 1)};
  const fir::Result r9 = fir::design(p9);
  ASSERT_TRUE(r9.converged()) << r9.message;
  const auto v9 = fir::verify(r9.taps, p9);
  ASSERT_FALSE(v9.refusal) << *v9.refusal;
  EXPECT_LT(v9.max_weighted_error, 0.05);
  EXPECT_NEAR(v9.max_weighted_error, r9.weighted_error(), 1e-12);
  EXPECT_LE(v9.gap, 1e-9);
  const std::vector<double> mid = {0.25};
  EXPECT_NEAR(fir::response(r9.taps, fir::Symmetry::antisymmetric, mid).amplitude[0], 1.0, 0.05);
}

TEST(Verify, CatchesADamagedDesign) {
  fir::Spec spec = lowpass(128, 0.2, 0.25);
  const fir::Result r = fir::design(spec);
  ASSERT_TRUE(r.converged()) << r.message;
  const auto v = fir::verify(r.taps, spec);
  ASSERT_FALSE(v.refusal) << *v.refusal;
  EXPECT_LE(v.gap, std::max(1e-9, v.floor));

  // One tap moved: no longer linear phase.
  std::vector<double> one = r.taps;
  one[40] += 1e-6;
  const auto w1 = fir::verify(one, spec);
  ASSERT_TRUE(w1.refusal);
  EXPECT_NE(w1.refusal->find("not linear phase"), std::string::npos) << *w1.refusal;

  // A tap and its mirror moved by a thousandth of the deviation: still
  // linear phase, but visibly off the optimum.
  std::vector<double> pair = r.taps;
  pair[40] += 1e-3 * v.max_weighted_error;
  pair[127 - 40] += 1e-3 * v.max_weighted_error;
  const auto w2 = fir::verify(pair, spec);
  ASSERT_FALSE(w2.refusal) << *w2.refusal;
  EXPECT_GT(w2.gap, 1e-4);
  EXPECT_GT(w2.max_weighted_error, v.max_weighted_error);
}

TEST(Verify, Refusals) {
  const fir::Spec sym = lowpass(0, 0.2, 0.3);
  fir::Spec anti = sym;
  anti.symmetry = fir::Symmetry::antisymmetric;
  const fir::Spec five = lowpass(5, 0.2, 0.3);
  const fir::Spec overlapping = lowpass(3, 0.3, 0.2);
  const struct {
    const char* id;
    std::vector<double> taps;
    const fir::Spec* spec;
    const char* says;
  } cases[] = {
      {"not linear phase", {1, 2, 3}, &sym, "not linear phase"},
      {"symmetric taps, antisymmetric spec", {1, 2, 1}, &anti, "asks for antisymmetric"},
      {"antisymmetric taps, symmetric spec", {1, 0, -1}, &sym, "asks for symmetric"},
      {"wrong length", {1, 2, 1}, &five, "for 5 taps but 3"},
      {"no taps", {}, &sym, "no taps"},
      {"invalid spec", {1, 2, 1}, &overlapping, "overlap"},
  };
  for (const auto& c : cases) {
    const auto v = fir::verify(c.taps, *c.spec);
    ASSERT_TRUE(v.refusal) << c.id;
    EXPECT_NE(v.refusal->find(c.says), std::string::npos) << c.id << ": " << *v.refusal;
    EXPECT_FALSE(v.pass) << c.id;
  }
  // All-zero taps are both symmetric and antisymmetric.
  fir::Spec hilbert;
  hilbert.symmetry = fir::Symmetry::antisymmetric;
  hilbert.bands = {band(0.1, 0.4, 1)};
  const auto zero = fir::verify(std::vector<double>{0, 0, 0}, hilbert);
  ASSERT_FALSE(zero.refusal) << *zero.refusal;
  EXPECT_EQ(zero.max_weighted_error, 1.0);
}

}  // namespace

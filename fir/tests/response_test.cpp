// response() and symmetry_of() against closed forms, at short and long lengths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <vector>

#include "fir/amplitude.h"
#include "fir/context.h"
#include "fir/fir.h"
#include "fir/lanes.h"
#include "fir/octant.h"

namespace {

constexpr long double kPi = std::numbers::pi_v<long double>;

// sin(pi x) for an x whose product with the length was exact: reduced to
// [-1, 1] first so the closed form keeps its digits at large arguments.
long double sin_pi(long double x) {
  const long double r = x - 2.0L * std::round(x / 2.0L);
  return std::sin(kPi * r);
}

struct ClosedForm {
  const char* id;
  std::vector<double> taps;
  fir::Symmetry symmetry;
  std::function<long double(long double f)> amplitude;
};

std::vector<double> constant_taps(std::size_t n, double v) {
  return std::vector<double>(n, v);
}

// +1 before the centre, -1 after it, 0 at an odd length's centre.
std::vector<double> step_taps(std::size_t n) {
  std::vector<double> h(n, 1.0);
  for (std::size_t k = n / 2; k < n; ++k) h[k] = -1.0;
  if (n % 2 == 1) h[n / 2] = 0.0;
  return h;
}

// The moving average: A = sin(pi N f) / (N sin(pi f)).
long double dirichlet(std::size_t n, long double f) {
  if (f == 0.0L) return 1.0L;
  return sin_pi(static_cast<long double>(n) * f) / (static_cast<long double>(n) * sin_pi(f));
}

// Even antisymmetric steps: A = 2 sum_{i<P} sin((i+1/2) w) = 2 sin^2(P w/2) / sin(w/2), P = N/2.
long double even_steps(std::size_t n, long double f) {
  const long double s = sin_pi(static_cast<long double>(n / 2) * f);
  return 2.0L * s * s / sin_pi(f);
}

// Odd antisymmetric steps: A = 2 sum_{m=1..M} sin(m w) = 2 sin(M w/2) sin((M+1) w/2) / sin(w/2).
long double odd_steps(std::size_t n, long double f) {
  const auto m = static_cast<long double>(n / 2);
  return 2.0L * sin_pi(m * f) * sin_pi((m + 1.0L) * f) / sin_pi(f);
}

TEST(Response, ClosedForms) {
  using fir::Symmetry;
  const std::size_t big = 100001, big_even = 100000;
  const ClosedForm cases[] = {
      {"one tap", {2.5}, Symmetry::symmetric, [](long double) { return 2.5L; }},
      {"3-tap lowpass",
       {0.25, 0.5, 0.25},
       Symmetry::symmetric,
       [](long double f) { return 0.5L + 0.5L * std::cos(2 * kPi * f); }},
      {"4-tap symmetric",
       {1, 2, 2, 1},
       Symmetry::symmetric,
       [](long double f) { return 4 * std::cos(kPi * f) + 2 * std::cos(3 * kPi * f); }},
      {"3-tap antisymmetric",
       {1, 0, -1},
       Symmetry::antisymmetric,
       [](long double f) { return 2 * std::sin(2 * kPi * f); }},
      {"2-tap antisymmetric",
       {1, -1},
       Symmetry::antisymmetric,
       [](long double f) { return 2 * std::sin(kPi * f); }},
      {"moving average 7", constant_taps(7, 1.0 / 7), Symmetry::symmetric,
       [](long double f) { return dirichlet(7, f); }},
      {"moving average 100001", constant_taps(big, 1.0 / big), Symmetry::symmetric,
       [&](long double f) { return dirichlet(big, f); }},
      {"moving average 100000", constant_taps(big_even, 1.0 / big_even), Symmetry::symmetric,
       [&](long double f) { return dirichlet(big_even, f); }},
      {"odd steps 9", step_taps(9), Symmetry::antisymmetric,
       [](long double f) { return odd_steps(9, f); }},
      {"odd steps 100001", step_taps(big), Symmetry::antisymmetric,
       [&](long double f) { return odd_steps(big, f); }},
      {"even steps 100000", step_taps(big_even), Symmetry::antisymmetric,
       [&](long double f) { return even_steps(big_even, f); }},
  };
  // Frequencies with at most 46 significant bits, so N f is exact in long
  // double for the closed forms but not in double; among them points near
  // the peaks of the long sums.
  auto bits46 = [](double f) { return std::ldexp(std::round(std::ldexp(f, 46)), -46); };
  const std::vector<double> freqs = {
      std::ldexp(1.0, -20), bits46(0.1234567890123), bits46(0.4999876543211),
      bits46(1.0 / 3.0),    bits46(0.0123456789),    0.25,
      std::ldexp(3.0, -21),
  };
  for (const auto& c : cases) {
    const auto r = fir::response(c.taps, c.symmetry, freqs);
    ASSERT_EQ(r.amplitude.size(), freqs.size());
    long double scale = 0.0L;
    for (double h : c.taps) scale += std::fabs(h);
    for (std::size_t i = 0; i < freqs.size(); ++i) {
      if (c.symmetry == Symmetry::antisymmetric && freqs[i] == 0.0) continue;
      const long double want = c.amplitude(freqs[i]);
      // Two units of double precision of the sum of |h|: a phase or
      // accumulation error of the long sums would be thousands.
      const double tol = static_cast<double>(2.2e-16L * scale);
      EXPECT_NEAR(r.amplitude[i], static_cast<double>(want), tol) << c.id << " f=" << freqs[i];
      EXPECT_NEAR(r.magnitude[i], std::fabs(static_cast<double>(want)), tol)
          << c.id << " f=" << freqs[i];
    }
  }
}

TEST(Response, MagnitudeOfTapsThatAreNotLinearPhase) {
  // H = 1 + 2 e^{-jw}: |H|^2 = 5 + 4 cos w.
  const std::vector<double> taps = {1.0, 2.0};
  const std::vector<double> freqs = {0.0, 0.1, 0.25, 0.5};
  const auto r = fir::response(taps, fir::Symmetry::symmetric, freqs);
  for (std::size_t i = 0; i < freqs.size(); ++i)
    EXPECT_NEAR(r.magnitude[i], std::sqrt(5.0 + 4.0 * std::cos(2 * std::numbers::pi * freqs[i])),
                1e-15);
}

struct SymmetryCase {
  const char* id;
  std::vector<double> taps;
  std::optional<fir::Symmetry> expected;
};

TEST(SymmetryOf, Classifies) {
  using fir::Symmetry;
  const SymmetryCase cases[] = {
      {"empty", {}, std::nullopt},
      {"one tap", {0.7}, Symmetry::symmetric},
      {"all zero", {0, 0, 0, 0}, Symmetry::symmetric},
      {"odd symmetric", {1, 2, 3, 2, 1}, Symmetry::symmetric},
      {"even symmetric", {1, 2, 2, 1}, Symmetry::symmetric},
      {"odd antisymmetric", {1, 2, 0, -2, -1}, Symmetry::antisymmetric},
      {"even antisymmetric", {1, -1}, Symmetry::antisymmetric},
      {"within tolerance", {1, 2, 3, 2 + 1e-10, 1}, Symmetry::symmetric},
      {"beyond tolerance", {1, 2, 3, 2 + 1e-8, 1}, std::nullopt},
      {"odd antisymmetric with a centre", {1, 0.5, -1}, std::nullopt},
      {"neither", {1, 2, 3}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(fir::symmetry_of(c.taps), c.expected) << c.id;
}

}  // namespace

TEST(Amplitude, BothLaneWidthsLocateTheSame) {
  if (!fir::detail::has_avx2_fma()) GTEST_SKIP() << "no AVX2 here: one width only";
  // Lengths of both parities, with pairs off a multiple of four and more
  // than one block of the located sums.
  for (const std::size_t n : {std::size_t{7}, std::size_t{130}, std::size_t{2051}})
    for (const fir::Symmetry s : {fir::Symmetry::symmetric, fir::Symmetry::antisymmetric}) {
      std::vector<double> taps(n);
      for (std::size_t k = 0; k < n; ++k) {
        const double mirrored = std::sin(0.37 * static_cast<double>(std::min(k, n - 1 - k)) + 0.1);
        taps[k] = s == fir::Symmetry::antisymmetric && k > n - 1 - k ? -mirrored : mirrored;
      }
      if (s == fir::Symmetry::antisymmetric && n % 2 == 1) taps[n / 2] = 0.0;
      const fir::Amplitude amp(taps, s, fir::detail::Context{}.wide);
      for (double f : {0.0, 0.013, 0.2, 0.2500001, 0.49}) {
        const fir::Amplitude::Value a = amp.locate(f, false), b = amp.locate(f, true);
        EXPECT_EQ(a.a, b.a) << n << " " << f;
        EXPECT_EQ(a.d1, b.d1) << n << " " << f;
        EXPECT_EQ(a.d2, b.d2) << n << " " << f;
      }
    }
}

TEST(Amplitude, GridAndLocatedSumsAgreeWithTheDirectSums) {
  // The four types (both parities, both symmetries), with one block of the
  // direct sums and several; the grid is at least 16 points a tap, as
  // verify() takes it, by the transform and, for short taps, summed.
  for (const std::size_t n : {std::size_t{7}, std::size_t{8}, std::size_t{130}, std::size_t{131},
                              std::size_t{2051}, std::size_t{2052}})
    for (const fir::Symmetry s : {fir::Symmetry::symmetric, fir::Symmetry::antisymmetric}) {
      SCOPED_TRACE(testing::Message() << n << (s == fir::Symmetry::symmetric ? " sym" : " anti"));
      std::vector<double> taps(n);
      double sum_abs = 0.0;
      for (std::size_t k = 0; k < n; ++k) {
        const double mirrored = std::cos(0.61 * static_cast<double>(std::min(k, n - 1 - k)) + 0.3);
        taps[k] = s == fir::Symmetry::antisymmetric && k > n - 1 - k ? -mirrored : mirrored;
      }
      if (s == fir::Symmetry::antisymmetric && n % 2 == 1) taps[n / 2] = 0.0;
      for (double h : taps) sum_abs += std::fabs(h);
      const fir::Amplitude amp(taps, s, fir::detail::Context{}.wide);
      std::size_t points = 1024;
      while (points < 16 * n) points *= 2;
      const std::vector<double> grid = amp.on_grid(points);
      ASSERT_EQ(grid.size(), points / 2 + 1);
      double worst = 0.0;
      // Every point of the short grids, a spread of a thousand of the long.
      const std::size_t stride = std::max<std::size_t>(1, grid.size() / 1000) | 1;
      for (std::size_t k = 0; k < grid.size(); k += stride) {
        const long double direct = amp.value(static_cast<double>(k) / static_cast<double>(points));
        worst = std::max(worst, static_cast<double>(std::fabs(grid[k] - direct)));
      }
      EXPECT_LE(worst, 1e-14 * sum_abs);
      // The short lengths' grid summed directly: within the bound it gives,
      // itself a few hundred units of double precision of the sum of |h|.
      if (n <= 384) {
        double bound = 0.0;
        const std::vector<double> direct = amp.on_grid_direct(points, bound);
        ASSERT_EQ(direct.size(), grid.size());
        EXPECT_LE(bound, 1e-12 * sum_abs);
        double off = 0.0;
        for (std::size_t k = 0; k < direct.size(); ++k) {
          const long double exact = amp.value(static_cast<double>(k) / static_cast<double>(points));
          off = std::max(off, static_cast<double>(std::fabs(direct[k] - exact)));
        }
        EXPECT_LE(off, bound);
        if (fir::detail::has_avx2_fma()) {
          double narrow_bound = 0.0, wide_bound = 0.0;
          EXPECT_EQ(fir::Amplitude(taps, s, false).on_grid_direct(points, narrow_bound),
                    fir::Amplitude(taps, s, true).on_grid_direct(points, wide_bound));
          EXPECT_EQ(narrow_bound, wide_bound);
        }
      }
      for (double f : {0.0, 1e-7, 0.013, 0.2, 0.2500001, 0.49, 0.5}) {
        const double located = amp.locate(f).a;
        EXPECT_NEAR(located, static_cast<double>(amp.value(f)), 1e-13 * sum_abs) << f;
      }
    }
}

TEST(Amplitude, ValuesAtOnceHoldExtendedPrecision) {
  // The four types, up to the longest the recurrence takes (256 pairs) and
  // one beyond; points at both ends, tiny distances from them, the zones'
  // boundaries 1/6 and 1/3, and between.  A twentieth of a unit of double
  // precision of the sum of |h|: a recurrence carried in double alone would
  // miss by several units, a wrong zone by the sum itself.
  std::vector<double> fs = {0.0,       1e-300,    1e-9, 0.5 - 1e-12, 0.5,
                            1.0 / 6.0, 1.0 / 3.0, 0.25, 0.1234567,   0.4};
  for (int k = 1; k < 200; ++k) fs.push_back(0.5 * k / 200.0 + 1e-4 * std::sin(k));
  for (const std::size_t n : {std::size_t{2}, std::size_t{3}, std::size_t{130}, std::size_t{131},
                              std::size_t{512}, std::size_t{513}, std::size_t{514}})
    for (const fir::Symmetry s : {fir::Symmetry::symmetric, fir::Symmetry::antisymmetric}) {
      SCOPED_TRACE(testing::Message() << n << (s == fir::Symmetry::symmetric ? " sym" : " anti"));
      std::vector<double> taps(n);
      long double sum_abs = 0.0L;
      for (std::size_t k = 0; k < n; ++k) {
        const double mirrored = std::cos(0.61 * static_cast<double>(std::min(k, n - 1 - k)) + 0.3) /
                                (1.0 + static_cast<double>(k % 7));
        taps[k] = s == fir::Symmetry::antisymmetric && k > n - 1 - k ? -mirrored : mirrored;
      }
      if (s == fir::Symmetry::antisymmetric && n % 2 == 1) taps[n / 2] = 0.0;
      for (double h : taps) sum_abs += std::fabs(h);
      const fir::Amplitude amp(taps, s, fir::detail::Context{}.wide);
      const std::vector<long double> at_once = amp.values(fs);
      ASSERT_EQ(at_once.size(), fs.size());
      for (std::size_t j = 0; j < fs.size(); ++j)
        EXPECT_LE(std::fabs(at_once[j] - amp.value(fs[j])), 1e-17L * sum_abs) << fs[j];
      if (fir::detail::has_avx2_fma()) {
        EXPECT_EQ(amp.values(fs, false), amp.values(fs, true));
      }
    }
}

TEST(Octant, SinesAndCosinesWithinAUnitOfTheLibrarys) {
  // The series against the library's long double functions over the octant,
  // in double to within a unit and a fraction of the last place, in the
  // extended format to within two of its units.
  const auto ulps = [](auto x, long double exact) {
    using T = decltype(x);
    const T e = static_cast<T>(exact);
    const T unit = std::nextafter(std::fabs(e), std::numeric_limits<T>::infinity()) - std::fabs(e);
    return static_cast<double>(std::fabs(static_cast<long double>(x) - exact) / unit);
  };
  double worst_double = 0.0, worst_extended = 0.0;
  for (int i = -100000; i <= 100000; ++i) {
    const long double a = 0.78539816339744830961L * i / 100000.0L;
    const double ad = static_cast<double>(a);
    double s = 0.0, c = 0.0;
    fir::detail::sincos_octant(ad, &s, &c);
    worst_double = std::max({worst_double, ulps(s, std::sin(static_cast<long double>(ad))),
                             ulps(c, std::cos(static_cast<long double>(ad)))});
    long double sl = 0.0L, cl = 0.0L;
    fir::detail::sincos_octant(a, &sl, &cl);
    worst_extended = std::max({worst_extended, ulps(sl, std::sin(a)), ulps(cl, std::cos(a))});
  }
  EXPECT_LE(worst_double, 1.5);
  EXPECT_LE(worst_extended, 2.0);
}

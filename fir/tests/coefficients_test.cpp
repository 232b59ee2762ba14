// The end of a design on its own: the Chebyshev coefficients of an
// interpolant (chebyshev_coefficients()) and the taps from them (taps_from()),
// for the four factors Q, checked against a polynomial known beforehand and
// against the taps' amplitude evaluated independently by fir::response().
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "fir/engine.h"
#include "fir/fir.h"

namespace {

using fir::detail::Factor;

double level_of(const fir::detail::Interpolant& p) {
  return p.delta();
}

// sum c_k T_k(cos 2 pi f) = sum c_k cos(2 pi k f), directly in extended
// precision.
long double chebyshev_sum(const std::vector<double>& c, double f) {
  long double s = 0.0L;
  for (std::size_t k = 0; k < c.size(); ++k)
    s += static_cast<long double>(c[k]) *
         std::cos(2.0L * std::numbers::pi_v<long double> * static_cast<long double>(k) *
                  static_cast<long double>(f));
  return s;
}

fir::Symmetry symmetry_of(Factor factor) {
  return factor == Factor::one || factor == Factor::cos_half ? fir::Symmetry::symmetric
                                                             : fir::Symmetry::antisymmetric;
}

std::vector<double> grid(std::size_t count) {
  std::vector<double> f(count);
  for (std::size_t i = 0; i < count; ++i)
    f[i] = 0.5 * static_cast<double>(i) / static_cast<double>(count - 1);
  return f;
}

// The largest |A(f) - Q(f) P(f)| over 2001 frequencies of [0, 0.5] (only
// those inside the bands, with `in_bands`) relative to the largest |A|, A
// the taps' amplitude by fir::response() and P given at each f.
template <class P>
double amplitude_miss(const std::vector<double>& taps, const fir::detail::Problem& problem,
                      const P& p_at, bool in_bands = false) {
  std::vector<double> f = grid(2001);
  if (in_bands)
    std::erase_if(f, [&](double g) {
      return std::none_of(problem.bands.begin(), problem.bands.end(),
                          [&](const fir::detail::ApproxBand& b) { return g >= b.lo && g <= b.hi; });
    });
  const fir::Response r = fir::response(taps, problem.spec->symmetry, f);
  double largest = 0.0, miss = 0.0;
  for (std::size_t i = 0; i < f.size(); ++i) {
    largest = std::max(largest, std::abs(r.amplitude[i]));
    const long double qp = problem.q_extended(f[i]) * p_at(f[i]);
    miss = std::max(miss, static_cast<double>(std::fabs(r.amplitude[i] - qp)));
  }
  return miss / largest;
}

// A design of single frequencies whose desired values are Q P0 for a P0 of
// degree n - 1 chosen beforehand: n + 1 of them level at delta = 0 with P =
// P0, and n of them are an exact fit through P0.  So the coefficients are
// P0's, and the taps' amplitude is Q P0 everywhere.  Faults caught: a
// coefficient's factor of the transform's ends (c_0 or c_{n-1} halved, or
// not), a fast transform of m > n - 1 intervals whose samples or scale do
// not match m (from 128 coefficients), the wrong node dropped or the level
// not added back before the solve, and in taps_from() a product identity
// with the wrong sign or neighbour, or the centre off by one.
TEST(Coefficients, KnownPolynomialFromSingleFrequencies) {
  struct Case {
    fir::Symmetry symmetry;
    bool odd;
    std::size_t n;
    bool exact;  // n points rather than n + 1
  };
  std::vector<Case> cases;
  for (const fir::Symmetry s : {fir::Symmetry::symmetric, fir::Symmetry::antisymmetric})
    for (const bool odd : {true, false})
      for (const std::size_t n : {std::size_t{2}, std::size_t{13}, std::size_t{140}})
        for (const bool exact : {false, true}) cases.push_back({s, odd, n, exact});
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> coefficient(-1.0, 1.0);
  for (const Case& c : cases) {
    const Factor factor = fir::detail::factor_of(c.odd ? 3 : 2, c.symmetry);
    const std::size_t taps = fir::detail::length_for(c.n, factor);
    SCOPED_TRACE(::testing::Message()
                 << taps << " taps, " << (c.exact ? "exact fit" : "levelled")
                 << (c.symmetry == fir::Symmetry::symmetric ? ", symmetric" : ", antisymmetric"));
    std::vector<double> p0(c.n);
    double size = 0.0;
    for (double& ck : p0) size += std::abs(ck = coefficient(rng));
    // The frequencies of the Chebyshev points of the first kind in x, half a
    // spacing clear of every forced zero: nodes that leave a stretch at
    // either end uncovered make the samples there an extrapolation, which
    // magnifies the values' rounding beyond anything a fault would show.
    const std::size_t points = c.exact ? c.n : c.n + 1;
    fir::Spec spec{taps, c.symmetry, {}};
    fir::detail::Problem scratch;
    scratch.factor = factor;
    std::vector<double> f(points);
    for (std::size_t i = 0; i < points; ++i) {
      f[i] = 0.5 * (static_cast<double>(i) + 0.5) / static_cast<double>(points);
      const long double d = scratch.q_extended(f[i]) * chebyshev_sum(p0, f[i]);
      spec.bands.push_back(fir::Band::constant(f[i], f[i], static_cast<double>(d)));
    }
    ASSERT_FALSE(fir::check(spec)) << *fir::check(spec);
    const fir::detail::Problem problem = fir::detail::make_problem(spec);
    ASSERT_EQ(problem.factor, factor);
    ASSERT_EQ(fir::detail::exact_fit(problem), c.exact);
    const std::optional<fir::detail::Interpolant> ip =
        fir::detail::level(problem, fir::detail::reference_of(problem, f), {});
    ASSERT_TRUE(ip);
    EXPECT_LE(std::abs(level_of(*ip)), 1e-14 * size);

    const std::vector<double> cheb = fir::detail::chebyshev_coefficients(*ip, c.n, {});
    ASSERT_EQ(cheb.size(), c.n);
    double worst = 0.0;
    for (std::size_t k = 0; k < c.n; ++k) worst = std::max(worst, std::abs(cheb[k] - p0[k]));
    EXPECT_LE(worst, 1e-14 * size) << "the coefficients miss P0's";

    const std::vector<double> h = fir::detail::taps_from(cheb, taps, factor);
    ASSERT_EQ(h.size(), taps);
    EXPECT_EQ(fir::symmetry_of(h, 0.0), c.symmetry);
    EXPECT_LE(amplitude_miss(h, problem, [&](double g) { return chebyshev_sum(p0, g); }), 1e-14)
        << "the taps' amplitude misses Q P0";
  }
}

// taps_from() alone on the shortest lengths, where each identity has one or
// two terms: A = Q sum c_k T_k for c = (1), (0, 1) and (0.25, -0.5, 1).
// Fault caught: a length-1 or length-2 edge case written past the taps'
// ends or at the wrong distance from the centre.
TEST(Coefficients, TapsOfTheShortestLengths) {
  for (const Factor factor : {Factor::one, Factor::cos_half, Factor::sin_full, Factor::sin_half})
    for (const std::vector<double>& c : {std::vector<double>{1.0}, std::vector<double>{0.0, 1.0},
                                         std::vector<double>{0.25, -0.5, 1.0}}) {
      const std::size_t taps = fir::detail::length_for(c.size(), factor);
      SCOPED_TRACE(::testing::Message() << taps << " taps, factor " << static_cast<int>(factor));
      const fir::Spec spec{taps, symmetry_of(factor), {fir::Band::constant(0.1, 0.4, 1.0)}};
      const fir::detail::Problem problem = fir::detail::make_problem(spec);
      const std::vector<double> h = fir::detail::taps_from(c, taps, factor);
      ASSERT_EQ(h.size(), taps);
      EXPECT_LE(amplitude_miss(h, problem, [&](double g) { return chebyshev_sum(c, g); }), 1e-15);
    }
}

// The taps of a levelled interpolant of real bands, short (a direct
// transform) and long (the fast one), of every type: their amplitude is
// Q(f) P(x) of the interpolant in the bands, to a few units of rounding
// relative to the largest |A|.  (Outside them P is an extrapolation, and
// the interpolant through n + 1 values and the coefficients through n part
// by their rounding magnified.)  Faults caught: the iterative refinement adding a correction
// with the wrong sign or keeping a worse round, the transition bands'
// Lebesgue function amplifying a solve in double that should have gone on in
// extended precision, and the factors' identities as above.
TEST(Coefficients, TapsOfALevelledInterpolantAreItsAmplitude) {
  // Transition bands narrow enough for the length that the optimum's
  // deviation stays well above double precision: wider, P is huge in them,
  // and the coefficients' rounding alone misses A in the bands.
  const auto differentiator = [](double hi) {
    fir::Band b;
    b.lo = 0.0;
    b.hi = hi;
    b.desired = fir::Profile::linear(0.0, hi);
    b.weight_over_f = true;
    return std::vector<fir::Band>{b};
  };
  const std::vector<fir::Band> lowpass = {fir::Band::constant(0.0, 0.2, 1.0),
                                          fir::Band::constant(0.25, 0.5, 0.0, 10.0)};
  const auto hilbert = [](double lo) {
    return std::vector<fir::Band>{fir::Band::constant(lo, 0.5 - lo, 1.0)};
  };
  struct Case {
    std::size_t taps;
    fir::Symmetry symmetry;
    std::vector<fir::Band> bands;
  };
  const Case cases[] = {
      {31, fir::Symmetry::symmetric, lowpass},
      {301, fir::Symmetry::symmetric, lowpass},
      {30, fir::Symmetry::symmetric, lowpass},
      {300, fir::Symmetry::symmetric, lowpass},
      {31, fir::Symmetry::antisymmetric, hilbert(0.05)},
      {301, fir::Symmetry::antisymmetric, hilbert(0.01)},
      {30, fir::Symmetry::antisymmetric, differentiator(0.4)},
      {300, fir::Symmetry::antisymmetric, differentiator(0.49)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.taps << " taps, "
                 << (c.symmetry == fir::Symmetry::symmetric ? "symmetric" : "antisymmetric"));
    const fir::Spec spec{c.taps, c.symmetry, c.bands};
    ASSERT_FALSE(fir::check(spec));
    const fir::detail::Problem problem = fir::detail::make_problem(spec);
    const std::optional<fir::detail::Interpolant> ip =
        fir::detail::level(problem, fir::detail::uniform_reference(problem, {}), {});
    ASSERT_TRUE(ip);
    const std::vector<double> h = fir::detail::taps_from(
        fir::detail::chebyshev_coefficients(*ip, problem.n, {}), c.taps, problem.factor);
    EXPECT_LE(amplitude_miss(
                  h, problem,
                  [&](double g) {
                    return ip->p_extended(fir::detail::point_at(g), fir::detail::Context{}.wide);
                  },
                  true),
              1e-14);
  }
}

}  // namespace

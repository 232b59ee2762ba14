// The levelled interpolant of a reference: its barycentric weights belong to
// one set of node positions, so the nth divided difference of a constant,
// which is delta for a band of constant desired response, vanishes to the
// rounding of the extended format even for thousands of nodes on both sides
// of x = 0.  Its sums in double give the same bits at either lane width.
// Through every type of filter, it meets the reference at the level, its
// sums in double and in double-double agree, and the coefficients found from
// it are its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "fir/engine.h"
#include "fir/fir.h"

namespace {

TEST(Level, ConstantDesiredResponseLevelsAtZero) {
  for (const std::size_t taps : {std::size_t{101}, std::size_t{1001}, std::size_t{4001}}) {
    SCOPED_TRACE(taps);
    const fir::Spec spec{taps, fir::Symmetry::symmetric, {fir::Band::constant(0.0, 0.5, 1.0)}};
    const fir::detail::Problem p = fir::detail::make_problem(spec);
    // Evenly spread points over the whole band, half with x < 0, each
    // moved by up to 0.3 of a spacing (the density unchanged, so the
    // interpolant stays well conditioned).
    std::vector<double> f;
    for (std::size_t i = 0; i <= p.n; ++i) {
      const double jitter = i == 0 || i == p.n ? 0.0 : 0.3 * std::sin(1.7 * static_cast<double>(i));
      f.push_back(0.5 * (static_cast<double>(i) + jitter) / static_cast<double>(p.n));
    }
    const std::optional<fir::detail::Interpolant> ip =
        fir::detail::level(p, fir::detail::reference_of(p, f), {.threads = 2});
    ASSERT_TRUE(ip);
    // Weights that mixed the nodes' two roundings (x against 1 - u or
    // v - 1) left delta at 1e-15 here, and P off a polynomial by as much.
    EXPECT_LT(std::abs(ip->delta()), 1e-17);
    // The interpolant of the constant is the constant.
    for (double g : {0.1, 0.2499, 0.25, 0.2501, 0.4}) {
      EXPECT_NEAR(ip->p(fir::detail::point_at(g), fir::detail::Context{}.wide), 1.0, 1e-13);
      EXPECT_NEAR(static_cast<double>(
                      ip->p_extended(fir::detail::point_at(g), fir::detail::Context{}.wide)),
                  1.0, 1e-15);
    }
  }
}

TEST(Level, BothLaneWidthsGiveTheSameBits) {
  if (!fir::detail::has_avx2_fma()) GTEST_SKIP() << "no AVX2 here: one width only";
  // Lengths whose zones end off a multiple of eight terms, so that the
  // remainders of every sum are taken too.
  for (const std::size_t taps : {std::size_t{23}, std::size_t{202}, std::size_t{1001}}) {
    SCOPED_TRACE(taps);
    const fir::Spec spec{taps,
                         fir::Symmetry::symmetric,
                         {fir::Band::constant(0.0, 0.2, 1.0), fir::Band::constant(0.25, 0.5, 0.0)}};
    const fir::detail::Problem p = fir::detail::make_problem(spec);
    const fir::detail::Reference ref = fir::detail::uniform_reference(p, {});
    const std::optional<fir::detail::Interpolant> ip = fir::detail::level(p, ref, {.wide = false});
    const std::optional<fir::detail::Interpolant> wide = fir::detail::level(p, ref, {.wide = true});
    ASSERT_TRUE(ip);
    ASSERT_TRUE(wide);
    EXPECT_EQ(ip->weights().extended(), wide->weights().extended());
    EXPECT_EQ(ip->delta(), wide->delta());
    EXPECT_EQ(ip->y(), wide->y());
    std::vector<double> r2(ip->size()), r4(ip->size());
    std::vector<double> at = {0.0, 0.013, 0.1999, 0.25, 0.37, 0.5, ref.points[3].f};
    for (const fir::detail::Point& node : ref.points) at.push_back(std::nextafter(node.f, 1.0));
    for (double f : at) {
      const fir::detail::Point z = fir::detail::point_at(f);
      EXPECT_EQ(ip->p(z, false), ip->p(z, true)) << f;
      EXPECT_EQ(ip->p_extended(z, false), ip->p_extended(z, true)) << f;
      const auto d2 = ip->p_derivatives(z, r2.data(), false);
      const auto d4 = ip->p_derivatives(z, r4.data(), true);
      EXPECT_EQ(d2.p, d4.p) << f;
      EXPECT_EQ(d2.d1, d4.d1) << f;
      EXPECT_EQ(d2.d2, d4.d2) << f;
    }
  }
}

// One design of each factor Q, levelled on its uniform first reference.
struct Levelled {
  const char* id;
  fir::Spec spec;
};
std::vector<Levelled> levelled_cases() {
  using fir::Band;
  using fir::Symmetry;
  return {
      {"odd lowpass",
       {101,
        Symmetry::symmetric,
        {Band::constant(0.0, 0.2, 1.0), Band::constant(0.25, 0.5, 0.0, 10.0)}}},
      {"even lowpass",
       {64, Symmetry::symmetric, {Band::constant(0.0, 0.15, 1.0), Band::constant(0.2, 0.5, 0.0)}}},
      {"odd hilbert", {31, Symmetry::antisymmetric, {Band::constant(0.03, 0.4, 1.0)}}},
      {"even bandpass",
       {80,
        Symmetry::antisymmetric,
        {Band::constant(0.0, 0.1, 0.0), Band::constant(0.15, 0.3, 1.0),
         Band::constant(0.35, 0.5, 0.0, 3.0)}}},
  };
}

// The reference and its interpolant, for a case whose problem is `p`.
struct Fixture {
  fir::detail::Reference ref;
  std::optional<fir::detail::Interpolant> ip;
};
Fixture levelled(const fir::detail::Problem& p) {
  Fixture out{fir::detail::uniform_reference(p, {}), std::nullopt};
  out.ip = fir::detail::level(p, out.ref, {});
  return out;
}

// The largest |y_i|, the scale of P's rounding.
double largest_value(const fir::detail::Interpolant& ip) {
  double top = 0.0;
  for (double y : ip.y()) top = std::max(top, std::abs(y));
  return top;
}

TEST(Level, MeetsTheReferenceAtTheLevelWithAlternatingSigns) {
  for (const Levelled& c : levelled_cases()) {
    SCOPED_TRACE(c.id);
    const fir::detail::Problem p = fir::detail::make_problem(c.spec);
    const Fixture fx = levelled(p);
    ASSERT_TRUE(fx.ip);
    const double delta = fx.ip->delta();
    // A level well above the rounding, so that a miss of it shows.
    ASSERT_GT(std::abs(delta), 1e3 * fx.ip->noise());
    ASSERT_EQ(fx.ip->size(), p.n + 1);
    for (std::size_t i = 0; i < fx.ref.points.size(); ++i) {
      // A hair inside the band from the node, so that P comes from the sums
      // rather than from the node's own value.
      const fir::detail::ApproxBand& b = p.bands[fx.ref.band[i]];
      const double f = fx.ref.points[i].f;
      const double g = f + (f < 0.5 * (b.lo + b.hi) ? 1e-12 : -1e-12);
      const double e = fir::detail::weighted_error(p, *fx.ip, b, fir::detail::point_at(g),
                                                   fir::detail::Context{}.wide);
      EXPECT_NEAR(e, i % 2 == 0 ? delta : -delta, 1e-6 * std::abs(delta) + fx.ip->noise())
          << "node " << i;
    }
  }
}

TEST(Level, DoubleAndDoubleDoubleSumsAgree) {
  for (const Levelled& c : levelled_cases()) {
    SCOPED_TRACE(c.id);
    const fir::detail::Problem p = fir::detail::make_problem(c.spec);
    const Fixture fx = levelled(p);
    ASSERT_TRUE(fx.ip);
    // Within the bands: beyond them P, D~ / Q extrapolated, may grow large
    // where Q vanishes.
    std::vector<double> at;
    for (const fir::detail::ApproxBand& b : p.bands)
      for (int k = 0; k <= 100; ++k) at.push_back(b.lo + (b.hi - b.lo) * 0.01 * k);
    for (const fir::detail::Point& node : fx.ref.points) {
      at.push_back(node.f);
      at.push_back(std::nextafter(node.f, 0.25));
    }
    // P's rounding in double is a few units of its largest value times the
    // Lebesgue function, small on these references.
    const double tolerance = 1e-12 * largest_value(*fx.ip);
    std::vector<double> scratch(fx.ip->size());
    const bool wide = fir::detail::Context{}.wide;
    for (double f : at) {
      const fir::detail::Point z = fir::detail::point_at(f);
      const double extended = static_cast<double>(fx.ip->p_extended(z, wide));
      EXPECT_NEAR(fx.ip->p(z, wide), extended, tolerance) << f;
      EXPECT_NEAR(fx.ip->p_derivatives(z, scratch.data(), wide).p, extended, tolerance) << f;
    }
  }
}

TEST(Level, ChebyshevCoefficientsAreTheInterpolants) {
  for (const Levelled& c : levelled_cases()) {
    SCOPED_TRACE(c.id);
    const fir::detail::Problem p = fir::detail::make_problem(c.spec);
    const Fixture fx = levelled(p);
    ASSERT_TRUE(fx.ip);
    const std::vector<double> coef = fir::detail::chebyshev_coefficients(*fx.ip, p.n, {});
    ASSERT_EQ(coef.size(), p.n);
    // sum c_k T_k(x) by the plain recurrence in long double, at the
    // Chebyshev extreme points where the coefficients were sampled and
    // between them.
    const auto series = [&](long double x) {
      long double b1 = 0.0L, b2 = 0.0L;
      for (std::size_t k = coef.size(); k-- > 1;) {
        const long double b0 = coef[k] + 2.0L * x * b1 - b2;
        b2 = b1;
        b1 = b0;
      }
      return coef[0] + x * b1 - b2;
    };
    const double tolerance = 1e-13 * largest_value(*fx.ip);
    const std::size_t m = p.n - 1;
    for (std::size_t k = 0; k <= 4 * m; ++k) {
      const double f = static_cast<double>(k) / static_cast<double>(8 * m);
      const fir::detail::Point z = fir::detail::point_at(f);
      EXPECT_NEAR(static_cast<double>(series(fir::detail::position(z))),
                  static_cast<double>(fx.ip->p_extended(z, fir::detail::Context{}.wide)), tolerance)
          << f;
    }
  }
}

}  // namespace

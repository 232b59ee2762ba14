// The levelled interpolant of a reference: its barycentric weights belong to
// one set of node positions, so the nth divided difference of a constant,
// which is delta for a band of constant desired response, vanishes to the
// rounding of the extended format even for thousands of nodes on both sides
// of x = 0.  Its sums in double give the same bits at either lane width.
#include <gtest/gtest.h>

#include <cmath>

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
        fir::detail::level(p, fir::detail::reference_of(p, f), 2);
    ASSERT_TRUE(ip);
    // Weights that mixed the nodes' two roundings (x against 1 - u or
    // v - 1) left delta at 1e-15 here, and P off a polynomial by as much.
    EXPECT_LT(std::abs(ip->delta()), 1e-17);
    // The interpolant of the constant is the constant.
    for (double g : {0.1, 0.2499, 0.25, 0.2501, 0.4}) {
      EXPECT_NEAR(ip->p(fir::detail::point_at(g)), 1.0, 1e-13);
      EXPECT_NEAR(static_cast<double>(ip->p_extended(fir::detail::point_at(g))), 1.0, 1e-15);
    }
  }
}

TEST(Level, BothLaneWidthsGiveTheSameBits) {
  if (!fir::detail::Interpolant::widest()) GTEST_SKIP() << "no AVX2 here: one width only";
  // Lengths whose zones end off a multiple of eight terms, so that the
  // remainders of every sum are taken too.
  for (const std::size_t taps : {std::size_t{23}, std::size_t{202}, std::size_t{1001}}) {
    SCOPED_TRACE(taps);
    const fir::Spec spec{taps,
                         fir::Symmetry::symmetric,
                         {fir::Band::constant(0.0, 0.2, 1.0), fir::Band::constant(0.25, 0.5, 0.0)}};
    const fir::detail::Problem p = fir::detail::make_problem(spec);
    const fir::detail::Reference ref = fir::detail::uniform_reference(p, 1);
    const std::optional<fir::detail::Interpolant> ip = fir::detail::level(p, ref, 1);
    ASSERT_TRUE(ip);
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

}  // namespace

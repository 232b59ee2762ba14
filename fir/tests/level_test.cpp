// The levelled interpolant of a reference: its barycentric weights belong to
// one set of node positions, so the nth divided difference of a constant,
// which is delta for a band of constant desired response, vanishes to the
// rounding of the extended format even for thousands of nodes on both sides
// of x = 0.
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
    EXPECT_LT(std::abs(ip->delta), 1e-17);
    // The interpolant of the constant is the constant.
    for (double g : {0.1, 0.2499, 0.25, 0.2501, 0.4}) {
      EXPECT_NEAR(ip->p(fir::detail::point_at(g)), 1.0, 1e-13);
      EXPECT_NEAR(static_cast<double>(ip->p_extended(fir::detail::point_at(g))), 1.0, 1e-15);
    }
  }
}

}  // namespace

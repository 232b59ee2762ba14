// Long designs, run only in optimised builds without sanitizers (label
// `long`): the 2049- and 4097-tap narrow lowpass filters reported against
// widely used designers, a 10,000-tap lowpass and P11, 10,001 taps for
// 110 dB with a pass band of 0.0005.
#include <gtest/gtest.h>

#include "fir/fir.h"
#include "fir/tests/optimality.h"

namespace {

using fir::Band;
using fir::Profile;
using fir::Spec;
using fir::Symmetry;

struct Case {
  const char* id;
  Spec spec;
  bool must_converge;
};

TEST(Long, NarrowLowpassFiltersConverge) {
  const Case cases[] = {
      {"P7 2049 taps",
       {2049,
        Symmetry::symmetric,
        {Band::constant(0, 3.0 / 256, 1), Band::constant(4.0 / 256, 0.5, 0)}},
       true},
      {"P8 4097 taps",
       {4097,
        Symmetry::symmetric,
        {Band::constant(0, 7.0 / 512, 1), Band::constant(8.0 / 512, 0.5, 0)}},
       true},
      {"10,000 taps",
       {10000, Symmetry::symmetric, {Band::constant(0, 0.2, 1), Band::constant(0.201, 0.5, 0)}},
       true},
      {"P11 10,001 taps, 110 dB",
       {10001,
        Symmetry::symmetric,
        {Band::constant(0, 0.0005, 1), Band::constant(0.001, 0.5, 0, 3162)}},
       true},
  };
  for (const Case& c : cases) {
    fir::Options o;
    o.threads = 2;
    std::vector<double> levels;
    o.progress = [&](const fir::Progress& p) {
      if (!p.preparing) levels.push_back(p.level);
    };
    const fir::Result r = fir::design(c.spec, o);
    // The level rises every iteration (de la Vallee Poussin:
    // the new reference's is at least the smallest error the old P has
    // there).  In floating point it does so only while P is one polynomial
    // to well within that rise: weights and values of one set of node
    // positions.  Nodes placed two ways a rounding apart made it wander
    // by 1e-6 of itself at 10,000 taps.
    for (std::size_t i = 1; i < levels.size(); ++i)
      EXPECT_GE(levels[i], levels[i - 1] * (1.0 - 1e-9)) << c.id << ", iteration " << i + 1;
    if (c.must_converge) {
      ASSERT_TRUE(r.converged()) << c.id << ": " << r.message;
    }
    const std::size_t needed = (c.spec.length + 1) / 2 + 1;  // symmetric taps, n + 1
    const auto opt = fir::testing::optimality(r.taps, c.spec, needed);
    const double floor = fir::testing::roundoff_floor(r.taps, c.spec, opt.E);
    // A converged design holds the goal; one that is not says how far it is.
    if (r.converged()) {
      EXPECT_LE(opt.gap, std::max(1e-6, floor)) << c.id << ": " << r.message;
    }
    // The two evaluations agree to 5 %, or, for gaps far below the
    // round-off floor, to a twentieth of the floor that blurs both.
    EXPECT_NEAR(r.gap(), static_cast<double>(opt.gap),
                0.05 * static_cast<double>(opt.gap) + 0.05 * floor)
        << c.id;
    EXPECT_NEAR(r.weighted_error(), static_cast<double>(opt.E), 1e-6 * static_cast<double>(opt.E))
        << c.id;
  }
}

}  // namespace

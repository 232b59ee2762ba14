/*
 * Checks a profile's value at a frequency against hand-worked numbers, for constant, linear and
 * piecewise profiles, through one table and one loop.
 */
#include <gtest/gtest.h>

#include "fir/fir.h"

namespace {

struct ProfileCase {
  const char* id;
  fir::Profile profile;
  double f, expected;
};

TEST(Profile, ValuesAcrossABand) {
  // Band [0.1, 0.3] throughout.
  const ProfileCase cases[] = {
      {"constant", fir::Profile::constant(2.5), 0.2, 2.5},
      {"linear at lo", fir::Profile::linear(1.0, 3.0), 0.1, 1.0},
      {"linear midway", fir::Profile::linear(1.0, 3.0), 0.2, 2.0},
      {"linear at hi", fir::Profile::linear(1.0, 3.0), 0.3, 3.0},
      {"points inner segment", fir::Profile::piecewise({{0.1, 1}, {0.2, 1}, {0.3, 2}}), 0.25, 1.5},
      {"points on a knot", fir::Profile::piecewise({{0.1, 1}, {0.2, 4}, {0.3, 2}}), 0.2, 4.0},
      {"points extrapolated below", fir::Profile::piecewise({{0.15, 1}, {0.3, 2.5}}), 0.1, 0.5},
      {"one point", fir::Profile::piecewise({{0.2, 7}}), 0.3, 7.0},
  };
  // The tolerance is absolute: near 7 doubles lie 8.9e-16 apart, so 1e-15 allows one step there.
  for (const auto& c : cases) EXPECT_NEAR(c.profile.at(c.f, 0.1, 0.3), c.expected, 1e-15) << c.id;
}

}  // namespace

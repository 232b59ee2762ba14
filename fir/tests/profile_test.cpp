/*
 * Checks how a profile turns a frequency into a value. A table of small profiles with
 * hand-computed results covers interpolation, extrapolation and steps, then a 1001-point profile
 * compares the segment lookup with a linear scan and the value at each point with the one given.
 */
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "fir/fir.h"

namespace {

struct ProfileCase {
  const char* id;
  fir::Profile profile;
  double f, expected;
};

// On {0.15, 1}, {0.3, 2.5} the slope is 10, so the end segment carried down to 0.1 gives 1 - 10 *
// 0.05 = 0.5.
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
      {"points extrapolated above", fir::Profile::piecewise({{0.1, 1}, {0.2, 2}}), 0.3, 3.0},
      {"points on the last", fir::Profile::piecewise({{0.1, 1}, {0.2, 2}, {0.3, 5}}), 0.3, 5.0},
      {"a step: the left value on it",
       fir::Profile::piecewise({{0.1, 1}, {0.2, 1}, {0.2, 3}, {0.3, 3}}), 0.2, 1.0},
      {"a step: the right segment past it",
       fir::Profile::piecewise({{0.1, 1}, {0.2, 1}, {0.2, 3}, {0.3, 3}}), 0.25, 3.0},
  };
  for (const auto& c : cases) EXPECT_NEAR(c.profile.at(c.f, 0.1, 0.3), c.expected, 1e-15) << c.id;
}

// The segment holding f, found by bisection, is the one a scan finds, at
// every point, between points and beyond both ends of an uneven profile.
TEST(Profile, ManyPointsFindTheirSegment) {
  std::vector<std::array<double, 2>> pts;
  // Spacing grows as k squared, so an index guessed from even spacing would miss.
  for (int k = 0; k <= 1000; ++k) pts.push_back({0.1 + 0.2 * (k * k) / 1e6, double(k % 7)});
  const fir::Profile p = fir::Profile::piecewise(pts);
  const auto scan = [&](double f) {
    // Yields the index of the segment's right end, from 1 to the last point; a frequency on an
    // inner point belongs to the segment at its left.
    std::size_t k = 1;
    while (k + 1 < pts.size() && f > pts[k][0]) ++k;
    return k;
  };
  for (int i = -10; i <= 2010; ++i) {
    // Even i lands on point i / 2, odd i between two: i = 3 gives 2.25, between 1 and 4. Negative
    // i falls below 0.1, i above 2000 past 0.3.
    const double f = 0.1 + 0.2 * (i * i * (i < 0 ? -1 : 1)) / 4e6;
    ASSERT_EQ(p.segment(f), scan(f)) << f;
  }
  for (const auto& pt : pts) {
    ASSERT_EQ(p.segment(pt[0]), scan(pt[0]));
    ASSERT_EQ(p.at(pt[0], 0.1, 0.3), pt[1]);  // a point's own value, exactly
  }
}

}  // namespace

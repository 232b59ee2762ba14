// estimate_length() against published figures and its refusals.
#include <gtest/gtest.h>

#include "fir/fir.h"

namespace {

// Builds a band with a flat desired value and leaves the weight at its default. Passing
// std::nullopt as the target gives a band with no ripple target, which one of the refusal cases
// needs.
fir::Band band(double lo, double hi, double desired, std::optional<double> target) {
  fir::Band b;
  b.lo = lo;
  b.hi = hi;
  b.desired = fir::Profile::constant(desired);
  b.target = target;
  return b;
}

TEST(EstimateLength, PublishedHerrmannExamples) {
  const struct {
    double fp, fs, dp, ds;
    std::size_t estimate;
    const char* quoted;  // the formula's figure to one decimal
  } rows[] = {
      {0.41665, 0.49417, 0.0116, 0.0001, 39, "Herrmann (1973): 39.9 taps"},
      {0.135, 0.203, 0.1, 0.1, 10, "Herrmann (1973): 10.6 taps"},
      {0.00963, 0.13271, 0.0116, 0.0001, 24, "Herrmann (1973): 24.6 taps"},
  };
  for (const auto& r : rows) {
    fir::Spec low;
    low.bands = {band(0, r.fp, 1, r.dp), band(r.fs, 0.5, 0, r.ds)};
    const auto e = fir::estimate_length(low);
    ASSERT_FALSE(e.refusal) << *e.refusal;
    EXPECT_EQ(e.length, r.estimate) << r.fp;
    EXPECT_NE(e.method.find(r.quoted), std::string::npos) << e.method;
    EXPECT_NE(e.method.find("Kaiser"), std::string::npos) << e.method;
    // The mirrored highpass has the same transition and targets.
    fir::Spec high;
    high.bands = {band(0, 0.5 - r.fs, 0, r.ds), band(0.5 - r.fp, 0.5, 1, r.dp)};
    EXPECT_EQ(fir::estimate_length(high).length, r.estimate) << r.fp;
  }
}

TEST(EstimateLength, MultibandTakesTheHardestTransition) {
  // Bandpass with a narrow lower and a wide upper transition: the estimate is
  // the lowpass one of the narrow transition.
  fir::Spec bp;
  bp.bands = {band(0, 0.1, 0, 1e-3), band(0.12, 0.3, 1, 1e-2), band(0.4, 0.5, 0, 1e-3)};
  fir::Spec lp;
  lp.bands = {band(0, 0.1, 1, 1e-2), band(0.12, 0.5, 0, 1e-3)};
  const auto e = fir::estimate_length(bp);
  ASSERT_FALSE(e.refusal);
  EXPECT_EQ(e.length, fir::estimate_length(lp).length);
  EXPECT_NE(e.method.find("0.1 to 0.12"), std::string::npos) << e.method;
}

TEST(EstimateLength, HilbertCountsTheForcedZeros) {
  // [0.05, 0.45] of ripple 0.01: a half-band lowpass of ripple 0.005 and
  // transition 0.1.
  fir::Spec hilbert;
  hilbert.symmetry = fir::Symmetry::antisymmetric;
  // An unset length counts as odd: zeros at 0 and 0.5.
  hilbert.bands = {band(0.05, 0.45, 1, 0.01)};
  fir::Spec halfband;
  halfband.bands = {band(0, 0.2, 1, 0.005), band(0.3, 0.5, 0, 0.005)};
  const auto e = fir::estimate_length(hilbert);
  ASSERT_FALSE(e.refusal) << *e.refusal;
  EXPECT_EQ(e.length, fir::estimate_length(halfband).length);
  EXPECT_GT(e.length, 10u);
}

TEST(EstimateLength, Refusals) {
  const struct {
    const char* id;
    std::vector<fir::Band> bands;
    const char* says;
  } cases[] = {
      {"no bands", {}, "no bands"},
      {"overlapping bands", {band(0, 0.3, 1, 0.01), band(0.2, 0.5, 0, 0.01)}, "overlap"},
      {"missing target", {band(0, 0.2, 1, 0.01), band(0.3, 0.5, 0, std::nullopt)}, "band 2 has no"},
      {"zero target", {band(0, 0.2, 1, 0.0), band(0.3, 0.5, 0, 0.01)}, "above 0"},
      {"target as large as the gain", {band(0, 0.2, 1, 1.0), band(0.3, 0.5, 0, 0.01)}, "as large"},
      // Beyond what a length can count (the cast of the figure to a size was
      // undefined; it gave 0 taps): D = 1.944 at 0.01 and 0.01, over 1e-70.
      {"a transition of 1e-70",
       {band(0, 1e-70, 1, 0.01), band(2e-70, 0.5, 0, 0.01)},
       "need about 1.94e+70 taps, more than the 1e+15 an estimate allows"},
  };
  for (const auto& c : cases) {
    fir::Spec s;
    s.bands = c.bands;
    const auto e = fir::estimate_length(s);
    ASSERT_TRUE(e.refusal) << c.id;
    EXPECT_NE(e.refusal->find(c.says), std::string::npos) << c.id << ": " << *e.refusal;
  }
}

}  // namespace

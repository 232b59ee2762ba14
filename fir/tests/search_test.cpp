// design_to_spec(): the length it returns passes verify(), and the next
// shorter length the type allows, designed with the same weights, does not.
#include <gtest/gtest.h>

#include <algorithm>

#include "fir/fir.h"

namespace {

fir::Band band(double lo, double hi, fir::Profile desired, double target) {
  fir::Band b;
  b.lo = lo;
  b.hi = hi;
  b.desired = desired;
  b.target = target;
  return b;
}

fir::Band band(double lo, double hi, double desired, double target) {
  return band(lo, hi, fir::Profile::constant(desired), target);
}

// The design design_to_spec() makes: weights t_min / t.  With these
// weights the optimum meets every target exactly when any filter of its
// length does, so a failing optimum proves the length too short.
fir::Spec weighted(fir::Spec s, std::size_t taps) {
  double tightest = *s.bands.front().target;
  for (const auto& b : s.bands) tightest = std::min(tightest, *b.target);
  for (auto& b : s.bands) b.weight = fir::Profile::constant(tightest / *b.target);
  s.length = taps;
  return s;
}

TEST(DesignToSpec, ShortestPassingLength) {
  using fir::Symmetry;
  const struct {
    const char* id;
    Symmetry symmetry;
    std::vector<fir::Band> bands;
    std::size_t taps = 0;   // the length expected, where it is known (0: any)
    bool odd_only = false;  // the type forbids even lengths: none is tried
  } cases[] = {
      {"lowpass, published row 1",
       Symmetry::symmetric,
       {band(0, 0.41665, 1, 0.0116), band(0.49417, 0.5, 0, 0.0001)}},
      {"lowpass, published row 2",
       Symmetry::symmetric,
       {band(0, 0.135, 1, 0.1), band(0.203, 0.5, 0, 0.1)}},
      {"lowpass, published row 3",
       Symmetry::symmetric,
       {band(0, 0.00963, 1, 0.0116), band(0.13271, 0.5, 0, 0.0001)}},
      {"highpass: odd lengths only",
       Symmetry::symmetric,
       {band(0, 0.2, 0, 0.001), band(0.25, 0.5, 1, 0.01)},
       0,
       true},
      {"a slope to 0.6 at 0.5: odd lengths only",
       Symmetry::symmetric,
       {band(0, 0.5, fir::Profile::linear(1, 0.6), 0.05)},
       3,
       true},
      {"bandpass",
       Symmetry::symmetric,
       {band(0, 0.1, 0, 0.001), band(0.15, 0.3, 1, 0.01), band(0.35, 0.5, 0, 0.001)}},
      {"Hilbert transformer", Symmetry::antisymmetric, {band(0.05, 0.45, 1, 0.01)}},
      {"differentiator",
       Symmetry::antisymmetric,
       {band(0, 0.4, fir::Profile::linear(0, 0.4), 0.001)}},
  };
  for (const auto& c : cases) {
    fir::Spec spec;
    spec.symmetry = c.symmetry;
    spec.bands = c.bands;
    const fir::Search s = fir::design_to_spec(spec);
    ASSERT_FALSE(s.refusal) << c.id << ": " << *s.refusal;
    ASSERT_TRUE(s.found) << c.id;
    const std::size_t n = s.result.taps.size();
    EXPECT_TRUE(s.verification.pass) << c.id;
    EXPECT_FALSE(s.verification.refusal) << c.id;
    EXPECT_NE(std::find(s.tried.begin(), s.tried.end(), n), s.tried.end()) << c.id;
    if (c.taps) {
      EXPECT_EQ(n, c.taps) << c.id;
    }
    if (c.odd_only) {
      for (std::size_t tried : s.tried) EXPECT_EQ(tried % 2, 1u) << c.id << ": tried " << tried;
    }
    // Independently: the same length passes, the next shorter one fails.
    const fir::Spec at_n = weighted(spec, n);
    const fir::Verification again = fir::verify(fir::design(at_n).taps, at_n);
    EXPECT_TRUE(again.pass) << c.id << " at " << n;
    std::size_t shorter = n - 1;
    if (shorter == 0 || fir::check(weighted(spec, shorter))) shorter = n - 2;
    if (shorter == 0 || shorter > n) continue;  // nothing shorter exists
    const fir::Spec less = weighted(spec, shorter);
    const fir::Result r = fir::design(less);
    if (r.stop == fir::Stop::refused) continue;  // too short to hold the bands at all
    EXPECT_FALSE(fir::verify(r.taps, less).pass) << c.id << " at " << shorter;
  }
}

TEST(DesignToSpec, Refusals) {
  fir::Spec no_target;
  no_target.bands = {band(0, 0.2, 1, 0.01), band(0.3, 0.5, 0, 0.01)};
  no_target.bands[1].target.reset();
  EXPECT_TRUE(fir::design_to_spec(no_target).refusal);

  // Beyond any sane length: a transition of 1e-5 at 1e-6 deviations needs
  // about half a million taps.
  fir::Spec hopeless;
  hopeless.bands = {band(0, 0.2, 1, 1e-6), band(0.20001, 0.5, 0, 1e-6)};
  const fir::Search s = fir::design_to_spec(hopeless);
  ASSERT_TRUE(s.refusal);
  EXPECT_NE(s.refusal->find("100001"), std::string::npos) << *s.refusal;
  EXPECT_TRUE(s.tried.empty());

  // Beyond what a length can count: refused by the estimate, nothing tried.
  fir::Spec uncountable;
  uncountable.bands = {band(0, 1e-70, 1, 0.01), band(2e-70, 0.5, 0, 0.01)};
  const fir::Search u = fir::design_to_spec(uncountable);
  ASSERT_TRUE(u.refusal);
  EXPECT_NE(u.refusal->find("taps, more than the 1e+15"), std::string::npos) << *u.refusal;
  EXPECT_TRUE(u.tried.empty());
}

}  // namespace

// Against the classic program: on the same bands and length, the modern
// design's true largest weighted error, measured by verify() on both sets of
// taps, is never larger than the classic design's (whose grid of 16 points a
// cosine and real32 coefficients leave it above the optimum).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fir/fir.h"
#include "tests/runbin.h"

namespace {

using fir::Band;
using fir::Profile;
using fir::Spec;
using fir::Symmetry;

// All N taps from the classic report's lines "H( k) = value = H( N+1-k)"
// (antisymmetric: "= -H( N+1-k)").
std::vector<double> classic_taps(const std::string& answers, std::size_t n, Symmetry s) {
  const auto run = remezfir::testing::run_binary(REMEZFIR_BINARY, answers);
  std::vector<double> h(n, 0.0);
  std::size_t k = 0;
  for (std::size_t pos = run.out.find("H("); pos != std::string::npos && k < (n + 1) / 2;
       pos = run.out.find("H(", run.out.find('\n', pos))) {
    const double v = std::stod(run.out.substr(run.out.find('=', pos) + 1, 20));
    h[k] = v;
    h[n - 1 - k] = s == Symmetry::symmetric ? v : -v;
    ++k;
  }
  if (s == Symmetry::antisymmetric && n % 2 == 1) h[n / 2] = 0.0;
  return k == (n + 1) / 2 ? h : std::vector<double>{};
}

TEST(ClassicError, ModernDesignIsNeverWorse) {
  Band slope = Band::constant(0.0, 0.5, 0.0);
  slope.desired = Profile::linear(0.0, 0.5);  // the classic desired value 1: D = f
  slope.weight_over_f = true;
  const struct {
    const char* id;
    const char* answers;
    Spec spec;
  } cases[] = {
      {"lowpass 32",
       "32\n1\n2\n0\n0\n0.1\n0.15\n0.5\n1\n1\n0\n1\n0\n0\n0\n",
       {32, Symmetry::symmetric, {Band::constant(0, 0.1, 1), Band::constant(0.15, 0.5, 0)}}},
      {"lowpass 127",
       "127\n1\n2\n0\n0\n0.2\n0.22\n0.5\n1\n1\n0\n10\n0\n0\n0\n",
       {127, Symmetry::symmetric, {Band::constant(0, 0.2, 1), Band::constant(0.22, 0.5, 0, 10)}}},
      {"bandpass 61",
       "61\n1\n3\n0\n0\n0.1\n0.15\n0.3\n0.35\n0.5\n0\n10\n1\n1\n0\n10\n0\n0\n0\n",
       {61,
        Symmetry::symmetric,
        {Band::constant(0, 0.1, 0, 10), Band::constant(0.15, 0.3, 1),
         Band::constant(0.35, 0.5, 0, 10)}}},
      {"Hilbert 31",
       "31\n3\n1\n0\n0.05\n0.45\n1\n1\n0\n0\n0\n",
       {31, Symmetry::antisymmetric, {Band::constant(0.05, 0.45, 1)}}},
      {"Hilbert 20",
       "20\n3\n1\n0\n0.05\n0.5\n1\n1\n0\n0\n0\n",
       {20, Symmetry::antisymmetric, {Band::constant(0.05, 0.5, 1)}}},
      {"differentiator 32",
       "32\n2\n1\n0\n0\n0.5\n1\n1\n0\n0\n0\n",
       {32, Symmetry::antisymmetric, {slope}}},
  };
  for (const auto& c : cases) {
    const std::vector<double> classic = classic_taps(c.answers, c.spec.length, c.spec.symmetry);
    ASSERT_EQ(classic.size(), c.spec.length) << c.id;
    const fir::Verification old_v = fir::verify(classic, c.spec);
    ASSERT_FALSE(old_v.refusal) << c.id << ": " << *old_v.refusal;
    const fir::Result r = fir::design(c.spec);
    ASSERT_TRUE(r.converged()) << c.id << ": " << r.message;
    const fir::Verification new_v = fir::verify(r.taps, c.spec);
    ASSERT_FALSE(new_v.refusal) << c.id << ": " << *new_v.refusal;
    EXPECT_LE(new_v.max_weighted_error, old_v.max_weighted_error) << c.id;
    // Both are near the same optimum: the classic lower bound holds for the modern design too.
    EXPECT_GE(new_v.max_weighted_error, old_v.lower_bound) << c.id;
    std::printf("%-18s classic E %.9g gap %.3g   modern E %.9g gap %.3g  (%.3g %% lower)\n", c.id,
                old_v.max_weighted_error, old_v.gap, new_v.max_weighted_error, new_v.gap,
                100 * (1 - new_v.max_weighted_error / old_v.max_weighted_error));
  }
}

}  // namespace

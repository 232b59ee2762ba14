// The driver's choices around the exchange loop: what follows an ending at
// the rounding level, with and without the fall-back to a shorter design,
// and the scaled first reference, from a run for its reference alone.
#include "fir/driver.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>

#include "fir/engine.h"
#include "fir/exchange_loop.h"
#include "fir/fir.h"

namespace {

using fir::Band;
using fir::Result;
using fir::Spec;
using fir::Stop;
using fir::Symmetry;
namespace detail = fir::detail;

// A 100-tap lowpass with transitions of 0.3: its optimum lies far below
// double precision, and the loop, from the uniform reference, ends at the
// rounding level in its first iteration.  With the fall-back the design is
// a shorter one padded with zeros on both sides, symmetric still; without,
// the driver's restart from a scaled reference does no better, and the
// design stops for want of progress, saying why.
TEST(Driver, AnOptimumBelowDoublePrecisionFallsBackOnlyWhereAsked) {
  const Spec spec{
      100, Symmetry::symmetric, {Band::constant(0, 0.1, 1), Band::constant(0.4, 0.5, 0)}};
  const detail::Problem problem = detail::make_problem(spec);
  const fir::Options options;
  const detail::Context context = detail::make_context(options);
  const std::string opening = "Stopped at the round-off floor in iteration 1";

  ASSERT_TRUE(detail::starts_uniform(problem));
  detail::FirstReference first;
  first.ref = detail::uniform_reference(problem, context, &first.levelled);
  first.origin = detail::Origin::uniform;
  detail::ExchangeLoop loop(problem, options, context, std::move(first), detail::Wanted::taps);
  const detail::Ending ending = loop.run();
  ASSERT_EQ(ending.how, detail::Ending::How::rounding_level);
  EXPECT_EQ(ending.iteration, 1);
  EXPECT_EQ(ending.why.rfind(opening, 0), 0u) << ending.why;

  const Result padded = detail::run_exchange(problem, options, context, {.fall_back = true});
  EXPECT_EQ(padded.stop, Stop::roundoff_floor) << padded.message;
  EXPECT_TRUE(padded.converged());
  EXPECT_EQ(padded.message.rfind(opening, 0), 0u) << padded.message;
  EXPECT_NE(padded.message.find("fewer taps reach the same error"), std::string::npos);
  ASSERT_EQ(padded.taps.size(), spec.length);
  std::size_t zeros = 0;
  while (zeros < spec.length / 2 && padded.taps[zeros] == 0.0) ++zeros;
  EXPECT_GT(zeros, 0u);
  EXPECT_LT(zeros, spec.length / 2);
  for (std::size_t k = 0; k < spec.length; ++k)
    EXPECT_EQ(padded.taps[k], padded.taps[spec.length - 1 - k]) << k;

  const Result unpadded = detail::run_exchange(problem, options, context);
  EXPECT_EQ(unpadded.stop, Stop::no_progress) << unpadded.message;
  EXPECT_FALSE(unpadded.converged());
  EXPECT_EQ(unpadded.message.rfind(opening, 0), 0u) << unpadded.message;
  EXPECT_NE(unpadded.message.find("no shorter design reached double precision either"),
            std::string::npos)
      << unpadded.message;
  ASSERT_EQ(unpadded.taps.size(), spec.length);
  EXPECT_NE(unpadded.taps[0], 0.0);
}

// A 1,001-tap filter of three bands starts neither uniform nor at length:
// from a reference scaled from the design of half its coefficients, run for
// its reference alone.  That run converges with no taps and n / 2 + 1
// extremal frequencies (the same design run for its taps has them); mapped,
// they start the full length, which then converges in fewer iterations than
// from the uniform reference, and the driver's own choice is that start.
TEST(Driver, AScaledStartComesFromARunForItsReferenceAlone) {
  const Spec spec{
      1001,
      Symmetry::symmetric,
      {Band::constant(0, 0.1, 1), Band::constant(0.108, 0.3, 0), Band::constant(0.32, 0.5, 0, 10)}};
  const detail::Problem problem = detail::make_problem(spec);
  const fir::Options options;
  const detail::Context context = detail::make_context(options);
  ASSERT_FALSE(detail::starts_uniform(problem));
  ASSERT_FALSE(detail::reference_at_length(problem));

  const std::optional<detail::ScalingDesign> half = detail::scaling_design(problem, options);
  ASSERT_TRUE(half);
  const detail::Problem shorter = detail::make_problem(half->spec);
  ASSERT_EQ(shorter.n, problem.n / 2);
  const Result for_reference =
      detail::run_exchange(shorter, half->options, context, {.reference_only = true});
  EXPECT_EQ(for_reference.stop, Stop::converged) << for_reference.message;
  EXPECT_TRUE(for_reference.taps.empty());
  EXPECT_EQ(for_reference.extremal_frequencies.size(), shorter.n + 1);
  const Result for_taps = detail::run_exchange(shorter, half->options, context);
  EXPECT_EQ(for_taps.stop, Stop::converged) << for_taps.message;
  EXPECT_EQ(for_taps.taps.size(), half->spec.length);
  EXPECT_EQ(for_taps.extremal_frequencies.size(), shorter.n + 1);

  const std::optional<detail::Reference> scaled =
      detail::scaled_reference(problem, for_reference, context);
  ASSERT_TRUE(scaled);
  EXPECT_EQ(scaled->points.size(), problem.n + 1);
  const Result from_scaled = detail::run_exchange(problem, options, context, {.start = &*scaled});
  const detail::Reference uniform = detail::uniform_reference(problem, context);
  const Result from_uniform = detail::run_exchange(problem, options, context, {.start = &uniform});
  const Result chosen = detail::run_exchange(problem, options, context);
  for (const Result* r : {&from_scaled, &from_uniform, &chosen})
    EXPECT_TRUE(r->converged()) << r->message;
  EXPECT_LT(from_scaled.iterations, from_uniform.iterations);
  EXPECT_EQ(chosen.iterations, from_scaled.iterations);
  EXPECT_EQ(chosen.taps, from_scaled.taps);
}

}  // namespace

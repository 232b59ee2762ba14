// design(): the checks, the weights' scale, the exchange (driver.h, which
// runs the loop of exchange_loop.h) and the taps' certificate.
#include <algorithm>
#include <cmath>
#include <span>
#include <string>

#include "fir/driver.h"
#include "fir/engine.h"
#include "fir/exchange_loop.h"
#include "fir/policy.h"

namespace fir {

namespace {

using detail::g;
using detail::iterations_text;
using detail::kGapsDifferAbove;
using detail::kGapsDifferBelow;

// (e) The taps' own certificate.  The exchange's figures describe its
// interpolant; what is returned is taps rounded to double, and an extremum the
// search never held would not show in those figures.  verify() evaluates the
// taps themselves, independently of the interpolation: its E and gap are the
// result's, and a design whose taps do not hold the certificate is not
// reported as converged; one that did not converge reports its taps' figures
// too.  A design padded with zeros (its optimum below double
// precision) is certified at the length it was designed at.
void certify(const Spec& spec, const Options& options, const detail::Context& context, Result& r,
             const detail::Halt& halt) {
  // Only a floor stop can be a padded design; taps that are 0 at their ends
  // otherwise (all-zero taps, a pure delay) are certified as they are.
  std::size_t pad = 0;
  while (r.stop == Stop::roundoff_floor && 2 * pad + 1 < r.taps.size() && r.taps[pad] == 0.0 &&
         r.taps[r.taps.size() - 1 - pad] == 0.0)
    ++pad;
  Spec inner = spec;
  inner.length = r.taps.size() - 2 * pad;
  const std::span<const double> taps(r.taps.data() + pad, inner.length);
  // Taps the exchange checked already (its step (e)) at this length are not
  // checked again.
  Verification v = pad == 0 && r.verification ? std::move(*r.verification)
                                              : detail::verify_with(taps, inner, context, &halt);
  r.verification.reset();
  if (halt.has_stopped()) {
    // The taps are made, but not certified.
    r.stop = halt.reason();
    r.message = (r.stop == Stop::deadline ? "The deadline passed" : "Cancelled") +
                std::string(" before the taps were verified: they are not certified.");
    return;
  }
  if (v.refusal) return;  // cannot happen for taps of a checked design; keep the engine's figures
  const double engine_gap = r.engine.gap;
  const double accept = detail::acceptable_gap(options, inner.length, v.floor);
  // An error of 0, or one below the taps' own rounding (a floor of 1 or more),
  // is an exact fit whatever the exchange made of it: no filter does better,
  // and a reference cannot alternate on an error that vanishes.
  const bool exact = v.max_weighted_error == 0.0 || v.floor >= 1.0;
  if (!r.converged() && exact) {
    r.stop = Stop::exact_fit;
    r.message =
        "Converged to an exact fit in " + iterations_text(r.iterations) +
        ": the taps' largest weighted error, checked independently, is " + g(v.max_weighted_error) +
        (v.max_weighted_error == 0.0 ? "" : ", below the rounding of the taps themselves") + ".";
  } else if (r.stop == Stop::no_progress && pad == 0 && v.gap <= accept) {
    // The exchange stalled where its interpolant's rounding is as large as
    // what is left of its gap (long filters, whose delta then wanders by its
    // rounding), but the taps hold the certificate a converged design must:
    // they are as good as converged, and said to be.
    r.stop = Stop::roundoff_floor;
    if (v.lower_bound == 0.0)  // too few alternations: the taps' error is their rounding
      r.message = "Converged at an error of zero: the taps' largest weighted error, " +
                  g(v.max_weighted_error) + ", is within their own rounding, so no filter of " +
                  std::to_string(spec.length) + " taps does measurably better.";
    else
      r.message = "Converged at the precision of double for " + std::to_string(spec.length) +
                  " taps in " + iterations_text(r.iterations) +
                  ": the exchange's own gap stalled at " + g(engine_gap) +
                  ", and the taps themselves, checked independently, are at certified gap " +
                  g(v.gap) + " (weighted error " + g(v.max_weighted_error) + "), within the " +
                  g(accept) + " a design of this length must hold.";
  } else if (!r.converged() || v.gap <= accept) {
    const bool differs = v.gap > kGapsDifferAbove * engine_gap ||
                         (!r.converged() && v.gap < kGapsDifferBelow * engine_gap);
    if (differs && v.gap > options.tolerance)
      r.message += "  The taps themselves, checked independently, are at gap " + g(v.gap) + ".";
  } else {
    r.stop = Stop::certificate_missed;
    r.message = "Not converged: the taps miss their certificate.  After " +
                iterations_text(r.iterations) + " the exchange's own gap is " + g(engine_gap) +
                ", but the taps themselves, checked independently, are at " + "certified gap " +
                g(v.gap) + " (largest weighted error " + g(v.max_weighted_error) + ", " +
                std::to_string(v.alternations) + " alternations of " + std::to_string(v.needed) +
                " needed), above the " + g(accept) + " a converged design must hold.";
  }
  if (pad == 0)
    r.verification = std::move(v);  // the taps as returned, at the length asked for
  else
    r.padded = Result::Padded{inner.length, std::move(v)};
}

// The power of two (its exponent) the weights are scaled by so that the
// largest lies in [1, 2), when it lies outside [kWeightScaleLow,
// kWeightScaleHigh]; else 0.  An exponent, not a factor: a subnormal weight
// needs a factor above double's range.
int weight_scale(const Spec& spec) {
  double largest = 0.0;
  for (const Band& b : spec.bands) {
    largest = std::max({largest, std::fabs(b.weight.lo_value), std::fabs(b.weight.hi_value)});
    for (const auto& pt : b.weight.points) largest = std::max(largest, std::fabs(pt[1]));
  }
  if (largest == 0.0 || (largest >= detail::kWeightScaleLow && largest <= detail::kWeightScaleHigh))
    return 0;
  return -std::ilogb(largest);
}

void scale_profile(Profile& p, int scale) {
  p.lo_value = std::ldexp(p.lo_value, scale);
  p.hi_value = std::ldexp(p.hi_value, scale);
  for (auto& pt : p.points) pt[1] = std::ldexp(pt[1], scale);
}

}  // namespace

Result design(const Spec& spec, const Options& options) {
  if (std::optional<std::string> refusal = check(spec)) {
    Result r;
    r.stop = Stop::refused;
    r.message = *refusal;
    return r;
  }
  // The exchange runs on weights of a workable scale; its figures are given
  // back in the weights asked for, and the taps are certified against them.
  const int scale = weight_scale(spec);
  Spec scaled;
  Options run = options;
  if (scale != 0) {
    scaled = spec;
    for (Band& b : scaled.bands) scale_profile(b.weight, scale);
    if (options.progress)
      run.progress = [inner = options.progress, scale](const Progress& p) {
        Progress q = p;
        q.level = std::ldexp(p.level, -scale);
        inner(q);
      };
  }
  const detail::Halt halt(options);
  const detail::Context context = detail::make_context(options);
  detail::Problem problem = detail::make_problem(scale != 0 ? scaled : spec);
  problem.error_scale = scale;
  // With no reason to stop, the steps run unsliced.
  if (options.cancel || options.interrupted || options.deadline) problem.halt = &halt;
  const std::optional<double> gain = detail::constant_gain(problem);
  Result r = gain ? detail::constant_gain_design(problem, *gain)
             : detail::exact_fit(problem)
                 ? detail::exact_fit_design(problem, context)
                 : detail::run_exchange(problem, run, context, {.fall_back = true});
  if (scale != 0) {
    r.engine.weighted_error = std::ldexp(r.engine.weighted_error, -scale);
    for (BandFigures& b : r.engine.bands) b.weighted_error = std::ldexp(b.weighted_error, -scale);
    // Taps checked on the way (the scaled spec's) are checked again below.
    r.verification.reset();
  }
  // A stop asks for no more work.
  if (r.stop != Stop::cancelled && r.stop != Stop::deadline)
    certify(spec, options, context, r, halt);
  return r;
}

}  // namespace fir

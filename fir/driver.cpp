// The driver of the exchange: the first reference, the loop, and what is
// tried after an ending the loop cannot mend.  All the designs a design runs
// besides its own (the shorter one a scaled reference is mapped from, the
// shorter padded ones, the restart and the retry at full length) are run
// from here, by run_exchange().
#include "fir/driver.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "fir/exchange_loop.h"
#include "fir/policy.h"

namespace fir::detail {

namespace {

// A reference mapped from the design of the same spec with about n /
// kScalingRatio coefficients, which is run here; empty when that design fails.
std::optional<Reference> scaled_start(const Problem& problem, const Options& options,
                                      const Context& context,
                                      std::optional<Interpolant>* levelled) {
  const std::optional<ScalingDesign> d = scaling_design(problem, options);
  if (!d) return std::nullopt;
  Problem shorter = make_problem(d->spec);
  shorter.halt = problem.halt;
  shorter.error_scale = problem.error_scale;
  const Result r = run_exchange(shorter, preparing(d->options), context, {.reference_only = true});
  return scaled_reference(problem, r, context, levelled);
}

// The first reference: `start` where given; else the uniform one for a
// short filter; else one at length where it can (a long lowpass converges
// from it without the shorter design that a scaled reference costs); else a
// scaled one; else, where that fails, the uniform one.
FirstReference first_reference(const Problem& problem, const Options& options,
                               const Context& context, const Reference* start) {
  FirstReference first;
  if (start) {
    first.ref = *start;
    first.origin = Origin::given;
    return first;
  }
  if (starts_uniform(problem)) {
    first.ref = uniform_reference(problem, context, &first.levelled);
    first.origin = Origin::uniform;
    return first;
  }
  if (std::optional<Reference> at_length = reference_at_length(problem)) {
    first.ref = std::move(*at_length);
    first.origin = Origin::at_length;
    return first;
  }
  if (std::optional<Reference> scaled = scaled_start(problem, options, context, &first.levelled)) {
    first.ref = std::move(*scaled);
    first.origin = Origin::scaled;
    return first;
  }
  first.ref = uniform_reference(problem, context, &first.levelled);
  first.origin = Origin::not_scaled;
  return first;
}

// When the optimum lies below double precision: the longest design of the
// same type, found by halving then bisecting the number of coefficients,
// that still converges above the rounding level, its taps padded with zeros
// on both sides to the length asked for (the same type, the same response).
std::optional<Result> shorter_design(const Problem& problem, const Options& options,
                                     const Context& context, const std::string& why) {
  const Spec& spec = *problem.spec;
  const Options o = preparing(options);
  const auto attempt = [&](std::size_t n) -> std::optional<Result> {
    Spec s = spec;
    s.length = length_for(n, problem.factor);
    if (s.length < 1 || check(s) || problem.halted()) return std::nullopt;
    Problem shorter = make_problem(s);
    shorter.halt = problem.halt;
    shorter.error_scale = problem.error_scale;
    Result r = run_exchange(shorter, o, context);
    if (!r.converged()) return std::nullopt;
    // Such a design ends at its own round-off floor, where its taps may
    // miss the certificate by a hair: only taps that hold it are kept.
    const Verification v =
        r.verification ? *r.verification : verify_with(r.taps, s, context, problem.halt);
    if (v.refusal || !(v.gap <= acceptable_gap(options, s.length, v.floor))) return std::nullopt;
    take_figures(r, v);  // the message quotes the taps' own certificate
    return r;
  };
  std::size_t bad = problem.n, good = 0;
  std::optional<Result> found;
  for (std::size_t n = problem.n / 2; n >= problem.bands.size() && n > 0; n /= 2) {
    if ((found = attempt(n))) {
      good = n;
      break;
    }
    bad = n;
  }
  if (!found) return std::nullopt;
  while (bad - good > std::max<std::size_t>(1, problem.n / kBisectionParts)) {
    const std::size_t mid = good + (bad - good) / 2;
    if (std::optional<Result> r = attempt(mid)) {
      good = mid;
      // Convergence need not be monotone in the length near the floor: the
      // design kept is the one of least error of all that held.
      if (r->engine.weighted_error < found->engine.weighted_error) found = std::move(r);
    } else {
      bad = mid;
    }
  }
  Result r = std::move(*found);
  const std::size_t pad = (spec.length - r.taps.size()) / 2;
  std::vector<double> taps(spec.length, 0.0);
  std::copy(r.taps.begin(), r.taps.end(), taps.begin() + static_cast<std::ptrdiff_t>(pad));
  r.message = why + ": fewer taps reach the same error.  The taps are the " +
              std::to_string(r.taps.size()) + "-tap design (weighted error " +
              error_text(problem, r.engine.weighted_error) + ", certified gap " + g(r.engine.gap) +
              " at that length), padded with zeros to " + std::to_string(spec.length) + " taps.";
  r.taps = std::move(taps);
  r.stop = Stop::roundoff_floor;
  return r;
}

// One run of the loop from its first reference, and what follows its
// ending.
Result exchange(const Problem& problem, const Options& options, const Context& context,
                const LoopSettings& settings) {
  FirstReference first = first_reference(problem, options, context, settings.start);
  const Origin origin = first.origin;
  ExchangeLoop loop(problem, options, context, std::move(first),
                    settings.reference_only ? Wanted::reference : Wanted::taps);
  Ending e = loop.run();
  switch (e.how) {
    case Ending::How::done:
      break;
    case Ending::How::rounding_level: {
      // A uniform first reference that levels so low may only be a poor one
      // (wide transition bands, whose edges the optimum's points crowd):
      // the exchange starts again from a scaled one.
      if ((origin == Origin::uniform || origin == Origin::at_length) &&
          e.iteration <= kEarlyIterations)
        if (std::optional<Reference> again = scaled_start(problem, options, context, nullptr))
          return run_exchange(problem, options, context,
                              {.fall_back = settings.fall_back,
                               .start = &*again,
                               .reference_only = settings.reference_only});
      if (settings.fall_back)
        if (std::optional<Result> r = shorter_design(problem, options, context, e.why)) {
          // A first reference that levels at the rounding level may only be
          // a poor one (wide transition bands between short bands): started
          // from the shorter design's reference, the full length may well
          // converge, and then it does better than the padded design.
          if (e.iteration <= kEarlyIterations)
            if (std::optional<Reference> mapped =
                    mapped_reference(problem, r->extremal_frequencies, context)) {
              Result full = run_exchange(problem, options, context, {.start = &*mapped});
              if (full.converged() && full.engine.weighted_error < r->engine.weighted_error)
                return full;
            }
          return *r;
        }
      return loop.rounding_level_result();
    }
    case Ending::How::floor_missed:
      // A shorter design padded with zeros is returned instead if its taps
      // do better.
      if (settings.fall_back)
        if (std::optional<Result> shorter = shorter_design(problem, options, context, e.why))
          if (shorter->engine.weighted_error < e.taps_error) return *shorter;
      break;
  }
  return std::move(e.result);
}

}  // namespace

Options preparing(const Options& options) {
  Options o = options;
  if (options.progress)
    o.progress = [inner = options.progress](const Progress& p) {
      Progress q = p;
      q.preparing = true;
      inner(q);
    };
  return o;
}

Result run_exchange(const Problem& problem, const Options& options, const Context& context,
                    const LoopSettings& settings) {
  Result r = exchange(problem, options, context, settings);
  // A step that stopped for the caller left its results unfinished: what
  // the exchange made of them after is no design.
  const bool stop_reported = r.stop == Stop::cancelled || r.stop == Stop::deadline;
  if (problem.halt && problem.halt->has_stopped() && !stop_reported)
    return stopped(problem, nullptr, false);
  return r;
}

// An exact fit (n single frequencies for n free coefficients): no exchange,
// P interpolates D~ at the points and the error is 0 but for rounding,
// which the taps' certificate measures.
Result exact_fit_design(const Problem& problem, const Context& context) {
  const Spec& spec = *problem.spec;
  Reference ref;
  for (std::size_t k = 0; k < problem.bands.size(); ++k) {
    const double f = problem.bands[k].lo;
    if (!ref.points.empty() && ref.points.back().f == f) continue;  // touching bands
    ref.points.push_back(point_at(f));
    ref.band.push_back(k);
  }
  Result r;
  r.engine.bands.assign(spec.bands.size(), BandFigures{});
  std::optional<Interpolant> p = level(problem, ref, context);
  if (!p) {
    r.stop = Stop::no_progress;
    r.message = "The interpolation through the " + std::to_string(problem.n) +
                " frequencies became non-finite: they lie too close together for double "
                "precision; no design was made.";
    r.taps.assign(spec.length, 0.0);
    return r;
  }
  std::vector<double> c = chebyshev_coefficients(*p, problem.n, context, problem.halt);
  if (problem.halted()) return stopped(problem, nullptr, false);
  r.taps = taps_from(c, spec.length, problem.factor);
  r.stop = Stop::converged;
  r.engine.gap = 0.0;
  r.message = "An exact fit: the " + std::to_string(problem.n) +
              " single frequencies are as many as the free coefficients of " +
              std::to_string(spec.length) +
              " taps, so the taps interpolate the desired response "
              "there, with no exchange.";
  for (const Point& z : ref.points) r.extremal_frequencies.push_back(z.f);
  return r;
}

Result constant_gain_design(const Problem& problem, double gain) {
  const Spec& spec = *problem.spec;
  Result r;
  r.engine.bands.assign(spec.bands.size(), BandFigures{});
  r.taps.assign(spec.length, 0.0);
  r.taps[spec.length / 2] = gain;
  r.stop = Stop::exact_fit;
  r.engine.gap = 0.0;
  const std::size_t delay = spec.length / 2;
  r.message = "Converged to an exact fit with no exchange: every band asks for the gain " +
              g(gain) + ", which a delay of " + std::to_string(delay) +
              (delay == 1 ? " sample" : " samples") + " gives exactly.";
  return r;
}

}  // namespace fir::detail

// design(): the exchange loop and its stopping rules.  Each iteration (a)
// levels the error on the reference, (b) finds every extremum of the error,
// (c) chooses the new alternating reference and (d) stops once the certified
// gap E / L - 1 of that reference is at the tolerance.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>

#include "fir/engine.h"

namespace fir {

namespace detail {

namespace {

// "1 iteration", "3 iterations".
std::string iterations_text(int n) {
  return std::to_string(n) + (n == 1 ? " iteration" : " iterations");
}

std::string g(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3g", v);
  return buf;
}

// A gap below which the reference is close to the optimum's, and the values
// of the extrema are taken in extended precision; also the rise of delta
// from one iteration to the next, relative, below which they are.
constexpr double kSettled = 1e-3;
// A gap above which the next iteration's search is coarse.
constexpr double kCoarse = 0.05;
// How far above the tolerance (or the floor) the next gap, as foreseen from
// the last two, may be for the next taps to be checked ahead of a search
// (step (e)): the 128-tap lowpass foresees 9.3e-10 and reaches 2e-10.
constexpr double kForeseen = 10.0;

// The state of the last completed iteration: the taps, figures and
// reference returned are all of this one P.
struct Iterate {
  Interpolant p;
  std::vector<Candidate> candidates;
  Exchange exchange;
  double gap = std::numeric_limits<double>::infinity();
  int iteration = 0;
  bool gap_figures() const { return exchange.shortage.empty() && exchange.smallest > 0.0; }
};

// The round-off floor of a design: rounding the taps to double moves A by
// up to about eps sum |h|, and the weighted error by that times the weight,
// so gaps below (few eps sum |h| max W) / E cannot be told apart.  For a band
// weighted by 1 / f the weight that meets the taps' error is W Q, finite at
// f = 0 where Q vanishes with A.
double roundoff_floor(const Problem& problem, const Iterate& it, const std::vector<double>& h) {
  long double sum = 0.0L;
  for (double t : h) sum += std::fabs(t);
  double wmax = 0.0;
  for (const Candidate& c : it.candidates) {
    const ApproxBand& b = problem.bands[c.band];
    const bool over_f = problem.spec->bands[b.index].weight_over_f;
    wmax = std::max(wmax, over_f ? problem.weight_tilde(c.f, b) : problem.weight(c.f, b));
  }
  constexpr double few = 4.0;
  return few * std::numeric_limits<double>::epsilon() * static_cast<double>(sum) * wmax /
         it.exchange.largest;
}

// The gap a design of this length can be held to in double whatever the
// tolerance: 1e-9 up to 1,000 taps, 1e-6 beyond.
double length_precision(std::size_t taps) {
  return taps <= 1000 ? 1e-9 : 1e-6;
}

// The gap a converged design may leave: the tolerance asked for, or the
// precision a length can hold (1e-9 up to 1,000 taps, 1e-6 beyond), or the
// round-off floor of the taps, whichever is largest.
double acceptable_gap(const Options& options, std::size_t taps, double floor) {
  return std::max({options.tolerance, length_precision(taps), floor});
}

Result finish(const Problem& problem, const Iterate& it, std::vector<double> taps, Stop stop,
              std::string message, int iterations) {
  Result r;
  r.stop = stop;
  r.message = std::move(message);
  r.taps = std::move(taps);
  r.engine.deviation = it.exchange.largest;
  r.engine.gap = it.gap;
  r.iterations = iterations;
  r.engine.bands.assign(problem.spec->bands.size(), BandFigures{});
  for (const Candidate& c : it.candidates) {
    const ApproxBand& b = problem.bands[c.band];
    BandFigures& bf = r.engine.bands[b.index];
    bf.weighted_error = std::max(bf.weighted_error, std::abs(c.e));
    bf.deviation = std::max(bf.deviation, std::abs(c.e) / problem.weight(c.f, b));
  }
  for (const Candidate& c : it.exchange.chosen) r.extremal_frequencies.push_back(c.f);
  return r;
}

// A weighted error of the problem in the weights asked for (design() may
// run the exchange on weights scaled by a power of two).
std::string error_text(const Problem& problem, double e) {
  return g(std::ldexp(e, -problem.error_scale));
}

std::string gap_text(const Problem& problem, const Iterate& it) {
  return "the certified optimality gap reached is " + g(it.gap) + " (weighted error " +
         error_text(problem, it.exchange.largest) + ")";
}

// The messages of the two converged stops.
std::string converged_text(const Problem& problem, const Iterate& it, int iteration,
                           double tolerance) {
  return "Converged in " + iterations_text(iteration) + ": " + gap_text(problem, it) +
         ", at or below the tolerance " + g(tolerance) + ".";
}
std::string floor_text(const Problem& problem, const Iterate& it, int iteration, double floor) {
  std::string msg = "Converged at the round-off floor in " + iterations_text(iteration) + ": " +
                    gap_text(problem, it) + ", below the floor " + g(floor) +
                    " under which double precision cannot tell this filter from the optimum";
  if (floor > 1.0)
    msg += "; the optimum's weighted error, about " + error_text(problem, it.exchange.largest) +
           " or less, lies below double precision: fewer taps reach the same error";
  return msg + ".";
}

// The taps' own figures in place of the exchange's, as the engine's.
void take_figures(Result& r, const Verification& v) {
  r.engine.deviation = v.max_weighted_error;
  r.engine.gap = v.gap;
  for (std::size_t k = 0; k < r.engine.bands.size() && k < v.bands.size(); ++k)
    r.engine.bands[k] = {v.bands[k].deviation, v.bands[k].weighted_error};
}

// The result of an iterate whose taps were checked ahead of its search: the
// figures are those of the taps, and the stop is the tolerance or, above it,
// the taps' round-off floor.  Its extremal frequencies are its reference,
// the points its interpolant levels.
Result checked(const Problem& problem, const Options& options, Iterate it, std::vector<double> taps,
               Verification v) {
  it.gap = v.gap;
  it.exchange.largest = v.max_weighted_error;
  const int iteration = it.iteration;
  if (options.progress)
    options.progress({iteration, std::abs(it.p.delta), v.gap, problem.spec->taps, false});
  const bool within = v.gap <= options.tolerance;
  Result r = finish(problem, it, std::move(taps), within ? Stop::converged : Stop::roundoff_floor,
                    within ? converged_text(problem, it, iteration, options.tolerance)
                           : floor_text(problem, it, iteration, v.floor),
                    iteration);
  take_figures(r, v);
  r.verification = std::move(v);
  return r;
}

// When the optimum lies below double precision: the longest design of the
// same type, found by halving then bisecting the number of coefficients,
// that still converges above the rounding level, its taps padded with zeros
// on both sides to the length asked for (the same type, the same response).
std::optional<Result> shorter_design(const Problem& problem, const Options& options,
                                     const std::string& why) {
  const Spec& spec = *problem.spec;
  const Options o = preparing(options);
  const auto attempt = [&](std::size_t n) -> std::optional<Result> {
    Spec s = spec;
    s.taps = taps_for(n, problem.factor);
    if (s.taps < 1 || check(s) || problem.halted()) return std::nullopt;
    Problem shorter = make_problem(s);
    shorter.halt = problem.halt;
    shorter.error_scale = problem.error_scale;
    Result r = run_exchange(shorter, o, false);
    if (!r.converged()) return std::nullopt;
    // Such a design ends at its own round-off floor, where its taps may
    // miss the certificate by a hair: only taps that hold it are kept.
    const Verification v = r.verification ? *r.verification : verify_with(r.taps, s, problem.halt);
    if (v.refusal || !(v.gap <= acceptable_gap(options, s.taps, v.floor))) return std::nullopt;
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
  while (bad - good > std::max<std::size_t>(1, problem.n / 64)) {
    const std::size_t mid = good + (bad - good) / 2;
    if (std::optional<Result> r = attempt(mid)) {
      good = mid;
      // Convergence need not be monotone in the length near the floor: the
      // design kept is the one of least error of all that held.
      if (r->engine.deviation < found->engine.deviation) found = std::move(r);
    } else {
      bad = mid;
    }
  }
  Result r = std::move(*found);
  const std::size_t pad = (spec.taps - r.taps.size()) / 2;
  std::vector<double> taps(spec.taps, 0.0);
  std::copy(r.taps.begin(), r.taps.end(), taps.begin() + static_cast<std::ptrdiff_t>(pad));
  r.message = why + ": fewer taps reach the same error.  The taps are the " +
              std::to_string(r.taps.size()) + "-tap design (weighted error " +
              error_text(problem, r.engine.deviation) + ", certified gap " + g(r.engine.gap) +
              " at that length), padded with zeros to " + std::to_string(spec.taps) + " taps.";
  r.taps = std::move(taps);
  r.stop = Stop::roundoff_floor;
  return r;
}

// A design the caller's reasons stopped (the problem's halt has said stop),
// after `last`, the last completed iteration, if known: no taps are made (a
// coefficient step is as long as an iteration), and the taps are zeros.
// `before_first`: no iteration was completed.
Result stopped(const Problem& problem, const Iterate* last, bool before_first = true) {
  Result r;
  r.stop = problem.halt->reason();
  const std::string what = r.stop == Stop::deadline ? "The deadline passed" : "Cancelled";
  if (last) {
    r.iterations = last->iteration;
    r.message = what + " after " + iterations_text(last->iteration) + "; " +
                gap_text(problem, *last) + "; no taps were made.";
  } else {
    r.message = what + (before_first ? " before the first iteration" : " during the design") +
                "; no design was made.";
  }
  r.taps.assign(problem.spec->taps, 0.0);
  return r;
}

Result exchange_steps(const Problem& problem, const Options& options, bool fall_back,
                      const Reference* start, bool reference_only);

}  // namespace

// An exact fit (n single frequencies for n free coefficients): no exchange,
// P interpolates D~ at the points and the error is 0 but for rounding,
// which the taps' certificate measures.
Result exact_fit_design(const Problem& problem, const Options& options) {
  const Spec& spec = *problem.spec;
  Reference ref;
  for (std::size_t k = 0; k < problem.bands.size(); ++k) {
    const double f = problem.bands[k].lo;
    if (!ref.points.empty() && ref.points.back().f == f) continue;  // touching bands
    ref.points.push_back(point_at(f));
    ref.band.push_back(k);
  }
  const int threads = thread_count(options);
  Result r;
  r.engine.bands.assign(spec.bands.size(), BandFigures{});
  std::optional<Interpolant> p = level(problem, ref, threads);
  if (!p) {
    r.stop = Stop::no_progress;
    r.message = "The interpolation through the " + std::to_string(problem.n) +
                " frequencies became non-finite: they lie too close together for double "
                "precision; no design was made.";
    r.taps.assign(spec.taps, 0.0);
    return r;
  }
  std::vector<double> c = chebyshev_coefficients(*p, problem.n, threads, problem.halt);
  if (problem.halted()) return stopped(problem, nullptr, false);
  r.taps = taps_from(c, spec.taps, problem.factor);
  r.stop = Stop::converged;
  r.engine.gap = 0.0;
  r.message = "An exact fit: the " + std::to_string(problem.n) +
              " single frequencies are as many as the free coefficients of " +
              std::to_string(spec.taps) +
              " taps, so the taps interpolate the desired response "
              "there, with no exchange.";
  for (const Point& z : ref.points) r.extremal_frequencies.push_back(z.f);
  return r;
}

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

Result run_exchange(const Problem& problem, const Options& options, bool fall_back,
                    const Reference* start, bool reference_only) {
  Result r = exchange_steps(problem, options, fall_back, start, reference_only);
  // A step that stopped for the caller left its results unfinished: what
  // the exchange made of them after is no design.
  const bool stop_reported = r.stop == Stop::cancelled || r.stop == Stop::deadline;
  if (problem.halt && problem.halt->has_stopped() && !stop_reported)
    return stopped(problem, nullptr, false);
  return r;
}

namespace {

Result exchange_steps(const Problem& problem, const Options& options, bool fall_back,
                      const Reference* start, bool reference_only) {
  const int threads = thread_count(options);
  const Spec& spec = *problem.spec;
  const std::size_t n = problem.n;

  const bool uniform_start = !start && starts_uniform(problem);
  // The first reference, and its levelled interpolant where the count
  // search made it already.
  std::optional<Interpolant> first;
  std::optional<Interpolant> next;  // the next reference's, levelled ahead
  // A long filter starts at length where it can (a 10,000-tap lowpass
  // converges in 2 iterations from it, without the shorter design that a
  // scaled reference costs, a third of the design).
  std::optional<Reference> scaled;
  if (!start && !uniform_start) scaled = reference_at_length(problem);
  const bool at_length = scaled.has_value();
  if (!start && !uniform_start && !scaled) scaled = scaled_reference(problem, options, &first);
  Reference ref = start    ? *start
                  : scaled ? std::move(*scaled)
                           : uniform_reference(problem, threads, &first);

  const auto taps_of = [&](const Interpolant& p) {
    return taps_from(chebyshev_coefficients(p, n, threads, problem.halt), spec.taps,
                     problem.factor);
  };

  // Shared, not copied: the best iterate is most often the last one.
  std::shared_ptr<const Iterate> last;
  std::shared_ptr<const Iterate> best;  // the smallest E so far
  int low_levels = 0;                   // iterations in a row levelled at the rounding level
  double previous_delta = 0.0;
  int stalls = 0;
  int floor_misses = 0;  // floor stops whose taps missed their certificate
  // The caller's reasons to stop: looked at between iterations, after each
  // step (each looks inside itself too), and before the next taps are
  // checked ahead, which is the next iteration's work.
  const auto halted = [&] { return problem.halted(); };
  // Step (e)'s test: a gap after `before` that falls fast enough for the
  // next one to be foreseen at the aim (see there).
  const auto foresees = [&](double gap, const Iterate* before, int iteration, double aim) {
    return !reference_only && before && iteration < options.max_iterations && gap < kSettled &&
           std::isfinite(before->gap) && gap * gap * gap <= aim * before->gap * before->gap &&
           !halted();
  };
  for (int iteration = 1;; ++iteration) {
    // Between iterations, and after the first reference's set-up: the
    // caller's reasons to stop.
    if (halted()) return stopped(problem, last.get());
    if (last) {
      if (iteration > options.max_iterations)
        return finish(problem, *last, taps_of(last->p), Stop::iteration_limit,
                      "Stopped at the limit of " + iterations_text(options.max_iterations) + ": " +
                          gap_text(problem, *last) + ", above the tolerance " +
                          g(options.tolerance) + "; allow more iterations.",
                      iteration - 1);
    }

    // (a) The levelled error on the reference, unless it was levelled
    // already (the count search's first one, or one whose taps were
    // checked).
    std::optional<Interpolant> p = iteration == 1 && first ? std::move(first)
                                   : next                  ? std::move(next)
                                                           : level(problem, ref, threads);
    next.reset();
    if (halted()) return stopped(problem, last.get());
    if (!p) {
      const std::string why = "Stopped in iteration " + std::to_string(iteration) +
                              ": the interpolation on the reference became non-finite";
      if (last)
        return finish(problem, *last, taps_of(last->p), Stop::no_progress,
                      why + "; the taps are those of the iteration before, where " +
                          gap_text(problem, *last) + ".",
                      iteration - 1);
      Result r;
      r.stop = Stop::no_progress;
      r.message = why + "; no design was made.";
      r.taps.assign(spec.taps, 0.0);
      return r;
    }

    // A first reference symmetric about f = 0.25, in a problem of the same
    // symmetry (a Hilbert band centred in [0, 0.5]), levels at 0 whatever the
    // optimum: the nth divided difference of an even function on nodes
    // symmetric about 0 vanishes for odd n.  Its symmetry is broken once.
    if (iteration == 1 && !start && std::abs(p->delta) <= p->noise) {
      Reference unbalanced = unbalance(problem, ref);
      if (std::optional<Interpolant> q = level(problem, unbalanced, threads))
        if (std::abs(q->delta) > std::abs(p->delta)) {
          ref = std::move(unbalanced);
          p = std::move(q);
        }
    }

    // (b) and (c): the extrema of its error and the new reference.
    Iterate it;
    // Values in double; once delta has all but stopped rising (where
    // rounding in double can itself hold the gap up: near the band edges of
    // long filters the sums in double misstate an extremum by 1e-4 of
    // delta), in extended precision, which then decide the stop and the
    // figures.  All but stopped is a rise below a hundredth of the last gap
    // (a gap g levels a delta about g / 2 higher next) and below 1e-3; where
    // the gap is small enough to stop on, the values are taken again below.
    // A design run for its reference alone stops at a gap of 1e-3 or more,
    // which the values in double resolve.
    // (Delta barely rises from a good first reference too, while the gap is
    // still large: the rule waits for a gap below 1e-2, where rounding can
    // matter.)
    const bool stalling = last && last->gap < 10.0 * kSettled &&
                          std::abs(p->delta) - std::abs(last->p.delta) <
                              std::min(kSettled, 0.01 * last->gap) * std::abs(p->delta);
    const bool precise = !reference_only && stalling;
    // While the gap is large (a uniform first reference or one at length, or
    // a gap above kCoarse before), the peaks are located less finely: their
    // values, exact to 1e-6 of themselves, choose the next reference as well,
    // and such an iteration does not stop the design.
    const bool coarse =
        !precise && (last ? last->gap > kCoarse : (uniform_start || at_length) && iteration == 1);
    it.candidates = find_extrema(problem, *p, ref, precise, threads, coarse);
    if (halted()) return stopped(problem, last.get());
    it.exchange = choose_reference(problem, it.candidates, p->delta, ref);
    // A gap in double below 1e-3 is taken again in extended precision where
    // it is small enough to stop on, which then decides, or where the
    // rounding in double is above a quarter of it, so that it may choose
    // the wrong points: at 100,000 taps (rounding 7e-4 of delta against a
    // gap of 6e-4) the next gap was 4.5e-6 instead of 8e-8, an iteration
    // more.  Otherwise values in double choose the next reference (the same
    // iterations on 602 random designs and at 1,000 and 10,000 taps, and
    // 5,000 evaluations fewer at 10,000 taps, 9 % of the design).  Where
    // the gap can stop nothing, being ten times above the tolerance and
    // sixteen times the floor's guess, and the next taps will be checked
    // ahead (step (e)), the values in double serve as well: the iteration
    // before that check is then not taken again (a 128-tap lowpass's
    // second, a twentieth of the design; the same taps over 602 random
    // designs).
    // Step (e)'s aim, from the floor guessed before there are taps: the
    // interpolant's rounding level over 64 delta (see there).
    const double delta = std::abs(p->delta);
    const double floor_guess = delta > 0.0 ? p->noise / (64.0 * delta) : 0.0;
    const double aim = kForeseen * std::max(options.tolerance, floor_guess);
    const double decides = 10.0 * std::max(options.tolerance, 1e-6);
    const double gap_in_double = it.exchange.largest / it.exchange.smallest - 1.0;
    const bool checked_next =
        gap_in_double > 10.0 * std::max(options.tolerance, 16.0 * floor_guess) &&
        foresees(gap_in_double, last.get(), iteration, aim);
    if (!precise && !reference_only && it.gap_figures() && gap_in_double < kSettled &&
        ((gap_in_double < decides && !checked_next) ||
         rounding_in_double(*p) > 0.25 * gap_in_double)) {
      extended_values(problem, *p, it.candidates, threads);
      if (halted()) return stopped(problem, last.get());
      it.exchange = choose_reference(problem, it.candidates, p->delta, ref);
    }
    it.p = std::move(*p);
    it.iteration = iteration;
    if (it.gap_figures()) it.gap = it.exchange.largest / it.exchange.smallest - 1.0;
    const bool improved = !best || it.exchange.largest < best->exchange.largest;

    // A levelled deviation at the rounding level: the optimum lies below
    // double precision, and the exchange can go no further.
    // One such reference may be a degenerate one (a symmetric reference of a
    // symmetric problem levels at 0); two in a row end the design.
    // Where the search ran in extended precision, its own rounding level.
    const double noise = search_noise(it.p);
    low_levels = std::abs(it.p.delta) <= noise ? low_levels + 1 : 0;
    const bool lost = low_levels > 0 && !it.exchange.shortage.empty();
    if (low_levels >= 2 || lost) {
      // A uniform first reference that levels so low may only be a poor one
      // (wide transition bands, whose edges the optimum's points crowd):
      // the exchange starts again from a scaled one.
      if ((uniform_start || at_length) && iteration <= 2)
        if (std::optional<Reference> again = scaled_reference(problem, options))
          return run_exchange(problem, options, fall_back, &*again, reference_only);
      const std::string why =
          "Stopped at the round-off floor in iteration " + std::to_string(iteration) +
          ": the levelled deviation of the reference, " +
          error_text(problem, std::abs(it.p.delta)) + ", is at the rounding level of " +
          (searches_extended(it.p) ? "extended" : "double") + " precision (about " +
          error_text(problem, noise) +
          "), so the optimum's weighted error lies below what double precision resolves";
      if (fall_back)
        if (std::optional<Result> r = shorter_design(problem, options, why)) {
          // A first reference that levels at the rounding level may only be
          // a poor one (wide transition bands between short bands): started
          // from the shorter design's reference, the full length may well
          // converge, and then it does better than the padded design.
          if (iteration <= 2)
            if (std::optional<Reference> mapped =
                    mapped_reference(problem, r->extremal_frequencies, threads)) {
              Result full = run_exchange(problem, options, false, &*mapped);
              if (full.converged() && full.engine.deviation < r->engine.deviation) return full;
            }
          return *r;
        }
      const Iterate& b = improved ? it : *best;
      return finish(problem, b, taps_of(b.p), Stop::no_progress,
                    why +
                        "; no shorter design reached double precision either, and the taps "
                        "are those of iteration " +
                        std::to_string(b.iteration) + ", where " + gap_text(problem, b) + ".",
                    iteration);
    }
    if (!it.exchange.shortage.empty()) {
      it.gap = std::numeric_limits<double>::infinity();
      return finish(
          problem, it, taps_of(it.p), Stop::too_few_extrema,
          "Stopped in iteration " + std::to_string(iteration) + ": " + it.exchange.shortage + ".",
          iteration);
    }
    it.gap = it.exchange.largest / it.exchange.smallest - 1.0;
    if (!std::isfinite(it.gap) || !std::isfinite(it.exchange.largest)) {
      // L is 0: the error vanishes on the whole reference, an exact fit.
      it.gap = it.exchange.largest == 0.0 ? 0.0 : std::numeric_limits<double>::infinity();
    }
    if (options.progress)
      options.progress({iteration, std::abs(it.p.delta), it.gap, spec.taps, false});

    // (d) Stopping.
    if (it.gap <= options.tolerance && !coarse) {
      // A design run for its reference alone skips the coefficient step.
      std::vector<double> h = reference_only ? std::vector<double>{} : taps_of(it.p);
      return finish(problem, it, std::move(h), Stop::converged,
                    converged_text(problem, it, iteration, options.tolerance), iteration);
    }
    // |delta| rises every iteration in exact arithmetic: when it does not,
    // or the gap is already small, see whether the round-off floor is reached.
    // Small is 1e-6, or a hundredth of the interpolant's own rounding level
    // against delta, which lies some fifty times above the taps' floor: a
    // deviation near double precision (P2's 5e-12 with 11 taps, whose floor
    // is 2.3e-4) reaches its floor at a gap far above 1e-6, and delta still
    // rises by its rounding there (two iterations more).
    stalls = delta > previous_delta ? 0 : stalls + 1;
    previous_delta = std::max(previous_delta, delta);
    // (e) below checks the next interpolant's taps where the gap is foreseen
    // at the aim; while delta still rises and the gap is well above the
    // floor's guess, this one's taps need not be made for the floor as well
    // (a coefficient step, a ninth of a 128-tap design that converges in
    // three iterations).
    const bool foreseen = foresees(it.gap, last.get(), iteration, aim);
    const bool spare_floor = foreseen && stalls == 0 && it.gap > 16.0 * floor_guess;
    if (!coarse && !spare_floor &&
        (stalls > 0 || it.gap < 1e-6 || (delta > 0.0 && it.gap < 0.01 * it.p.noise / delta))) {
      std::vector<double> h = taps_of(it.p);
      const double floor = roundoff_floor(problem, it, h);
      if (it.gap <= floor) {
        // The taps decide.  At the floor their rounding is the gap's own
        // size, and where they miss their certificate another iteration or
        // two may do better (372 of the 542-tap design's shorter lengths
        // held it after three, not after two); a stalled delta or the last
        // iteration allowed ends here.
        Verification v = verify_with(h, spec, problem.halt);
        if (halted()) return stopped(problem, last.get());
        const bool holds = !v.refusal && v.gap <= acceptable_gap(options, spec.taps, v.floor);
        if (holds || stalls > 0 || floor_misses >= 2 || iteration >= options.max_iterations) {
          // Searched in extended precision, the exchange reaches optima
          // whose deviation in a heavily weighted band lies below what taps
          // rounded to double resolve: where the taps miss their
          // certificate, a shorter design padded with zeros is returned
          // instead if its taps do better.
          if (!holds && fall_back && searches_extended(it.p)) {
            const std::string why =
                "Stopped at the round-off floor in iteration " + std::to_string(iteration) +
                ": the optimum's taps at this length, rounded to double, reach a weighted error "
                "of " +
                g(v.max_weighted_error) + " against the exchange's " + g(it.exchange.largest) +
                ", so the optimum lies below what double precision resolves";
            if (std::optional<Result> shorter = shorter_design(problem, options, why))
              if (shorter->engine.deviation < v.max_weighted_error) return *shorter;
          }
          Result r = finish(problem, it, std::move(h), Stop::roundoff_floor,
                            floor_text(problem, it, iteration, floor), iteration);
          r.verification = std::move(v);
          return r;
        }
        ++floor_misses;
      }
      // Where delta no longer rises, the interpolant's own rounding (its
      // weights are products of n differences) is as large as what is left:
      // a gap within the precision a design of this length holds is the end.
      if (stalls > 0 && it.gap <= length_precision(spec.taps))
        return finish(problem, it, std::move(h), Stop::roundoff_floor,
                      "Converged at the precision of double for " + std::to_string(spec.taps) +
                          " taps in " + iterations_text(iteration) + ": " + gap_text(problem, it) +
                          "; the deviation no longer rises.",
                      iteration);
      if (stalls >= 4)
        return finish(problem, it, std::move(h), Stop::no_progress,
                      "Stopped after " + iterations_text(iteration) +
                          ": the deviation no longer rises, but " + gap_text(problem, it) +
                          ", above the tolerance " + g(options.tolerance) +
                          " and the round-off floor " + g(floor) + ".",
                      iteration);
    }

    ref = Reference{};
    ref.points.reserve(it.exchange.chosen.size());
    ref.band.reserve(it.exchange.chosen.size());
    for (const Candidate& c : it.exchange.chosen) {
      ref.points.push_back(point_at(c.f));
      ref.band.push_back(c.band);
    }

    // (e) Where the gap falls fast enough that the next one will be at the
    // tolerance or the taps' round-off floor, the next interpolant's taps are
    // checked at once instead of searched: the search would only confirm
    // them, and the taps' own certificate (verify()) decides in the end
    // anyway.  The gap falls quadratically, g_next ~ g^2 (g / g_before^2),
    // and is foreseen within kForeseen of that aim.  The floor, 4 eps sum
    // |h| max W / E, is guessed before there are taps as 4 eps max |y_i|
    // max W~ / delta, the interpolant's rounding level over 64 delta, so
    // that a long filter's last search is spared too (a fifth of a
    // 10,000-tap design).  Over 602 random multiband designs 601 checks
    // held and 64 came early (that iteration then searches as before), for
    // the same taps and iterations.
    if (foreseen) {
      next = level(problem, ref, threads);
      if (next) {
        std::vector<double> h = taps_of(*next);
        Verification v = verify_with(h, spec, problem.halt);
        if (halted()) return stopped(problem, last.get());
        if (!v.refusal && v.gap <= std::max(options.tolerance, v.floor)) {
          Iterate fin = std::move(it);
          fin.p = std::move(*next);
          fin.iteration = iteration + 1;
          return checked(problem, options, std::move(fin), std::move(h), std::move(v));
        }
      }
    }
    last = std::make_shared<const Iterate>(std::move(it));
    if (improved) best = last;
  }
}

}  // namespace

}  // namespace detail

namespace {

using detail::g;
using detail::iterations_text;

// (e) The taps' own certificate.  The exchange's figures describe its
// interpolant; what is returned is taps rounded to double, and an extremum the
// search never held would not show in those figures.  verify() evaluates the
// taps themselves, independently of the interpolation: its E and gap are the
// result's, and a design whose taps do not hold the certificate is not
// reported as converged; one that did not converge reports its taps' figures
// too.  A design padded with zeros (its optimum below double
// precision) is certified at the length it was designed at.
void certify(const Spec& spec, const Options& options, Result& r, const detail::Halt& halt) {
  // Only a floor stop can be a padded design; taps that are 0 at their ends
  // otherwise (all-zero taps, a pure delay) are certified as they are.
  std::size_t pad = 0;
  while (r.stop == Stop::roundoff_floor && 2 * pad + 1 < r.taps.size() && r.taps[pad] == 0.0 &&
         r.taps[r.taps.size() - 1 - pad] == 0.0)
    ++pad;
  Spec inner = spec;
  inner.taps = r.taps.size() - 2 * pad;
  const std::span<const double> taps(r.taps.data() + pad, inner.taps);
  // Taps the exchange checked already (its step (e)) at this length are not
  // checked again.
  Verification v = pad == 0 && r.verification ? std::move(*r.verification)
                                              : detail::verify_with(taps, inner, &halt);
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
  const double accept = detail::acceptable_gap(options, inner.taps, v.floor);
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
                  std::to_string(spec.taps) + " taps does measurably better.";
    else
      r.message = "Converged at the precision of double for " + std::to_string(spec.taps) +
                  " taps in " + iterations_text(r.iterations) +
                  ": the exchange's own gap stalled at " + g(engine_gap) +
                  ", and the taps themselves, checked independently, are at certified gap " +
                  g(v.gap) + " (weighted error " + g(v.max_weighted_error) + "), within the " +
                  g(accept) + " a design of this length must hold.";
  } else if (!r.converged() || v.gap <= accept) {
    const bool differs = v.gap > 2.0 * engine_gap || (!r.converged() && v.gap < 0.5 * engine_gap);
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
    r.padded = Result::Padded{inner.taps, std::move(v)};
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
        q.deviation = std::ldexp(p.deviation, -scale);
        inner(q);
      };
  }
  const detail::Halt halt(options);
  detail::Problem problem = detail::make_problem(scale != 0 ? scaled : spec);
  problem.error_scale = scale;
  // With no reason to stop, the steps run unsliced.
  if (options.cancel || options.interrupted || options.deadline) problem.halt = &halt;
  Result r = detail::exact_fit(problem) ? detail::exact_fit_design(problem, run)
                                        : detail::run_exchange(problem, run, true);
  if (scale != 0) {
    r.engine.deviation = std::ldexp(r.engine.deviation, -scale);
    for (BandFigures& b : r.engine.bands) b.weighted_error = std::ldexp(b.weighted_error, -scale);
    // Taps checked on the way (the scaled spec's) are checked again below.
    r.verification.reset();
  }
  // A stop asks for no more work.
  if (r.stop != Stop::cancelled && r.stop != Stop::deadline) certify(spec, options, r, halt);
  return r;
}

}  // namespace fir

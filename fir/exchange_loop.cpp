// The exchange loop and its stopping rules.  Each iteration (a) levels the
// error on the reference, (b) finds every extremum of the error, (c) chooses
// the new alternating reference, (d) stops once the certified gap E / L - 1
// of that reference is at the tolerance (or the round-off floor, or where it
// can go no further), and (e) where the next gap is foreseen at the aim,
// checks the next reference's taps at once instead of searching it.
#include "fir/exchange_loop.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>

#include "fir/policy.h"

namespace fir::detail {

namespace {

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
  return kFloorUnits * std::numeric_limits<double>::epsilon() * static_cast<double>(sum) * wmax /
         it.exchange.largest;
}

// The gap a design of this length can be held to in double whatever the
// tolerance: kShortPrecision up to kShortLength taps, kLongPrecision beyond.
double length_precision(std::size_t length) {
  return length <= kShortLength ? kShortPrecision : kLongPrecision;
}

Result finish(const Problem& problem, const Iterate& it, std::vector<double> taps, Stop stop,
              std::string message, int iterations) {
  Result r;
  r.stop = stop;
  r.message = std::move(message);
  r.taps = std::move(taps);
  r.engine.weighted_error = it.exchange.largest;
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
    options.progress({iteration, std::abs(it.p.delta()), v.gap, problem.spec->length, false});
  const bool within = v.gap <= options.tolerance;
  Result r = finish(problem, it, std::move(taps), within ? Stop::converged : Stop::roundoff_floor,
                    within ? converged_text(problem, it, iteration, options.tolerance)
                           : floor_text(problem, it, iteration, v.floor),
                    iteration);
  take_figures(r, v);
  r.verification = std::move(v);
  return r;
}

Ending done(Result r) {
  Ending e;
  e.result = std::move(r);
  return e;
}

}  // namespace

std::string iterations_text(int n) {
  return std::to_string(n) + (n == 1 ? " iteration" : " iterations");
}

std::string g(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3g", v);
  return buf;
}

std::string error_text(const Problem& problem, double e) {
  return g(std::ldexp(e, -problem.error_scale));
}

double acceptable_gap(const Options& options, std::size_t length, double floor) {
  return std::max({options.tolerance, length_precision(length), floor});
}

void take_figures(Result& r, const Verification& v) {
  r.engine.weighted_error = v.max_weighted_error;
  r.engine.gap = v.gap;
  for (std::size_t k = 0; k < r.engine.bands.size() && k < v.bands.size(); ++k)
    r.engine.bands[k] = {v.bands[k].deviation, v.bands[k].weighted_error};
}

Result stopped(const Problem& problem, const Iterate* last, bool before_first) {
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
  r.taps.assign(problem.spec->length, 0.0);
  return r;
}

ExchangeLoop::ExchangeLoop(const Problem& problem, const Options& options, const Context& context,
                           FirstReference first, Wanted wanted)
    : problem_(problem),
      options_(options),
      spec_(*problem.spec),
      context_(context),
      origin_(first.origin),
      reference_only_(wanted == Wanted::reference),
      ref_(std::move(first.ref)),
      first_(std::move(first.levelled)) {}

Ending ExchangeLoop::run() {
  for (;;) {
    if (std::optional<Ending> e = begin_iteration()) return std::move(*e);
    if (std::optional<Ending> e = level()) return std::move(*e);
    if (std::optional<Ending> e = search()) return std::move(*e);
    if (std::optional<Ending> e = choose()) return std::move(*e);
    if (std::optional<Ending> e = stopping_tests()) return std::move(*e);
    if (std::optional<Ending> e = look_ahead()) return std::move(*e);
    advance();
  }
}

std::vector<double> ExchangeLoop::taps_of(const Interpolant& p) const {
  return interpolant_taps(p, problem_.n, spec_.length, problem_.factor, context_, problem_.halt);
}

// Step (e)'s test: a gap after the last iterate that falls fast enough for
// the next one to be foreseen at the aim (see there).
bool ExchangeLoop::foresees(double gap, double aim) const {
  return !reference_only_ && last_ && iteration_ < options_.max_iterations && gap < kSettled &&
         std::isfinite(last_->gap) && gap * gap * gap <= aim * last_->gap * last_->gap && !halted();
}

// The caller's reasons to stop: looked at between iterations, after each
// step (each looks inside itself too), and before the next taps are checked
// ahead, which is the next iteration's work.
Ending ExchangeLoop::stopped_here() const {
  return done(stopped(problem_, last_.get()));
}

std::optional<Ending> ExchangeLoop::begin_iteration() {
  // Between iterations, and after the first reference's set-up: the
  // caller's reasons to stop.
  if (halted()) return stopped_here();
  if (last_) {
    if (iteration_ > options_.max_iterations)
      return done(finish(problem_, *last_, taps_of(last_->p), Stop::iteration_limit,
                         "Stopped at the limit of " + iterations_text(options_.max_iterations) +
                             ": " + gap_text(problem_, *last_) + ", above the tolerance " +
                             g(options_.tolerance) + "; allow more iterations.",
                         iteration_ - 1));
  }
  return std::nullopt;
}

std::optional<Ending> ExchangeLoop::level() {
  // (a) The levelled error on the reference, unless it was levelled
  // already (the count search's first one, or one whose taps were
  // checked).
  p_ = iteration_ == 1 && first_ ? std::move(first_)
       : next_                   ? std::move(next_)
                                 : detail::level(problem_, ref_, context_);
  next_.reset();
  if (halted()) return stopped_here();
  if (!p_) {
    const std::string why = "Stopped in iteration " + std::to_string(iteration_) +
                            ": the interpolation on the reference became non-finite";
    if (last_)
      return done(finish(problem_, *last_, taps_of(last_->p), Stop::no_progress,
                         why + "; the taps are those of the iteration before, where " +
                             gap_text(problem_, *last_) + ".",
                         iteration_ - 1));
    Result r;
    r.stop = Stop::no_progress;
    r.message = why + "; no design was made.";
    r.taps.assign(spec_.length, 0.0);
    return done(std::move(r));
  }

  // A first reference symmetric about f = 0.25, in a problem of the same
  // symmetry (a Hilbert band centred in [0, 0.5]), levels at 0 whatever the
  // optimum: the nth divided difference of an even function on nodes
  // symmetric about 0 vanishes for odd n.  Its symmetry is broken once.
  if (iteration_ == 1 && origin_ != Origin::given && std::abs(p_->delta()) <= p_->noise()) {
    Reference unbalanced = unbalance(problem_, ref_);
    if (std::optional<Interpolant> q = detail::level(problem_, unbalanced, context_))
      if (std::abs(q->delta()) > std::abs(p_->delta())) {
        ref_ = std::move(unbalanced);
        p_ = std::move(q);
      }
  }
  return std::nullopt;
}

std::optional<Ending> ExchangeLoop::search() {
  // (b) The extrema of its error.
  it_ = Iterate{};
  // Values in double; once delta has all but stopped rising (where
  // rounding in double can itself hold the gap up: near the band edges of
  // long filters the sums in double misstate an extremum by 1e-4 of
  // delta), in extended precision, which then decide the stop and the
  // figures.  All but stopped is a rise below kStallingRise of the last gap
  // (a gap g levels a delta about g / 2 higher next) and below kSettled;
  // where the gap is small enough to stop on, the values are taken again in
  // choose().  A design run for its reference alone stops at a gap of
  // kScalingTolerance or more, which the values in double resolve.
  // (Delta barely rises from a good first reference too, while the gap is
  // still large: the rule waits for a gap below kStallingWaits kSettled,
  // where rounding can matter.)
  const bool stalling = last_ && last_->gap < kStallingWaits * kSettled &&
                        std::abs(p_->delta()) - std::abs(last_->p.delta()) <
                            std::min(kSettled, kStallingRise * last_->gap) * std::abs(p_->delta());
  precise_ = !reference_only_ && stalling;
  // While the gap is large (a uniform first reference or one at length, or
  // a gap above kCoarse before), the peaks are located less finely: their
  // values, exact to 1e-6 of themselves, choose the next reference as well,
  // and such an iteration does not stop the design.
  const bool rough_start = origin_ == Origin::uniform || origin_ == Origin::at_length;
  coarse_ = !precise_ && (last_ ? last_->gap > kCoarse : rough_start && iteration_ == 1);
  it_.candidates = find_extrema(problem_, *p_, ref_, precise_, context_, coarse_);
  if (halted()) return stopped_here();
  return std::nullopt;
}

std::optional<Ending> ExchangeLoop::choose() {
  // (c) The new reference.
  it_.exchange = choose_reference(problem_, it_.candidates, p_->delta(), ref_);
  // A gap in double below kSettled is taken again in extended precision
  // where it is small enough to stop on, which then decides, or where the
  // rounding in double is above kRoundingShare of it, so that it may choose
  // the wrong points (and the next gap falls less far, an iteration more).
  // Otherwise values in double choose the next reference, for the same
  // iterations and fewer evaluations.  Where the gap can stop nothing,
  // being kNearStop times above the tolerance and kAboveFloorGuess times
  // the floor's guess, and the next taps will be checked ahead (step (e)),
  // the values in double serve as well: the iteration before that check is
  // then not taken again, for the same taps.
  // Step (e)'s aim, from the floor guessed before there are taps: the
  // interpolant's rounding level over kNoiseOverFloor delta (see there).
  delta_ = std::abs(p_->delta());
  floor_guess_ = delta_ > 0.0 ? p_->noise() / (kNoiseOverFloor * delta_) : 0.0;
  aim_ = kForeseen * std::max(options_.tolerance, floor_guess_);
  const double decides = kNearStop * std::max(options_.tolerance, kSmallGap);
  const double gap_in_double = it_.exchange.largest / it_.exchange.smallest - 1.0;
  const bool checked_next =
      gap_in_double > kNearStop * std::max(options_.tolerance, kAboveFloorGuess * floor_guess_) &&
      foresees(gap_in_double, aim_);
  if (!precise_ && !reference_only_ && it_.gap_figures() && gap_in_double < kSettled &&
      ((gap_in_double < decides && !checked_next) ||
       rounding_in_double(*p_) > kRoundingShare * gap_in_double)) {
    extended_values(problem_, *p_, it_.candidates, context_);
    if (halted()) return stopped_here();
    it_.exchange = choose_reference(problem_, it_.candidates, p_->delta(), ref_);
  }
  it_.p = std::move(*p_);
  it_.iteration = iteration_;
  if (it_.gap_figures()) it_.gap = it_.exchange.largest / it_.exchange.smallest - 1.0;
  improved_ = !best_ || it_.exchange.largest < best_->exchange.largest;
  return std::nullopt;
}

std::optional<Ending> ExchangeLoop::stopping_tests() {
  const Iterate& it = it_;
  const int iteration = iteration_;
  // A levelled error at the rounding level: the optimum lies below
  // double precision, and the exchange can go no further.
  // One such reference may be a degenerate one (a symmetric reference of a
  // symmetric problem levels at 0); kLowLevels in a row end the design.
  // Where the search ran in extended precision, its own rounding level.
  const double noise = search_noise(it.p);
  low_levels_ = std::abs(it.p.delta()) <= noise ? low_levels_ + 1 : 0;
  const bool lost = low_levels_ > 0 && !it.exchange.shortage.empty();
  if (low_levels_ >= kLowLevels || lost) {
    why_ = "Stopped at the round-off floor in iteration " + std::to_string(iteration) +
           ": the levelled deviation of the reference, " +
           error_text(problem_, std::abs(it.p.delta())) + ", is at the rounding level of " +
           (searches_extended(it.p) ? "extended" : "double") + " precision (about " +
           error_text(problem_, noise) +
           "), so the optimum's weighted error lies below what double precision resolves";
    Ending e;
    e.how = Ending::How::rounding_level;
    e.iteration = iteration;
    e.why = why_;
    return e;
  }
  if (!it.exchange.shortage.empty()) {
    it_.gap = std::numeric_limits<double>::infinity();
    return done(finish(
        problem_, it, taps_of(it.p), Stop::too_few_extrema,
        "Stopped in iteration " + std::to_string(iteration) + ": " + it.exchange.shortage + ".",
        iteration));
  }
  it_.gap = it.exchange.largest / it.exchange.smallest - 1.0;
  if (!std::isfinite(it.gap) || !std::isfinite(it.exchange.largest)) {
    // L is 0: the error vanishes on the whole reference, an exact fit.
    it_.gap = it.exchange.largest == 0.0 ? 0.0 : std::numeric_limits<double>::infinity();
  }
  if (options_.progress)
    options_.progress({iteration, std::abs(it.p.delta()), it.gap, spec_.length, false});

  // (d) Stopping.
  if (it.gap <= options_.tolerance && !coarse_) {
    // A design run for its reference alone skips the coefficient step.
    std::vector<double> h = reference_only_ ? std::vector<double>{} : taps_of(it.p);
    return done(finish(problem_, it, std::move(h), Stop::converged,
                       converged_text(problem_, it, iteration, options_.tolerance), iteration));
  }
  // |delta| rises every iteration in exact arithmetic: when it does not,
  // or the gap is already small, see whether the round-off floor is reached.
  // Small is kSmallGap, or kNoiseShare of the interpolant's own rounding
  // level against delta, which lies some fifty times above the taps' floor:
  // a deviation near double precision reaches its floor at a gap far above
  // kSmallGap, and delta still rises by its rounding there.
  stalls_ = delta_ > previous_delta_ ? 0 : stalls_ + 1;
  previous_delta_ = std::max(previous_delta_, delta_);
  // (e) below checks the next interpolant's taps where the gap is foreseen
  // at the aim; while delta still rises and the gap is well above the
  // floor's guess, this one's taps need not be made for the floor as well
  // (a coefficient step saved).
  foreseen_ = foresees(it.gap, aim_);
  const bool spare_floor = foreseen_ && stalls_ == 0 && it.gap > kAboveFloorGuess * floor_guess_;
  if (!coarse_ && !spare_floor &&
      (stalls_ > 0 || it.gap < kSmallGap ||
       (delta_ > 0.0 && it.gap < kNoiseShare * it.p.noise() / delta_))) {
    std::vector<double> h = taps_of(it.p);
    const double floor = roundoff_floor(problem_, it, h);
    if (it.gap <= floor) {
      // The taps decide.  At the floor their rounding is the gap's own
      // size, and where they miss their certificate another iteration or
      // two (kFloorRetries) may do better; a stalled delta or the last
      // iteration allowed ends here.
      Verification v = verify_with(h, spec_, context_, problem_.halt);
      if (halted()) return stopped_here();
      const bool holds = !v.refusal && v.gap <= acceptable_gap(options_, spec_.length, v.floor);
      if (holds || stalls_ > 0 || floor_misses_ >= kFloorRetries ||
          iteration >= options_.max_iterations) {
        // Searched in extended precision, the exchange reaches optima
        // whose deviation in a heavily weighted band lies below what taps
        // rounded to double resolve: where the taps miss their
        // certificate, the driver may return a shorter design padded with
        // zeros instead if its taps do better.
        Ending e;
        if (!holds && searches_extended(it.p)) {
          e.how = Ending::How::floor_missed;
          e.iteration = iteration;
          e.why = "Stopped at the round-off floor in iteration " + std::to_string(iteration) +
                  ": the optimum's taps at this length, rounded to double, reach a weighted "
                  "error of " +
                  g(v.max_weighted_error) + " against the exchange's " + g(it.exchange.largest) +
                  ", so the optimum lies below what double precision resolves";
          e.taps_error = v.max_weighted_error;
        }
        e.result = finish(problem_, it, std::move(h), Stop::roundoff_floor,
                          floor_text(problem_, it, iteration, floor), iteration);
        e.result.verification = std::move(v);
        return e;
      }
      ++floor_misses_;
    }
    // Where delta no longer rises, the interpolant's own rounding (its
    // weights are products of n differences) is as large as what is left:
    // a gap within the precision a design of this length holds is the end.
    if (stalls_ > 0 && it.gap <= length_precision(spec_.length))
      return done(finish(problem_, it, std::move(h), Stop::roundoff_floor,
                         "Converged at the precision of double for " +
                             std::to_string(spec_.length) + " taps in " +
                             iterations_text(iteration) + ": " + gap_text(problem_, it) +
                             "; the deviation no longer rises.",
                         iteration));
    if (stalls_ >= kMostStalls)
      return done(finish(problem_, it, std::move(h), Stop::no_progress,
                         "Stopped after " + iterations_text(iteration) +
                             ": the deviation no longer rises, but " + gap_text(problem_, it) +
                             ", above the tolerance " + g(options_.tolerance) +
                             " and the round-off floor " + g(floor) + ".",
                         iteration));
  }
  return std::nullopt;
}

std::optional<Ending> ExchangeLoop::look_ahead() {
  // The chosen points are the next reference.
  ref_ = Reference{};
  ref_.points.reserve(it_.exchange.chosen.size());
  ref_.band.reserve(it_.exchange.chosen.size());
  for (const Candidate& c : it_.exchange.chosen) {
    ref_.points.push_back(point_at(c.f));
    ref_.band.push_back(c.band);
  }

  // (e) Where the gap falls fast enough that the next one will be at the
  // tolerance or the taps' round-off floor, the next interpolant's taps are
  // checked at once instead of searched: the search would only confirm
  // them, and the taps' own certificate (verify()) decides in the end
  // anyway.  The gap falls quadratically, g_next ~ g^2 (g / g_before^2),
  // and is foreseen within kForeseen of that aim.  The floor, kFloorUnits
  // eps sum |h| max W / E, is guessed before there are taps as kFloorUnits
  // eps max |y_i| max W~ / delta, the interpolant's rounding level over
  // kNoiseOverFloor delta, so that a long filter's last search is spared
  // too.  A check that comes early fails, and that iteration then searches
  // as before: the taps and iterations are the same.
  if (foreseen_) {
    next_ = detail::level(problem_, ref_, context_);
    if (next_) {
      std::vector<double> h = taps_of(*next_);
      Verification v = verify_with(h, spec_, context_, problem_.halt);
      if (halted()) return stopped_here();
      if (!v.refusal && v.gap <= std::max(options_.tolerance, v.floor)) {
        Iterate fin = std::move(it_);
        fin.p = std::move(*next_);
        fin.iteration = iteration_ + 1;
        return done(checked(problem_, options_, std::move(fin), std::move(h), std::move(v)));
      }
    }
  }
  return std::nullopt;
}

void ExchangeLoop::advance() {
  last_ = std::make_shared<const Iterate>(std::move(it_));
  if (improved_) best_ = last_;
  ++iteration_;
}

Result ExchangeLoop::rounding_level_result() const {
  const Iterate& b = improved_ ? it_ : *best_;
  return finish(problem_, b, taps_of(b.p), Stop::no_progress,
                why_ +
                    "; no shorter design reached double precision either, and the taps "
                    "are those of iteration " +
                    std::to_string(b.iteration) + ", where " + gap_text(problem_, b) + ".",
                iteration_);
}

}  // namespace fir::detail

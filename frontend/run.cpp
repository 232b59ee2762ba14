// Running a request on its engine, checking given taps, quantizing, and the
// exit status of an outcome.
#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

#include "frontend/engines.h"
#include "frontend/frontend.h"
#include "frontend/halfband.h"
#include "frontend/text.h"

namespace firfront {

namespace {

// The engine's options of a run: its reasons to stop among them.
fir::Options engine_options(const RunOptions& options) {
  fir::Options fo;
  fo.progress = options.progress;
  fo.cancel = options.cancel;
  fo.interrupted = options.interrupted;
  fo.deadline = options.deadline;
  if (options.max_iterations > 0) fo.max_iterations = options.max_iterations;
  if (options.tolerance > 0) fo.tolerance = options.tolerance;
  fo.threads = options.threads;
  return fo;
}

// Warnings every outcome carries: regions that rise above their bands.
void add_warnings(Outcome& o, const RunOptions& options) {
  // Normalised edges typed beside a sampling rate in Hz.
  const DesignRequest& r = o.request;
  bool low = r.fs >= 1000;
  for (const auto& b : r.bands) low = low && b.hi <= 0.5;
  if (low)
    o.warnings.push_back("every band edge is at or below 0.5 with fs = " + format_number(r.fs) +
                         " Hz, so the bands lie below 0.5 Hz: with \"fs\" the edges are in Hz; "
                         "give them in Hz, or leave fs out for normalised edges");
  for (const auto& t : o.verification().transitions)
    if (t.bump) o.warnings.push_back(region_warning(o, t, options));
}

// The warning of a region that rises far above its bands (kUnconstrainedDb) in a
// design of `taps`, if any: why a search found no length.
std::optional<std::string> unconstrained_refusal(const DesignRequest& request, std::size_t taps,
                                                 const RunOptions& options) {
  Outcome probe;
  probe.request = request;
  probe.request.length = taps;
  fir::Options fo = engine_options(options);
  fo.progress = nullptr;  // not the design asked for
  probe.result = fir::design(probe.request.spec(), fo);
  if (probe.result.taps.empty() || !probe.result.verification) return std::nullopt;
  for (const auto& t : probe.result.verification->transitions)
    if (t.bump && to_db(t.peak_gain) > kUnconstrainedDb && (t.lo == 0.0 || t.hi == 0.5))
      return region_warning(probe, t, options);
  return std::nullopt;
}

// Verification and the rest that follows a design or given taps.
void finish(Outcome& o, const RunOptions& options) {
  fir::Spec spec = o.request.spec();
  spec.length = o.result.taps.size();
  // A design brings the check design() made of its taps; given taps, and a
  // design padded with zeros (certified at the length it was designed at),
  // are checked here at their full length.  A design stopped for the
  // caller asks for no more work.
  if (!o.result.verification) {
    if (o.result.stop == fir::Stop::cancelled || o.result.stop == fir::Stop::deadline) return;
    o.result.verification = fir::verify(o.result.taps, spec, engine_options(options));
  }
  if (o.result.verification->refusal) {
    o.refusal = *o.result.verification->refusal;
    return;
  }
  add_warnings(o, options);
  if (options.quantize) attach_quantization(o, *options.quantize, options);
}

std::string limit_refusal(std::size_t taps, std::size_t limit) {
  return std::to_string(taps) + " taps are more than the limit of " + std::to_string(limit) +
         " taps (--max-taps; max_taps= in Python): ask for fewer taps, or raise the limit";
}

// The work and memory of a design grow with taps x bands; beyond the cap a
// desktop runs out of either.
std::optional<std::string> size_refusal(std::size_t taps, std::size_t bands) {
  if (bands == 0 || taps <= max_length_times_bands / bands) return std::nullopt;
  return std::to_string(taps) + " taps with " + std::to_string(bands) +
         " bands are more than a design can take (taps x bands at most " +
         format_digits(static_cast<double>(max_length_times_bands), 3) +
         "): ask for fewer taps or fewer bands";
}

// The engine's end before any design was made (the interpolation on the
// first reference non-finite): zeros stand in for the taps, and nothing may be
// written from them.  A design the caller stopped (a cancel, a deadline) is
// the caller's to report, in its own words.
bool nothing_designed(const fir::Result& r) {
  return !r.converged() && r.iterations == 0 && r.stop != fir::Stop::cancelled &&
         r.stop != fir::Stop::deadline;
}

}  // namespace

const fir::Verification& Outcome::verification() const {
  static const fir::Verification none;
  return result.verification ? *result.verification : none;
}

const fir::Result::Padded* Outcome::padded() const {
  // Taps that end in zeros and certify at their full length, a pure delay,
  // are not padded.
  if (checked_taps || !result.padded || std::isfinite(verification().gap)) return nullptr;
  return &*result.padded;
}

std::optional<double> Outcome::engine_level() const {
  if (engine != Engine::classic || !result.verification) return std::nullopt;
  return result.engine.weighted_error;
}

Outcome run(const DesignRequest& request, const RunOptions& options) {
  Outcome o;
  o.request = request;
  o.engine = request.engine;
  const fir::Options fo = engine_options(options);

  if (request.engine == Engine::classic) {
    auto classic = design_classic_engine(request);
    if (!classic.ok()) {
      o.refusal = classic.refusal;
      return o;
    }
    o.result = std::move(*classic.value);
  } else if (request.length) {
    if (options.max_length > 0 && *request.length > options.max_length) {
      o.refusal = limit_refusal(*request.length, options.max_length);
      return o;
    }
    if (auto why = size_refusal(*request.length, request.bands.size())) {
      o.refusal = why;
      return o;
    }
    o.result = request.type == FilterType::halfband ? design_halfband(request.spec(), fo)
                                                    : fir::design(request.spec(), fo);
    if (o.result.stop == fir::Stop::refused || nothing_designed(o.result)) {
      o.refusal = o.result.message;
      return o;
    }
  } else {
    const fir::Spec spec = request.spec();
    const fir::Estimate estimate =
        options.estimate ? *options.estimate : fir::estimate_length(spec);
    if (estimate.refusal) {
      o.refusal = *estimate.refusal;
      return o;
    }
    if (options.max_length > 0 && estimate.length > options.max_length) {
      o.refusal = "the targets need about " + std::to_string(estimate.length) + " taps (" +
                  estimate.method + "), more than the limit of " +
                  std::to_string(options.max_length) +
                  " taps (--max-taps; max_taps= in Python): loosen the targets or widen the " +
                  "transition bands";
      return o;
    }
    if (auto why = size_refusal(estimate.length, request.bands.size())) {
      o.refusal = why;
      return o;
    }
    // The request's weights already follow its rule (from the targets, or
    // as given): the search keeps them.
    fir::Search search =
        request.type == FilterType::halfband
            ? halfband_search(spec, fo, estimate)
            : fir::design_to_spec(spec, fo, fir::SearchWeights::as_given, &estimate);
    if (search.refusal) {
      o.refusal = *search.refusal;
      // No length met the targets: where a region no band holds is why
      // (the optimum grows there without bound), say so rather than ask for
      // looser targets.
      if (!search.tried.empty() && request.type != FilterType::halfband)
        if (auto why = unconstrained_refusal(request, search.estimate.length, options))
          o.refusal = "no length tried meets every target: " + *why;
      return o;
    }
    if (search.result.taps.empty() || nothing_designed(search.result)) {
      o.refusal =
          search.result.message.empty() ? "no length could be designed" : search.result.message;
      return o;
    }
    SearchInfo info;
    info.estimate = search.estimate.length;
    info.method = search.estimate.method;
    info.tried = search.tried;
    info.chosen = search.result.taps.size();
    o.search = info;
    o.request.length = info.chosen;
    o.result = std::move(search.result);
    if (!search.found)
      o.warnings.push_back("no length tried met every target; the longest tried is shown");
  }
  finish(o, options);
  if (options.suggest && !o.refusal && !o.search && !o.verification().pass) {
    fir::Spec spec = o.request.spec();
    spec.length = 0;
    bool targets = true;
    for (const auto& b : spec.bands) targets = targets && b.target.has_value();
    if (targets) {
      const fir::Search s = o.request.type == FilterType::halfband
                                ? halfband_search(spec, fo, fir::estimate_length(spec))
                                : fir::design_to_spec(spec, fo, fir::SearchWeights::as_given);
      if (s.found) o.suggested = s.result.taps.size();
    }
  }
  return o;
}

Outcome check_taps(const DesignRequest& request, std::vector<double> taps,
                   const RunOptions& options) {
  Outcome o;
  o.request = request;
  o.checked_taps = true;
  o.request.length = taps.size();
  if (options.max_length > 0 && taps.size() > options.max_length) {
    o.refusal = limit_refusal(taps.size(), options.max_length);
    return o;
  }
  if (auto why = size_refusal(taps.size(), request.bands.size())) {
    o.refusal = why;
    return o;
  }
  const auto symmetry = fir::symmetry_of(taps, 1e-9);
  if (!symmetry) {
    o.refusal =
        "the taps are neither symmetric nor antisymmetric (to 1e-9 of the largest tap): they are "
        "not a linear-phase filter, which is all this check can verify";
    return o;
  }
  if (*symmetry != request.symmetry()) {
    const bool sym = *symmetry == fir::Symmetry::symmetric;
    o.refusal = std::string("the taps are ") + (sym ? "symmetric" : "antisymmetric") +
                " but the design's type " + filter_type_name(request.type) + " wants " +
                (sym ? "antisymmetric" : "symmetric") + " taps: give type " +
                (sym ? "\"bandpass\"" : "\"differentiator\" or \"hilbert\"");
    return o;
  }
  if (request.type == FilterType::halfband && !halfband_length(taps.size())) {
    o.refusal = halfband_length_refusal(taps.size());
    return o;
  }
  if (auto why = fir::check(o.request.spec())) {
    o.refusal = *why;
    return o;
  }
  o.result.stop = fir::Stop::converged;
  o.result.message = "taps given, not designed";
  o.result.taps = std::move(taps);
  finish(o, options);
  return o;
}

Quantized quantize(const Outcome& outcome, const QuantizeOptions& options, const RunOptions& run) {
  Quantized q;
  q.bits = std::clamp(options.bits, min_quantize_bits, max_quantize_bits);
  const double top = std::ldexp(1.0, q.bits - 1) - 1, bottom = -std::ldexp(1.0, q.bits - 1);
  const auto& h = outcome.result.taps;
  q.frac_bits = options.frac_bits.value_or(q.bits - 1);
  if (options.auto_scale) {
    double peak = 0;
    for (double x : h) peak = std::max(peak, std::fabs(x));
    q.frac_bits = q.bits - 1;
    // The largest fraction that keeps the largest tap inside the word.
    if (peak > 0) {
      int f = q.bits - 1 - static_cast<int>(std::ceil(std::log2(peak))) + 1;
      while (f > -max_frac_bits && std::nearbyint(peak * std::ldexp(1.0, f)) > top) --f;
      q.frac_bits = std::clamp(f, -max_frac_bits, max_frac_bits);
    }
  }
  const double scale = std::ldexp(1.0, q.frac_bits);
  for (double x : h) {
    double v = std::nearbyint(x * scale);
    if (v > top || v < bottom) {
      ++q.saturated;
      v = std::clamp(v, bottom, top);
    }
    q.integers.push_back(static_cast<std::int64_t>(v));
    q.taps.push_back(v / scale);
  }
  fir::Spec spec = outcome.request.spec();
  spec.length = q.taps.size();
  q.verification = fir::verify(q.taps, spec, engine_options(run));
  return q;
}

void attach_quantization(Outcome& o, const QuantizeOptions& options, const RunOptions& run) {
  o.quantized = quantize(o, options, run);
  const Quantized& q = *o.quantized;
  // The rounded taps keep the designed ones' symmetry and length, so only
  // the run's reasons to stop leave them unverified: then no verdict can be
  // given, as when the float taps' verification was stopped.
  if (q.verification.refusal) {
    o.refusal = *q.verification.refusal;
    return;
  }
  if (q.saturated > 0)
    o.warnings.push_back(std::to_string(q.saturated) + " taps do not fit " +
                         std::to_string(q.bits) + " bits with " + std::to_string(q.frac_bits) +
                         " fraction bits and were clipped: use fewer fraction bits, or "
                         "--auto-scale");
}

namespace {

// Why a design did not converge, by its stop.
std::string not_converged(const fir::Result& r) {
  switch (r.stop) {
    case fir::Stop::certificate_missed:
      return "its taps miss their certificate";
    case fir::Stop::iteration_limit:
      return "the iteration limit was reached";
    case fir::Stop::no_progress:
      return "the deviation stopped rising short of the tolerance";
    case fir::Stop::too_few_extrema:
      return "a band holds too few extrema";
    case fir::Stop::cancelled:
      return "the design was cancelled";
    case fir::Stop::deadline:
      return "the deadline passed";
    default:
      return "it stopped early";
  }
}

}  // namespace

std::string failure_reason(const Outcome& o) {
  if (o.refusal) return "";
  std::string why;
  auto add = [&](const std::string& s) { why += (why.empty() ? "" : "; ") + s; };
  if (!o.checked_taps && !o.result.converged()) {
    std::string because;
    // A region no band holds, where the best filter grows without bound, is
    // why taps in double precision miss their certificate.
    for (const auto& t : o.verification().transitions)
      if (t.bump && to_db(t.peak_gain) > kUnconstrainedDb)
        because = ": the response " + region_name(o.request, t) +
                  " is unconstrained and rises to " + format_digits(to_db(t.peak_gain), 4) +
                  " dB there, more than taps in double precision can carry (see the warning)";
    add("not converged: " + not_converged(o.result) + because);
  }
  // Given half-band taps hold their zeros and their centre exactly, as the
  // designed ones do, or a code generator skipping them changes the filter.
  if (o.checked_taps && o.request.type == FilterType::halfband)
    if (auto fault = halfband_taps_fault(o.result.taps)) add("not half-band: " + *fault);
  bool missed = false;
  for (std::size_t k = 0; k < o.verification().bands.size(); ++k)
    if (!o.verification().bands[k].target_met) {
      add("band " + std::to_string(k + 1) + " misses its target");
      missed = true;
    }
  // A length given that misses: about how many taps would meet the targets.
  if (missed && !o.search && !o.checked_taps) {
    fir::Spec spec = o.request.spec();
    spec.length = 0;
    const fir::Estimate e = fir::estimate_length(spec);
    if (o.suggested)
      add(std::to_string(*o.suggested) +
          " taps meet the targets (verified: the shortest length that does with these weights)");
    else if (!e.refusal && e.length > o.result.taps.size())
      add("about " + std::to_string(e.length) + " taps would meet the targets (" + e.method +
          "); \"taps\": \"auto\" finds the shortest length that does");
  }
  if (o.quantized) {
    const Quantized& q = *o.quantized;
    const std::string word =
        std::to_string(q.bits) + " bits with " + std::to_string(q.frac_bits) + " fraction bits";
    if (q.saturated > 0)
      add(std::to_string(q.saturated) + " taps clip at " + word +
          ": the quantized filter is not the designed one");
    for (std::size_t k = 0; k < q.verification.bands.size(); ++k)
      if (!q.verification.bands[k].target_met && o.verification().bands[k].target_met)
        add("band " + std::to_string(k + 1) + " misses its target after quantization to " + word);
  }
  return why;
}

// Returns 1 when there is no usable outcome, 2 when there is one but it falls short, and 0
// otherwise.
int exit_status(const Outcome& o) {
  if (o.refusal) return 1;
  return failure_reason(o).empty() ? 0 : 2;
}

}  // namespace firfront

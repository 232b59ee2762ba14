// Half-band lowpass filters through their reduced problem (frontend/halfband.h
// gives the mathematics): the reduced design, the interleaving, the
// certificate of the full taps, the length search and the checks of taps.
#include "frontend/halfband.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>

#include "frontend/text.h"

namespace firfront {

namespace {

// The search's reach, as fir::design_to_spec's: four times the estimate, at
// least 256 taps.
constexpr std::size_t kSearchReach = 4, kSearchLeast = 256;

// The reduced problem of a half-band spec of length 4k + 3: length 2k + 2,
// one band 0..2fp with the desired value 1/2 and weight 1.
fir::Spec reduced_spec(const fir::Spec& spec) {
  fir::Spec r;
  r.length = (spec.length + 1) / 2;
  r.symmetry = fir::Symmetry::symmetric;
  r.bands.push_back(fir::Band::constant(0.0, 2 * spec.bands.front().hi, 0.5));
  return r;
}

}  // namespace

bool halfband_length(std::size_t length) {
  return length % 4 == 3;
}

std::string halfband_length_refusal(std::size_t length) {
  const std::string n = std::to_string(length);
  std::string why = length < 3 ? n + (length == 1 ? " tap is" : " taps are") +
                                     " too few: the shortest half-band filter has 3 taps"
                    : length % 2 == 0
                        ? n + " taps, an even length, have no centre tap: a half-band filter is "
                              "symmetric about its centre tap of 1/2"
                        : n +
                              " taps (4k + 1) put a zero at both ends: they are the half-band "
                              "filter of " +
                              std::to_string(length - 2) + " taps with a zero tap either side";
  std::string nearest;
  if (length >= 3) nearest = std::to_string(length - (length + 1) % 4) + " or ";
  nearest += std::to_string(length + (3 - length % 4) % 4);
  return "a half-band filter has 4k + 3 taps (3, 7, 11, ...); " + why + ": give " + nearest +
         " taps";
}

std::vector<double> halfband_taps(std::span<const double> reduced) {
  std::vector<double> h(2 * reduced.size() - 1, 0.0);
  for (std::size_t i = 0; i < reduced.size(); ++i) h[2 * i] = reduced[i];
  h[h.size() / 2] = 0.5;
  return h;
}

std::optional<std::string> halfband_taps_fault(std::span<const double> taps) {
  const std::size_t c = taps.size() / 2;
  if (taps[c] != 0.5)
    return "the centre tap h[" + std::to_string(c) + "] is " + format_number(taps[c]) +
           ", not 1/2: a half-band filter's centre tap is exactly 0.5";
  for (std::size_t j = 1; j < taps.size(); j += 2)
    if (j != c && taps[j] != 0.0)
      return "tap h[" + std::to_string(j) + "] is " + format_number(taps[j]) +
             ", not 0: a half-band filter's taps at an even distance from the centre h[" +
             std::to_string(c) + "] are exactly 0";
  return std::nullopt;
}

std::size_t halfband_multiplications(std::size_t length) {
  return (length + 1) / 4;
}

std::optional<HalfbandFigures> halfband_figures(const Outcome& o) {
  const auto& h = o.result.taps;
  if (o.request.type != FilterType::halfband || o.refusal || !halfband_length(h.size()) ||
      halfband_taps_fault(h))
    return std::nullopt;
  return HalfbandFigures{(h.size() - 3) / 2, halfband_multiplications(h.size())};
}

fir::Result design_halfband(const fir::Spec& spec, const fir::Options& options) {
  const fir::Spec reduced = reduced_spec(spec);
  fir::Options run = options;
  if (options.progress)
    run.progress = [inner = options.progress](const fir::Progress& p) {
      fir::Progress q = p;
      q.length = 2 * p.length - 1;
      inner(q);
    };
  const fir::Result g = fir::design(reduced, run);
  fir::Result r;
  r.stop = g.stop;
  r.iterations = g.iterations;
  if (g.stop == fir::Stop::refused) {
    r.message = g.message;
    return r;
  }
  const bool made = std::any_of(g.taps.begin(), g.taps.end(), [](double x) { return x != 0; });
  r.taps = made ? halfband_taps(g.taps) : std::vector<double>(spec.length, 0.0);
  r.message = "Half-band, designed as its reduced problem of " + std::to_string(reduced.length) +
              " taps on 0 .. " + format_number(reduced.bands[0].hi) + ": " + g.message;
  for (double f : g.extremal_frequencies) {
    r.extremal_frequencies.push_back(f / 2);
    r.extremal_frequencies.push_back(0.5 - f / 2);
  }
  std::sort(r.extremal_frequencies.begin(), r.extremal_frequencies.end());
  r.engine.weighted_error = g.engine.weighted_error;
  r.engine.gap = g.engine.gap;
  r.engine.bands.assign(spec.bands.size(),
                        g.engine.bands.empty() ? fir::BandFigures{} : g.engine.bands[0]);
  if (g.stop == fir::Stop::cancelled || g.stop == fir::Stop::deadline) return r;

  // The certificate is the full taps' against the two bands.  A reduced
  // design padded with p zeros each end pads the full taps with 2p, and the
  // full filter is certified at the length it was designed at.
  std::size_t pad = 0;
  fir::Spec inner = spec;
  if (g.padded) {
    inner.length = 2 * g.padded->length - 1;
    pad = (spec.length - inner.length) / 2;
  }
  fir::Verification v =
      fir::verify(std::span<const double>(r.taps).subspan(pad, inner.length), inner, options);
  if (v.refusal) {
    // Stopped by the caller's reasons: the taps are made but not certified.
    const bool late = options.deadline && std::chrono::steady_clock::now() >= *options.deadline;
    r.stop = late ? fir::Stop::deadline : fir::Stop::cancelled;
    r.message = *v.refusal;
    return r;
  }
  // The full taps hold the reduced design's certificate, up to their own
  // rounding: the same weighted error over the same alternations, mirrored.
  const double accept = std::max({options.tolerance, v.floor, g.gap()});
  if (g.converged() && g.stop != fir::Stop::exact_fit && !(v.gap <= accept)) {
    r.stop = fir::Stop::certificate_missed;
    r.message =
        "Not converged: the half-band taps miss their certificate.  The reduced problem "
        "is at certified gap " +
        format_digits(g.gap(), 3) +
        ", but the full taps, checked against both bands, "
        "are at gap " +
        format_digits(v.gap, 3) + " (" + std::to_string(v.alternations) + " alternations of " +
        std::to_string(v.needed) + " needed).";
  }
  if (pad == 0)
    r.verification = std::move(v);
  else
    r.padded = fir::Result::Padded{inner.length, std::move(v)};
  return r;
}

fir::Search halfband_search(const fir::Spec& spec, const fir::Options& options,
                            const fir::Estimate& estimate) {
  fir::Search out;
  out.estimate = estimate;
  out.spec = spec;
  struct Trial {
    fir::Result result;
    fir::Verification verification;
    bool pass = false;
  };
  std::map<std::size_t, Trial> trials;
  bool stopped = false;
  std::size_t last = 0;
  // The length 4k + 3, designed once and verified at its full length.
  auto at = [&](std::size_t k) -> const Trial& {
    const std::size_t n = 4 * k + 3;
    last = n;
    if (auto it = trials.find(n); it != trials.end()) return it->second;
    out.tried.push_back(n);
    fir::Spec s = spec;
    s.length = n;
    Trial t;
    t.result = design_halfband(s, options);
    stopped = t.result.stop == fir::Stop::cancelled || t.result.stop == fir::Stop::deadline;
    if (!stopped && !t.result.taps.empty()) {
      t.verification =
          t.result.verification ? *t.result.verification : fir::verify(t.result.taps, s, options);
      stopped = t.verification.refusal.has_value();
      t.pass = !stopped && t.verification.pass;
    }
    return trials.emplace(n, std::move(t)).first->second;
  };
  const std::size_t reach =
      std::max(kSearchReach * std::max<std::size_t>(estimate.length, 1), kSearchLeast);
  const std::size_t top = (reach - 3) / 4;  // the largest k tried
  // The estimate rounded up to 4k + 3.
  std::size_t start = std::min(estimate.length / 4, top);
  std::optional<std::size_t> pass, fail;  // a passing and a failing k
  if (at(start).pass) {
    pass = start;
    for (std::size_t step = 1; !fail && *pass > 0 && !stopped; step *= 2) {
      const std::size_t k = *pass >= step ? *pass - step : 0;
      (at(k).pass ? pass : fail) = k;
    }
  } else if (!stopped) {
    fail = start;
    for (std::size_t step = 1; !pass && *fail < top && !stopped; step *= 2) {
      const std::size_t k = std::min(*fail + step, top);
      (at(k).pass ? pass : fail) = k;
    }
  }
  while (pass && fail && *pass - *fail > 1 && !stopped) {
    const std::size_t k = *fail + (*pass - *fail) / 2;
    (at(k).pass ? pass : fail) = k;
  }
  if (stopped) {
    out.result = trials.at(last).result;
    return out;
  }
  if (!pass) {
    out.refusal = "no half-band length up to " + std::to_string(4 * top + 3) +
                  " taps meets every target: loosen a target or widen the transition band "
                  "(lower the pass edge)";
    return out;
  }
  const Trial& chosen = trials.at(4 * *pass + 3);
  out.found = true;
  out.spec.length = 4 * *pass + 3;
  out.result = chosen.result;
  out.verification = chosen.verification;
  return out;
}

}  // namespace firfront

// Regions no band constrains: below the first band, above the last, and the
// transitions between bands.  Where the response rises there above the bands
// beside it, the warning names the region and its peak, and, where a band
// there would hold it, the band to add with the weight that does.
#include <algorithm>
#include <cmath>
#include <limits>

#include "frontend/engines.h"
#include "frontend/text.h"

namespace firfront {

namespace {

// The weights tried for an added band, smallest first: the smallest that
// holds the region disturbs the bands asked for least.
constexpr double kAdviceWeights[] = {0.001, 0.002, 0.005, 0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1.0};
// The added band keeps this fraction of the narrowest transition between
// it and the band beside it, so that it does not steepen that transition.
constexpr double kAdviceMargin = 0.4;
// A transition is wide, and a band in it may hold it, beyond this many times
// the narrowest (a transition of twice the narrowest keeps the advice to
// widen the bands beside it).
constexpr double kWideTransition = 3.0;
// The weight is found by designs of the same length, up to one per weight
// tried: beyond this length the advice names the band without a weight, so
// that a long design does not take ten times as long for its warning.
constexpr std::size_t kAdviceMaxTaps = 2048;

std::string at(const DesignRequest& r, double normalised_f) {
  return format_digits(normalised_f * r.fs, 6) + (r.fs == 1.0 ? "" : " Hz");
}

double largest_gain(const fir::Profile& p) {
  double g = std::max(std::fabs(p.lo_value), std::fabs(p.hi_value));
  for (const auto& q : p.points) g = std::max(g, std::fabs(q[1]));
  return g;
}

bool is_stop(const fir::Band& b) {
  return b.desired.kind == fir::Profile::Kind::constant && b.desired.lo_value == 0.0;
}

// The band to add in region t, normalised, or nothing where a band there
// does not fit: a region at 0 or 0.5, or a wide transition beside a stop
// band.
std::optional<fir::Band> added_band(const fir::Spec& spec, const fir::TransitionCheck& t) {
  double narrowest = std::numeric_limits<double>::infinity();
  for (std::size_t j = 0; j + 1 < spec.bands.size(); ++j)
    if (spec.bands[j + 1].lo > spec.bands[j].hi)
      narrowest = std::min(narrowest, spec.bands[j + 1].lo - spec.bands[j].hi);
  const double width = t.hi - t.lo;
  if (!std::isfinite(narrowest)) narrowest = width / 4;
  const double margin = kAdviceMargin * narrowest;
  const bool below = t.lo == 0.0 && t.hi <= spec.bands.front().lo;
  const bool above = t.hi == 0.5 && t.lo >= spec.bands.back().hi;
  fir::Band b = fir::Band::constant(t.lo + margin, t.hi - margin, 0.0);
  if (below) b.lo = 0.0;
  if (above) b.hi = 0.5;
  if (!below && !above) {
    const auto left = std::find_if(spec.bands.begin(), spec.bands.end(),
                                   [&](const fir::Band& x) { return x.hi == t.lo; });
    const bool beside_stop = (left != spec.bands.end() && is_stop(*left)) ||
                             (left + 1 < spec.bands.end() && is_stop(*(left + 1)));
    if (width <= kWideTransition * narrowest || !beside_stop) return std::nullopt;
  }
  if (!(b.hi - b.lo > margin)) return std::nullopt;
  return b;
}

struct Advice {
  fir::Band band;
  double peak = 0.0;  // the region's largest gain with the band added
};

// The smallest of kAdviceWeights whose design, at the same length, keeps
// the region no higher than the bands asked for reach (their largest gain
// plus deviation).
std::optional<Advice> advice(const Outcome& o, const fir::TransitionCheck& t,
                             const RunOptions& run) {
  const fir::Spec spec = o.request.spec();
  std::optional<fir::Band> band = added_band(spec, t);
  if (!band || o.result.taps.empty()) return std::nullopt;
  if (o.result.taps.size() > kAdviceMaxTaps) {
    band->weight = fir::Profile::constant(0.0);  // a weight not sought
    return Advice{*band, t.peak_gain};
  }
  fir::Options options;
  options.threads = run.threads;
  options.cancel = run.cancel;
  options.interrupted = run.interrupted;
  options.deadline = run.deadline;
  for (double w : kAdviceWeights) {
    fir::Spec s = spec;
    s.length = o.result.taps.size();
    band->weight = fir::Profile::constant(w);
    const auto where = std::find_if(s.bands.begin(), s.bands.end(),
                                    [&](const fir::Band& x) { return x.lo >= band->hi; });
    const auto index = static_cast<std::size_t>(where - s.bands.begin());
    s.bands.insert(where, *band);
    const fir::Result r = fir::design(s, options);
    if (!r.converged() || !r.verification) continue;
    const fir::Verification& v = *r.verification;
    double reach = 0.0, peak = v.bands[index].deviation;
    for (std::size_t k = 0; k < s.bands.size(); ++k)
      if (k != index)
        reach = std::max(reach, largest_gain(s.bands[k].desired) + v.bands[k].deviation);
    for (const auto& x : v.transitions)
      if (x.lo >= t.lo && x.hi <= t.hi) peak = std::max(peak, x.peak_gain);
    if (peak <= reach) return Advice{*band, peak};
  }
  return std::nullopt;
}

}  // namespace

std::string region_name(const DesignRequest& r, const fir::TransitionCheck& t) {
  return "between " + at(r, t.lo) + " and " + at(r, t.hi);
}

std::string region_warning(const Outcome& o, const fir::TransitionCheck& t,
                           const RunOptions& options) {
  const DesignRequest& r = o.request;
  const double db = to_db(t.peak_gain);
  // Appended, not "+" + string: GCC 12 at -O3 warns falsely (-Wrestrict) on
  // a short literal added to a string.
  std::string peak = db > 0 ? "+" : "";
  peak += format_digits(db, 4);
  peak += " dB";
  const std::optional<Advice> a = advice(o, t, options);
  if (!a)
    return "the transition band " + at(r, t.lo) + " .. " + at(r, t.hi) + " rises to " + peak +
           " at " + at(r, t.peak_f) +
           ", above the bands beside it (widen the neighbouring bands, or add a band there with a "
           "small weight)";
  const double w = a->band.weight.lo_value;
  if (w == 0.0)
    return "the response " + region_name(r, t) +
           " is unconstrained and the best filter for these bands rises to " + peak +
           " there (at " + at(r, t.peak_f) + "), above the bands beside it; add a band " +
           at(r, a->band.lo) + " .. " + at(r, a->band.hi) + " with gain 0 and a small weight";
  std::string give = "weight " + format_digits(w, 3);
  if (r.weights_from_targets) {
    // Weights that come from the targets stay so only while no band gives
    // one: the band's target is then the one that gives it this weight.
    double tightest = std::numeric_limits<double>::infinity();
    const fir::Spec spec = r.spec();
    for (const auto& b : spec.bands) tightest = std::min(tightest, *b.target);
    const double target = tightest / w;
    give = (target < 1 ? "attenuation_db " + format_digits(-20.0 * std::log10(target), 3)
                       : "deviation " + format_digits(target, 3)) +
           " (the weight " + format_digits(w, 3) + " beside the targets' weights)";
  }
  return "the response " + region_name(r, t) +
         " is unconstrained and the best filter for these bands rises to " + peak + " there (at " +
         at(r, t.peak_f) + "), above the bands beside it; add a band " + at(r, a->band.lo) +
         " .. " + at(r, a->band.hi) + " with gain 0 and " + give + ", which keeps it at " +
         format_digits(to_db(a->peak), 4) + " dB, no higher than the bands";
}

}  // namespace firfront

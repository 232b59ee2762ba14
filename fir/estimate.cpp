// estimate_length(): a filter length from the bands' targets.
//
// Every place where the response must change between two levels is a
// transition: the gap between two consecutive bands, and the stretch between
// a band of non-zero gain and a zero the type forces (f = 0 for
// antisymmetric taps, f = 0.5 for odd antisymmetric ones).  Each transition
// gets Herrmann's 1973 formula for an equiripple lowpass, with the targets of
// the bands beside it taken relative to the larger gain there; the estimate is
// the largest.  A two-band lowpass or highpass is the formula itself.
//
// A forced zero is treated as the stop edge of a half-band design, as for a
// Hilbert transformer: a band [d, 0.5 - d] of ripple delta is a half-band
// lowpass of ripple delta/2 and transition 2d, modulated by a quarter of the
// sampling rate; so a transition of width d to a forced zero counts as width
// 2d with targets delta/2.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

#include "fir/fir.h"
#include "fir/policy.h"

namespace fir {

namespace {

using detail::kLongestEstimate;

// Herrmann's D-infinity and f terms: N = D / df - F df + 1, with dp >= ds.
double herrmann(double dp, double ds, double df) {
  if (dp < ds) std::swap(dp, ds);
  const double lp = std::log10(dp), ls = std::log10(ds);
  const double d_inf = (0.005309 * lp * lp + 0.07114 * lp - 0.4761) * ls -
                       (0.00266 * lp * lp + 0.5941 * lp + 0.4278);
  const double f = 11.01217 + 0.51244 * (lp - ls);
  return d_inf / df - f * df + 1.0;
}

// Kaiser's rule for the same lowpass: N - 1 = (-10 log10(dp ds) - 13) / (14.6 df).
double kaiser(double dp, double ds, double df) {
  return (-10.0 * std::log10(dp * ds) - 13.0) / (14.6 * df) + 1.0;
}

double largest_gain(const Band& b) {
  double g = std::max(std::fabs(b.desired.at(b.lo, b.lo, b.hi)),
                      std::fabs(b.desired.at(b.hi, b.lo, b.hi)));
  if (b.desired.kind == Profile::Kind::points)
    for (const auto& pt : b.desired.points)
      if (pt[0] >= b.lo && pt[0] <= b.hi) g = std::max(g, std::fabs(pt[1]));
  return g;
}

struct Transition {
  double lo, hi;  // the frequencies it spans
  double dp, ds;  // the targets, relative to the larger gain beside it
  double width;   // the width the formula sees
};

std::string figure(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  return buf;
}

// The refusal of a formula's figure n beyond kLongestEstimate (or not a
// number), else nullopt.
std::optional<std::string> beyond_count(double n) {
  if (n <= kLongestEstimate) return std::nullopt;
  char buf[160];
  std::snprintf(buf, sizeof buf,
                "the targets need about %.3g taps, more than the %.3g an estimate allows: loosen "
                "a target or widen a transition band",
                n, kLongestEstimate);
  return std::string(buf);
}

std::string span(const Transition& t) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.6g to %.6g", t.lo, t.hi);
  return buf;
}

}  // namespace

Estimate estimate_length(const Spec& spec) {
  Estimate out;
  // The bands asked for must be ones that some length can design; without a
  // length, either parity will do.
  Spec sized = spec;
  std::optional<std::string> fault;
  for (std::size_t n : {spec.length, detail::kMaxLength, detail::kMaxLength - 1}) {
    if (n == 0) continue;
    sized.length = n;
    fault = check(sized);
    if (!fault || spec.length != 0) break;
  }
  if (fault) {
    out.refusal = fault;
    return out;
  }
  for (std::size_t j = 0; j < spec.bands.size(); ++j) {
    const Band& b = spec.bands[j];
    const std::string which = "band " + std::to_string(j + 1);
    if (!b.target) {
      out.refusal = which + " has no target deviation: every band needs one to estimate a length";
      return out;
    }
    const double g = largest_gain(b);
    if (g > 0.0 && *b.target >= g) {
      out.refusal = which +
                    "'s target deviation is as large as its gain: no length is needed "
                    "to meet it, and none can be estimated from it";
      return out;
    }
    if (!(b.lo >= 0.0 && b.lo <= b.hi && b.hi <= 0.5) || (j > 0 && b.lo < spec.bands[j - 1].hi)) {
      out.refusal = which + " does not lie within 0 to 0.5, after the band before it";
      return out;
    }
  }

  std::vector<Transition> ts;
  for (std::size_t j = 0; j + 1 < spec.bands.size(); ++j) {
    const Band &a = spec.bands[j], &b = spec.bands[j + 1];
    const double g = std::max(largest_gain(a), largest_gain(b));
    if (b.lo > a.hi && g > 0.0)
      ts.push_back({a.hi, b.lo, *a.target / g, *b.target / g, b.lo - a.hi});
  }
  const bool anti = spec.symmetry == Symmetry::antisymmetric;
  const Band &first = spec.bands.front(), &last = spec.bands.back();
  auto forced = [&](double lo, double hi, const Band& b, double at) {
    const double g = std::fabs(b.desired.at(at, b.lo, b.hi));
    if (g > 0.0 && hi > lo)
      ts.push_back({lo, hi, 0.5 * *b.target / g, 0.5 * *b.target / g, 2.0 * (hi - lo)});
  };
  if (anti) forced(0.0, first.lo, first, first.lo);
  // The zero at 0.5 binds odd antisymmetric lengths; an unset length counts as odd.
  if (anti && (spec.length == 0 || spec.length % 2 == 1)) forced(last.hi, 0.5, last, last.hi);

  if (ts.empty()) {
    out.length = 1;
    out.method = "no transition between different levels: a single tap";
    // A response that varies across a band still needs taps: give the search
    // a start from a nominal transition (kNominalTransition).
    for (const Band& b : spec.bands)
      if (largest_gain(b) > 0.0 && b.desired.kind != Profile::Kind::constant) {
        const double d = *b.target / largest_gain(b);
        const double n = herrmann(d, d, detail::kNominalTransition);
        if ((out.refusal = beyond_count(n))) return out;
        out.length = static_cast<std::size_t>(std::max(1.0, std::floor(n)));
        out.method =
            "Herrmann (1973) with a nominal transition of 0.05 for a sloped band: " + figure(n) +
            " taps";
      }
    return out;
  }
  const Transition* hard = &ts.front();
  double n = 0.0;
  for (const Transition& t : ts) {
    const double v = herrmann(t.dp, t.ds, t.width);
    if (v > n) n = v, hard = &t;
  }
  if ((out.refusal = beyond_count(n))) return out;
  // The published comparisons quote the formula's integer part.
  out.length = static_cast<std::size_t>(std::max(1.0, std::floor(n)));
  out.method = "Herrmann (1973): " + figure(n) + " taps";
  if (ts.size() > 1)
    out.method +=
        ", for the transition " + span(*hard) + ", the longest of " + std::to_string(ts.size());
  out.method += "; Kaiser's rule: " + figure(kaiser(hard->dp, hard->ds, hard->width));
  return out;
}

}  // namespace fir

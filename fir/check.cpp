// check(): the refusals of a specification, each in words that say what to
// change.  Bands are numbered from 1 in every message.
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "fir/factor.h"
#include "fir/policy.h"

namespace fir {

namespace {

using detail::Factor;

// Six significant digits, for messages only: 0.1234567 prints as 0.123457, so two values that
// differ further down print alike. The tests themselves compare the unrounded doubles.
std::string num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.6g", v);
  return buf;
}

// k is the index into spec.bands, counted from 0; check() passes k - 1 to name the band before.
std::string band_name(std::size_t k) {
  return "band " + std::to_string(k + 1);
}

// The refusal of one profile over [lo, hi], or an empty string.
std::string profile_fault(const Profile& p, double lo, double hi, const char* what) {
  // The tests build on one another: a point must exist before front() and back() are read, and
  // values must be finite before they are compared, since a comparison with a NaN is false and
  // would let it through.
  if (p.kind == Profile::Kind::points) {
    if (p.points.empty()) return std::string("its ") + what + " has no points";
    for (const auto& pt : p.points)
      if (!std::isfinite(pt[0]) || !std::isfinite(pt[1]))
        return std::string("its ") + what + " has a point that is not a finite number";
    // Only a descent is refused. Two points at one frequency pass here, and the step test below
    // looks at their values.
    for (std::size_t i = 1; i < p.points.size(); ++i)
      if (p.points[i][0] < p.points[i - 1][0])
        return std::string("the points of its ") + what +
               " are not in ascending frequency: sort them";
    // With the points in ascending order the first and last bound them all. Points beyond the band
    // are allowed: 0.05 to 0.3 covers a band from 0.1 to 0.2.
    if (p.points.front()[0] > lo || p.points.back()[0] < hi)
      return std::string("the points of its ") + what + " cover only " + num(p.points.front()[0]) +
             " to " + num(p.points.back()[0]) +
             ": give points from the band's lower edge to its upper edge";
    // A step (two points at one frequency with different values) inside the
    // band: the error's supremum there is a one-sided limit, which no
    // reference point holds; two bands meeting there say the same exactly.
    for (std::size_t i = 1; i < p.points.size(); ++i) {
      const double f = p.points[i][0];
      // A step at the upper edge passes, one at the lower edge does not. With values 1, 1, 0, 0 at
      // 0.1, 0.2, 0.2, 0.3, a band from 0.1 to 0.3 is refused at 0.2, while a band from 0.1 to 0.2
      // is accepted. In a band of a single frequency no f meets both limits, so nothing is refused
      // there.
      if (f == p.points[i - 1][0] && f >= lo && f < hi && p.points[i][1] != p.points[i - 1][1])
        return std::string("its ") + what + " steps at " + num(f) + " (from " +
               num(p.points[i - 1][1]) + " to " + num(p.points[i][1]) +
               "): split the band there into two" +
               (std::string(what) == "weight" ? " that touch"
                                              : ", with a transition band between them");
    }
    return {};
  }
  if (!std::isfinite(p.lo_value) || !std::isfinite(p.hi_value))
    return std::string("its ") + what + " is not a finite number";
  return {};
}

// The smallest value of a piecewise linear profile over [lo, hi].
double smallest_value(const Profile& p, double lo, double hi) {
  // A piecewise linear function takes its extremes at the ends of the interval or at a corner
  // inside it, so no other frequency needs a look. For points (0, 1), (0.1, 0.5), (0.3, 2) over 0
  // to 0.2 the ends give 1 and 1.25, and the corner at 0.1 lowers the result to 0.5.
  double m = std::min(p.at(lo, lo, hi), p.at(hi, lo, hi));
  if (p.kind == Profile::Kind::points)
    for (const auto& pt : p.points)
      if (pt[0] >= lo && pt[0] <= hi) m = std::min(m, pt[1]);
  return m;
}

// The largest value of a piecewise linear profile over [lo, hi].
double largest_value(const Profile& p, double lo, double hi) {
  // The same ends and corners as in smallest_value(), so the two together bound the profile over
  // the band.
  double m = std::max(p.at(lo, lo, hi), p.at(hi, lo, hi));
  if (p.kind == Profile::Kind::points)
    for (const auto& pt : p.points)
      if (pt[0] >= lo && pt[0] <= hi) m = std::max(m, pt[1]);
  return m;
}

using detail::kWeightRatioLimit;

// Relative agreement of two desired values meeting at an edge or a zero.
bool negligible(double d, double scale) {
  // The tolerance is absolute for values up to 1 and grows with them above that: a scale of 0.01
  // counts as 1, a scale of 10 allows ten times the difference.
  return std::abs(d) <= detail::kNegligibleDifference * std::max(1.0, scale);
}

}  // namespace

// Returns the first refusal met, or nullopt for an acceptable specification. The filter's kind is
// tested first, then each band in ascending index together with its predecessor, then the
// conditions on all bands at once. Later tests rely on earlier ones having passed, so their order
// matters.
std::optional<std::string> check(const Spec& spec) {
  if (spec.length == 0) return "The filter has no taps: give a length of 1 or more.";
  // The middle tap of an antisymmetric filter equals its own negative, and with one tap that is
  // the whole filter.
  if (spec.symmetry == Symmetry::antisymmetric && spec.length == 1)
    return "An antisymmetric filter of 1 tap is zero: use 2 or more taps, or symmetric taps.";
  if (spec.bands.empty()) return "There are no bands: give at least one band to design.";

  const Factor factor = detail::factor_of(spec.length, spec.symmetry);
  const bool antisymmetric = spec.symmetry == Symmetry::antisymmetric;
  // The factor Q multiplies the whole response, so where it vanishes no choice of taps gives any
  // gain: cos(w/2) is 0 at f = 0.5, sin(w/2) at f = 0, and sin w at both.
  const bool zero_at_0 = detail::zero_at_0(factor), zero_at_half = detail::zero_at_half(factor);

  for (std::size_t k = 0; k < spec.bands.size(); ++k) {
    const Band& b = spec.bands[k];
    const std::string name = band_name(k);
    // This has to come first: a NaN edge would pass the range and order tests below, whose
    // comparisons would all be false.
    if (!std::isfinite(b.lo) || !std::isfinite(b.hi))
      return "The edges of " + name + " are not finite numbers: give edges between 0 and 0.5.";
    if (b.lo < 0.0 || b.hi > 0.5)
      return "The edges of " + name + " (" + num(b.lo) + " to " + num(b.hi) +
             ") lie outside 0 to 0.5 (0.5 is half the sampling rate): move them inside.";
    // Equal edges pass, and stand for a band of a single frequency.
    if (b.lo > b.hi)
      return "The lower edge of " + name + " (" + num(b.lo) + ") lies above its upper edge (" +
             num(b.hi) + "): swap them.";
    for (const auto& [edge, which] : {std::pair{b.lo, "lower"}, std::pair{b.hi, "upper"}})
      if (edge > 0.0 && edge < detail::kFinestStep)
        return "The " + std::string(which) + " edge of " + name + ", " + num(edge) +
               " of the sampling rate, is finer than the design resolves: an edge other than 0 "
               "must be at least " +
               num(detail::kFinestStep) + " of the sampling rate; make it 0 or larger.";
    if (b.hi > b.lo && b.hi - b.lo < detail::kFinestStep)
      return "The width of " + name + ", " + num(b.hi - b.lo) +
             " of the sampling rate, is finer than the design resolves: a band must be a "
             "single frequency or at least " +
             num(detail::kFinestStep) + " of the sampling rate wide.";
    // The text in `what` is more than wording: profile_fault() compares it with "weight" to choose
    // its advice on a step. Both profiles must pass before they are evaluated below.
    for (const auto& [p, what] :
         {std::pair{&b.desired, "desired response"}, std::pair{&b.weight, "weight"}}) {
      const std::string fault = profile_fault(*p, b.lo, b.hi, what);
      if (!fault.empty()) return "In " + name + ", " + fault + ".";
    }
    const double wmin = smallest_value(b.weight, b.lo, b.hi);
    // Written as a negation so that a NaN is refused along with zero and negative weights. The
    // ratio test at the end also divides by the smallest weight.
    if (!(wmin > 0.0))
      return "The weight of " + name + " falls to " + num(wmin) +
             ": a weight must be above 0 everywhere in its band.";
    if (b.target && !(std::isfinite(*b.target) && *b.target > 0.0))
      return "The target deviation of " + name + " must be a finite number above 0.";
    // Comparing neighbours is enough: each band has lo <= hi and starts at or above the end of the
    // one before, so by induction no two bands overlap.
    if (k > 0) {
      const Band& prev = spec.bands[k - 1];
      if (b.lo < prev.hi)
        return band_name(k - 1) + " (" + num(prev.lo) + " to " + num(prev.hi) + ") and " + name +
               " (" + num(b.lo) + " to " + num(b.hi) +
               ") overlap or are out of order: give the bands in ascending frequency, each "
               "starting at or above the end of the one before.";
      if (b.lo > prev.hi && b.lo - prev.hi < detail::kFinestStep)
        return "The gap between " + band_name(k - 1) + " and " + name + ", " + num(b.lo - prev.hi) +
               " of the sampling rate, is finer than the design resolves: make the bands touch "
               "or leave a gap of at least " +
               num(detail::kFinestStep) + " of the sampling rate.";
      // Each side is evaluated from its own band's profile and edges. Only the desired values have
      // to meet; the weight may jump at the shared edge.
      if (b.lo == prev.hi) {
        const double d0 = prev.desired.at(prev.hi, prev.lo, prev.hi);
        const double d1 = b.desired.at(b.lo, b.lo, b.hi);
        if (!negligible(d0 - d1, std::max(std::abs(d0), std::abs(d1))))
          return band_name(k - 1) + " and " + name + " touch at " + num(b.lo) +
                 " but want different responses there (" + num(d0) + " and " + num(d1) +
                 "): leave a transition band between them or make the values meet.";
      }
    }
    // The size of the desired response at the band's edges, against which a value at a forced zero
    // is judged: a response rising to 100 may miss 0 by a hundred times what one rising to 1 may.
    const double scale = std::max(std::abs(b.desired.at(b.lo, b.lo, b.hi)),
                                  std::abs(b.desired.at(b.hi, b.lo, b.hi)));
    if (b.weight_over_f && b.lo == 0.0 && !zero_at_0)
      return "The weight of " + name +
             " is divided by f and so infinite at f = 0, which a symmetric filter cannot "
             "meet: start the band above 0, or use antisymmetric taps (a differentiator).";
    if (zero_at_0 && b.lo == 0.0) {
      if (!negligible(b.desired.at(0.0, b.lo, b.hi), scale))
        return name + " wants a response of " + num(b.desired.at(0.0, b.lo, b.hi)) +
               " at f = 0, but no antisymmetric filter of any length has gain at f = 0: start "
               "the band above 0, or make its desired value 0 there.";
      // Reached only when the desired value at 0 is already negligible; such a band would
      // constrain nothing.
      if (b.hi == 0.0)
        return name +
               " is the single frequency 0, where every antisymmetric filter is 0: "
               "widen it or remove it.";
    }
    // For example, 20 symmetric taps with a band from 0.3 to 0.5 and desired value 1 are refused,
    // and the message offers 21 or 19. One tap either way changes the parity and removes the zero
    // at 0.5; the length is at least 2 here, so the smaller suggestion is never 0.
    if (zero_at_half && b.hi == 0.5) {
      const std::string kind = antisymmetric ? "an antisymmetric filter of odd length"
                                             : "a symmetric filter of even length";
      const std::string other = antisymmetric ? "an even length" : "an odd length";
      if (!negligible(b.desired.at(0.5, b.lo, b.hi), scale))
        return name + " wants a response of " + num(b.desired.at(0.5, b.lo, b.hi)) +
               " at f = 0.5, but " + kind + " is always 0 there: use " + other + " (" +
               std::to_string(spec.length + 1) + " or " + std::to_string(spec.length - 1) +
               " taps), or end the band below 0.5.";
      if (b.lo == 0.5)
        return name + " is the single frequency 0.5, where " + kind + " is always 0: widen it " +
               "or remove it.";
    }
  }

  // The weights' ratio across the bands (a weight over f counted by its
  // profile: the 1 / f is the differentiator's convention, met by Q).
  double wmin = std::numeric_limits<double>::infinity(), wmax = 0.0;
  // The indices serve the message alone. The strict comparisons below keep the first band on a
  // tie.
  std::size_t light = 0, heavy = 0;
  for (std::size_t k = 0; k < spec.bands.size(); ++k) {
    const Band& b = spec.bands[k];
    const double lo = smallest_value(b.weight, b.lo, b.hi),
                 hi = largest_value(b.weight, b.lo, b.hi);
    if (lo < wmin) wmin = lo, light = k;
    if (hi > wmax) wmax = hi, heavy = k;
  }
  // The extremes may both come from one band, so a single steeply sloping weight can be refused as
  // well.
  if (wmax > kWeightRatioLimit * wmin)
    return "The weights span a ratio of " + num(wmax / wmin) + " (" + num(wmax) + " in " +
           band_name(heavy) + " against " + num(wmin) + " in " + band_name(light) +
           "), more than the " + num(kWeightRatioLimit) +
           " the design resolves in double precision: the heavier band would be held to "
           "1 / ratio of the lighter one's deviation, within a few thousand units of double "
           "rounding.  Raise the smaller weight or lower the larger.";

  // Every band holds at least one reference point; a band of a single
  // frequency holds no more than one.
  const std::size_t n = detail::free_coefficients(spec.length, spec.symmetry);
  const std::size_t bands = spec.bands.size();
  // Five symmetric taps have 3 free coefficients and so 4 reference points: four bands pass this
  // test, five do not.
  if (n + 1 < bands) {
    // With bands - 1 coefficients there are exactly as many reference points as bands; passing the
    // factor keeps the suggested length of the same kind.
    const std::size_t need = detail::length_for(bands - 1, factor);
    return "The " + std::to_string(bands) + " bands need at least " + std::to_string(bands) +
           " reference points, but " + std::to_string(spec.length) + " taps give only " +
           std::to_string(n + 1) + ": use at least " + std::to_string(need) +
           " taps of this kind, or fewer bands.";
  }
  // Bands of single frequencies alone: as many distinct frequencies as free
  // coefficients are an exact fit (design() interpolates), one more an
  // exchange; fewer leave the taps undetermined.
  bool any_wide = false;
  for (const Band& b : spec.bands) any_wide = any_wide || b.hi > b.lo;
  // This can be less than the number of bands, since two single-frequency bands may touch at one
  // frequency. Bands at 0.1, 0.1 and 0.3 hold two, too few for the 3 coefficients of five
  // symmetric taps.
  const std::size_t points = detail::distinct_frequencies(spec);
  if (!any_wide && points < n)
    return "Every band is a single frequency, so the " + std::to_string(bands) +
           " bands hold only " + std::to_string(points) + " distinct frequencies, but " +
           std::to_string(spec.length) + " taps have " + std::to_string(n) +
           " free coefficients to fix: widen a band, add a frequency, or use fewer taps.";
  return std::nullopt;
}

}  // namespace fir

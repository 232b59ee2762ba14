// Reading a filter spec: JSON or TOML text, or a JSON value, in the user's
// units, into a DesignRequest; every refusal says what to change.
#include <toml++/toml.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

#include "frontend/frontend.h"
#include "frontend/halfband.h"
#include "frontend/text.h"

namespace firfront {

using nlohmann::json;

// The top-level keys that check_keys lets through, also listed in the hint for an unknown key. A
// key newly read in read_request must be added here too, or the spec is refused before it is read.
// "comment" is accepted, but read_request does not read it.
const std::vector<std::string>& spec_keys() {
  static const std::vector<std::string> keys = {"taps",   "type", "fs",      "bands",
                                                "engine", "name", "comment", "grid_density"};
  return keys;
}

// The same for the keys of one band, checked at the start of read_band. Here too "comment" is
// accepted and not read.
const std::vector<std::string>& band_keys() {
  static const std::vector<std::string> keys = {
      "edges", "gain", "weight", "ripple_db", "attenuation_db", "deviation", "comment"};
  return keys;
}

// Works on the raw JSON gain, before it is a profile. A pair [0, 0] is zero, and so is a list of
// points whose values are 0: [[0.3, 0], [0.5, 0]] gives true, its frequencies not looked at, while
// [0, 1] gives false. An empty array gives true, as the loop finds nothing against it.
bool gain_is_zero(const json& gain) {
  if (gain.is_number()) return gain.get<double>() == 0;
  if (!gain.is_array()) return false;
  for (const auto& x : gain)
    if (x.is_number() ? x.get<double>() != 0 : !(x.is_array() && x.size() == 2 && x[1] == 0))
      return false;
  return true;
}

namespace {

// A refusal raised anywhere in the reading; caught once in parse_spec_value.
struct Refused {
  std::string message;
};

// The noreturn mark lets a caller end on a refusal: read_type has no return after its last refuse,
// and the checks below can use a value straight after the test that refuses it.
[[noreturn]] void refuse(std::string message) {
  throw Refused{std::move(message)};
}

std::string join(const std::vector<std::string>& words) {
  std::string out;
  for (const auto& w : words) out += (out.empty() ? "" : ", ") + w;
  return out;
}

// "did you mean" the nearest of `known`, or the list of them.
std::string nearest_hint(const std::string& word, const std::vector<std::string>& known) {
  std::string best;
  // The largest size_t, so the first key is taken whatever its distance. Later keys must be
  // strictly nearer, which leaves a tie with the key listed first.
  std::size_t best_distance = std::string::npos;
  for (const auto& k : known) {
    std::size_t d = edit_distance(word, k);
    // A key that holds the word, or is held by it, is near too ("atten" for "attenuation_db").
    if (k.find(word) != std::string::npos || word.find(k) != std::string::npos)
      d = std::min(d, 2UL);
    // So is one that starts the same way ("atten_db" for "attenuation_db").
    std::size_t common = 0;
    while (common < word.size() && common < k.size() && word[common] == k[common]) ++common;
    // "atten_db" shares five letters with "attenuation_db" but is six insertions away. Capped at 3
    // it falls within the limit of 4 that the test below sets for a word of eight letters.
    if (common >= 4) d = std::min(d, 3UL);
    if (d < best_distance) best_distance = d, best = k;
  }
  // The limit grows with the word: half its length, and at least 2 so that a short word with two
  // swapped letters still gets a hint ("gian" is two substitutions from "gain"). Beyond it the key
  // list alone is given.
  if (!best.empty() && best_distance <= std::max<std::size_t>(2, word.size() / 2))
    return "did you mean \"" + best + "\"? (known: " + join(known) + ")";
  return "known keys: " + join(known);
}

// The words read_type accepts. Change the two together, or a request written by request_to_json no
// longer reads back.
std::string type_name(FilterType t) {
  switch (t) {
    case FilterType::bandpass:
      return "bandpass";
    case FilterType::differentiator:
      return "differentiator";
    case FilterType::hilbert:
      return "hilbert";
    case FilterType::halfband:
      return "halfband";
  }
  return "bandpass";
}

// TOML can write inf and nan, and toml_to_json passes them on as numbers, so they have to be
// stopped here. A NaN makes every ordered comparison false, so it would slip through range tests
// such as u.lo < 0 further on.
double finite_number(const json& v, const std::string& where) {
  if (!v.is_number())
    refuse(where + " must be a number, not " + std::string(v.type_name()) + " " + v.dump());
  const double x = v.get<double>();
  if (!std::isfinite(x)) refuse(where + " is " + format_number(x) + ": give a finite number");
  return x;
}

// A number, a pair [at_lo, at_hi], or a list of [f, value] points with f in
// the user's units.
fir::Profile read_profile(const json& v, const std::string& where, double lo, double hi,
                          const std::string& unit) {
  if (v.is_number()) return fir::Profile::constant(finite_number(v, where));
  if (!v.is_array() || v.empty())
    refuse(where + " must be a number, a pair [at lower edge, at upper edge], or a list of [f, " +
           "value] points; got " + v.dump());
  // Two plain numbers are the values at the band's edges; two points are two arrays and go on to
  // the loop. So [0, 1] is a line over the band, and [[0.1, 0], [0.2, 1]] is a list of points.
  if (v.size() == 2 && v[0].is_number() && v[1].is_number())
    return fir::Profile::linear(finite_number(v[0], where + "[0]"),
                                finite_number(v[1], where + "[1]"));
  std::vector<std::array<double, 2>> points;
  for (std::size_t k = 0; k < v.size(); ++k) {
    const std::string at = where + " point " + std::to_string(k + 1);
    if (!v[k].is_array() || v[k].size() != 2)
      refuse(at + " must be a pair [f, value]; got " + v[k].dump() +
             " (a sloped response is the pair [at lower edge, at upper edge])");
    const double f = finite_number(v[k][0], at + " frequency");
    const double g = finite_number(v[k][1], at + " value");
    // Equal frequencies are refused as well, so a response cannot jump at one frequency within a
    // band.
    if (!points.empty() && f <= points.back()[0])
      refuse(at + ": frequencies must rise from point to point (" + format_number(f) + " follows " +
             format_number(points.back()[0]) + ")");
    points.push_back({f, g});
  }
  if (points.size() < 2) refuse(where + " needs at least two [f, value] points");
  // Rounding allowance in the user's units: at least 1e-12, and relative to the upper edge above
  // 1, so 2e-8 Hz for an edge at 20000 Hz. The points must cover the band but may reach beyond it;
  // they are kept as given.
  const double slack = 1e-12 * std::max(1.0, hi);
  if (points.front()[0] > lo + slack || points.back()[0] < hi - slack)
    refuse(where + " points cover " + format_number(points.front()[0]) + " .. " +
           format_number(points.back()[0]) + unit + " but the band is " + format_number(lo) +
           " .. " + format_number(hi) + unit + ": give points from the lower to the upper edge");
  return fir::Profile::piecewise(std::move(points));
}

// For a line the two ends decide, since what lies between them lies between their values. For a
// list, points beyond the band's edges count too.
bool profile_positive(const fir::Profile& p) {
  switch (p.kind) {
    case fir::Profile::Kind::constant:
      return p.lo_value > 0;
    case fir::Profile::Kind::linear:
      return p.lo_value > 0 && p.hi_value > 0;
    case fir::Profile::Kind::points:
      return std::all_of(p.points.begin(), p.points.end(), [](auto& q) { return q[1] > 0; });
  }
  return false;
}

// The largest |value| of a profile.
double profile_largest(const fir::Profile& p) {
  double largest = std::max(std::fabs(p.lo_value), std::fabs(p.hi_value));
  for (const auto& q : p.points) largest = std::max(largest, std::fabs(q[1]));
  return largest;
}

// Gains beyond this would overflow double precision in the taps' sums and the
// error curve (the taps of a gain g are of the order of g).
constexpr double max_gain = 1e300;

// A list of points counts as not zero whatever its values, unlike in gain_is_zero. A band with
// attenuation_db therefore needs its gain written as 0 or [0, 0].
bool profile_zero(const fir::Profile& p) {
  return p.kind == fir::Profile::Kind::constant ? p.lo_value == 0
         : p.kind == fir::Profile::Kind::linear ? p.lo_value == 0 && p.hi_value == 0
                                                : false;
}

// The same profile with its point frequencies divided by fs.
fir::Profile normalised(fir::Profile p, double fs) {
  // Values are left alone, as just the frequencies carry the user's units. A constant or a line is
  // tied to the band's edges, which engine_band divides by fs itself.
  for (auto& q : p.points) q[0] /= fs;
  return p;
}

// Without this a misspelt optional key would pass unnoticed: with "wieght" the band would be
// designed as if no weight had been given.
void check_keys(const json& object, const std::vector<std::string>& known,
                const std::string& where) {
  for (const auto& item : object.items()) {
    if (std::find(known.begin(), known.end(), item.key()) == known.end())
      refuse("unknown key \"" + item.key() + "\"" + where + ": " + nearest_hint(item.key(), known));
  }
}

FilterType read_type(const json& v) {
  if (!v.is_string())
    refuse("\"type\" must be a string: bandpass, differentiator, hilbert or halfband");
  const std::string t = v.get<std::string>();
  if (t == "bandpass") return FilterType::bandpass;
  if (t == "differentiator") return FilterType::differentiator;
  if (t == "hilbert") return FilterType::hilbert;
  if (t == "halfband") return FilterType::halfband;
  if (t == "lowpass" || t == "highpass" || t == "bandstop" || t == "multiband")
    refuse("type \"" + t +
           "\": use \"bandpass\", which covers any multiband gain profile (a lowpass is a pass "
           "band with gain 1 and a stop band with gain 0)");
  refuse("unknown type \"" + t +
         "\": " + nearest_hint(t, {"bandpass", "differentiator", "hilbert", "halfband"}));
}

// An empty optional means "auto". A number counts by its value and not by how it is written, so 64
// and 64.0 are both taken and 63.5 is refused.
std::optional<std::size_t> read_taps_key(const json& v) {
  if (v.is_string()) {
    if (v.get<std::string>() == "auto") return std::nullopt;
    refuse("\"taps\" is \"" + v.get<std::string>() +
           "\": give a number of taps (1 or more) or \"auto\" for the shortest length that meets "
           "the targets");
  }
  const double n = finite_number(v, "\"taps\"");
  if (n < 1 || n != std::floor(n))
    refuse("\"taps\" is " + format_number(n) +
           ": give a whole number of taps from 1 up, or \"auto\"");
  if (n > 1e8)
    refuse("\"taps\" is " + format_number(n) +
           ", more than the 100,000,000 taps a design may have: give fewer taps");
  // The tests above leave a whole number from 1 to 1e8, which a double holds exactly. Converting a
  // double outside the range of size_t would be undefined, so they must come first.
  return static_cast<std::size_t>(n);
}

// Keeps the target in the unit it was given in; target_deviation converts it when the engine's
// band is built. That lets request_to_json write back the same key and value. No target key gives
// an empty optional.
std::optional<Target> read_target(const json& band, const std::string& where) {
  std::optional<Target> target;
  const std::pair<const char*, Target::Kind> kinds[] = {
      {"ripple_db", Target::Kind::ripple_db},
      {"attenuation_db", Target::Kind::attenuation_db},
      {"deviation", Target::Kind::deviation}};
  for (const auto& [key, kind] : kinds) {
    if (!band.contains(key)) continue;
    if (target)
      refuse(where + " has two targets: give one of ripple_db, attenuation_db or deviation");
    const double v = finite_number(band[key], where + " " + key);
    if (v <= 0) refuse(where + " " + key + " is " + format_number(v) + ": a target must be > 0");
    target = Target{kind, v};
  }
  return target;
}

// The largest unweighted deviation a target allows, or the refusal of a target
// that does not fit the band's gain.
double target_deviation(const Target& t, const UserBand& b, FilterType type,
                        const std::string& where) {
  switch (t.kind) {
    case Target::Kind::deviation:
      return t.value;
    // Attenuation is counted from a gain of 1, whatever the gain of the other bands: 60 dB allows
    // a deviation of 10^(-60/20) = 0.001.
    case Target::Kind::attenuation_db:
      if (!profile_zero(b.gain))
        refuse(where + " has attenuation_db but its gain is not 0: attenuation is a target for " +
               "stop bands; give ripple_db or deviation for a band with gain");
      {
        const double d = std::pow(10.0, -t.value / 20.0);
        // The limit is the smallest normal double, about 2.2e-308, reached near 6150 dB.
        // Deviations that are subnormal, and so short of full precision, are refused along with 0.
        if (!(d >= std::numeric_limits<double>::min()))
          refuse(where + " attenuation_db is " + format_number(t.value) +
                 ": the deviation it asks, 10^(-attenuation/20), is 0 in double precision; give "
                 "at most 6000 dB");
        return d;
      }
    case Target::Kind::ripple_db: {
      // A differentiator's constant gain is a slope, so its response still varies over the band,
      // and a ripple around one level has no meaning there.
      if (b.gain.kind != fir::Profile::Kind::constant || b.gain.lo_value == 0 ||
          type == FilterType::differentiator)
        refuse(where +
               " has ripple_db, which needs a constant non-zero gain: give attenuation_db for a "
               "band with gain 0, or deviation (the largest |A - D|) for a sloped band");
      // Peak to peak: 20 log10((g + d) / (g - d)) = r.
      const double r = std::pow(10.0, t.value / 20.0);
      // The equation above solved for d. For g = 1 and 1 dB, r is 1.122 and d = 0.122 / 2.122 =
      // 0.0575. When r passes about 1e17, r - 1 and r + 1 round to the same number and d equals g;
      // when r overflows to infinity, d is NaN. The negated tests below catch both, and !(d <= 0)
      // gives a NaN the message about too large a ripple.
      const double g = std::fabs(b.gain.lo_value), d = g * (r - 1.0) / (r + 1.0);
      // A ripple so large that the deviation reaches the gain allows the
      // gain to fall to 0: no target.
      if (!(d > 0 && d < g))
        refuse(where + " ripple_db is " + format_number(t.value) +
               (!(d <= 0)
                    ? ": so large a peak-to-peak ripple lets the gain fall to 0 (the deviation "
                      "it allows reaches the gain); give a smaller ripple, or no target"
                    : ": so small a ripple is 0 in double precision; give a larger ripple"));
      return d;
    }
  }
  return t.value;
}

// Band k of the design, in the user's units, checked against the bands before it.
UserBand read_band(const json& b, std::size_t k, const DesignRequest& r) {
  // Relies on r holding fs, type and the k bands before this one, so read_request must fill those
  // in first.
  const double nyquist = r.fs / 2;
  const std::string unit = r.fs == 1.0 ? "" : " Hz";
  const std::string where = "band " + std::to_string(k + 1);
  if (!b.is_object())
    refuse(where + " must be an object {\"edges\": [lo, hi], \"gain\": g, ...}; got " + b.dump());
  check_keys(b, band_keys(), " in " + where);
  UserBand u;
  if (!b.contains("edges") || !b["edges"].is_array() || b["edges"].size() != 2)
    refuse(where + " needs \"edges\": [lo, hi]");
  u.lo = finite_number(b["edges"][0], where + " lower edge");
  u.hi = finite_number(b["edges"][1], where + " upper edge");
  if (u.lo < 0 || u.hi > nyquist * (1 + 1e-12))
    refuse(where + " edges " + format_number(u.lo) + " .. " + format_number(u.hi) + unit +
           " leave 0 .. fs/2 = " + format_number(nyquist) + unit +
           ": keep every edge within 0 .. fs/2" +
           (r.fs == 1.0 && u.hi > 0.5 ? " (or give \"fs\" if the edges are in Hz)" : ""));
  // The test above lets an edge pass fs/2 by a rounding error, up to 2.4e-8 Hz at fs = 48000.
  // Cutting it back matters later: check_halfband compares the upper stop edge with fs/2 exactly.
  u.hi = std::min(u.hi, nyquist);
  // Equal edges, a band of a single frequency, pass this test.
  if (u.lo > u.hi)
    refuse(where + " edges " + format_number(u.lo) + " .. " + format_number(u.hi) + unit +
           " are reversed: give the lower edge first");
  // Comparing with the last band is enough, as that one was compared with its own predecessor.
  // Bands that touch, this lower edge equal to the previous upper edge, are let through here.
  if (k > 0) {
    const UserBand& prev = r.bands.back();
    if (u.lo < prev.hi)
      refuse(where + " (" + format_number(u.lo) + " .. " + format_number(u.hi) + unit +
             ") overlaps or comes before band " + std::to_string(k) + " (" +
             format_number(prev.lo) + " .. " + format_number(prev.hi) + unit +
             "): give the bands in ascending order without overlap");
  }
  if (!b.contains("gain"))
    refuse(where + " has no \"gain\"" +
           (r.type == FilterType::differentiator
                ? ": give the slope (gain per unit of normalised frequency), 0 for a stop band"
                : ": give 1 for a pass band, 0 for a stop band"));
  // Read after the edges are checked and cut to fs/2, because read_profile tests the points' cover
  // against them.
  u.gain = read_profile(b["gain"], where + " gain", u.lo, u.hi, unit);
  if (profile_largest(u.gain) > max_gain)
    refuse(where + " gain " + b["gain"].dump() +
           ": gains beyond 1e300 overflow double precision in the taps and their sums; scale "
           "the gains down (and the taps up afterwards)");
  if (r.type == FilterType::differentiator && u.gain.kind != fir::Profile::Kind::constant)
    refuse(where +
           " gain: for a differentiator the gain is one number, the slope in gain per unit of "
           "normalised frequency (the response is slope * f)");
  // One weight given on one band turns the weights rule off for the whole design:
  // weights_from_targets returns as soon as it meets weight_given.
  if (b.contains("weight")) {
    u.weight_given = true;
    u.weight = read_profile(b["weight"], where + " weight", u.lo, u.hi, unit);
    if (!profile_positive(u.weight))
      refuse(where + " weight " + b["weight"].dump() +
             ": every weight must be > 0 (a band that does not matter is left out; its "
             "frequencies become a transition band)");
  }
  u.target = read_target(b, where);
  return u;
}

// The band as the engine takes it: normalised, the differentiator's slope as
// its desired line with the weight over f, the target as a deviation.
fir::Band engine_band(const UserBand& u, std::size_t k, const DesignRequest& r) {
  fir::Band b;
  b.lo = u.lo / r.fs;
  b.hi = std::min(u.hi / r.fs, 0.5);
  if (r.type == FilterType::differentiator) {
    // The slope is per unit of normalised frequency and is not divided by fs. With fs = 1000,
    // edges 100 and 200 Hz and slope 2, the band is 0.1 .. 0.2 and the desired line runs from 0.2
    // to 0.4.
    const double slope = u.gain.lo_value;
    b.desired = fir::Profile::linear(slope * b.lo, slope * b.hi);
    // Over f, the weight makes the error count relative to a response that grows with f. A band of
    // slope 0 has no such response, so its weight stays as it is.
    b.weight_over_f = slope != 0;
  } else {
    b.desired = normalised(u.gain, r.fs);
  }
  b.weight = normalised(u.weight, r.fs);
  // Takes the user's band and not b: the tests there are on the gain as typed, which for a
  // differentiator is the slope and not the line.
  if (u.target) b.target = target_deviation(*u.target, u, r.type, "band " + std::to_string(k + 1));
  return b;
}

// The weights rule of DesignRequest: with no weight given and a target on
// every band, band j weighs t_min / t_j, constant (a differentiator's 1 / f
// included: its targets are deviations from the slope's line).
void weights_from_targets(DesignRequest& r) {
  if (r.type == FilterType::halfband) return;  // equal deviations by construction
  // Building the spec turns the targets into deviations, and so raises the refusal of a target
  // that does not fit its band's gain. By the rule above, deviations of 0.01 and 0.001 give
  // weights 0.1 and 1.
  fir::Spec spec = r.spec();
  for (std::size_t k = 0; k < r.bands.size(); ++k)
    if (r.bands[k].weight_given || !spec.bands[k].target) return;
  // Set after the loop has passed every band, so it holds for the whole design or not at all.
  // DesignRequest::spec reads it to drop the 1 / f of a differentiator's bands.
  r.weights_from_targets = true;
  spec = fir::target_weights(std::move(spec));
  // These come from a normalised spec and go into bands kept in the user's units. That needs no
  // conversion because they are constant and hold no frequencies.
  for (std::size_t k = 0; k < r.bands.size(); ++k) r.bands[k].weight = spec.bands[k].weight;
}

// A half-band request's bands: a pass band 0..fp of gain 1 and a stop band
// fs/2 - fp..fs/2 of gain 0, fp below fs/4, no weights (the deviations are
// equal by construction), a length of 4k + 3.
void check_halfband(const DesignRequest& r) {
  const std::string unit = r.fs == 1.0 ? "" : " Hz";
  if (r.engine == Engine::classic)
    refuse("type \"halfband\" is designed by the modern engine: leave \"engine\" out");
  // Must come before the lines below, which take bands[0] and bands[1] without looking at the
  // size.
  if (r.bands.size() != 2)
    refuse(
        "a half-band filter has two bands, a pass band 0 .. fp with gain 1 and a stop band fs/2 "
        "- fp .. fs/2 with gain 0; the design has " +
        std::to_string(r.bands.size()));
  const UserBand &pass = r.bands[0], &stop = r.bands[1];
  for (std::size_t k = 0; k < 2; ++k)
    if (r.bands[k].weight_given)
      refuse("band " + std::to_string(k + 1) +
             " has a weight: a half-band filter's two bands have the same deviation by "
             "construction, so weights do not apply; leave \"weight\" out (the tighter target "
             "decides)");
  // Asks for the kind as well as the value, so a gain written as the pair [1, 1], which reads as a
  // line, is refused for the pass band.
  const auto is_constant = [](const fir::Profile& p, double v) {
    return p.kind == fir::Profile::Kind::constant && p.lo_value == v;
  };
  if (pass.lo != 0 || !is_constant(pass.gain, 1.0))
    refuse("band 1 of a half-band filter is its pass band: edges [0, fp] and gain 1");
  if (stop.hi != r.fs / 2 || !is_constant(stop.gain, 0.0))
    refuse("band 2 of a half-band filter is its stop band: edges [fs/2 - fp, fs/2] = [" +
           format_number(r.fs / 2 - pass.hi) + ", " + format_number(r.fs / 2) + "]" + unit +
           " and gain 0");
  // At fs/4 the mirrored stop edge would be fs/4 too, and no transition would be left between the
  // bands.
  if (!(pass.hi > 0 && pass.hi < r.fs / 4))
    refuse("the pass edge of a half-band filter lies between 0 and fs/4 = " +
           format_number(r.fs / 4) + unit + "; it is " + format_number(pass.hi) + unit);
  // Edges typed in decimals land within rounding of the symmetric pair; the
  // design uses the stop edge fs/2 - fp exactly (DesignRequest::spec).
  if (std::fabs(stop.lo - (r.fs / 2 - pass.hi)) > 1e-9 * r.fs)
    refuse("a half-band filter's bands are symmetric about fs/4 = " + format_number(r.fs / 4) +
           unit + ": the pass edge " + format_number(pass.hi) + unit + " needs the stop edge " +
           format_number(r.fs / 2 - pass.hi) + unit + ", and the stop edge " +
           format_number(stop.lo) + unit + " implies the pass edge " +
           format_number(r.fs / 2 - stop.lo) + unit);
  if (r.length && !halfband_length(*r.length)) refuse(halfband_length_refusal(*r.length));
}

// The engine speaks in normalised frequencies; say what they are in Hz.
std::string in_user_units(std::string why, double fs) {
  // Recognises a frequency by the text "f = " in the engine's message. If that wording changes,
  // the note on units silently goes missing.
  if (fs != 1.0 && why.find("f = ") != std::string::npos)
    why += " (the engine's frequencies are normalised: f = 0.5 is fs/2 = " + format_number(fs / 2) +
           " Hz)";
  return why;
}

// The order matters: type and fs come before the bands, which read_band checks against them; the
// weights rule needs the complete list of bands; and the engine's own check comes last, on the
// finished request. The first refusal thrown ends the reading.
DesignRequest read_request(const json& root) {
  if (!root.is_object())
    refuse("a spec is an object with the keys taps, type, fs and bands; got " +
           std::string(root.type_name()));
  check_keys(root, spec_keys(), "");
  DesignRequest r;
  if (root.contains("type")) r.type = read_type(root["type"]);
  if (root.contains("fs")) {
    r.fs = finite_number(root["fs"], "\"fs\"");
    if (r.fs <= 0) refuse("\"fs\" is " + format_number(r.fs) + ": the sampling rate must be > 0");
  }
  r.length = root.contains("taps") ? read_taps_key(root["taps"]) : std::nullopt;
  // A missing key and "auto" both leave the length empty, so without this refusal a spec that
  // forgot "taps" would start a search.
  if (!root.contains("taps"))
    refuse(
        "the design has no \"taps\": give a number of taps, or \"auto\" with targets on the bands");
  if (root.contains("engine")) {
    const json& e = root["engine"];
    // A JSON value of another type is simply unequal to the string, so a number or null ends in
    // the refusal below without a type test.
    if (e == "modern")
      r.engine = Engine::modern;
    else if (e == "classic")
      r.engine = Engine::classic;
    else
      refuse("\"engine\" is " + e.dump() + ": give \"modern\" (the default) or \"classic\"");
  }
  if (root.contains("grid_density")) {
    const double g = finite_number(root["grid_density"], "\"grid_density\"");
    if (g < 0 || g != std::floor(g) || g > 1000)
      refuse("\"grid_density\" is " + format_number(g) +
             ": give a whole number, 0 for the classic engine's default of 16");
    r.grid_density = static_cast<int>(g);
  }
  // The identifier rule also serves the way back: toml_value writes names without TOML escapes.
  if (root.contains("name")) {
    if (!root["name"].is_string() || !is_c_identifier(root["name"].get<std::string>()))
      refuse("\"name\" is " + root["name"].dump() +
             ": give a C identifier (letters, digits and _, not starting with a digit)");
    r.name = root["name"].get<std::string>();
  }
  // Stands after "engine" is read, so the order of the keys in the file does not matter. It asks
  // for the key and not its value: a grid_density of 0 beside the modern engine is refused too.
  if (root.contains("grid_density") && r.engine != Engine::classic)
    refuse(
        "\"grid_density\" sets the classic engine's grid; the modern engine has none: give "
        "\"engine\": \"classic\" too, or leave grid_density out");
  if (!root.contains("bands") || !root["bands"].is_array() || root["bands"].empty())
    refuse(
        "the design needs \"bands\": a list of bands, each {\"edges\": [lo, hi], \"gain\": g} with "
        "optional weight and a target (ripple_db, attenuation_db or deviation)");

  const json& bands = root["bands"];
  // Bands are appended one by one because read_band compares band k with r.bands.back().
  for (std::size_t k = 0; k < bands.size(); ++k) r.bands.push_back(read_band(bands[k], k, r));

  // The weights the rule gives; the engine's normalised spec refuses here a
  // target that cannot be a deviation.
  weights_from_targets(r);

  if (!r.length) {
    if (r.engine == Engine::classic)
      refuse(
          "\"taps\": \"auto\" searches with the modern engine: give a length for the classic "
          "engine, or leave \"engine\" out");
    for (std::size_t k = 0; k < r.bands.size(); ++k)
      if (!r.bands[k].target)
        refuse("\"taps\": \"auto\" needs a target on every band; band " + std::to_string(k + 1) +
               " has none: give it ripple_db, attenuation_db or deviation");
  }
  if (r.type == FilterType::halfband) check_halfband(r);
  if (r.engine == Engine::classic) {
    for (std::size_t k = 0; k < r.bands.size(); ++k)
      if (r.bands[k].gain.kind != fir::Profile::Kind::constant ||
          r.bands[k].weight.kind != fir::Profile::Kind::constant)
        refuse("band " + std::to_string(k + 1) +
               ": the classic engine takes one gain and one weight per band; give numbers, or "
               "use the modern engine for sloped and piecewise responses");
  } else if (r.length) {
    // Reached for a given length on the modern engine. With "auto" the spec still carries length
    // 0.
    if (auto why = fir::check(r.spec())) refuse(in_user_units(*why, r.fs));
  }
  return r;
}

// A TOML node as the JSON value with the same content.
json toml_to_json(const toml::node& node) {
  if (auto* t = node.as_table()) {
    // Starting from an explicit object keeps an empty table as {}, and likewise an empty array
    // below as []; a default json would be null and draw a refusal about the wrong type.
    json out = json::object();
    for (const auto& [key, value] : *t) out[std::string(key.str())] = toml_to_json(value);
    return out;
  }
  if (auto* a = node.as_array()) {
    json out = json::array();
    for (const auto& value : *a) out.push_back(toml_to_json(value));
    return out;
  }
  if (auto* v = node.as_integer()) return v->get();
  if (auto* v = node.as_floating_point()) return v->get();
  if (auto* v = node.as_boolean()) return v->get();
  if (auto* v = node.as_string()) return v->get();
  // Dates and times: a string, refused wherever the reader wants a number.
  return std::string("a TOML ") + (node.is_date() ? "date" : node.is_time() ? "time" : "date-time");
}

// A spec nests four levels deep (bands, a band, its points, a point); far
// deeper input is refused before anything recurses over it.
constexpr std::size_t max_depth = 32;

std::string too_deep() {
  return "the design file nests deeper than " + std::to_string(max_depth) +
         " levels: a spec is an object with a list of bands, each with its values or [f, value] "
         "points";
}

// The bracket depth of JSON text, strings skipped.
std::size_t text_depth(std::string_view text) {
  // The depth counts open brackets, so a spec with a list of points reaches 5: the object, the
  // list of bands, a band, the list, a point. Malformed text is not judged here but left to the
  // parser.
  std::size_t depth = 0, deepest = 0;
  bool in_string = false;
  for (std::size_t k = 0; k < text.size(); ++k) {
    const char c = text[k];
    if (in_string) {
      // Skips the character after a backslash, so an escaped quote does not end the string and
      // brackets after it are not counted.
      if (c == '\\')
        ++k;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if ((c == ']' || c == '}') && depth > 0) {
      // A closing bracket with nothing open is ignored, as the unsigned depth would otherwise wrap
      // to a huge number.
      --depth;
    }
  }
  return deepest;
}

// The nesting depth of a value, without recursion, up to limit + 1.
std::size_t value_depth(const json& root, std::size_t limit) {
  // Holds the values still to visit with their depths, as pointers into root, which must not
  // change during the walk. The root counts as 1, and numbers, strings and other scalars add no
  // level.
  std::vector<std::pair<const json*, std::size_t>> stack{{&root, 1}};
  std::size_t deepest = 0;
  while (!stack.empty()) {
    // Copied out by value, since pop_back on the next line destroys the entry.
    const auto [v, depth] = stack.back();
    stack.pop_back();
    if (!v->is_structured()) continue;
    deepest = std::max(deepest, depth);
    // One level past the limit is enough for the caller's test, so the rest of a very deep or
    // large value is not walked.
    if (deepest > limit) break;
    for (const auto& child : *v) stack.push_back({&child, depth + 1});
  }
  return deepest;
}

}  // namespace

// Built afresh from the user's units on each call, so a change to the request shows in the next
// spec. Length 0 stands for "auto".
fir::Spec DesignRequest::spec() const {
  fir::Spec s;
  s.length = length.value_or(0);
  s.symmetry = symmetry();
  for (std::size_t k = 0; k < bands.size(); ++k) {
    s.bands.push_back(engine_band(bands[k], k, *this));
    // engine_band sets the 1 / f for a differentiator band with a slope. Weights derived from
    // targets are meant to be constant over the band, so it is taken off again here.
    if (weights_from_targets) s.bands.back().weight_over_f = false;
  }
  // The stop edge of a half-band filter mirrors the pass edge exactly.
  if (type == FilterType::halfband && s.bands.size() == 2) s.bands[1].lo = 0.5 - s.bands[0].hi;
  return s;
}

OrRefusal<json> spec_text_to_value(std::string_view text, bool toml) {
  if (toml) {
    try {
      const toml::table table = toml::parse(text);
      return {toml_to_json(table), {}};
    } catch (const toml::parse_error& e) {
      std::ostringstream why;
      why << "the TOML spec does not parse at line " << e.source().begin.line << ", column "
          << e.source().begin.column << ": " << e.description();
      return OrRefusal<json>::refuse(why.str());
    }
  }
  // Counted on the raw text so that the JSON parser does not see input nested too deep.
  if (text_depth(text) > max_depth) return OrRefusal<json>::refuse(too_deep());
  try {
    return {parse_json_once(text), {}};
  } catch (const DuplicateKey& d) {
    return OrRefusal<json>::refuse("the JSON spec is refused: " + d.message);
  } catch (const json::exception& e) {  // a syntax error, or a number beyond double
    return OrRefusal<json>::refuse(std::string("the JSON spec does not parse: ") +
                                   json_error_text(e.what()));
  }
}

OrRefusal<DesignRequest> parse_spec_value(const json& value) {
  // Needed here as well as on the text, since a caller may pass a value that was not read from
  // JSON text. It also bounds the recursion of dump(), which the refusal messages use on the
  // user's values.
  if (value_depth(value, max_depth) > max_depth)
    return OrRefusal<DesignRequest>::refuse(too_deep());
  // Refused carries a message meant for the user as it stands. The second catch covers a JSON
  // access that meets an unexpected type, so that neither exception reaches the caller.
  try {
    return {read_request(value), {}};
  } catch (const Refused& r) {
    return OrRefusal<DesignRequest>::refuse(r.message);
  } catch (const json::exception& e) {
    return OrRefusal<DesignRequest>::refuse(std::string("the design is malformed: ") + e.what());
  }
}

OrRefusal<DesignRequest> parse_spec_json(std::string_view text) {
  auto v = spec_text_to_value(text, false);
  if (!v.ok()) return OrRefusal<DesignRequest>::refuse(v.refusal);
  return parse_spec_value(*v.value);
}

OrRefusal<DesignRequest> parse_spec_toml(std::string_view text) {
  auto v = spec_text_to_value(text, true);
  if (!v.ok()) return OrRefusal<DesignRequest>::refuse(v.refusal);
  return parse_spec_value(*v.value);
}

OrRefusal<DesignRequest> parse_spec_file(const std::string& path) {
  auto text = read_file(path, max_spec_bytes, "a design file");
  if (!text.ok()) return OrRefusal<DesignRequest>::refuse(text.refusal);
  return spec_is_toml(path, *text.value) ? parse_spec_toml(*text.value)
                                         : parse_spec_json(*text.value);
}

// Writes the edges and targets in the user's units and under the keys read_request takes, so that
// the result can be read back. Comments in the spec are not part of a request and are not written.
json request_to_json(const DesignRequest& r) {
  json out;
  out["type"] = type_name(r.type);
  out["fs"] = r.fs;
  out["taps"] = r.length ? json(*r.length) : json("auto");
  out["engine"] = r.engine == Engine::modern ? "modern" : "classic";
  // Written for the classic engine alone, as read_request refuses the key beside the modern one.
  if (r.engine == Engine::classic) out["grid_density"] = r.grid_density;
  if (!r.name.empty()) out["name"] = r.name;
  out["bands"] = json::array();
  for (const auto& b : r.bands) {
    json band;
    band["edges"] = {b.lo, b.hi};
    band["gain"] = profile_to_json(b.gain);
    // Two cases leave the weights out. A half-band spec with a weight is refused. For a
    // differentiator, a weight read back would count as given, which stops the weights rule and
    // brings back the 1 / f; left out, the rule derives the same weights again. For the other
    // types the derived weights are written and read back as plain constants.
    if (!(r.weights_from_targets && r.type == FilterType::differentiator) &&
        r.type != FilterType::halfband)
      band["weight"] = profile_to_json(b.weight);
    if (b.target) band[target_key(b.target->kind)] = b.target->value;
    out["bands"].push_back(band);
  }
  return out;
}

namespace {

// A JSON number, string or array as TOML.
std::string toml_value(const json& v) {
  if (v.is_string()) return v.dump();  // names and type words: no escapes needed
  if (v.is_number_integer()) return std::to_string(v.get<long long>());
  // A whole number reads back as a TOML integer, which the reader takes as
  // well as a float.
  if (v.is_number()) return format_number(v.get<double>());
  // What is left is an array, such as the edges. A list of points nests, and the recursion writes
  // it as [[0.1, 1], [0.2, 0.5]].
  std::string out = "[";
  for (std::size_t k = 0; k < v.size(); ++k) out += (k ? ", " : "") + toml_value(v[k]);
  return out + "]";
}

}  // namespace

std::string request_to_toml(const DesignRequest& r) {
  const json spec = request_to_json(r);
  std::string out =
      "# The design as firdesign resolved it: designing this file gives the same taps.\n";
  // These must come before the first [[bands]] header, because in TOML a key after a table header
  // belongs to that table.
  for (const char* key : {"type", "fs", "taps", "engine", "grid_density", "name"})
    if (spec.contains(key)) out += std::string(key) + " = " + toml_value(spec[key]) + "\n";
  for (const auto& band : spec["bands"]) {
    // Each such header appends one more table to the array "bands", so the order of the bands is
    // kept.
    out += "\n[[bands]]\n";
    for (const auto& item : band.items())
      out += item.key() + " = " + toml_value(item.value()) + "\n";
  }
  return out;
}

std::string filter_type_name(FilterType t) {
  return type_name(t);
}

// The Levenshtein distance, with insertion, deletion and substitution costing 1 and two swapped
// neighbours costing 2. One row is kept in place of the whole table: after pass i, row[j] is the
// distance from the first i letters of a to the first j of b. With a empty the loop does not run
// and the result is the length of b.
std::size_t edit_distance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    // Holds the previous row's entry at j - 1, which the substitution needs after row[j - 1] has
    // been overwritten. For the same reason the old row[j] is saved in "above" before it is
    // replaced.
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      const std::size_t substitute = diagonal + (a[i - 1] == b[j - 1] ? 0 : 1);
      row[j] = std::min({above + 1, row[j - 1] + 1, substitute});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace firfront

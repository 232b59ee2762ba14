// What a user reads about an outcome: the JSON result and the summary.
#include <algorithm>
#include <cmath>
#include <sstream>

#include "frontend/frontend.h"
#include "frontend/halfband.h"
#include "frontend/text.h"

namespace firfront {

using nlohmann::json;

namespace {

// These words are the values of "stop" in the JSON, so changing one changes what readers of the
// result see.
std::string stop_name(fir::Stop s) {
  switch (s) {
    case fir::Stop::converged:
      return "converged";
    case fir::Stop::roundoff_floor:
      return "roundoff_floor";
    case fir::Stop::iteration_limit:
      return "iteration_limit";
    case fir::Stop::no_progress:
      return "no_progress";
    case fir::Stop::certificate_missed:
      return "certificate_missed";
    case fir::Stop::exact_fit:
      return "exact_fit";
    case fir::Stop::too_few_extrema:
      return "too_few_extrema";
    case fir::Stop::cancelled:
      return "cancelled";
    case fir::Stop::deadline:
      return "deadline";
    case fir::Stop::refused:
      return "refused";
  }
  // Reached only by a value outside the enumerators listed above.
  return "refused";
}

// A JSON number, or null where the figure does not exist (NaN, infinity).
json number_or_null(double x) {
  return std::isfinite(x) ? json(x) : json(nullptr);
}

// Used for the bands as designed and again for the quantized ones, so both carry the same keys.
// Ripple and attenuation are left out, not set to null, where they are not finite.
json band_figures(const fir::BandCheck& c) {
  json b;
  b["deviation"] = c.deviation;
  b["weighted_error"] = c.weighted_error;
  if (std::isfinite(c.ripple_db)) b["ripple_db"] = c.ripple_db;
  if (std::isfinite(c.attenuation_db)) b["attenuation_db"] = c.attenuation_db;
  b["target_met"] = c.target_met;
  b["alternations"] = c.alternations;
  return b;
}

// Carries its own leading space, so that callers can append it straight to a number and get
// nothing extra at fs = 1.
std::string unit_of(const DesignRequest& r) {
  return r.fs == 1.0 ? "" : " Hz";
}

// Kept short enough for a table cell: a linear profile shows its two end values, as in "1 -> 2",
// and a profile of points only their number.
std::string profile_text(const fir::Profile& p) {
  switch (p.kind) {
    case fir::Profile::Kind::constant:
      return format_digits(p.lo_value, 6);
    case fir::Profile::Kind::linear:
      return format_digits(p.lo_value, 6) + " -> " + format_digits(p.hi_value, 6);
    case fir::Profile::Kind::points:
      return std::to_string(p.points.size()) + " points";
  }
  return "";
}

std::string target_text(const Target& t) {
  switch (t.kind) {
    case Target::Kind::ripple_db:
      return "ripple " + format_digits(t.value, 6) + " dB";
    case Target::Kind::attenuation_db:
      return "atten " + format_digits(t.value, 6) + " dB";
    case Target::Kind::deviation:
      return "dev " + format_digits(t.value, 4);
  }
  return "";
}

// An attenuation replaces the ripple text instead of joining it, so at most one of the two comes
// before the deviation.
std::string achieved_text(const fir::BandCheck& c) {
  std::string s;
  if (std::isfinite(c.ripple_db)) s = "ripple " + format_digits(c.ripple_db, 4) + " dB, ";
  if (std::isfinite(c.attenuation_db)) s = "atten " + format_digits(c.attenuation_db, 4) + " dB, ";
  return s + "dev " + format_digits(c.deviation, 3) + ", " + std::to_string(c.alternations) +
         " extrema";
}

// Text that is already wide enough is returned whole, never cut. The width counts bytes.
std::string pad(std::string s, std::size_t width) {
  if (s.size() < width) s.append(width - s.size(), ' ');
  return s;
}

// The four linear-phase types follow from the symmetry and the parity of the length: 51 symmetric
// taps are type I, 50 are type II, and the antisymmetric pair is III for odd and IV for even.
std::string type_description(const Outcome& o) {
  const std::size_t n = o.result.taps.size();
  const bool sym = o.request.symmetry() == fir::Symmetry::symmetric;
  const char* roman = sym ? (n % 2 ? "I" : "II") : (n % 2 ? "III" : "IV");
  return "type " + std::string(roman) + ": " + (sym ? "symmetric" : "antisymmetric") + ", " +
         (n % 2 ? "odd" : "even") + " length";
}

}  // namespace

json to_json(const Outcome& o) {
  // A refused request gives an object with "error" as its only key, so a reader must look for that
  // before any other.
  if (o.refusal) return json{{"error", *o.refusal}};
  const DesignRequest& r = o.request;
  json out;
  out["taps"] = o.result.taps;
  out["length"] = o.result.taps.size();
  // Linear phase: every frequency is delayed (N - 1) / 2 samples.
  const double delay = (static_cast<double>(o.result.taps.size()) - 1.0) / 2.0;
  // 101 taps at fs = 48000 give 50 samples, or about 0.00104 seconds. An even length gives a half
  // sample, which is why the division is done in floating point.
  out["group_delay"] = {{"samples", delay}, {"seconds", delay / r.fs}};
  out["type"] = filter_type_name(r.type);
  out["fs"] = r.fs;
  // "deviation" is the name the first results gave E; "weighted_error" says what it is.
  out["deviation"] = o.result.weighted_error();
  out["weighted_error"] = o.result.weighted_error();
  out["converged"] = o.result.converged();
  out["iterations"] = o.result.iterations;
  // Taps that were checked, not designed, have no stop reason and no engine; "checked" here and
  // "none" below say so.
  out["stop"] = o.checked_taps ? "checked" : stop_name(o.result.stop);
  out["message"] = o.result.message;
  json extremal = json::array();
  // The result holds normalised frequencies; here as elsewhere in the output they are scaled to
  // the units of fs.
  for (double f : o.result.extremal_frequencies) extremal.push_back(f * r.fs);
  out["extremal_frequencies"] = extremal;
  out["engine"] = o.checked_taps ? "none" : (o.engine == Engine::modern ? "modern" : "classic");
  out["bands"] = json::array();
  const fir::Spec spec = r.spec();
  for (std::size_t k = 0; k < r.bands.size(); ++k) {
    const UserBand& u = r.bands[k];
    json b;
    // The user's band is already in those units, so its edges are not scaled.
    b["edges"] = {u.lo, u.hi};
    b["gain"] = profile_to_json(u.gain);
    b["weight"] = profile_to_json(u.weight);
    // Merges the figures into this band's object. Without a check for band k those keys are simply
    // missing, while the edges, gain, weight and target are still written.
    if (k < o.verification().bands.size()) b.update(band_figures(o.verification().bands[k]));
    b["target"] = u.target ? json{{target_key(u.target->kind), u.target->value}} : json(nullptr);
    // The transition that starts at this band's upper edge, if any.
    for (const auto& t : o.verification().transitions)
      if (k < spec.bands.size() && t.lo == spec.bands[k].hi) {
        // The edges are compared exactly, in normalised frequency. The three transition keys
        // appear only on a band with a region starting at its upper edge, so readers must allow
        // for their absence.
        b["transition_peak_db"] = to_db(t.peak_gain);
        b["transition_peak_f"] = t.peak_f * r.fs;
        b["transition_bump"] = t.bump;
      }
    out["bands"].push_back(b);
  }
  // Every region no band holds, the one below the first band included.
  out["regions"] = json::array();
  // Unlike the keys on the bands, this list also holds a region that starts at 0, which no band's
  // upper edge leads to.
  for (const auto& t : o.verification().transitions)
    out["regions"].push_back({{"edges", {t.lo * r.fs, t.hi * r.fs}},
                              {"peak_db", to_db(t.peak_gain)},
                              {"peak_f", t.peak_f * r.fs},
                              {"bump", t.bump}});
  // verify.pass: the taps as designed (before any quantization) meet every
  // band's target, true when no band has one; the design's verdict, which
  // weighs convergence and quantization too, is `verdict`.  The certificate's
  // figures are of the length designed (certified_length) for a design padded
  // with zeros.
  const auto& v = o.verification();
  // For a padded design the gap, alternations, lower bound and floor come from the shorter filter,
  // while pass and the largest error remain those of the full taps.
  const auto& cert = o.padded() ? o.padded()->verification : v;
  out["verify"] = {{"pass", v.pass},
                   {"optimality_gap", number_or_null(cert.gap)},
                   {"alternations", cert.alternations},
                   {"needed", cert.needed},
                   {"max_weighted_error", v.max_weighted_error},
                   {"lower_bound", cert.lower_bound},
                   {"floor", cert.floor},
                   {"certified_length", o.padded() ? o.padded()->length : o.result.taps.size()}};
  // The classic engine's own level, under its first name and under what it is.
  if (auto level = o.engine_level()) out["engine_deviation"] = out["engine_level"] = *level;
  // This key and the blocks for the search, the quantization, the failure and the half-band are
  // written only when they apply; a missing key means there is nothing to tell.
  if (o.suggested) out["suggested_taps"] = *o.suggested;
  if (o.search)
    out["estimate"] = {{"taps", o.search->estimate},
                       {"method", o.search->method},
                       {"tried", o.search->tried},
                       {"chosen", o.search->chosen}};
  // The bands keep their order, so entry k here can be set beside entry k of the designed bands.
  // "pass" is the verdict on the quantized taps alone.
  if (o.quantized) {
    const Quantized& q = *o.quantized;
    json bands = json::array();
    for (const auto& c : q.verification.bands) bands.push_back(band_figures(c));
    out["quantized"] = {{"bits", q.bits}, {"frac_bits", q.frac_bits}, {"integers", q.integers},
                        {"taps", q.taps}, {"saturated", q.saturated}, {"pass", q.verification.pass},
                        {"bands", bands}};
  }
  out["warnings"] = o.warnings;
  out["status"] = exit_status(o);
  // The verdict follows from the status, so the two cannot disagree; "failure" is added only when
  // the status is not 0.
  out["verdict"] = exit_status(o) == 0 ? "PASS" : "FAIL";
  if (exit_status(o) != 0) out["failure"] = failure_reason(o);
  out["spec"] = request_to_json(r);
  if (const auto hb = halfband_figures(o)) {
    std::vector<std::size_t> zeros;
    // Every odd index except the centre. With 11 taps the centre is 5, so the list is 1, 3, 7, 9
    // and 7 taps are counted as non-zero. The indices come from the length alone, so this relies
    // on halfband_figures returning a value only for such a filter.
    for (std::size_t j = 1; j < o.result.taps.size(); j += 2)
      if (j != o.result.taps.size() / 2) zeros.push_back(j);
    out["halfband"] = {{"zero_taps", zeros},
                       {"nonzero_taps", o.result.taps.size() - zeros.size()},
                       {"multiplications", hb->multiplications}};
  }
  return out;
}

// Builds the text from top to bottom: the filter, the band table, the regions, the certificate,
// then search and quantization if there were any, with the verdict as the last line.
std::string summary(const Outcome& o) {
  std::ostringstream s;
  // A refused outcome ends here, before anything below looks at its verification.
  if (o.refusal) {
    s << "refused: " << *o.refusal << "\n";
    return s.str();
  }
  const DesignRequest& r = o.request;
  const std::string unit = unit_of(r);
  s << filter_type_name(r.type) << " filter, " << o.result.taps.size() << " taps ("
    << type_description(o) << "), fs = " << format_number(r.fs) << unit;
  if (o.checked_taps)
    s << ", taps checked" << (o.checked_integers.empty() ? "" : " (" + o.checked_integers + ")")
      << "\n";
  else
    s << ", " << (o.engine == Engine::modern ? "modern" : "classic") << " engine\n";

  // The band table.
  std::vector<std::vector<std::string>> rows;
  // The header is a row like the others, so that it counts towards the column widths. The last
  // column, for PASS or FAIL, has no heading.
  rows.push_back({"band", std::string("edges") + (unit.empty() ? "" : " (Hz)"), "gain", "weight",
                  "target", "achieved", ""});
  const fir::Spec spec = r.spec();
  for (std::size_t k = 0; k < r.bands.size(); ++k) {
    const UserBand& u = r.bands[k];
    // A band without a check gets a default one, so that its row is still printed. Copying the
    // check avoids a reference to a temporary.
    const fir::BandCheck c =
        k < o.verification().bands.size() ? o.verification().bands[k] : fir::BandCheck{};
    std::string gain = profile_text(u.gain);
    if (r.type == FilterType::differentiator) gain = "slope " + gain;
    std::string weight = profile_text(u.weight);
    // The /f mark is read from the spec's band, which must therefore match the request's band of
    // the same index.
    if (spec.bands[k].weight_over_f) weight += " /f";
    rows.push_back({std::to_string(k + 1), format_number(u.lo) + " .. " + format_number(u.hi), gain,
                    weight, u.target ? target_text(*u.target) : "-", achieved_text(c),
                    u.target ? (c.target_met ? "PASS" : "FAIL") : ""});
  }
  // Sized by the header, so no row may have more cells than it; each row here has seven.
  std::vector<std::size_t> width(rows[0].size(), 0);
  for (const auto& row : rows)
    for (std::size_t c = 0; c < row.size(); ++c) width[c] = std::max(width[c], row[c].size());
  for (const auto& row : rows) {
    std::string line = " ";
    for (std::size_t c = 0; c < row.size(); ++c) {
      line += ' ';
      line += pad(row[c], width[c]);
    }
    // Removes the padding after the last filled cell, which would otherwise leave trailing spaces
    // on rows without a verdict.
    line.erase(line.find_last_not_of(' ') + 1);
    s << line << "\n";
  }
  // A region touching 0 or 0.5 has a band on one side at most, so it is called unconstrained and
  // not a transition.
  for (const auto& t : o.verification().transitions)
    s << (t.lo == 0.0 || t.hi == 0.5 ? "  unconstrained " : "  transition ")
      << format_digits(t.lo * r.fs, 6) << " .. " << format_digits(t.hi * r.fs, 6) << unit
      << ": peak " << format_digits(to_db(t.peak_gain), 4) << " dB at "
      << format_digits(t.peak_f * r.fs, 6) << unit << (t.bump ? "  WARNING: a bump" : "") << "\n";

  if (const auto hb = halfband_figures(o))
    s << "half-band: " << hb->zeros << " of the " << o.result.taps.size()
      << " taps are exactly 0 (every other one but the centre, exactly 1/2): "
      << hb->multiplications << " multiplications per output sample (one per pair of equal "
      << "non-zero taps; the centre 1/2 is a shift)\n";
  const double delay = (static_cast<double>(o.result.taps.size()) - 1.0) / 2.0;
  s << "group delay " << format_number(delay) << " samples";
  // At fs = 1 the seconds would only repeat the number of samples.
  if (r.fs != 1.0) s << " (" << format_digits(delay / r.fs, 6) << " s)";
  s << "\n";
  if (o.checked_taps) {
    // Checked taps have no iterations or convergence to report, only the error measured on them.
    s << "largest weighted error " << format_digits(o.verification().max_weighted_error, 6) << "\n";
  } else {
    s << "deviation " << format_digits(o.verification().max_weighted_error, 6)
      << " (largest weighted error, verified";
    // Without a level of its own the engine is given the verified value, so the difference below
    // is zero and no note is printed.
    const double engine_level = o.engine_level().value_or(o.verification().max_weighted_error);
    // A relative tolerance: with an error of 0.01 the note needs a difference above 1e-11, so that
    // mere rounding does not bring it up.
    if (std::fabs(engine_level - o.verification().max_weighted_error) >
        1e-9 * o.verification().max_weighted_error)
      s << "; the classic engine's own level " << format_digits(engine_level, 6);
    s << "), " << o.result.iterations
      << (o.result.iterations == 1 ? " iteration, " : " iterations, ")
      << (o.result.converged() ? "converged" : "NOT converged") << "\n";
    if (!o.result.message.empty()) s << "  " << o.result.message << "\n";
  }
  // From here to the end of the function v is the certificate's verification, that of the shorter
  // filter if the design was padded; the full taps' own figures are still read through
  // o.verification().
  const auto& v = o.padded() ? o.padded()->verification : o.verification();
  s << "optimality gap " << (std::isfinite(v.gap) ? format_digits(v.gap, 3) : "infinite")
    << " (certified";
  if (o.padded())
    s << " at the " << o.padded()->length << " taps designed, padded with zeros to "
      << o.result.taps.size();
  s << "; " << v.alternations << " alternations of " << v.needed << " needed";
  // A floor of 0 is not worth a mention and is left out.
  if (v.floor > 0) s << "; round-off floor " << format_digits(v.floor, 2);
  s << ")\n";
  if (o.search) {
    s << "length " << o.search->chosen << " found by search: estimate " << o.search->estimate
      << " (" << o.search->method << "), tried";
    // The lengths are listed in the order in which they are stored.
    for (std::size_t n : o.search->tried) s << " " << n;
    s << (r.weights_from_targets ? "; weights from the targets\n" : "; weights as given\n");
  }
  if (o.quantized) {
    const Quantized& q = *o.quantized;
    s << "quantized to " << q.bits << " bits, " << q.frac_bits << " fraction bits";
    if (q.saturated > 0) s << ", " << q.saturated << " taps clipped";
    s << ":";
    // Each band starts its own line with the newline in front, so the line is still open after the
    // loop and is ended further down.
    for (std::size_t k = 0; k < q.verification.bands.size(); ++k) {
      const auto& qc = q.verification.bands[k];
      const auto& fc = v.bands[k];
      s << "\n  band " << (k + 1) << " ";
      // One figure per band, chosen by what is finite for the quantized taps: attenuation first,
      // then ripple, and the deviation where neither exists.
      if (std::isfinite(qc.attenuation_db))
        s << "atten " << format_digits(qc.attenuation_db, 4) << " dB (float "
          << format_digits(fc.attenuation_db, 4) << " dB)";
      else if (std::isfinite(qc.ripple_db))
        s << "ripple " << format_digits(qc.ripple_db, 4) << " dB (float "
          << format_digits(fc.ripple_db, 4) << " dB)";
      else
        s << "dev " << format_digits(qc.deviation, 3) << " (float "
          << format_digits(fc.deviation, 3) << ")";
      // Judged on the quantized taps, so a band may pass in the table above and fail here.
      if (r.bands[k].target) s << (qc.target_met ? "  PASS" : "  FAIL");
    }
    s << "\n  largest weighted error " << format_digits(q.verification.max_weighted_error, 6)
      << " (float " << format_digits(o.verification().max_weighted_error, 6) << ")";
    s << "\n";
  }
  for (const auto& w : o.warnings) s << "warning: " << w << "\n";
  // An empty reason means success, the same test that the plot's title uses.
  const std::string why = failure_reason(o);
  s << (why.empty() ? "PASS" : "FAIL: " + why) << "\n";
  return s.str();
}

}  // namespace firfront

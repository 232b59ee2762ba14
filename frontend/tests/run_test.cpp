// Designs through the front end: units, the length search, checking given
// taps, quantization, the classic engine, and the exit statuses.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <optional>

#include "frontend/frontend.h"

namespace {

// These tests drive the front end from JSON text to its verdict. request() parses a spec, the
// parsed request goes to run() or check_taps(), and the outcome is read through exit_status(),
// summary() and to_json(). The statuses expected are 0 for a pass, 1 for a refusal and 2 for a
// filter that misses its targets or did not converge. The tests share only the lowpass48k text, so
// they can run in any order. If a spec is refused, request() records a failure and returns a
// default request, so the calling test carries on.
firfront::DesignRequest request(const std::string& json) {
  auto r = firfront::parse_spec_json(json);
  EXPECT_TRUE(r.ok()) << r.refusal;
  return r.ok() ? *r.value : firfront::DesignRequest{};
}

// Divided by fs the edges are 0.2, 0.25 and 0.5. Other tests rely on 61 taps meeting both targets
// in floating point while 8-bit taps do not.
const char* lowpass48k = R"({"taps": 61, "fs": 48000, "bands": [
    {"edges": [0, 9600], "gain": 1, "ripple_db": 0.5},
    {"edges": [12000, 24000], "gain": 0, "attenuation_db": 40}]})";

TEST(Run, HzAndNormalisedGiveTheSameTaps) {
  struct Pair {
    const char *hz, *normalised;
  };
  const Pair pairs[] = {
      {lowpass48k, R"({"taps": 61, "bands": [
          {"edges": [0, 0.2], "gain": 1, "ripple_db": 0.5},
          {"edges": [0.25, 0.5], "gain": 0, "attenuation_db": 40}]})"},
      {R"({"taps": 30, "type": "differentiator", "fs": 1000, "bands": [
          {"edges": [0, 400], "gain": 1}]})",
       R"({"taps": 30, "type": "differentiator", "bands": [{"edges": [0, 0.4], "gain": 1}]})"},
      {R"({"taps": 41, "fs": 48000, "bands": [
          {"edges": [0, 9600], "gain": 1, "weight": [[0, 1], [4800, 3], [9600, 1]]},
          {"edges": [12000, 24000], "gain": 0, "weight": [[12000, 10], [24000, 1]]}]})",
       R"({"taps": 41, "bands": [
          {"edges": [0, 0.2], "gain": 1, "weight": [[0, 1], [0.1, 3], [0.2, 1]]},
          {"edges": [0.25, 0.5], "gain": 0, "weight": [[0.25, 10], [0.5, 1]]}]})"},
  };
  for (const auto& p : pairs) {
    const auto a = firfront::run(request(p.hz));
    const auto b = firfront::run(request(p.normalised));
    ASSERT_FALSE(a.refusal) << *a.refusal;
    EXPECT_EQ(a.result.taps, b.result.taps) << p.hz;
    EXPECT_EQ(firfront::exit_status(a), firfront::exit_status(b));
    EXPECT_EQ(a.warnings.size(), b.warnings.size()) << p.hz;  // the same, in their units
  }
  // Normalised edges typed beside an fs in Hz are warned of.
  const auto typed = firfront::run(request(R"({"taps": 61, "fs": 48000, "bands": [
      {"edges": [0, 0.2], "gain": 1}, {"edges": [0.25, 0.5], "gain": 0}]})"));
  ASSERT_FALSE(typed.warnings.empty());
  EXPECT_NE(typed.warnings[0].find("every band edge is at or below 0.5 with fs = 48000 Hz"),
            std::string::npos)
      << typed.warnings[0];
}

TEST(Run, TapsAutoFindsAPassingLengthAndOneLessFails) {
  for (const char* spec : {R"({"taps": "auto", "bands": [
                               {"edges": [0, 0.2], "gain": 1, "ripple_db": 0.1},
                               {"edges": [0.25, 0.5], "gain": 0, "attenuation_db": 60,
                                "weight": 1}]})",
                           R"({"taps": "auto", "fs": 48000, "bands": [
                               {"edges": [0, 9600], "gain": 1, "ripple_db": 0.1},
                               {"edges": [12000, 24000], "gain": 0, "attenuation_db": 80}]})",
                           R"({"taps": "auto", "bands": [
                               {"edges": [0, 0.05], "gain": 0, "attenuation_db": 40},
                               {"edges": [0.1, 0.3], "gain": 1, "ripple_db": 1},
                               {"edges": [0.35, 0.5], "gain": 0, "attenuation_db": 40}]})"}) {
    const auto r = request(spec);
    const auto found = firfront::run(r);
    ASSERT_FALSE(found.refusal) << *found.refusal;
    ASSERT_TRUE(found.search);
    EXPECT_EQ(firfront::exit_status(found), 0) << firfront::summary(found);
    const std::size_t n = found.result.taps.size();
    EXPECT_EQ(found.search->chosen, n);
    EXPECT_FALSE(found.search->tried.empty());
    EXPECT_GT(found.search->estimate, 0u);
    // The length found, typed in, gives the same taps (one weights rule for
    // every length); one tap less misses a target.
    auto typed = nlohmann::json::parse(spec);
    typed["taps"] = n;
    const auto same = firfront::run(request(typed.dump()));
    EXPECT_EQ(same.result.taps, found.result.taps);
    EXPECT_EQ(firfront::exit_status(same), 0);
    typed["taps"] = n - 1;
    const auto less = firfront::run(request(typed.dump()));
    ASSERT_FALSE(less.refusal) << *less.refusal;
    EXPECT_EQ(firfront::exit_status(less), 2) << firfront::summary(less);
    // Well short, the failure says about how many taps would do.
    typed["taps"] = n / 2;
    firfront::RunOptions suggest;
    suggest.suggest = true;
    const auto suggested = firfront::run(request(typed.dump()), suggest);
    EXPECT_EQ(suggested.suggested, n);  // the search's answer, verified
    EXPECT_EQ(firfront::to_json(suggested)["suggested_taps"], n);
    const std::string why = firfront::failure_reason(firfront::run(request(typed.dump())));
    EXPECT_NE(why.find("about " + std::to_string(found.search->estimate) +
                       " taps would meet the targets"),
              std::string::npos)
        << why;
    // The JSON says how the length was found.
    const auto j = firfront::to_json(found);
    EXPECT_EQ(j["estimate"]["chosen"], n);
    EXPECT_EQ(j["length"], n);
  }
}

TEST(Run, CheckedTapsPassAndADamagedTapFails) {
  const auto r = request(lowpass48k);
  const auto designed = firfront::run(r);
  ASSERT_FALSE(designed.refusal);
  ASSERT_EQ(firfront::exit_status(designed), 0) << firfront::summary(designed);
  const auto same = firfront::check_taps(r, designed.result.taps);
  EXPECT_EQ(firfront::exit_status(same), 0) << firfront::summary(same);
  EXPECT_TRUE(same.checked_taps);

  // A symmetric change of one tap pair keeps linear phase but breaks the design.
  auto damaged = designed.result.taps;
  // With 61 taps the mirror of index 20 is 40, and both move by the same amount. Together they
  // shift the gain by up to 0.02, which happens at 0.3 in the stop band, where 40 dB allows only
  // 0.01.
  damaged[20] += 0.01;
  damaged[damaged.size() - 1 - 20] += 0.01;
  const auto bad = firfront::check_taps(r, damaged);
  ASSERT_FALSE(bad.refusal);
  EXPECT_EQ(firfront::exit_status(bad), 2);
  EXPECT_NE(firfront::summary(bad).find("FAIL"), std::string::npos);

  // One tap alone: no longer linear phase, refused.
  auto skewed = designed.result.taps;
  // The mirror tap, index 57, stays as it was. A mismatch of 1e-6 must already count as asymmetry.
  skewed[3] += 1e-6;
  const auto refused = firfront::check_taps(r, skewed);
  ASSERT_TRUE(refused.refusal);
  EXPECT_NE(refused.refusal->find("neither symmetric nor antisymmetric"), std::string::npos);
  EXPECT_EQ(firfront::exit_status(refused), 1);

  // Symmetric taps against a spec that wants antisymmetric ones.
  auto hilbert = request(R"({"taps": 61, "type": "hilbert",
                             "bands": [{"edges": [0.05, 0.45], "gain": 1}]})");
  const auto wrong = firfront::check_taps(hilbert, designed.result.taps);
  ASSERT_TRUE(wrong.refusal);
  EXPECT_NE(wrong.refusal->find("symmetric"), std::string::npos);
}

TEST(Run, QuantizedFilterIsVerifiedToo) {
  firfront::RunOptions options;
  options.quantize = firfront::QuantizeOptions{8, std::nullopt, false};
  const auto o = firfront::run(request(lowpass48k), options);
  ASSERT_TRUE(o.quantized);
  const auto& q = *o.quantized;
  EXPECT_EQ(q.frac_bits, 7);
  for (std::size_t k = 0; k < q.taps.size(); ++k) {
    EXPECT_EQ(q.taps[k], static_cast<double>(q.integers[k]) / 128);
    EXPECT_LE(std::fabs(q.taps[k] - o.result.taps[k]), 0.5 / 128 + 1e-15);
  }
  // Eight bits cannot hold 40 dB: the rounded filter's attenuation is shown
  // beside the float one, and it costs the status.
  const double float_db = o.verification().bands[1].attenuation_db;
  const double fixed_db = q.verification.bands[1].attenuation_db;
  EXPECT_LT(fixed_db, float_db);
  EXPECT_EQ(firfront::exit_status(o), 2);
  EXPECT_NE(firfront::failure_reason(o).find("after quantization"), std::string::npos);
  EXPECT_NE(firfront::summary(o).find("float"), std::string::npos);

  // Auto scale: the most fraction bits that hold the largest tap.
  const auto scaled = firfront::quantize(o, {16, std::nullopt, true});
  double peak = 0;
  for (double x : o.result.taps) peak = std::max(peak, std::fabs(x));
  EXPECT_LE(std::nearbyint(peak * std::ldexp(1.0, scaled.frac_bits)), 32767);
  EXPECT_GT(std::nearbyint(peak * std::ldexp(1.0, scaled.frac_bits + 1)), 32767);
  EXPECT_EQ(scaled.saturated, 0u);
}

// The rounded filter's verification stops for the run's reasons as the
// design's does: the cancel flag, the predicate and the deadline, each
// already saying stop when the verification starts.
TEST(Run, QuantizedVerificationHonoursTheRunsReasonsToStop) {
  const auto o = firfront::run(request(lowpass48k));
  ASSERT_FALSE(o.refusal);
  std::atomic<bool> cancel{true};
  const struct {
    const char* name;
    firfront::RunOptions run;
    const char* says;
  } cases[] = {
      {"cancel flag",
       [&] {
         firfront::RunOptions r;
         r.cancel = &cancel;
         return r;
       }(),
       "cancelled"},
      {"interrupt predicate",
       [] {
         firfront::RunOptions r;
         r.interrupted = [] { return true; };
         return r;
       }(),
       "cancelled"},
      {"deadline",
       [] {
         firfront::RunOptions r;
         r.deadline = std::chrono::steady_clock::now();
         return r;
       }(),
       "deadline passed"},
  };
  const firfront::QuantizeOptions q16{16, std::nullopt, false};
  for (const auto& c : cases) {
    const auto q = firfront::quantize(o, q16, c.run);
    ASSERT_TRUE(q.verification.refusal) << c.name;
    EXPECT_NE(q.verification.refusal->find(c.says), std::string::npos)
        << c.name << ": " << *q.verification.refusal;
    EXPECT_TRUE(q.verification.bands.empty()) << c.name;
    // No verdict from taps that were not verified.
    auto with = o;
    firfront::attach_quantization(with, q16, c.run);
    ASSERT_TRUE(with.refusal) << c.name;
    EXPECT_EQ(firfront::exit_status(with), 1) << c.name;
  }
  // Without a reason to stop, the same rounding is verified in full.
  const auto full = firfront::quantize(o, q16);
  EXPECT_FALSE(full.verification.refusal);
  EXPECT_EQ(full.verification.bands.size(), o.verification().bands.size());
}

TEST(Run, ResultJsonHasTheContractKeys) {
  const auto o = firfront::run(request(lowpass48k));
  const auto j = firfront::to_json(o);
  for (const char* key : {"taps", "length", "type", "fs", "deviation", "converged", "iterations",
                          "extremal_frequencies", "bands", "verify"})
    EXPECT_TRUE(j.contains(key)) << key;
  EXPECT_EQ(j["length"], 61);
  EXPECT_EQ(j["fs"], 48000);
  EXPECT_EQ(j["group_delay"]["samples"], 30.0);
  EXPECT_EQ(j["group_delay"]["seconds"], 30.0 / 48000);
  EXPECT_NE(firfront::summary(o).find("group delay 30 samples (0.000625 s)"), std::string::npos);
  EXPECT_EQ(j["type"], "bandpass");
  for (const char* key : {"pass", "optimality_gap", "alternations"})
    EXPECT_TRUE(j["verify"].contains(key)) << key;
  const auto& b0 = j["bands"][0];
  for (const char* key : {"edges", "gain", "weight", "deviation", "ripple_db", "target",
                          "target_met", "transition_peak_db", "alternations"})
    EXPECT_TRUE(b0.contains(key)) << key;
  // An optimal design has at least the n + 1 extrema it needs across its bands.
  EXPECT_GE(b0["alternations"].get<int>() + j["bands"][1]["alternations"].get<int>(),
            j["verify"]["needed"].get<int>());
  EXPECT_EQ(b0["target"]["ripple_db"], 0.5);
  EXPECT_TRUE(j["bands"][1].contains("attenuation_db"));
  EXPECT_FALSE(j["bands"][1].contains("transition_peak_db"));  // no gap after the last band
  // Extremal frequencies in the design's units.
  for (double f : j["extremal_frequencies"]) {
    EXPECT_GE(f, 0);
    EXPECT_LE(f, 24000);
  }
  EXPECT_EQ(firfront::to_json(firfront::run(request(R"({"taps": 20, "bands": [
      {"edges": [0, 0.2], "gain": 1}, {"edges": [0.3, 0.5], "gain": 0}]})")))["status"],
            0);
}

TEST(Run, LimitsRefuseBeforeDesigning) {
  firfront::RunOptions options;
  options.max_length = 50;
  const auto o = firfront::run(request(lowpass48k), options);
  ASSERT_TRUE(o.refusal);
  EXPECT_NE(o.refusal->find("limit of 50"), std::string::npos);
  EXPECT_EQ(firfront::to_json(o), nlohmann::json({{"error", *o.refusal}}));
}

TEST(Run, NothingDesignedIsARefusalWithoutTaps) {
  // The interpolation on the first reference is non-finite: the engine has
  // no taps to give, only zeros in their place.
  const auto o = firfront::run(request(R"({"taps": 5, "type": "hilbert", "bands": [
      {"edges": [1e-141, 1e-140], "gain": 1e200}, {"edges": [1e-10, 0.5], "gain": 0, "weight": 1e6}]})"));
  ASSERT_TRUE(o.refusal);
  EXPECT_NE(o.refusal->find("no design was made"), std::string::npos) << *o.refusal;
  EXPECT_EQ(firfront::exit_status(o), 1);
  EXPECT_EQ(firfront::export_file(o, firfront::Format::txt), "");
  // A design the caller stopped is the caller's to report: not a refusal.
  std::atomic<bool> cancel{true};
  firfront::RunOptions options;
  options.cancel = &cancel;
  const auto stopped = firfront::run(request(lowpass48k), options);
  EXPECT_FALSE(stopped.refusal);
  EXPECT_EQ(stopped.result.stop, fir::Stop::cancelled);
}

TEST(Run, TapsTimesBandsAreCapped) {
  // 10^8 taps (the reader's largest) over 20 bands: refused before any work.
  std::string bands;
  for (int k = 0; k < 20; ++k)
    bands += std::string(k ? ", " : "") + "{\"edges\": [" + std::to_string(k * 0.025) + ", " +
             std::to_string(k * 0.025 + 0.01) + "], \"gain\": " + std::to_string(k % 2) + "}";
  const auto o = firfront::run(request(R"({"taps": 100000000, "bands": [)" + bands + "]}"), {});
  ASSERT_TRUE(o.refusal);
  EXPECT_NE(o.refusal->find("100000000 taps with 20 bands"), std::string::npos) << *o.refusal;
}

TEST(Run, TransitionBumpIsWarnedWithoutChangingTheStatus) {
  // A wide unconstrained gap beside a narrow pass band lets the gain rise there.
  const auto o = firfront::run(request(R"({"taps": 61, "bands": [
      {"edges": [0, 0.1], "gain": 0}, {"edges": [0.15, 0.2], "gain": 1},
      {"edges": [0.4, 0.5], "gain": 0}]})"));
  ASSERT_FALSE(o.refusal);
  bool bump = false;
  for (const auto& t : o.verification().transitions) bump = bump || t.bump;
  ASSERT_TRUE(bump) << firfront::summary(o);
  ASSERT_FALSE(o.warnings.empty());
  EXPECT_NE(o.warnings[0].find("above the bands beside it"), std::string::npos);
  EXPECT_EQ(firfront::exit_status(o), o.result.converged() ? 0 : 2);
}

// The verdict comes from the verification of the taps the user gets, for
// either engine and with quantization: the status, the JSON's verdict and
// stop code, and the summary's last line agree.
TEST(Run, VerdictsComeFromTheVerifiedTaps) {
  struct Row {
    const char* id;
    const char* spec;
    std::optional<firfront::QuantizeOptions> quantize;
    int status;
    const char* stop;
    const char* why;  // in failure_reason, or "" for a PASS
  };
  const char* lowpass63 = R"({"taps": 63, "bands": [
      {"edges": [0, 0.2], "gain": 1}, {"edges": [0.25, 0.5], "gain": 0}]})";
  const Row rows[] = {
      {"classic, unsound: two alternations of 37", R"({"taps": 71, "engine": "classic", "bands": [
           {"edges": [0, 0.1], "gain": 1}, {"edges": [0.125, 0.35], "gain": 0}]})",
       std::nullopt, 2, "certificate_missed", "not converged: its taps miss their certificate"},
      {"classic, sound", R"({"taps": 32, "engine": "classic", "bands": [
           {"edges": [0, 0.2], "gain": 1}, {"edges": [0.3, 0.5], "gain": 0}]})",
       std::nullopt, 0, "converged", ""},
      {"modern, taps miss the certificate", R"({"taps": 71, "bands": [
           {"edges": [0, 0.1], "gain": 1}, {"edges": [0.125, 0.35], "gain": 0}]})",
       std::nullopt, 2, "certificate_missed", "not converged: its taps miss their certificate"},
      {"an exact fit: a pure delay", R"({"taps": 3, "bands": [{"edges": [0, 0.5], "gain": 1}]})",
       std::nullopt, 0, "exact_fit", ""},
      {"an exact fit, classic", R"({"taps": 3, "engine": "classic", "bands": [
           {"edges": [0, 0.5], "gain": 1}]})",
       std::nullopt, 0, "exact_fit", ""},
      {"quantized, taps clip, no target", lowpass63, firfront::QuantizeOptions{8, 12, false}, 2,
       "converged", "taps clip at 8 bits with 12 fraction bits"},
      {"quantized, no clip, no target", lowpass63, firfront::QuantizeOptions{16, 15, false}, 0,
       "converged", ""},
      {"a target missed", R"({"taps": 21, "bands": [{"edges": [0, 0.2], "gain": 1},
           {"edges": [0.25, 0.5], "gain": 0, "attenuation_db": 80}]})",
       std::nullopt, 2, "converged", "band 2 misses its target"},
  };
  for (const Row& row : rows) {
    firfront::RunOptions options;
    options.quantize = row.quantize;
    const auto o = firfront::run(request(row.spec), options);
    ASSERT_FALSE(o.refusal) << row.id << ": " << *o.refusal;
    const std::string summary = firfront::summary(o);
    EXPECT_EQ(firfront::exit_status(o), row.status) << row.id << "\n" << summary;
    const auto j = firfront::to_json(o);
    EXPECT_EQ(j["status"], row.status) << row.id;
    EXPECT_EQ(j["verdict"], row.status == 0 ? "PASS" : "FAIL") << row.id;
    EXPECT_EQ(j["stop"], row.stop) << row.id;
    EXPECT_EQ(j["converged"], std::string(row.stop) != "certificate_missed") << row.id;
    const std::string why = firfront::failure_reason(o);
    EXPECT_NE(why.find(row.why), std::string::npos) << row.id << ": " << why;
    // The summary ends in the verdict; the engine's sentence starts with the outcome.
    const std::string last = row.status == 0 ? "\nPASS\n" : "\nFAIL: " + why + "\n";
    EXPECT_EQ(summary.substr(summary.size() - last.size()), last) << row.id;
    EXPECT_EQ(o.result.message.rfind(o.result.converged() ? "Converged" : "Not converged", 0), 0u)
        << row.id << ": " << o.result.message;
    // The deviation shown is the verified one; the classic engine's own level,
    // where it differs, is labelled as the engine's.
    EXPECT_EQ(j["deviation"], o.verification().max_weighted_error) << row.id;
  }
  const auto classic = firfront::run(request(rows[0].spec));
  EXPECT_NE(firfront::summary(classic).find("the classic engine's own level"), std::string::npos);
}

TEST(Run, PaddedDesignIsCertifiedAtItsDesignedLength) {
  // The optimum lies below double precision: a shorter design padded with zeros.
  const auto o = firfront::run(request(R"({"taps": 542, "bands": [
      {"edges": [0, 0.155], "gain": 1}, {"edges": [0.2, 0.5], "gain": 0}]})"));
  ASSERT_FALSE(o.refusal);
  ASSERT_TRUE(o.padded()) << firfront::summary(o);
  EXPECT_LT(o.padded()->length, 542u);
  EXPECT_EQ(firfront::exit_status(o), 0) << firfront::summary(o);
  const auto j = firfront::to_json(o);
  EXPECT_EQ(j["verify"]["certified_length"], o.padded()->length);
  ASSERT_TRUE(j["verify"]["optimality_gap"].is_number());
  EXPECT_NE(firfront::summary(o).find("padded with zeros to 542"), std::string::npos);
}

TEST(Run, TransitionsBelongToTheGapTheyAreIn) {
  // Bands 1 and 2 touch: the only transition, 0.2 .. 0.3, follows band 2.
  const auto o = firfront::run(request(R"({"taps": 61, "bands": [
      {"edges": [0, 0.1], "gain": 1}, {"edges": [0.1, 0.2], "gain": 1},
      {"edges": [0.3, 0.5], "gain": 0}]})"));
  ASSERT_FALSE(o.refusal) << *o.refusal;
  const auto j = firfront::to_json(o);
  EXPECT_FALSE(j["bands"][0].contains("transition_peak_db"));
  ASSERT_TRUE(j["bands"][1].contains("transition_peak_f"));
  const double f = j["bands"][1]["transition_peak_f"];
  EXPECT_GE(f, 0.2);
  EXPECT_LE(f, 0.3);
  EXPECT_FALSE(j["bands"][2].contains("transition_peak_db"));
}

// A region no band holds, where the best filter for the bands grows without
// bound: the verification finds it, the message names it with its peak and
// the band to add (with the weight or target that holds it), for a fixed
// length and for auto; following the advice gives a passing design.
TEST(Run, UnconstrainedRegionsSayWhatToAdd) {
  struct Row {
    const char* id;
    const char* spec;
    std::vector<const char*> says;  // in the warnings, or in the refusal
    const char* followed;           // the design with the band added
    int status = 2;                 // of the design, when not refused
  };
  const Row rows[] = {
      {"above the last band, fixed length",
       R"({"taps": 71, "bands": [
           {"edges": [0, 0.1], "gain": 1}, {"edges": [0.125, 0.35], "gain": 0}]})",
       {"the response between 0.35 and 0.5 is unconstrained", "rises to +2",
        "add a band 0.36 .. 0.5 with gain 0 and weight 0.02,"},
       R"({"taps": 71, "bands": [{"edges": [0, 0.1], "gain": 1},
           {"edges": [0.125, 0.35], "gain": 0}, {"edges": [0.36, 0.5], "gain": 0, "weight": 0.02}]})"},
      {"above the last band, auto",
       R"({"taps": "auto", "fs": 96000, "bands": [
           {"edges": [0, 9600], "gain": 1, "ripple_db": 0.1},
           {"edges": [12000, 24000], "gain": 0, "attenuation_db": 80}]})",
       {"no length tried meets every target: the response between 24000 Hz and 48000 Hz is "
        "unconstrained",
        "add a band 24960 Hz .. 48000 Hz with gain 0 and attenuation_db 20"},
       R"({"taps": "auto", "fs": 96000, "bands": [
           {"edges": [0, 9600], "gain": 1, "ripple_db": 0.1},
           {"edges": [12000, 24000], "gain": 0, "attenuation_db": 80},
           {"edges": [24960, 48000], "gain": 0, "attenuation_db": 20}]})"},
      {"a wide transition beside stop bands (converged, warned)",
       R"({"taps": 200, "bands": [
           {"edges": [0, 0.29], "gain": 0}, {"edges": [0.301, 0.36], "gain": 1},
           {"edges": [0.402, 0.5], "gain": 0}]})",
       {"the response between 0.36 and 0.402 is unconstrained",
        "add a band 0.3644 .. 0.3976 with gain 0 and weight 0.01,"},
       R"({"taps": 200, "bands": [{"edges": [0, 0.29], "gain": 0},
           {"edges": [0.301, 0.36], "gain": 1}, {"edges": [0.3644, 0.3976], "gain": 0, "weight": 0.01},
           {"edges": [0.402, 0.5], "gain": 0}]})",
       0},
  };
  for (const Row& row : rows) {
    const auto o = firfront::run(request(row.spec));
    std::string text = o.refusal ? *o.refusal : "";
    for (const auto& w : o.warnings) text += w + "\n";
    for (const char* words : row.says)
      EXPECT_NE(text.find(words), std::string::npos) << row.id << ": " << text;
    EXPECT_EQ(text.find("loosen"), std::string::npos) << row.id;
    if (!o.refusal) {
      EXPECT_EQ(firfront::exit_status(o), row.status) << row.id;
    }
    if (!o.refusal && row.status == 2) {
      EXPECT_NE(firfront::failure_reason(o).find("is unconstrained and rises to"),
                std::string::npos)
          << firfront::failure_reason(o);
    }
    const auto followed = firfront::run(request(row.followed));
    ASSERT_FALSE(followed.refusal) << row.id << ": " << *followed.refusal;
    EXPECT_EQ(firfront::exit_status(followed), 0) << row.id << "\n" << firfront::summary(followed);
  }
}

// Designs that hold: a narrow bandpass of 1,095 taps, and a piecewise pass
// band whose transition rises to +163 dB (warned, not stopped).
TEST(Run, LongAndPiecewiseDesignsHoldTheirCertificate) {
  const auto narrow = firfront::run(request(R"({"taps": 1095, "bands": [
      {"edges": [0, 0.2005683], "gain": 0, "weight": 4.441},
      {"edges": [0.2015177, 0.2943434], "gain": 1, "weight": 5.029},
      {"edges": [0.2950951, 0.5], "gain": 0, "weight": 1.459}]})"));
  EXPECT_TRUE(narrow.result.converged()) << narrow.result.message;
  EXPECT_EQ(firfront::exit_status(narrow), 0);
  const auto piecewise = firfront::run(request(R"({"taps": 350, "bands": [
      {"edges": [0, 0.25], "gain": [[0, 1], [0.1, 1.2], [0.25, 0.6]]},
      {"edges": [0.3, 0.5], "gain": 0, "weight": 4}]})"));
  EXPECT_TRUE(piecewise.result.converged()) << piecewise.result.message;
  EXPECT_EQ(firfront::exit_status(piecewise), 0);
  ASSERT_EQ(piecewise.warnings.size(), 1u);
  EXPECT_NE(piecewise.warnings[0].find("rises to +16"), std::string::npos) << piecewise.warnings[0];
}

// The result's `spec` is the design as resolved (the length found, the
// weights designed with, the engine): fed back, as JSON or as the TOML file
// --format toml writes, it gives the same taps.
TEST(Run, ResolvedSpecReproducesTheDesign) {
  for (const char* spec : {
           R"({"taps": "auto", "fs": 48000, "bands": [
               {"edges": [0, 9600], "gain": 1, "ripple_db": 0.1},
               {"edges": [12000, 24000], "gain": 0, "attenuation_db": 80}]})",
           R"({"taps": 41, "fs": 48000, "bands": [
               {"edges": [0, 9600], "gain": [[0, 1], [9600, 1.2]], "weight": [[0, 1], [9600, 3]]},
               {"edges": [12000, 24000], "gain": 0, "weight": [1, 10]}]})",
           R"({"taps": 30, "type": "differentiator", "bands": [
               {"edges": [0, 0.4], "gain": 1, "deviation": 0.01}]})",
           R"({"taps": 32, "engine": "classic", "grid_density": 20, "bands": [
               {"edges": [0, 0.2], "gain": 1}, {"edges": [0.3, 0.5], "gain": 0, "weight": 5}]})",
       }) {
    const auto first = firfront::run(request(spec));
    ASSERT_FALSE(first.refusal) << *first.refusal;
    const auto resolved = firfront::to_json(first)["spec"];
    const auto again = firfront::parse_spec_value(resolved);
    ASSERT_TRUE(again.ok()) << again.refusal;
    EXPECT_EQ(firfront::run(*again.value).result.taps, first.result.taps) << resolved.dump();
    const std::string toml = firfront::export_file(first, firfront::Format::toml);
    const auto from_toml = firfront::parse_spec_toml(toml);
    ASSERT_TRUE(from_toml.ok()) << from_toml.refusal << "\n" << toml;
    EXPECT_EQ(firfront::run(*from_toml.value).result.taps, first.result.taps) << toml;
  }
}

}  // namespace

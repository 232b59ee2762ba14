// Half-band filters through the front end: the optimum of the two bands
// (against fir::design of the same bands), the exact zeros and centre, the
// refusals, the length search, checked taps whose zeros are not 0, and the C
// header's index array compiled by the C compiler.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "frontend/frontend.h"
#include "frontend/tests/run_command.h"

namespace {

std::string halfband_json(const std::string& taps, double fp, double stop, double fs = 1.0,
                          const std::string& extra = "") {
  std::ostringstream s;
  s.precision(17);
  s << R"({"type": "halfband", "taps": )" << taps << R"(, "fs": )" << fs
    << R"(, "bands": [{"edges": [0, )" << fp << R"(], "gain": 1, "ripple_db": 0.1)" << extra
    << R"(}, {"edges": [)" << stop << ", " << fs / 2 << R"(], "gain": 0, "attenuation_db": 60}]})";
  return s.str();
}

firfront::Outcome design(const std::string& json) {
  auto r = firfront::parse_spec_json(json);
  EXPECT_TRUE(r.ok()) << r.refusal;
  if (!r.ok()) return {};
  auto o = firfront::run(*r.value);
  EXPECT_FALSE(o.refusal) << *o.refusal;
  return o;
}

// Every tap at an odd index but the centre is +0.0, the centre 0.5, bit for bit.
void expect_halfband_taps(const std::vector<double>& h) {
  ASSERT_EQ(h.size() % 4, 3u);
  const std::size_t c = h.size() / 2;
  EXPECT_EQ(h[c], 0.5);
  for (std::size_t j = 1; j < h.size(); j += 2)
    if (j != c) {
      EXPECT_TRUE(h[j] == 0.0 && !std::signbit(h[j])) << "h[" << j << "] = " << h[j];
    }
  for (std::size_t j = 0; j < h.size(); j += 2) EXPECT_NE(h[j], 0.0) << j;
}

// The half-band optimum is the optimum of its two bands: fir::design of the
// same bands at the same length, with the general exchange, reaches the
// same deviation.  The goal design: 1,023 taps at fp = 0.2475, about 87 dB,
// certified to 1e-9.
TEST(Halfband, IsTheOptimumOfItsBandsWithExactZeros) {
  struct Case {
    std::size_t taps;
    double fp, min_atten_db;
  };
  for (const Case c : {Case{3, 0.1, 9}, Case{59, 0.2, 98}, Case{1023, 0.2475, 87}}) {
    SCOPED_TRACE(c.taps);
    const auto o = design(halfband_json(std::to_string(c.taps), c.fp, 0.5 - c.fp));
    ASSERT_EQ(o.result.taps.size(), c.taps);
    EXPECT_TRUE(o.result.converged()) << o.result.message;
    EXPECT_LE(o.result.gap(), 1e-9);
    EXPECT_GE(o.verification().bands[1].attenuation_db, c.min_atten_db);
    // The deviations are equal by construction.
    EXPECT_NEAR(o.verification().bands[0].deviation, o.verification().bands[1].deviation,
                1e-9 * o.verification().bands[1].deviation);
    expect_halfband_taps(o.result.taps);

    const fir::Spec spec{
        c.taps,
        fir::Symmetry::symmetric,
        {fir::Band::constant(0, c.fp, 1), fir::Band::constant(0.5 - c.fp, 0.5, 0)}};
    const fir::Result general = fir::design(spec);
    ASSERT_TRUE(general.converged()) << general.message;
    EXPECT_NEAR(o.result.weighted_error(), general.weighted_error(),
                1e-8 * general.weighted_error());
  }
}

TEST(Halfband, InHzAndBackThroughItsResolvedDesign) {
  const auto hz = design(halfband_json("43", 9000, 15000, 48000));
  const auto normalised = design(halfband_json("43", 0.1875, 0.3125));
  EXPECT_EQ(hz.result.taps, normalised.result.taps);
  // The resolved design (no weights: they do not apply) gives the same taps.
  const auto again = design(firfront::request_to_json(hz.request).dump());
  EXPECT_EQ(again.result.taps, hz.result.taps);
  const std::string summary = firfront::summary(hz);
  EXPECT_NE(summary.find("20 of the 43 taps are exactly 0"), std::string::npos) << summary;
  EXPECT_NE(summary.find("11 multiplications per output sample"), std::string::npos) << summary;
  const auto json = firfront::to_json(hz);
  EXPECT_EQ(json["halfband"]["multiplications"], 11);
  EXPECT_EQ(json["halfband"]["nonzero_taps"], 23);
  for (const auto& j : json["halfband"]["zero_taps"]) EXPECT_EQ(hz.result.taps[j], 0.0) << j;
  EXPECT_EQ(json["halfband"]["zero_taps"].size(), 20u);
}

TEST(Halfband, RefusesWhatTheTypeCannotTake) {
  struct Case {
    std::string json, says;
  };
  const Case cases[] = {
      {halfband_json("1021", 0.2475, 0.2525), "give 1019 or 1023 taps"},
      {halfband_json("1024", 0.2475, 0.2525),
       "an even length, have no centre tap: a half-band "
       "filter is symmetric about its centre tap of 1/2: "
       "give 1023 or 1027 taps"},
      {halfband_json("1", 0.2, 0.3), "give 3 taps"},
      {halfband_json("5", 0.2, 0.3), "give 3 or 7 taps"},
      {halfband_json("1023", 0.2475, 0.26),
       "the pass edge 0.2475 needs the stop edge 0.2525, and the stop edge 0.26 implies the pass "
       "edge 0.24"},
      {halfband_json("43", 9000, 14000, 48000),
       "symmetric about fs/4 = 12000 Hz: the pass edge 9000 Hz needs the stop edge 15000 Hz, and "
       "the stop edge 14000 Hz implies the pass edge 10000 Hz"},
      {halfband_json("43", 0.3, 0.2), "overlaps"},
      {halfband_json("43", 0.2, 0.3, 1.0, R"(, "weight": 2)"), "weights do not apply"},
      {R"({"type": "halfband", "taps": 43, "engine": "classic", "bands": [
          {"edges": [0, 0.2], "gain": 1}, {"edges": [0.3, 0.5], "gain": 0}]})",
       "designed by the modern engine"},
      {R"({"type": "halfband", "taps": 43, "bands": [{"edges": [0, 0.2], "gain": 1}]})",
       "a half-band filter has two bands"},
      {R"({"type": "halfband", "taps": 43, "bands": [
          {"edges": [0, 0.2], "gain": 2}, {"edges": [0.3, 0.5], "gain": 0}]})",
       "edges [0, fp] and gain 1"},
  };
  for (const Case& c : cases) {
    const auto r = firfront::parse_spec_json(c.json);
    ASSERT_FALSE(r.ok()) << c.json;
    EXPECT_NE(r.refusal.find(c.says), std::string::npos) << r.refusal;
  }
}

// "taps": "auto" finds the shortest 4k + 3 that meets the targets: 4 fewer
// taps miss them.
TEST(Halfband, SearchFindsTheShortestLengthOfTheType) {
  const auto o = design(halfband_json("\"auto\"", 0.2, 0.3));
  ASSERT_TRUE(o.search);
  const std::size_t n = o.result.taps.size();
  EXPECT_EQ(n % 4, 3u);
  EXPECT_EQ(firfront::exit_status(o), 0) << firfront::failure_reason(o);
  expect_halfband_taps(o.result.taps);
  const auto shorter = design(halfband_json(std::to_string(n - 4), 0.2, 0.3));
  EXPECT_FALSE(shorter.verification().pass);
}

// Given taps are checked for the zeros and the centre a half-band filter
// holds exactly: one tap off by a unit of rounding fails, naming the tap.
TEST(Halfband, CheckCatchesZerosThatAreNotZero) {
  const std::string json = halfband_json("43", 0.2, 0.3);
  const auto o = design(json);
  const auto request = *firfront::parse_spec_json(json).value;
  EXPECT_EQ(firfront::exit_status(firfront::check_taps(request, o.result.taps)), 0);
  struct Case {
    std::size_t tap;
    double value;
    const char* says;
  };
  for (const Case c :
       {Case{5, 1e-17, "tap h[5] is 1e-17, not 0"}, Case{1, -1e-300, "tap h[1] is -1e-300, not 0"},
        Case{21, 0.5 + 0x1p-53, "the centre tap h[21] is 0.5000000000000001, not 1/2"}}) {
    std::vector<double> taps = o.result.taps;
    taps[c.tap] = c.value;
    if (c.tap != 21) taps[42 - c.tap] = c.value;  // still symmetric
    const auto checked = firfront::check_taps(request, taps);
    EXPECT_EQ(firfront::exit_status(checked), 2);
    EXPECT_NE(firfront::failure_reason(checked).find(c.says), std::string::npos)
        << firfront::failure_reason(checked);
    EXPECT_EQ(firfront::to_json(checked).count("halfband"), 0u);
  }
  std::vector<double> longer = o.result.taps;
  longer.insert(longer.begin(), 0.0);
  longer.push_back(0.0);
  const auto refused = firfront::check_taps(request, longer);
  ASSERT_TRUE(refused.refusal);
  EXPECT_NE(refused.refusal->find("give 43 or 47 taps"), std::string::npos) << *refused.refusal;
}

// The C header's index array lists exactly the non-zero taps: a filter that
// multiplies only those gives the full sum.  The header still reads back as
// the taps.
TEST(Halfband, CHeaderMarksTheZeroTapsForTheCCompiler) {
  const auto o = design(R"({"type": "halfband", "taps": 23, "name": "hb", "bands": [
      {"edges": [0, 0.2], "gain": 1}, {"edges": [0.3, 0.5], "gain": 0}]})");
  const std::string header = firfront::export_file(o, firfront::Format::h);
  const std::string dir = testing::TempDir() + "halfband_" + std::to_string(::getpid());
  std::filesystem::create_directories(dir);
  std::ofstream(dir + "/hb.h") << header;
  std::ofstream(dir + "/main.c")
      << "#include <stdio.h>\n#include \"hb.h\"\n"
         "int main(void) {\n"
         "  int listed[HB_LENGTH] = {0};\n"
         "  for (int k = 0; k < HB_NONZERO; ++k) listed[hb_nonzero[k]] = 1;\n"
         "  for (int k = 0; k < HB_LENGTH; ++k)\n"
         "    if (listed[k] != (hb[k] != 0.0)) return 1;\n"
         "  printf(\"%d\\n\", HB_NONZERO);\n"
         "  return 0;\n}\n";
  run_command("cc -std=c99 -Wall -Wextra -Werror -pedantic " + dir + "/main.c -o " + dir +
              "/main 2>&1");
  EXPECT_EQ(run_command(dir + "/main"), "13\n");
  const auto back = firfront::read_taps(header);
  ASSERT_TRUE(back.ok()) << back.refusal;
  EXPECT_EQ(*back.value, o.result.taps);
  std::filesystem::remove_all(dir);
}

}  // namespace

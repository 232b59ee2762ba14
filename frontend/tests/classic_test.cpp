// "engine": "classic" gives the remezfir program's taps: its report's 8
// digits against the values the front end returns, for a few specs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <regex>

#include "frontend/frontend.h"

namespace {

struct Case {
  const char* name;
  const char* dialogue;  // the answers typed to remezfir
  const char* spec;      // the same filter for the front end
};

// The taps of remezfir's report: H( k) = value = H(N+1-k).
std::vector<double> report_taps(const std::string& name, const std::string& answers,
                                std::size_t n) {
  // A name of this process's own: runs of the suite side by side must not
  // share the file.
  const std::string path =
      testing::TempDir() + "/answers_" + name + "_" + std::to_string(::getpid()) + ".in";
  std::ofstream(path) << answers;
  FILE* p = ::popen((std::string(FIRFRONT_REMEZFIR) + " < " + path).c_str(), "r");
  std::string out;
  char buf[4096];
  for (std::size_t k; (k = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, k);
  ::pclose(p);
  std::remove(path.c_str());
  std::vector<double> h(n, std::numeric_limits<double>::quiet_NaN());
  const std::regex line(R"(H\(\s*(\d+)\) =\s*(\S+)(?: = -?H\(\s*(\d+)\))?)");
  for (std::sregex_iterator it(out.begin(), out.end(), line), end; it != end; ++it) {
    const std::size_t a = std::stoul((*it)[1]);
    const std::size_t b = (*it)[3].matched ? std::stoul((*it)[3]) : a;
    const double v = std::stod((*it)[2]);
    if (a >= 1 && a <= n) h[a - 1] = v;
    // The mirror tap: equal for symmetric taps, negated for antisymmetric ones.
    if (b >= 1 && b <= n && b != a) h[b - 1] = std::numeric_limits<double>::quiet_NaN();
  }
  return h;
}

class Classic : public testing::TestWithParam<Case> {};

TEST_P(Classic, TapsEqualTheClassicProgramsReport) {
  const Case& c = GetParam();
  const auto r = firfront::parse_spec_json(c.spec);
  ASSERT_TRUE(r.ok()) << r.refusal;
  const auto o = firfront::run(*r.value);
  ASSERT_FALSE(o.refusal) << *o.refusal;
  EXPECT_EQ(o.engine, firfront::Engine::classic);
  const auto& h = o.result.taps;
  const auto report = report_taps(c.name, c.dialogue, h.size());
  std::size_t compared = 0;
  for (std::size_t k = 0; k < h.size(); ++k) {
    if (std::isnan(report[k])) continue;
    // The report shows 7 significant digits (and a trailing 0) of each tap.
    const double scale =
        report[k] == 0 ? 1e-7 : std::pow(10.0, std::floor(std::log10(std::fabs(report[k]))));
    EXPECT_LE(std::fabs(h[k] - report[k]), 0.5e-6 * scale * 1.0001)
        << "tap " << k << ": " << h[k] << " vs " << report[k];
    ++compared;
  }
  EXPECT_EQ(compared, (h.size() + 1) / 2);
}

INSTANTIATE_TEST_SUITE_P(
    Specs, Classic,
    testing::Values(Case{"lowpass32", "32\n1\n2\n0\n0\n0.1\n0.15\n0.5\n1\n1\n0\n1\n0\n0\n0\n",
                         R"({"taps": 32, "engine": "classic", "bands": [
                 {"edges": [0, 0.1], "gain": 1}, {"edges": [0.15, 0.5], "gain": 0}]})"},
                    Case{"bandpass_hz",
                         "41\n1\n3\n0\n0\n0.1\n0.15\n0.3\n0.35\n0.5\n0\n10\n1\n1\n0\n10\n0\n",
                         R"({"taps": 41, "engine": "classic", "fs": 2, "bands": [
                 {"edges": [0, 0.2], "gain": 0, "weight": 10},
                 {"edges": [0.3, 0.6], "gain": 1},
                 {"edges": [0.7, 1], "gain": 0, "weight": 10}]})"},
                    Case{"differentiator", "20\n2\n1\n0\n0\n0.5\n1\n1\n0\n",
                         R"({"taps": 20, "engine": "classic", "type": "differentiator",
                 "bands": [{"edges": [0, 0.5], "gain": 1}]})"},
                    Case{"hilbert", "31\n3\n1\n0\n0.05\n0.45\n1\n1\n0\n",
                         R"({"taps": 31, "engine": "classic", "type": "hilbert",
                 "bands": [{"edges": [0.05, 0.45], "gain": 1}]})"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(Classic, ItsOwnLimitsInPlaceOfTheModernRefusals) {
  const auto r = firfront::parse_spec_json(R"({"taps": 200, "engine": "classic", "bands": [
      {"edges": [0, 0.1], "gain": 1}, {"edges": [0.15, 0.5], "gain": 0}]})");
  ASSERT_TRUE(r.ok()) << r.refusal;
  const auto o = firfront::run(*r.value);
  ASSERT_TRUE(o.refusal);
  EXPECT_NE(o.refusal->find("classic engine refuses"), std::string::npos) << *o.refusal;
}

}  // namespace

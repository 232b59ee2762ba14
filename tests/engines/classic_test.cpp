// The same bands and length through the classic program and through design():
// the same taps, sign convention included, to the classic program's
// precision (a grid of 16 points per cosine and real32 coefficients).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "fir/fir.h"

namespace {

using fir::Band;
using fir::Profile;
using fir::Spec;
using fir::Symmetry;

// The first half of the taps from the classic report: the lines
// "H( k) = value = H( N+1-k)".
std::vector<double> classic_taps(const std::string& answers, std::size_t taps) {
  // A name of this process's own: runs of the suite side by side must not
  // share the file.
  const std::string path =
      ::testing::TempDir() + "fir_classic_answers_" + std::to_string(::getpid()) + ".in";
  std::ofstream(path) << answers;
  const std::string cmd = std::string(REMEZFIR_BINARY) + " < " + path;
  FILE* pipe = popen(cmd.c_str(), "r");
  std::string out;
  char buf[4096];
  while (std::size_t got = fread(buf, 1, sizeof buf, pipe)) out.append(buf, got);
  pclose(pipe);
  std::remove(path.c_str());
  std::vector<double> h;
  for (std::size_t pos = out.find("H("); pos != std::string::npos && h.size() < (taps + 1) / 2;
       pos = out.find("H(", pos + 1)) {
    const std::size_t eq = out.find('=', pos);
    h.push_back(std::stod(out.substr(eq + 1, 20)));
    pos = out.find('\n', pos);
  }
  return h;
}

struct Case {
  const char* id;
  const char* answers;  // the classic dialogue's answers
  Spec spec;
  double tol;
};

TEST(Classic, SameSpecificationSameTaps) {
  Band diff = Band::constant(0.0, 0.5, 0.0);
  diff.desired = Profile::linear(0.0, 0.5);
  diff.weight_over_f = true;
  const Case cases[] = {
      {"lowpass 32",
       "32\n1\n2\n0\n0\n0.1\n0.15\n0.5\n1\n1\n0\n1\n0\n0\n0\n",
       {32, Symmetry::symmetric, {Band::constant(0, 0.1, 1), Band::constant(0.15, 0.5, 0)}},
       3e-5},
      {"lowpass 31",
       "31\n1\n2\n0\n0\n0.1\n0.15\n0.5\n1\n1\n0\n1\n0\n0\n0\n",
       {31, Symmetry::symmetric, {Band::constant(0, 0.1, 1), Band::constant(0.15, 0.5, 0)}},
       3e-5},
      {"Hilbert 31",
       "31\n3\n1\n0\n0.05\n0.45\n1\n1\n0\n0\n0\n",
       {31, Symmetry::antisymmetric, {Band::constant(0.05, 0.45, 1)}},
       3e-5},
      {"Hilbert 20",
       "20\n3\n1\n0\n0.05\n0.5\n1\n1\n0\n0\n0\n",
       {20, Symmetry::antisymmetric, {Band::constant(0.05, 0.5, 1)}},
       3e-5},
      {"differentiator 32",
       "32\n2\n1\n0\n0\n0.5\n1\n1\n0\n0\n0\n",
       {32, Symmetry::antisymmetric, {diff}},
       1e-5},
  };
  for (const Case& c : cases) {
    const fir::Result r = fir::design(c.spec);
    ASSERT_TRUE(r.converged()) << c.id << ": " << r.message;
    const std::vector<double> classic = classic_taps(c.answers, c.spec.length);
    ASSERT_EQ(classic.size(), (c.spec.length + 1) / 2) << c.id;
    for (std::size_t k = 0; k < classic.size(); ++k)
      EXPECT_NEAR(r.taps[k], classic[k], c.tol) << c.id << " tap " << k + 1;
  }
}

}  // namespace

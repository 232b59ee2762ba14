// The new reference of the exchange (choose_reference()), from hand-made
// lists of candidates: n + 1 points of alternating sign, the largest of each
// sign run, the figures E and L, and the reason when too few alternate.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "fir/engine.h"
#include "fir/fir.h"

namespace {

using fir::detail::Candidate;
using fir::detail::Exchange;

// A lowpass of 7 taps: n = 4, so that a new reference has 5 points.
fir::Spec lowpass7() {
  return {7,
          fir::Symmetry::symmetric,
          {fir::Band::constant(0.0, 0.2, 1.0), fir::Band::constant(0.3, 0.5, 0.0)}};
}

// The band of a frequency in lowpass7().
std::size_t band_at(double f) {
  return f < 0.25 ? 0 : 1;
}

std::vector<Candidate> candidates(const std::vector<std::pair<double, double>>& fe) {
  std::vector<Candidate> out;
  for (const auto& [f, e] : fe) out.push_back({f, e, band_at(f)});
  return out;
}

std::vector<double> chosen_f(const Exchange& ex) {
  std::vector<double> out;
  for (const Candidate& c : ex.chosen) out.push_back(c.f);
  return out;
}

TEST(ChooseReference, HandMadeLists) {
  struct Case {
    const char* what;
    std::vector<std::pair<double, double>> cands;  // (f, e), ascending f
    double delta;
    std::vector<double> chosen;  // the frequencies kept
    double largest, smallest;    // E and L
  };
  const Case cases[] = {
      // Fault caught: a point dropped or reordered when nothing needs choosing.
      {"exactly n + 1 alternating",
       {{0.0, 1.1}, {0.1, -1.0}, {0.2, 1.2}, {0.3, -1.3}, {0.5, 1.05}},
       1.0,
       {0.0, 0.1, 0.2, 0.3, 0.5},
       1.3,
       1.0},
      // Fault caught: the first (or last) point of a sign run kept instead
      // of its largest, which lets the next delta fall.
      {"sign runs keep their largest",
       {{0.0, 1.1},
        {0.05, 1.4},
        {0.1, 1.2},
        {0.15, -1.0},
        {0.2, -1.25},
        {0.3, 1.3},
        {0.35, -1.05},
        {0.4, -1.5},
        {0.45, -1.1},
        {0.5, 1.15}},
       1.0,
       {0.05, 0.2, 0.3, 0.4, 0.5},
       1.5,
       1.15},
      // Fault caught: E taken over the chosen points only; a point below
      // the level kept where enough alternate above it.
      {"a point below the level splits no run",
       {{0.0, 1.1}, {0.05, -0.3}, {0.1, 1.6}, {0.2, -1.2}, {0.3, 1.3}, {0.4, -1.0}, {0.5, 1.05}},
       1.0,
       {0.1, 0.2, 0.3, 0.4, 0.5},
       1.6,
       1.0},
      // Fault caught: the surplus trimmed from one end only, or the largest
      // point lost with it.  Seven alternate: the smallest goes first (an
      // end, alone), then, one too many, the smaller end.
      {"two too many",
       {{0.0, 1.0}, {0.1, -1.5}, {0.15, 1.1}, {0.2, -1.02}, {0.3, 1.6}, {0.4, -1.3}, {0.5, 1.2}},
       1.0,
       {0.1, 0.15, 0.2, 0.3, 0.4},
       1.6,
       1.02},
      // Fault caught: an interior smallest point removed alone, which
      // leaves two neighbours of one sign side by side.
      {"an interior smallest point goes with its smaller neighbour",
       {{0.0, 1.4}, {0.05, -1.3}, {0.1, 1.01}, {0.15, -1.2}, {0.2, 1.5}, {0.3, -1.35}, {0.5, 1.45}},
       1.0,
       {0.0, 0.05, 0.2, 0.3, 0.5},
       1.5,
       1.3},
  };
  const fir::Spec spec = lowpass7();
  const fir::detail::Problem problem = fir::detail::make_problem(spec);
  ASSERT_EQ(problem.n + 1, 5u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Exchange ex = fir::detail::choose_reference(problem, candidates(c.cands), c.delta,
                                                      fir::detail::Reference{});
    EXPECT_TRUE(ex.shortage.empty()) << ex.shortage;
    EXPECT_EQ(chosen_f(ex), c.chosen);
    EXPECT_EQ(ex.largest, c.largest);
    EXPECT_EQ(ex.smallest, c.smallest);
  }
}

// Random lists of many candidates, runs of either sign among them: whatever
// the list, the reference alternates, keeps the largest of every run it
// takes a point from, keeps the largest |e| of all, and E and L are what
// they say.  Fault caught: a trim that removes two neighbours of one sign
// (the rest no longer alternates), or one that drops the largest point.
TEST(ChooseReference, RandomListsAlternateAndKeepTheLargest) {
  const fir::Spec spec{41,
                       fir::Symmetry::symmetric,
                       {fir::Band::constant(0.0, 0.2, 1.0), fir::Band::constant(0.3, 0.5, 0.0)}};
  const fir::detail::Problem problem = fir::detail::make_problem(spec);
  const std::size_t needed = problem.n + 1;
  std::mt19937 rng(26);
  std::uniform_real_distribution<double> mag(0.5, 2.0), unit(0.0, 1.0);
  for (int trial = 0; trial < 200; ++trial) {
    SCOPED_TRACE(trial);
    const double delta = 1.0;
    const std::size_t count = needed + 1 + static_cast<std::size_t>(trial % 40);
    std::vector<Candidate> cands;
    double sign = 1.0;
    for (std::size_t i = 0; i < count; ++i) {
      if (unit(rng) < 0.8) sign = -sign;  // a run of one sign one time in five
      const double f = 0.5 * static_cast<double>(i) / static_cast<double>(count - 1);
      cands.push_back({f, sign * mag(rng), f < 0.25 ? std::size_t{0} : std::size_t{1}});
    }
    // The runs of equal sign among the candidates at or above the level
    // (all of them where too few runs reach it), each with its largest |e|.
    std::vector<std::size_t> run(cands.size(), 0);
    std::vector<double> run_max;
    double largest = 0.0;
    for (const Candidate& c : cands) largest = std::max(largest, std::abs(c.e));
    const auto runs_above = [&](double threshold) {
      run_max.clear();
      bool last_positive = false;
      for (std::size_t i = 0; i < cands.size(); ++i) {
        if (std::abs(cands[i].e) < threshold) continue;
        const bool pos = cands[i].e > 0.0;
        if (run_max.empty() || pos != last_positive) run_max.push_back(0.0);
        last_positive = pos;
        run[i] = run_max.size() - 1;
        run_max.back() = std::max(run_max.back(), std::abs(cands[i].e));
      }
    };
    runs_above(delta);
    const bool above = run_max.size() >= needed;
    if (!above) runs_above(0.0);
    const Exchange ex =
        fir::detail::choose_reference(problem, cands, delta, fir::detail::Reference{});
    EXPECT_EQ(ex.largest, largest);
    if (run_max.size() < needed) {
      EXPECT_TRUE(ex.chosen.empty());
      EXPECT_FALSE(ex.shortage.empty());
      continue;
    }
    ASSERT_TRUE(ex.shortage.empty()) << ex.shortage;
    ASSERT_EQ(ex.chosen.size(), needed);
    double smallest = std::abs(ex.chosen[0].e);
    bool has_largest = false;
    std::vector<std::size_t> runs_used;
    for (std::size_t j = 0; j < ex.chosen.size(); ++j) {
      const Candidate& c = ex.chosen[j];
      smallest = std::min(smallest, std::abs(c.e));
      has_largest = has_largest || std::abs(c.e) == largest;
      if (above) {
        EXPECT_GE(std::abs(c.e), delta) << j;
      }
      if (j > 0) {
        EXPECT_GT(c.f, ex.chosen[j - 1].f) << j;
        EXPECT_NE(c.e > 0.0, ex.chosen[j - 1].e > 0.0) << "no alternation at " << j;
      }
      const auto it = std::find_if(cands.begin(), cands.end(),
                                   [&](const Candidate& k) { return k.f == c.f && k.e == c.e; });
      ASSERT_NE(it, cands.end()) << "not a candidate: " << c.f;
      const std::size_t r = run[static_cast<std::size_t>(it - cands.begin())];
      EXPECT_EQ(std::abs(c.e), run_max[r]) << "not the largest of its run at " << c.f;
      runs_used.push_back(r);
    }
    EXPECT_TRUE(has_largest);
    EXPECT_EQ(ex.smallest, smallest);
    EXPECT_TRUE(std::adjacent_find(runs_used.begin(), runs_used.end()) == runs_used.end())
        << "two points of one run";
  }
}

// Touching bands share an edge, where check() holds their desired values
// equal, so that the two candidates there have one sign: they are one
// point, the larger.  Fault caught: both kept, two reference points at one
// frequency (the barycentric weights divide by their distance, zero).
TEST(ChooseReference, ASharedEdgeIsOnePoint) {
  fir::Spec spec{7,
                 fir::Symmetry::symmetric,
                 {fir::Band::constant(0.0, 0.25, 1.0), fir::Band::constant(0.25, 0.5, 1.0, 4.0)}};
  ASSERT_FALSE(fir::check(spec));
  const fir::detail::Problem problem = fir::detail::make_problem(spec);
  const std::vector<Candidate> cands = {{0.0, 1.2, 0},  {0.1, -1.1, 0},   {0.25, 1.05, 0},
                                        {0.25, 1.3, 1}, {0.35, -1.15, 1}, {0.5, 1.25, 1}};
  const Exchange ex = fir::detail::choose_reference(problem, cands, 1.0, fir::detail::Reference{});
  ASSERT_TRUE(ex.shortage.empty()) << ex.shortage;
  EXPECT_EQ(chosen_f(ex), (std::vector<double>{0.0, 0.1, 0.25, 0.35, 0.5}));
  ASSERT_EQ(ex.chosen.size(), 5u);
  EXPECT_EQ(ex.chosen[2].e, 1.3);
  EXPECT_EQ(ex.chosen[2].band, 1u);
}

// Fewer than n + 1 alternations: no reference, and a reason that names the
// band short of points for its width.  Fault caught: a short reference
// returned (the next level would index past it), or a reason that blames a
// band holding its share.
TEST(ChooseReference, TooFewAlternationsSayWhichBand) {
  const fir::Spec spec = lowpass7();
  const fir::detail::Problem problem = fir::detail::make_problem(spec);
  struct Case {
    std::vector<std::pair<double, double>> cands;
    const char* band;  // the band the reason names
    double largest;
  };
  const Case cases[] = {
      // Four alternations, all in the pass band.
      {{{0.0, 1.1}, {0.05, -1.2}, {0.1, 1.3}, {0.2, -1.0}, {0.3, -1.4}, {0.5, -1.1}},
       "band 2",
       1.4},
      // Four, all but one in the stop band.
      {{{0.0, 1.1}, {0.2, 1.3}, {0.3, -1.2}, {0.4, 1.05}, {0.5, -1.25}}, "band 1", 1.3},
  };
  for (const Case& c : cases) {
    const Exchange ex =
        fir::detail::choose_reference(problem, candidates(c.cands), 1.0, fir::detail::Reference{});
    EXPECT_TRUE(ex.chosen.empty());
    EXPECT_NE(ex.shortage.find("only 4 of the 5"), std::string::npos) << ex.shortage;
    EXPECT_NE(ex.shortage.find(c.band), std::string::npos) << ex.shortage;
    EXPECT_EQ(ex.largest, c.largest);
  }
}

// With break points in a profile, the surplus is trimmed among the points
// that share a cell of the current reference: corners crowded into one
// cell, each far above the level, do not push out the only point of the
// cells elsewhere.  Fault caught: trimming by size alone, which leaves
// every cell but the first without a point.
TEST(ChooseReference, BreakPointsKeepAPointInEveryCell) {
  fir::Band pass;
  pass.lo = 0.0;
  pass.hi = 0.2;
  pass.desired = fir::Profile::piecewise({{0.0, 1.0}, {0.01, 1.1}, {0.03, 0.9}, {0.2, 1.0}});
  const fir::Spec spec{7, fir::Symmetry::symmetric, {pass, fir::Band::constant(0.3, 0.5, 0.0)}};
  const fir::detail::Problem problem = fir::detail::make_problem(spec);
  ASSERT_TRUE(problem.breaks);
  const fir::detail::Reference current =
      fir::detail::reference_of(problem, {0.05, 0.15, 0.3, 0.4, 0.5});
  // Cells end at 0.1, 0.225, 0.35 and 0.45.
  const std::vector<Candidate> cands = {{0.01, 3.1, 0, true}, {0.02, -3.2, 0}, {0.03, 3.3, 0, true},
                                        {0.04, -3.4, 0},      {0.15, 1.0, 0},  {0.3, -1.05, 1},
                                        {0.4, 1.1, 1},        {0.5, -1.02, 1}};
  const Exchange ex = fir::detail::choose_reference(problem, cands, 1.0, current);
  ASSERT_TRUE(ex.shortage.empty()) << ex.shortage;
  EXPECT_EQ(chosen_f(ex), (std::vector<double>{0.04, 0.15, 0.3, 0.4, 0.5}));
  EXPECT_EQ(ex.largest, 3.4);
  EXPECT_EQ(ex.smallest, 1.0);
}

}  // namespace

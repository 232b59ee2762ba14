// The exchange engine: the barycentric helpers on small cases, their failure,
// and whole designs run through REMEZ on grids built by the driver.
#include "remez/remez.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "console/console.h"
#include "design/design.h"

using namespace remezfir;

namespace {

class NoInput : public ByteSource {
 public:
  int next() override { return -1; }
};

class MemorySink : public ByteSink {
 public:
  long write(const char* data, std::size_t n) override {
    bytes.append(data, n);
    return static_cast<long>(n);
  }
  std::string bytes;
};

// ---------------------------------------------------------------------------
// D and GEE

// A workspace whose references 1..N stand at the given frequencies (also grid
// points 1..N), abscissae as the iteration computes them.
std::unique_ptr<WORKSPACE> references(const std::vector<real32>& freqs) {
  auto ws = std::make_unique<WORKSPACE>();
  ws->TWOPI = 8.0 * std::atan(1.0);
  for (std::size_t j = 0; j < freqs.size(); ++j) {
    const int i = static_cast<int>(j) + 1;
    ws->FGRID(i) = freqs[j];
    ws->XCOS(i) =
        std::cos(static_cast<real64>(static_cast<realx>(freqs[j]) * static_cast<realx>(ws->TWOPI)));
  }
  return ws;
}

real64 abscissa(const WORKSPACE& ws, real32 f) {
  return std::cos(static_cast<real64>(static_cast<realx>(f) * static_cast<realx>(ws.TWOPI)));
}

TEST(Barycentric, TwoPointsGiveTheStraightLine) {
  Tracking track;
  auto ws = references({0.0f, 0.25f});  // abscissae 1 and (nearly) 0
  const real64 x1 = ws->XCOS(1), x2 = ws->XCOS(2);
  ws->BWT(1) = D(track, *ws, 1, 2, 1);
  ws->BWT(2) = D(track, *ws, 2, 2, 1);
  EXPECT_DOUBLE_EQ(ws->BWT(1), 1.0 / (2.0 * (x1 - x2)));
  EXPECT_DOUBLE_EQ(ws->BWT(2), 1.0 / (2.0 * (x2 - x1)));
  ws->YVAL(1) = 3.0;
  ws->YVAL(2) = -1.0;
  for (const real32 f : {0.05f, 0.125f, 0.2f, 0.4f}) {
    ws->FGRID(3) = f;
    const real64 x = abscissa(*ws, f);
    const real64 line = 3.0 + (x - x1) * (-1.0 - 3.0) / (x2 - x1);
    EXPECT_NEAR(GEE(track, *ws, 3, 2), line, 1e-14) << f;
  }
}

TEST(Barycentric, InterpolatesAPolynomialOfDegreeNMinus1) {
  Tracking track;
  // p(x) = 2x^4 - x^3 + 0.5x - 3 through five references, probed between them.
  auto p = [](real64 x) { return ((2.0 * x - 1.0) * x * x + 0.5) * x - 3.0; };
  auto ws = references({0.0f, 0.1f, 0.22f, 0.35f, 0.5f});
  for (int16 j = 1; j <= 5; ++j) {
    ws->BWT(j) = D(track, *ws, j, 5, 2);
    ws->YVAL(j) = p(ws->XCOS(j));
  }
  for (const real32 f : {0.03f, 0.15f, 0.3f, 0.45f}) {
    ws->FGRID(6) = f;
    EXPECT_NEAR(GEE(track, *ws, 6, 5), p(abscissa(*ws, f)), 1e-12) << f;
  }
}

TEST(Barycentric, FactorOrderChangesOnlyRounding) {
  Tracking track;
  struct Row {
    int16 n, m;
  } rows[] = {{65, 5}, {65, 2}, {3, 5}, {17, 16}};
  for (const Row& row : rows) {
    std::vector<real32> freqs;
    for (int j = 0; j < row.n; ++j) freqs.push_back(0.5f * static_cast<real32>(j) / (row.n - 1));
    auto ws = references(freqs);
    for (int16 k = 1; k <= row.n; ++k) {
      const real64 plain = D(track, *ws, k, row.n, 1);
      const real64 interleaved = D(track, *ws, k, row.n, row.m);
      EXPECT_NEAR(interleaved, plain, 1e-12 * std::fabs(plain))
          << "N=" << row.n << " M=" << row.m << " K=" << k;
    }
  }
}

TEST(Barycentric, EqualAbscissaeDivideByZeroInTheHelperThatMeetsThem) {
  struct Row {
    const char* routine;
    bool in_gee;
  } rows[] = {{"D", false}, {"GEE", true}};
  for (const Row& row : rows) {
    Tracking track;
    // References at 0.1 and 0.3; in the D case the second one is moved onto
    // the first; in the GEE case grid point 3 has the frequency of reference 2.
    auto ws = references({0.1f, row.in_gee ? 0.3f : 0.1f, 0.3f});
    try {
      ws->BWT(1) = D(track, *ws, 1, 2, 1);
      ws->BWT(2) = D(track, *ws, 2, 2, 1);
      ws->YVAL(1) = 1.0;
      ws->YVAL(2) = 2.0;
      GEE(track, *ws, 3, 2);
      ADD_FAILURE() << row.routine << ": no failure raised";
    } catch (const RunError& e) {
      EXPECT_EQ(e.code, kDivideByZero) << row.routine;
      EXPECT_STREQ(track.locate(e).routine, row.routine);
    }
  }
}

// ---------------------------------------------------------------------------
// Whole designs

struct Spec {
  const char* name;
  int16 nfilt;
  int16 jtype;
  int16 lgrid;
  std::vector<real32> edges;  // two per band
  std::vector<real32> des;
  std::vector<real32> wgt;
};

struct Design {
  Program p;
  MemorySink sink;
  ExchangeEnd end{};
};

// Grid, transformation and REMEZ for a specification, as a design run does
// them after the dialogue.
std::unique_ptr<Design> run_design(const Spec& s) {
  auto d = std::make_unique<Design>();
  Program& p = d->p;
  start_program(p);
  p.dr.NFILT = s.nfilt;
  p.dr.JTYPE = s.jtype;
  p.dr.LGRID = s.lgrid;
  p.dr.NBANDS = static_cast<int16>(s.des.size());
  for (std::size_t k = 0; k < s.edges.size(); ++k) p.dr.EDGES(static_cast<int>(k) + 1) = s.edges[k];
  for (std::size_t k = 0; k < s.des.size(); ++k) {
    p.dr.BDES(static_cast<int>(k) + 1) = s.des[k];
    p.dr.BWGT(static_cast<int>(k) + 1) = s.wgt[k];
  }
  p.dr.LNEG = s.jtype == 1 ? 0 : 1;
  p.dr.LODD = static_cast<int16>(s.nfilt % 2);
  p.ws.NCOS = static_cast<int16>(s.nfilt / 2 + (p.dr.LODD == 1 && p.dr.LNEG == 0 ? 1 : 0));
  NoInput in;
  Console con(in, d->sink);
  ConsoleProgress progress(con);
  EXPECT_EQ(build_grid(p), Refusal::kNone) << s.name;
  transform_problem(p);
  d->end = REMEZ(p.ws, p.rs, p.track, progress);
  return d;
}

// What REMEZ prints for these deviations, followed by the failure block if
// `failed`.  The console starts fresh, so the first record has no separator.
std::string expected_output(const std::vector<const char*>& deviations, bool failed, int itcnt) {
  std::string out;
  for (const char* dev : deviations) {
    if (!out.empty()) out += "\r\n";
    out += "DEVIATION = ";
    out += std::string(12 - std::string(dev).size(), ' ') + dev;
  }
  if (failed) {
    out += "\r\n************ FAILURE TO CONVERGE **********";
    out += "\r\n\nPROBABLE CAUSE IS MACHINE ROUNDING ERROR";
    out += "\r\n\nNUMBER OF ITERATIONS =" + std::string(itcnt < 10 ? "   " : "  ") +
           std::to_string(itcnt);
    out += "\r\n\nIF THE NUMBER OF ITERATIONS EXCEEDS 3,";
    out += "\r\n\nTHE DESIGN MAY BE CORRECT, BUT SHOULD BE VERIFIED WITH AN FFT";
  }
  return out;
}

// The approximation given by ACOEF at grid point i, in double.
real64 cosine_series(const WORKSPACE& ws, int i) {
  const real64 f = static_cast<real64>(ws.FGRID(i));
  real64 sum = 0.0;
  for (int k = 1; k <= ws.NCOS; ++k)
    sum += static_cast<real64>(ws.ACOEF(k)) * std::cos(ws.TWOPI * (k - 1) * f);
  return sum;
}

// The interpolant of the last evaluated reference set at grid point i: GEE,
// or the ordinate at a grid point on a reference abscissa, where GEE cannot
// be evaluated.
real64 interpolant(const WORKSPACE& ws, int16 i) {
  const int16 nref = static_cast<int16>(ws.NCOS + 1);
  const real64 x =
      std::cos(static_cast<real64>(static_cast<realx>(ws.FGRID(i)) * static_cast<realx>(ws.TWOPI)));
  for (int j = 1; j <= nref; ++j)
    if (ws.XCOS(j) == x) return ws.YVAL(j);
  Tracking track;
  return GEE(track, ws, i, nref);
}

// The polynomial of ACOEF agrees with the interpolant at every grid point, up
// to the real32 sample frequencies and coefficients of the recovery: 1e-5 of
// the interpolant's size (a fault in the transform or the re-expansion shows
// as an error of the size of the function).
void expect_coefficients_match_interpolant(const WORKSPACE& ws, const char* name) {
  real64 worst = 0.0, size = 1.0;
  for (int16 i = 1; i <= ws.NGPTS; ++i) {
    const real64 g = interpolant(ws, i);
    size = std::fmax(size, std::fabs(g));
    worst = std::fmax(worst, std::fabs(cosine_series(ws, i) - g));
  }
  EXPECT_LT(worst, 1e-5 * size) << name;
}

// Independent optimality check of a converged design: the weighted error of
// the cosine series peaks at DELTA over the grid and alternates in sign with
// magnitude DELTA at the NCOS+1 extremal indices, within 1e-4 of DELTA.  The
// rounding of the coefficients to real32 moves the weighted error at point i
// by WGRID(i) times the series' distance from the interpolant there; that
// much more is allowed (it is small against DELTA in all but the designs with
// the smallest deviations).
void expect_equiripple(const WORKSPACE& ws, const char* name) {
  constexpr real64 kRel = 1e-4;
  auto err = [&ws](int i) {
    return (cosine_series(ws, i) - static_cast<real64>(ws.DGRID(i))) *
           static_cast<real64>(ws.WGRID(i));
  };
  auto slack = [&ws](int16 i) {
    return kRel * ws.DELTA + std::fabs(static_cast<real64>(ws.WGRID(i)) *
                                       (cosine_series(ws, i) - interpolant(ws, i)));
  };
  for (int16 i = 1; i <= ws.NGPTS; ++i) EXPECT_LE(std::fabs(err(i)), ws.DELTA + slack(i)) << name;
  int alternations = 0;
  for (int j = 1; j <= ws.NCOS + 1; ++j) {
    const int16 i = ws.IXTR(j);
    EXPECT_NEAR(std::fabs(err(i)), ws.DELTA, slack(i)) << name << " extremal " << j;
    if (j > 1 && (err(i) > 0) != (err(ws.IXTR(j - 1)) > 0)) ++alternations;
  }
  EXPECT_EQ(alternations, ws.NCOS) << name;
  for (int j = 2; j <= ws.NCOS + 1; ++j) EXPECT_LT(ws.IXTR(j - 1), ws.IXTR(j)) << name;
}

// Designs with their deviation lines as an independent reference prints them.
struct Reference {
  Spec spec;
  std::vector<const char*> deviations;
};

const Reference kReferences[] = {
    {{"lowpass32", 32, 1, 16, {0.0f, 0.1f, 0.15f, 0.5f}, {1, 0}, {1, 1}},
     {"-.000055103", "-.003170106", ".022739880", ".023486807", ".023634943", ".023646356"}},
    {{"lowpass31", 31, 1, 16, {0.0f, 0.1f, 0.15f, 0.5f}, {1, 0}, {1, 1}},
     {"-.000475010", "-.005516692", ".023281426", ".024068579", ".024123940", ".024128588"}},
    {{"differentiator32", 32, 2, 16, {0.0f, 0.5f}, {1}, {1}},
     {".001310958", ".005829222", ".006130534", ".006202303"}},
    {{"hilbert31", 31, 3, 16, {0.05f, 0.45f}, {1}, {1}},
     {".000065172", ".001673676", ".002620856", ".002679842", ".002680347"}},
    {{"lowpass4", 4, 1, 16, {0.0f, 0.1f, 0.3f, 0.5f}, {1, 0}, {1, 1}},
     {".023288230", ".076273257", "-.091634307"}},
    {{"lowpass21-density8", 21, 1, 8, {0.0f, 0.1f, 0.15f, 0.5f}, {1, 0}, {1, 1}},
     {".005154305", ".035990682", ".055369836", ".055856546", ".055915956"}},
    {{"lowpass22-density8", 22, 1, 8, {0.0f, 0.1f, 0.15f, 0.5f}, {1, 0}, {1, 1}},
     {".001783186", ".023394162", "-.051009980", "-.051140910", "-.051143552"}},
    {{"negative-passband16", 16, 1, 16, {0.0f, 0.1f, 0.2f, 0.5f}, {-1, 0}, {1, 1}},
     {"-.000658784", "-.012635573", "-.026220510", "-.028393867", "-.028395211"}},
    {{"five-band61",
      61,
      1,
      16,
      {0.0f, 0.05f, 0.1f, 0.15f, 0.2f, 0.25f, 0.3f, 0.35f, 0.4f, 0.5f},
      {0, 1, 0, 1, 0},
      {10, 1, 10, 1, 10}},
     {".000004157", ".000046433", "-.001683785", "-.002311883", "-.002569443", "-.002657537",
      "-.002681513", ".002945632", ".003066791", ".003153685", ".003415400", ".004565869",
      ".004941350", ".006111429", ".007021780", ".007541531", ".007693123", ".007696873"}},
};

TEST(Remez, ConvergedDesignsPrintTheReferenceDeviations) {
  for (const Reference& ref : kReferences) {
    auto d = run_design(ref.spec);
    const WORKSPACE& ws = d->p.ws;
    EXPECT_EQ(d->sink.bytes, expected_output(ref.deviations, false, 0)) << ref.spec.name;
    EXPECT_EQ(d->p.rs.ITCNT, static_cast<int>(ref.deviations.size())) << ref.spec.name;
    EXPECT_EQ(d->end, ExchangeEnd::kConverged) << ref.spec.name;
    EXPECT_EQ(ws.IXTR(ws.NCOS + 2), ws.NGPTS + 1) << ref.spec.name;
    EXPECT_EQ(ws.XCOS(ws.NCOS + 2), -2.0) << ref.spec.name;
    expect_coefficients_match_interpolant(ws, ref.spec.name);
    expect_equiripple(ws, ref.spec.name);
  }
}

// Cases without a printed reference: every symmetry case, the smallest and the
// largest numbers of cosine functions, and both sampling paths, checked for
// convergence and optimality alone.
TEST(Remez, SymmetryCasesSizesAndSamplingPathsConvergeToTheBestApproximation) {
  struct Case {
    Spec spec;
    bool whole_interval;  // grid from below 0.01 to above 0.49
  };
  const Case cases[] = {
      // odd symmetric, grid 0.1 .. 0.4: mapped sampling
      {{"bandpass33", 33, 1, 16, {0.1f, 0.15f, 0.2f, 0.3f, 0.35f, 0.4f}, {0, 1, 0}, {1, 1, 1}},
       false},
      // even symmetric, grid 0 .. 0.5-GSTEP
      {{"lowpass40", 40, 1, 16, {0.0f, 0.2f, 0.25f, 0.5f}, {1, 0}, {1, 5}}, true},
      // odd antisymmetric, grid GSTEP .. 0.5-GSTEP
      {{"differentiator33", 33, 2, 16, {0.0f, 0.5f}, {1}, {1}}, true},
      // even antisymmetric, grid 0.05 .. 0.45
      {{"hilbert30", 30, 3, 16, {0.05f, 0.45f}, {1}, {1}}, false},
      // NCOS = 1, 2, 3: sampled on the whole interval whatever the grid spans
      {{"hilbert3-ncos1", 3, 3, 16, {0.1f, 0.4f}, {1}, {1}}, false},
      {{"lowpass3-ncos2", 3, 1, 16, {0.0f, 0.1f, 0.35f, 0.5f}, {1, 0}, {1, 1}}, true},
      {{"bandpass5-ncos3", 5, 1, 16, {0.1f, 0.2f, 0.3f, 0.4f}, {1, 0}, {1, 1}}, false},
      // NCOS = 64 on both sampling paths
      {{"lowpass127-ncos64", 127, 1, 16, {0.0f, 0.2f, 0.22f, 0.5f}, {1, 0}, {1, 1}}, true},
      {{"differentiator128-ncos64", 128, 2, 16, {0.02f, 0.3f, 0.32f, 0.48f}, {1, 0}, {1, 1}},
       false},
  };
  for (const Case& c : cases) {
    const Spec& s = c.spec;
    auto d = run_design(s);
    const WORKSPACE& ws = d->p.ws;
    EXPECT_EQ(ws.FGRID(1) < 0.01f && ws.FGRID(ws.NGPTS) > 0.49f, c.whole_interval) << s.name;
    EXPECT_EQ(d->sink.bytes.find("FAILURE"), std::string::npos) << s.name;
    EXPECT_LE(d->p.rs.ITCNT, 25) << s.name;
    expect_coefficients_match_interpolant(ws, s.name);
    expect_equiripple(ws, s.name);
    if (ws.NCOS <= 3) {
      EXPECT_EQ(ws.ACOEF(ws.NCOS + 1), 0.0f) << s.name;
      EXPECT_EQ(ws.ACOEF(ws.NCOS + 2), 0.0f) << s.name;
    }
  }
}

TEST(Remez, DeviationThatStopsGrowingEndsWithTheFailureBlock) {
  const Spec s{"no-converge64", 64, 1, 16, {0.0f, 0.2f, 0.205f, 0.5f}, {1, 0}, {1, 10000}};
  auto d = run_design(s);
  const std::vector<const char*> deviations = {
      ".018595393",  ".603540882",  "-.868451383", "-.948607929", ".982015338", ".988655278",
      "-.992962315", "-.993922158", "-.994213689", "-.994237342", "-.994237355"};
  EXPECT_EQ(d->sink.bytes, expected_output(deviations, true, 11));
  EXPECT_EQ(d->p.rs.ITCNT, 11);
  EXPECT_EQ(d->end, ExchangeEnd::kNoGrowth);
  // The design goes on: coefficients of the set of the failing iteration.
  expect_coefficients_match_interpolant(d->p.ws, s.name);
}

TEST(Remez, IterationLimitStopsAfterTwentyFivePasses) {
  const Spec s{"limit96",      96, 1, 16, {0.0f, 0.1f, 0.105f, 0.3f, 0.305f, 0.5f}, {0, 1, 0},
               {1000, 1, 1000}};
  auto d = run_design(s);
  const WORKSPACE& ws = d->p.ws;
  EXPECT_EQ(d->p.rs.ITCNT, 26);
  EXPECT_EQ(d->end, ExchangeEnd::kLimitReached);
  std::size_t lines = 0;
  for (std::size_t at = 0; (at = d->sink.bytes.find("DEVIATION = ", at)) != std::string::npos; ++at)
    ++lines;
  EXPECT_EQ(lines, 25u);
  EXPECT_EQ(d->sink.bytes.find("FAILURE"), std::string::npos);
  EXPECT_EQ(ws.IXTR(ws.NCOS + 2), ws.NGPTS + 1);
  // The abscissae are those of the 25th iteration, the indices those its pass
  // produced: at least one no longer matches.
  int stale = 0;
  for (int j = 1; j <= ws.NCOS + 1; ++j)
    if (ws.XCOS(j) != std::cos(static_cast<real64>(static_cast<realx>(ws.FGRID(ws.IXTR(j))) *
                                                   static_cast<realx>(ws.TWOPI))))
      ++stale;
  EXPECT_GT(stale, 0);
  expect_coefficients_match_interpolant(ws, s.name);
}

// ---------------------------------------------------------------------------
// Exchange steps on a hand-made grid: one cosine function (a constant c), grid
// frequencies 0.05, 0.10, ..., weights 1.  With references at grid points a
// and b the iteration gives c = (DGRID(a) + DGRID(b))/2 and prints
// (DGRID(a) - DGRID(b))/2; what the search pass and the end searches make of
// the other points follows from the rules on ties, on the 1.00001 margin and
// on the one neighbour below once a reference has moved.

struct Steps {
  const char* name;
  std::vector<real32> dgrid;
  int16 first, last;  // first reference set
  std::vector<const char*> deviations;
  int16 final_first, final_last;
};

TEST(Remez, SearchRulesOnAConstantApproximation) {
  const Steps rows[] = {
      // c = 0.5, DELTA = 0.5.  Grid point 3 errs by exactly DELTA with the
      // sign of reference 1: a tie never moves it.
      {"tie-does-not-beat", {0.5f, 0.0f, 0.0f, 1.0f, 0.5f}, 2, 4, {"-.500000000"}, 2, 4},
      // Point 1 errs by 0.5000025 with the sign a low candidate needs: more
      // than the last reference's 0.5, not more than 1.00001 times it.
      {"inside-end-margin", {1.0000025f, 0.0f, 0.5f, 1.0f, 0.5f}, 2, 4, {"-.500000000"}, 2, 4},
      // Past the margin it is taken and the last reference dropped; then
      // c = DGRID(1)/2 is the best constant.
      {"beyond-end-margin",
       {1.0000125f, 0.0f, 0.5f, 1.0f, 0.5f},
       2,
       4,
       {"-.500000000", ".500006258"},
       1,
       2},
      // A low candidate (error 0.625) and a high one (0.5625): the high one
      // must beat 1.00001 times the low one's magnitude, so only the low one
      // is taken ({1, 2}, c = 0.5625); the next pass moves reference 2 to
      // grid point 5, where the best constant is reached.
      {"high-against-low-candidate",
       {1.125f, 0.0f, 0.5f, 1.0f, -0.0625f},
       2,
       4,
       {"-.500000000", ".562500000", ".593750000"},
       1,
       5},
      // Both beat (0.625, then 0.75): the low candidate is discarded and the
      // first reference dropped ({4, 5}); the next pass moves reference 1 down
      // to grid point 1.
      {"both-candidates",
       {1.125f, 0.0f, 0.5f, 1.0f, -0.25f},
       2,
       4,
       {"-.500000000", ".625000000", ".687500000"},
       1,
       5},
      // Only a high candidate (error 0.5625): the first reference is dropped.
      {"high-candidate-only",
       {0.5f, 0.0f, 0.5f, 1.0f, -0.0625f},
       2,
       4,
       {"-.500000000", ".531250000"},
       4,
       5},
      // Reference 1 moves down to grid point 1 first; then reference 2 (at 6)
      // examines only its neighbour 5, so the larger error at 4 waits for the
      // next pass, which scans down from 6 before any move.
      {"one-neighbour-after-a-move",
       {-0.25f, 0.0f, 0.5f, 1.25f, 0.5f, 1.0f, 0.5f},
       2,
       6,
       {"-.500000000", "-.625000000", "-.750000000"},
       1,
       4},
  };
  for (const Steps& row : rows) {
    const int16 n = static_cast<int16>(row.dgrid.size());
    auto ws = std::make_unique<WORKSPACE>();
    ws->TWOPI = 8.0 * std::atan(1.0);
    ws->NCOS = 1;
    ws->NGPTS = n;
    for (int i = 1; i <= n; ++i) {
      ws->FGRID(i) = 0.05f * static_cast<real32>(i);
      ws->DGRID(i) = row.dgrid[static_cast<std::size_t>(i) - 1];
      ws->WGRID(i) = 1.0f;
    }
    ws->IXTR(1) = row.first;
    ws->IXTR(2) = row.last;
    RUNSTATE rs;
    NoInput in;
    MemorySink sink;
    Console con(in, sink);
    ConsoleProgress progress(con);
    Tracking track;
    EXPECT_EQ(REMEZ(*ws, rs, track, progress), ExchangeEnd::kConverged) << row.name;
    EXPECT_EQ(sink.bytes, expected_output(row.deviations, false, 0)) << row.name;
    EXPECT_EQ(rs.ITCNT, static_cast<int>(row.deviations.size())) << row.name;
    EXPECT_EQ(ws->IXTR(1), row.final_first) << row.name;
    EXPECT_EQ(ws->IXTR(2), row.final_last) << row.name;
    EXPECT_EQ(ws->IXTR(3), n + 1) << row.name;
    // One cosine function: the constant itself, sampled at frequency 0.
    EXPECT_NEAR(ws->ACOEF(1), ws->YVAL(1), 1e-6) << row.name;
    EXPECT_EQ(ws->ACOEF(2), 0.0f) << row.name;
    EXPECT_EQ(ws->ACOEF(3), 0.0f) << row.name;
    EXPECT_EQ(ws->FGRID(1), 0.05f) << row.name;
  }
}

}  // namespace

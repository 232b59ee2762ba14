// The design driver's phases run one by one on a Program: the dialogue,
// the band functions and the dense grid, the transformation with the
// first extremal set, and the assembly of the taps.
#include "design/design.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "base/track.h"
#include "tests/memio.h"

using namespace remezfir;
using remezfir::testing::StringSink;
using remezfir::testing::StringSource;

namespace {

// No CR LF at the end: the tests compare the whole captured output with the prompts plus this
// text, so an added line end would fail them.
const std::string kErrorLine = "************ ERROR IN INPUT DATA **********";
// The three line prompts, each answered on the line below.
const std::string kLinePrompts =
    "NFILT: FILTER LENGTH IN SAMPLES\r\n"
    "JTYPE: TYPE OF FILTER 1,2,3\r\n"
    "NBANDS: NUMBER OF BANDS IN FILTER (2)\r\n";

// Each table row takes a Program of its own, because values such as the grid density survive from
// one dialogue to the next and could make a later row pass or fail wrongly. The Program lives on
// the heap and the caller owns it.
std::unique_ptr<Program> started() {
  auto p = std::make_unique<Program>();
  start_program(*p);
  return p;
}

// How a phase ended, and what it wrote.
struct Outcome {
  // The kind decides which of the next two fields means something; the other keeps its default.
  // The output is filled in for all three kinds.
  enum Kind { kReturned, kStopped, kFailed } kind = kReturned;
  int status = 0;    // kStopped: the StopRun status
  RunError error{};  // kFailed
  std::string out;
};

// Runs a phase inside MAIN, as the design run does, on the given input.
Outcome run_phase(Tracking& track, const std::string& input,
                  const std::function<void(Console&)>& phase) {
  StringSource in(input);
  StringSink out;
  Console con(in, out);
  Outcome o;
  try {
    // The routine is entered inside the try block, so a failure raised directly in the phase is
    // reported under MAIN, while one raised deeper names the inner routine, such as WATE.
    Routine main_routine(track, "MAIN");
    phase(con);
  } catch (const StopRun& stop) {
    o.kind = Outcome::kStopped;
    o.status = stop.status;
    track.unwind_to(0);
  } catch (const RunError& e) {
    o.kind = Outcome::kFailed;
    // The error is located before the track is unwound, since the routine name that the grid tests
    // compare is taken from this located copy. Unwinding to 0 then leaves the track ready for
    // another phase on the same Program.
    o.error = track.locate(e);
    track.unwind_to(0);
  }
  // Reached after a return, a stop and a located failure alike, so text written before a phase
  // broke off can still be compared.
  o.out = out.text;
  return o;
}

// Answer lines, each ended by CR LF.
std::string lines(const std::vector<std::string>& answers) {
  std::string s;
  for (const std::string& a : answers) s += a + "\r\n";
  return s;
}

// All answers are supplied at once. A dialogue that asks for more than it was given ends as
// kFailed with kEndOfInput, which is how the tests notice one read too many.
Outcome dialogue(Program& p, const std::vector<std::string>& answers) {
  return run_phase(p.track, lines(answers), [&p](Console& con) { read_specification(p, con); });
}

// The input is empty because building the grid asks nothing. A refusal shows up as kStopped with
// status 1 and the error line as its whole output; an accepted grid writes nothing.
Outcome grid(Program& p) {
  // As the design run does: a refused grid gives the input error line.
  return run_phase(p.track, "", [&p](Console& con) {
    if (build_grid(p) != Refusal::kNone) refuse_specification(p.track, con);
  });
}

// The open prompts from the grid density to the last band weight, as shown.
std::string band_prompts(int nbands) {
  // The order is density, then every edge, then response and weight band by band. These prompts
  // end without a line break and the answers are not echoed, so they run together in the expected
  // text. The numbers are padded: band 1 gives "EDGE VALUE  1>" and "BAND =  1 DESIRED RESPONSE
  // ABS>".
  std::string s = "ENTER LGRID (NORMALLY 0) > ";
  char buf[64];
  for (int j = 1; j <= 2 * nbands; ++j) {
    std::snprintf(buf, sizeof buf, "EDGE VALUE %2d>", j);
    s += buf;
  }
  for (int j = 1; j <= nbands; ++j) {
    std::snprintf(buf, sizeof buf, "BAND =%3d DESIRED RESPONSE ABS>", j);
    s += buf;
    std::snprintf(buf, sizeof buf, "BAND =%3d DESIRED WEIGHTING>", j);
    s += buf;
  }
  return s;
}

// Answers to the density prompt and the band data: edge J is J, band J has
// desired value 100+J and weight 200+J.
std::vector<std::string> band_answers(const std::string& lgrid, int nbands) {
  // With two bands the list is the density, 1, 2, 3, 4, 101, 201, 102, 202. As no two band numbers
  // are equal, an answer stored in the wrong cell is visible.
  std::vector<std::string> a{lgrid};
  for (int j = 1; j <= 2 * nbands; ++j) a.push_back(std::to_string(j));
  for (int j = 1; j <= nbands; ++j) {
    a.push_back(std::to_string(100 + j));
    a.push_back(std::to_string(200 + j));
  }
  return a;
}

// One row of band data: lower and upper edge, desired value and weight. Nothing orders the edges;
// one grid test passes an upper edge below the lower one.
struct Band {
  real32 lo, hi, des, wgt;
};

// The filter, bands and flags as the dialogue leaves them.
void specify(Program& p, int16 nfilt, int16 jtype, int16 lgrid, const std::vector<Band>& bands) {
  // Sets the fields directly, without the dialogue's checks or defaults, so a test can hand the
  // grid values such as a density of 2048. The flags and the cosine count have to agree with what
  // the dialogue derives, which SymmetryFlagsAndCosineCount pins down.
  p.dr.NFILT = nfilt;
  p.dr.JTYPE = jtype;
  p.dr.LGRID = lgrid;
  p.dr.NBANDS = static_cast<int16>(bands.size());
  for (std::size_t k = 0; k < bands.size(); ++k) {
    // The tables count from 1: band b has its edges in cells 2b-1 and 2b, so band 2 uses cells 3
    // and 4.
    const int b = static_cast<int>(k) + 1;
    p.dr.EDGES(2 * b - 1) = bands[k].lo;
    p.dr.EDGES(2 * b) = bands[k].hi;
    p.dr.BDES(b) = bands[k].des;
    p.dr.BWGT(b) = bands[k].wgt;
  }
  p.dr.LNEG = jtype == 1 ? 0 : 1;
  p.dr.LODD = static_cast<int16>(nfilt % 2);
  // Half the length, rounded down, plus one for the odd symmetric case, where the centre tap has a
  // coefficient of its own. Length 33 gives 17 for type 1 but 16 for types 2 and 3; length 32
  // gives 16 for all three.
  p.ws.NCOS = static_cast<int16>(nfilt / 2 + (p.dr.LODD == 1 && p.dr.LNEG == 0 ? 1 : 0));
}

// Regular grid points from `start`, each the previous one plus `step`,
// rounded to real32 at every step.
std::vector<real32> accumulated(real32 start, real32 step, int n) {
  // The start value is point one, so n has to be at least 1. Each sum is formed in long double and
  // rounded once to real32, and the rounding error carries over to the next point; computing start
  // + k*step instead would give slightly different frequencies.
  std::vector<real32> f{start};
  while (static_cast<int>(f.size()) < n)
    f.push_back(
        static_cast<real32>(static_cast<long double>(f.back()) + static_cast<long double>(step)));
  return f;
}

// The last of a band's regular points is the last one not above the edge.
void expect_last_regular(const std::vector<real32>& regular, real32 step, real32 top) {
  // Confirms the point count that the caller worked out by hand: the last of the points still fits
  // under the edge and one more step would pass it. If the count were off by one, one of the two
  // checks would fail.
  EXPECT_LE(regular.back(), top);
  EXPECT_GT(static_cast<real32>(static_cast<long double>(regular.back()) +
                                static_cast<long double>(step)),
            top);
}

// Comparing bit patterns is stricter than comparing values: it tells -0 from +0, which == treats
// as equal.
std::uint32_t bits(real32 x) {
  return std::bit_cast<std::uint32_t>(x);
}

// ---------------------------------------------------------------------------
// Dialogue

TEST(Dialogue, FilterLengthEndsRejectsOrIsTaken) {
  // Answers are cut to whole numbers before they are judged: 0.7 and -0.9 become 0 and end the run
  // with status 0, while 31.9 becomes 31. Lengths 3 to 128 are accepted; -1, 2 and 129 are refused
  // with status 1.
  struct Row {
    const char* answer;
    Outcome::Kind kind;
    int status;   // kStopped
    int16 nfilt;  // kReturned
  } rows[] = {
      {"0", Outcome::kStopped, 0, 0},      {"0.7", Outcome::kStopped, 0, 0},
      {"-0.9", Outcome::kStopped, 0, 0},   {"", Outcome::kStopped, 0, 0},
      {"-1", Outcome::kStopped, 1, 0},     {"2", Outcome::kStopped, 1, 0},
      {"129", Outcome::kStopped, 1, 0},    {"32 ", Outcome::kStopped, 1, 0},  // read as 320
      {"3", Outcome::kReturned, 0, 3},     {"128", Outcome::kReturned, 0, 128},
      {"31.9", Outcome::kReturned, 0, 31},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string("length answer '") + row.answer + "'");
    auto p = started();
    // Type and band count are supplied even for rows that stop, because the length is judged after
    // all three line prompts have been answered.
    std::vector<std::string> answers{row.answer, "1", "1"};
    for (const std::string& a : band_answers("0", 1)) answers.push_back(a);
    const Outcome o = dialogue(*p, answers);
    ASSERT_EQ(o.kind, row.kind);
    if (row.kind == Outcome::kStopped) {
      EXPECT_EQ(o.status, row.status);
      // A stop with status 0 is a normal end and prints nothing more; status 1 adds the error
      // line. In both cases no density prompt may appear.
      EXPECT_EQ(o.out, kLinePrompts + (row.status == 1 ? kErrorLine : ""));
    } else {
      EXPECT_EQ(p->dr.NFILT, row.nfilt);
      EXPECT_EQ(o.out, kLinePrompts + band_prompts(1));
    }
  }
}

// A zero length does not end the run at once. With the type or the band count missing, the
// dialogue runs out of input and fails with kEndOfInput instead of stopping with status 0.
TEST(Dialogue, ZeroLengthStillWaitsForTypeAndBandCount) {
  for (const std::vector<std::string>& answers :
       {std::vector<std::string>{"0"}, std::vector<std::string>{"0", "1"}}) {
    auto p = started();
    const Outcome o = dialogue(*p, answers);
    ASSERT_EQ(o.kind, Outcome::kFailed) << answers.size() << " answers";
    EXPECT_EQ(o.error.code, kEndOfInput) << answers.size() << " answers";
  }
}

// A bad type is refused late: the prompts for density, edges, values and weights all appear before
// the error line. The answer is cut to a whole number, so 3.9 counts as type 3, and an empty line
// counts as 0 and is refused.
TEST(Dialogue, FilterTypeIsJudgedAfterAllBandData) {
  struct Row {
    const char* answer;
    bool refused;
    int16 jtype;
  } rows[] = {{"", true, 0},   {"0", true, 0},  {"4", true, 0},   {"-1", true, 0},
              {"1", false, 1}, {"2", false, 2}, {"3.9", false, 3}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string("type answer '") + row.answer + "'");
    auto p = started();
    std::vector<std::string> answers{"32", row.answer, "2"};
    for (const std::string& a : band_answers("0", 2)) answers.push_back(a);
    const Outcome o = dialogue(*p, answers);
    // Every band answer was read, the last weight included.
    EXPECT_EQ(p->dr.BWGT(2), 202.0f);
    if (row.refused) {
      ASSERT_EQ(o.kind, Outcome::kStopped);
      EXPECT_EQ(o.status, 1);
      EXPECT_EQ(o.out, kLinePrompts + band_prompts(2) + kErrorLine);
    } else {
      ASSERT_EQ(o.kind, Outcome::kReturned);
      EXPECT_EQ(p->dr.JTYPE, row.jtype);
      EXPECT_EQ(o.out, kLinePrompts + band_prompts(2));
    }
  }
}

// Counts of zero or less become 1, and so does 0.9, which is cut to 0 first. Eleven is refused
// straight after the line prompts, before any band cell is filled.
TEST(Dialogue, BandCountDefaultsToOneAndTenIsTheMost) {
  struct Row {
    const char* answer;
    int16 nbands;  // 0: refused before the density prompt
  } rows[] = {{"0", 1}, {"-4", 1}, {"", 1}, {"0.9", 1}, {"2", 2}, {"10", 10}, {"11", 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string("band count answer '") + row.answer + "'");
    auto p = started();
    std::vector<std::string> answers{"32", "1", row.answer};
    // The refused row still gets data for 11 bands, so a dialogue that wrongly went on would show
    // more prompts instead of failing on missing input.
    for (const std::string& a : band_answers("0", row.nbands == 0 ? 11 : row.nbands))
      answers.push_back(a);
    const Outcome o = dialogue(*p, answers);
    if (row.nbands == 0) {
      ASSERT_EQ(o.kind, Outcome::kStopped);
      EXPECT_EQ(o.status, 1);
      EXPECT_EQ(o.out, kLinePrompts + kErrorLine);
      continue;
    }
    ASSERT_EQ(o.kind, Outcome::kReturned);
    EXPECT_EQ(p->dr.NBANDS, row.nbands);
    EXPECT_EQ(o.out, kLinePrompts + band_prompts(row.nbands));
    // Edge J was answered with J, so this finds both a lost edge and one stored in a neighbouring
    // cell.
    for (int j = 1; j <= 2 * row.nbands; ++j) EXPECT_EQ(p->dr.EDGES(j), static_cast<real32>(j));
    for (int j = 1; j <= row.nbands; ++j) {
      EXPECT_EQ(p->dr.BDES(j), static_cast<real32>(100 + j)) << "band " << j;
      EXPECT_EQ(p->dr.BWGT(j), static_cast<real32>(200 + j)) << "band " << j;
    }
  }
}

// A null answer (a comma or a slash) leaves the density as it was, and a result of zero or less
// then becomes 16. So a comma after 0 gives 16, but after 9 it gives 9. Blank lines are no answer
// at all: reading goes on to the next line, here to the 7.
TEST(Dialogue, GridDensityDefaultAndNullAnswer) {
  struct Row {
    std::vector<std::string> answer;  // lines typed at the density prompt
    int16 before;                     // density left by an earlier design run
    int16 lgrid;
  } rows[] = {
      {{"0"}, 0, 16}, {{"-3"}, 0, 16}, {{","}, 0, 16},          {{","}, 9, 9},
      {{"/"}, 9, 9},  {{"25"}, 9, 25}, {{"", "  ", "7"}, 0, 7},
  };
  for (const Row& row : rows) {
    std::string shown;
    for (const std::string& a : row.answer) shown += "'" + a + "' ";
    SCOPED_TRACE("density answer " + shown + "after " + std::to_string(row.before));
    auto p = started();
    // Stands in for an earlier design run. It has to follow started() and come before the
    // dialogue, which either overwrites the value or keeps it.
    p->dr.LGRID = row.before;
    std::vector<std::string> answers{"32", "1", "1"};
    for (const std::string& a : row.answer) answers.push_back(a);
    for (const char* a : {"0", "0.5", "1", "1"}) answers.push_back(a);
    const Outcome o = dialogue(*p, answers);
    ASSERT_EQ(o.kind, Outcome::kReturned);
    EXPECT_EQ(p->dr.LGRID, row.lgrid);
    // The density prompt is expected once, also for the row that types two blank lines before its
    // number.
    EXPECT_EQ(o.out, kLinePrompts + band_prompts(1));
  }
}

// Unlike the table above, this runs two real dialogues on one Program. It needs the stored density
// to survive the first run and the start of the second, so the comma yields 5 and not the default
// 16.
TEST(Dialogue, NullDensityInTheSecondRunKeepsTheFirstRunsValue) {
  auto p = started();
  const std::vector<std::string> first{"32", "1", "1", "5", "0", "0.5", "1", "1"};
  const std::vector<std::string> second{"32", "1", "1", ",", "0", "0.5", "1", "1"};
  ASSERT_EQ(dialogue(*p, first).kind, Outcome::kReturned);
  ASSERT_EQ(dialogue(*p, second).kind, Outcome::kReturned);
  EXPECT_EQ(p->dr.LGRID, 5);
}

// LODD is the length modulo 2 and LNEG is 0 for type 1 and 1 for types 2 and 3. The shortest
// length shows the effect on the cosine count best: length 3 has 2 cosines as type 1 but 1 as type
// 3.
TEST(Dialogue, SymmetryFlagsAndCosineCount) {
  struct Row {
    int nfilt, jtype;
    int16 ncos, lodd, lneg;
  } rows[] = {
      {33, 1, 17, 1, 0}, {33, 2, 16, 1, 1},  {33, 3, 16, 1, 1},  {32, 1, 16, 0, 0},
      {32, 2, 16, 0, 1}, {32, 3, 16, 0, 1},  {3, 1, 2, 1, 0},    {3, 3, 1, 1, 1},
      {4, 2, 2, 0, 1},   {127, 1, 64, 1, 0}, {127, 2, 63, 1, 1}, {128, 3, 64, 0, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("length " + std::to_string(row.nfilt) + " type " + std::to_string(row.jtype));
    auto p = started();
    std::vector<std::string> answers{std::to_string(row.nfilt), std::to_string(row.jtype), "1"};
    for (const std::string& a : band_answers("0", 1)) answers.push_back(a);
    ASSERT_EQ(dialogue(*p, answers).kind, Outcome::kReturned);
    EXPECT_EQ(p->ws.NCOS, row.ncos);
    EXPECT_EQ(p->dr.LODD, row.lodd);
    EXPECT_EQ(p->dr.LNEG, row.lneg);
  }
}

// ---------------------------------------------------------------------------
// Band functions

TEST(BandFunctions, DesiredValueAndWeightByFilterType) {
  // The nearest real32 under the threshold 0.0001. For type 2 a desired value at or above the
  // threshold has its weight divided by the frequency, 5 / 0.25 = 20, while this one keeps the
  // weight 5. A negative value such as -2 keeps it too, as the sign is not removed.
  const real32 below = std::nextafter(0.0001f, 0.0f);
  struct Row {
    int16 jtype;
    real32 des, wgt, f;
    real32 eff, wate;
  } rows[] = {
      {2, 1.0f, 1.0f, 0.25f, 0.25f, 4.0f},
      {2, 0.5f, 3.0f, 0.2f, static_cast<real32>(0.5L * static_cast<long double>(0.2f)),
       static_cast<real32>(3.0L / static_cast<long double>(0.2f))},
      {2, 0.0f, 5.0f, 0.25f, 0.0f, 5.0f},  // a stop band: constant weight
      {2, below, 5.0f, 0.25f, static_cast<real32>(0.25L * static_cast<long double>(below)), 5.0f},
      {2, 0.0001f, 5.0f, 0.25f, static_cast<real32>(0.25L * static_cast<long double>(0.0001f)),
       20.0f},
      {2, -2.0f, 5.0f, 0.25f, -0.5f, 5.0f},
      {1, 0.7f, 3.0f, 0.25f, 0.7f, 3.0f},
      {3, 0.7f, 3.0f, 0.25f, 0.7f, 3.0f},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("type " + std::to_string(row.jtype) + " value " + std::to_string(row.des));
    // Band 2 is the one asked for; band 1 holds other numbers.
    Table<real32, kMaxBands> bdes, bwgt;
    bdes(1) = 99.0f;
    bwgt(1) = 77.0f;
    bdes(2) = row.des;
    bwgt(2) = row.wgt;
    Tracking track;
    // For type 2 the desired value is a slope and is multiplied by the frequency, for instance -2
    // * 0.25 = -0.5; types 1 and 3 return it unchanged. Asking for band 2 shows that the band
    // number is used, since band 1 would give 99 and 77.
    EXPECT_EQ(EFF(track, row.f, bdes, bwgt, 2, row.jtype), row.eff);
    EXPECT_EQ(WATE(track, row.f, bdes, bwgt, 2, row.jtype), row.wate);
  }
}

// ---------------------------------------------------------------------------
// Dense grid

TEST(Grid, EvenLowpassSpacingBandsAndDroppedHalf) {
  auto p = started();
  specify(*p, 32, 1, 16, {{0.0f, 0.1f, 1.0f, 1.0f}, {0.15f, 0.5f, 0.0f, 1.0f}});
  ASSERT_EQ(grid(*p).kind, Outcome::kReturned);
  const WORKSPACE& ws = p->ws;
  // The spacing is 0.5 divided by density times cosines: 0.5 / (16 * 16) = 1/512. It is a power of
  // two, so the accumulated points of band 1 are exact multiples and can be compared as products.
  const real32 gstep = 1.0f / 512.0f;
  // Band 1: multiples of 1/512 on entries 1..51, entry 52 (51/512 when
  // regular) the edge 0.1.
  for (int j = 1; j <= 51; ++j) EXPECT_EQ(ws.FGRID(j), static_cast<real32>(j - 1) * gstep) << j;
  expect_last_regular(accumulated(0.0f, gstep, 52), gstep, 0.1f);
  EXPECT_EQ(ws.FGRID(52), 0.1f);
  // Band 2: from 0.15 on entries 53..231, entry 232 the edge 0.5.
  const std::vector<real32> band2 = accumulated(0.15f, gstep, 180);
  expect_last_regular(band2, gstep, 0.5f);
  for (int j = 53; j <= 231; ++j)
    EXPECT_EQ(ws.FGRID(j), band2[static_cast<std::size_t>(j - 53)]) << j;
  EXPECT_EQ(ws.FGRID(232), 0.5f);
  for (int j = 1; j <= 232; ++j) {
    EXPECT_EQ(ws.DGRID(j), j <= 52 ? 1.0f : 0.0f) << j;
    EXPECT_EQ(ws.WGRID(j), 1.0f) << j;
  }
  // 0.5 is dropped: cos(pi f) vanishes there.
  EXPECT_EQ(ws.NGPTS, 231);
}

TEST(Grid, OddLowpassKeepsHalfAndAccumulatesTheSpacing) {
  auto p = started();
  specify(*p, 33, 1, 16, {{0.0f, 0.1f, 1.0f, 1.0f}, {0.15f, 0.5f, 0.0f, 1.0f}});
  ASSERT_EQ(grid(*p).kind, Outcome::kReturned);
  const WORKSPACE& ws = p->ws;
  // Length 33 has 17 cosines, so the spacing is 0.5 / (16 * 17) = 0.5 / 272. This is not exact in
  // real32, and rounding now matters. Band 1 holds 54.4 spacings and gets 55 points, band 2 holds
  // 190.4 and gets 191, together 246.
  const real32 gstep = static_cast<real32>(0.5L / 272.0L);
  EXPECT_EQ(ws.FGRID(2), gstep);
  // Band 1 on entries 1..55, band 2 on 56..246.
  const std::vector<real32> band1 = accumulated(0.0f, gstep, 55);
  const std::vector<real32> band2 = accumulated(0.15f, gstep, 191);
  expect_last_regular(band1, gstep, 0.1f);
  expect_last_regular(band2, gstep, 0.5f);
  // The accumulated frequencies are not the once-rounded multiples.
  ASSERT_NE(band1[19], static_cast<real32>(19.0L * static_cast<long double>(gstep)));
  for (int j = 1; j <= 54; ++j) EXPECT_EQ(ws.FGRID(j), band1[static_cast<std::size_t>(j - 1)]) << j;
  EXPECT_EQ(ws.FGRID(55), 0.1f);
  for (int j = 56; j <= 245; ++j)
    EXPECT_EQ(ws.FGRID(j), band2[static_cast<std::size_t>(j - 56)]) << j;
  EXPECT_EQ(ws.FGRID(246), 0.5f);
  EXPECT_EQ(ws.NGPTS, 246);
}

// A type 2 band starting at 0 is moved up to one spacing, because its weight is divided by the
// frequency. The points are therefore j/512 for j = 1 to 256, and the weight falls from 512 at the
// first point to 2 at 0.5.
TEST(Grid, DifferentiatorStartsAtTheSpacingAndWeightsByInverseFrequency) {
  auto p = started();
  specify(*p, 32, 2, 16, {{0.0f, 0.5f, 1.0f, 1.0f}});
  ASSERT_EQ(grid(*p).kind, Outcome::kReturned);
  const WORKSPACE& ws = p->ws;
  EXPECT_EQ(ws.NGPTS, 256);
  for (int j = 1; j <= 256; ++j) {
    EXPECT_EQ(ws.FGRID(j), static_cast<real32>(j) / 512.0f) << j;
    EXPECT_EQ(ws.DGRID(j), ws.FGRID(j)) << j;
  }
  EXPECT_EQ(ws.WGRID(1), 512.0f);
  EXPECT_EQ(ws.WGRID(128), 4.0f);  // at 0.25
  EXPECT_EQ(ws.WGRID(256), 2.0f);  // at 0.5, kept
}

TEST(Grid, DifferentiatorStopBandKeepsItsWeight) {
  auto p = started();
  specify(*p, 32, 2, 16, {{0.0f, 0.2f, 1.0f, 1.0f}, {0.3f, 0.5f, 0.0f, 5.0f}});
  ASSERT_EQ(grid(*p).kind, Outcome::kReturned);
  const WORKSPACE& ws = p->ws;
  int stop_points = 0;
  for (int j = 1; j <= ws.NGPTS; ++j) {
    // Band 1 ends at 0.2, so each point from 0.3 upwards belongs to the stop band.
    if (ws.FGRID(j) < 0.3f) continue;
    ++stop_points;
    EXPECT_EQ(ws.DGRID(j), 0.0f) << j;
    EXPECT_EQ(ws.WGRID(j), 5.0f) << j;
  }
  // Without this the loop could pass having checked nothing. The stop band holds 102.4 spacings,
  // which makes 103 points.
  EXPECT_GT(stop_points, 100);
  EXPECT_EQ(ws.FGRID(ws.NGPTS), 0.5f);
}

// The last regular point of a band is replaced by its upper edge. Where the first point is also
// the last, the band shrinks to that edge, even if it lies below the lower one: 0.45 to 0.44 gives
// the single point 0.44.
TEST(Grid, NarrowBandsGiveOnePointAtTheirUpperEdge) {
  auto p = started();
  specify(*p, 32, 2, 16,
          {{0.0f, 0.25f, 1.0f, 1.0f},
           {0.3f, 0.301f, 2.0f, 3.0f},    // narrower than the spacing
           {0.4f, 0.4f, 1.5f, 2.0f},      // equal edges
           {0.45f, 0.44f, 0.5f, 0.7f}});  // upper edge below the lower one
  ASSERT_EQ(grid(*p).kind, Outcome::kReturned);
  const WORKSPACE& ws = p->ws;
  // Band 1 starts at 1/512 and has 128 points up to 0.25; the three narrow bands add one each. The
  // entries read below depend on this count, so a mismatch ends the test here.
  ASSERT_EQ(ws.NGPTS, 131);
  EXPECT_EQ(ws.FGRID(128), 0.25f);
  struct Point {
    int j;
    real32 f, des, wgt;
  } points[] = {{129, 0.301f, 2.0f, 3.0f}, {130, 0.4f, 1.5f, 2.0f}, {131, 0.44f, 0.5f, 0.7f}};
  for (const Point& pt : points) {
    EXPECT_EQ(ws.FGRID(pt.j), pt.f) << pt.j;
    EXPECT_EQ(ws.DGRID(pt.j), static_cast<real32>(static_cast<long double>(pt.des) *
                                                  static_cast<long double>(pt.f)))
        << pt.j;
    EXPECT_EQ(ws.WGRID(pt.j), static_cast<real32>(static_cast<long double>(pt.wgt) /
                                                  static_cast<long double>(pt.f)))
        << pt.j;
  }
}

// Edges are not merged. Each band covers 128 spacings and so has 129 points, 258 in all, and
// entries 129 and 130 share the frequency 0.25 but keep the desired value and weight of their own
// band.
TEST(Grid, SharedEdgeGivesTwoPointsOfOneFrequency) {
  auto p = started();
  specify(*p, 31, 1, 16, {{0.0f, 0.25f, 1.0f, 1.0f}, {0.25f, 0.5f, 0.0f, 10.0f}});
  ASSERT_EQ(grid(*p).kind, Outcome::kReturned);
  const WORKSPACE& ws = p->ws;
  EXPECT_EQ(ws.NGPTS, 258);
  EXPECT_EQ(ws.FGRID(129), 0.25f);
  EXPECT_EQ(ws.FGRID(130), 0.25f);
  EXPECT_EQ(ws.DGRID(129), 1.0f);
  EXPECT_EQ(ws.WGRID(129), 1.0f);
  EXPECT_EQ(ws.DGRID(130), 0.0f);
  EXPECT_EQ(ws.WGRID(130), 10.0f);
  EXPECT_EQ(ws.FGRID(258), 0.5f);
}

TEST(Grid, LastPointAboveHalfLessSpacingIsDroppedWhereTheFactorVanishes) {
  // 16 cosines, spacing 1/512: 0.5 - 1/512 = 0.498046875.  A band from 0.25
  // up to `top` has regular points 0.25 + k/512.
  struct Row {
    // The last point goes if it lies above 0.5 less one spacing and the case's factor is zero at
    // 0.5: the cosine for even length with type 1, the sine of 2 pi f for odd length with types 2
    // and 3. The sine of pi f for even length with types 2 and 3 is 1 there, so those rows keep
    // it.
    int16 nfilt, jtype;
    std::vector<Band> bands;
    int16 ngpts;
  } rows[] = {
      {32, 1, {{0.25f, 0.5f, 1, 1}}, 128},          // 129 points, 0.5 dropped
      {32, 1, {{0.25f, 0.499f, 1, 1}}, 127},        // 128 points, 0.499 dropped
      {32, 1, {{0.25f, 0.498046875f, 1, 1}}, 128},  // equal to the bound: kept
      {32, 1, {{0.25f, 0.498f, 1, 1}}, 127},        // 127 points, all kept
      {33, 3, {{0.25f, 0.499f, 1, 1}}, 127},
      {33, 2, {{0.25f, 0.5f, 1, 1}}, 128},
      {31, 1, {{0.25f, 0.499f, 1, 1}}, 128},  // no factor: nothing dropped
      {32, 2, {{0.25f, 0.499f, 1, 1}}, 128},
      {32, 3, {{0.25f, 0.5f, 1, 1}}, 129},
      // Only the last point is examined: 0.499 before it stays.
      {32, 1, {{0.25f, 0.499f, 1, 1}, {0.4995f, 0.4995f, 1, 1}}, 128},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("length " + std::to_string(row.nfilt) + " type " + std::to_string(row.jtype) +
                 " last edge " + std::to_string(row.bands.back().hi));
    auto p = started();
    specify(*p, row.nfilt, row.jtype, 16, row.bands);
    ASSERT_EQ(grid(*p).kind, Outcome::kReturned);
    EXPECT_EQ(p->ws.NGPTS, row.ngpts);
  }
}

// Density times cosines has to fit a signed 16-bit integer: 512 * 64 and 2048 * 16 are both 32768
// and fail with an overflow, while 511 * 64 = 32704 fits and is then refused as a grid. A grid
// also needs at least one point more than there are cosines: 3 points for 2 cosines pass, 2 do
// not. At 1E8 neighbouring real32 values are 8 apart, so adding 1/512 changes nothing, and the
// build has to end all the same.
TEST(Grid, RefusedAndFailingGrids) {
  struct Row {
    const char* id;
    int16 nfilt, jtype, lgrid;
    std::vector<Band> bands;
    // The move away from frequency 0 applies to the first band. A later type 2 band starting at 0
    // divides by zero in WATE once its slope reaches 0.0001; with slope 0 the weight is not
    // divided, and the grid has 52 + 154 = 206 points.
    Outcome::Kind kind;
    int code;             // kStopped: status; kFailed: diagnostic code
    const char* routine;  // kFailed
    int16 ngpts;          // kReturned
  } rows[] = {
      {"density 100, 64 cosines",
       128,
       1,
       100,
       {{0.0f, 0.5f, 1.0f, 1.0f}},
       Outcome::kStopped,
       1,
       nullptr,
       0},
      {"edges 0 and 1E30",
       32,
       1,
       16,
       {{0.0f, 1e30f, 1.0f, 1.0f}},
       Outcome::kStopped,
       1,
       nullptr,
       0},
      {"frequency stops growing",
       32,
       1,
       16,
       {{1e8f, 1e30f, 1.0f, 1.0f}},
       Outcome::kStopped,
       1,
       nullptr,
       0},
      {"2 points, 2 cosines",
       3,
       1,
       16,
       {{0.1f, 0.1f, 1, 1}, {0.2f, 0.2f, 1, 1}},
       Outcome::kStopped,
       1,
       nullptr,
       0},
      {"3 points, 2 cosines",
       3,
       1,
       16,
       {{0.1f, 0.1f, 1, 1}, {0.2f, 0.2f, 1, 1}, {0.3f, 0.3f, 1, 1}},
       Outcome::kReturned,
       0,
       nullptr,
       3},
      {"3 points less the dropped half",
       4,
       1,
       16,
       {{0.1f, 0.1f, 1, 1}, {0.2f, 0.2f, 1, 1}, {0.5f, 0.5f, 1, 1}},
       Outcome::kStopped,
       1,
       nullptr,
       0},
      {"density 512 x 64",
       128,
       1,
       512,
       {{0.0f, 0.5f, 1.0f, 1.0f}},
       Outcome::kFailed,
       kSignedOverflow,
       "MAIN",
       0},
      {"density 2048 x 16",
       32,
       1,
       2048,
       {{0.0f, 0.5f, 1.0f, 1.0f}},
       Outcome::kFailed,
       kSignedOverflow,
       "MAIN",
       0},
      {"density 511 x 64",
       128,
       1,
       511,
       {{0.0f, 0.5f, 1.0f, 1.0f}},
       Outcome::kStopped,
       1,
       nullptr,
       0},
      {"differentiator band from 0",
       32,
       2,
       16,
       {{0.1f, 0.2f, 1, 1}, {0.0f, 0.3f, 1, 1}},
       Outcome::kFailed,
       kDivideByZero,
       "WATE",
       0},
      {"threshold slope from 0",
       32,
       2,
       16,
       {{0.1f, 0.2f, 1, 1}, {0.0f, 0.3f, 0.0001f, 1}},
       Outcome::kFailed,
       kDivideByZero,
       "WATE",
       0},
      {"stop band from 0",
       32,
       2,
       16,
       {{0.1f, 0.2f, 1, 1}, {0.0f, 0.3f, 0, 1}},
       Outcome::kReturned,
       0,
       nullptr,
       206},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.id);
    auto p = started();
    specify(*p, row.nfilt, row.jtype, row.lgrid, row.bands);
    // Serves as a guard cell: a point stored past the end of the grid tables would overwrite it.
    // It is checked after every kind of ending, since a grid that is refused for its size must
    // stop before that happens.
    p->ws.ACOEF(1) = 123.0f;  // the field after the grid tables
    const Outcome o = grid(*p);
    ASSERT_EQ(o.kind, row.kind);
    EXPECT_EQ(p->ws.ACOEF(1), 123.0f);
    switch (row.kind) {
      case Outcome::kStopped:
        EXPECT_EQ(o.status, row.code);
        EXPECT_EQ(o.out, kErrorLine);
        break;
      case Outcome::kFailed:
        EXPECT_EQ(o.error.code, row.code);
        // Tells where the failure arose: the spacing product overflows in MAIN itself, the
        // division by zero happens inside WATE.
        EXPECT_STREQ(o.error.routine, row.routine);
        EXPECT_EQ(o.out, "");
        break;
      case Outcome::kReturned:
        EXPECT_EQ(p->ws.NGPTS, row.ngpts);
        EXPECT_EQ(o.out, "");
        break;
    }
  }
}

// ---------------------------------------------------------------------------
// Transformation and first extremal set

TEST(Transform, OddSymmetricGridIsLeftAsBuilt) {
  // With odd length and type 1 there is no factor to take out. The band values are not exact in
  // binary, so even a needless multiply and divide could disturb their last bits, which the
  // comparison of bit patterns would show.
  auto p = started();
  specify(*p, 33, 1, 16, {{0.0f, 0.1f, 0.7f, 3.3f}, {0.15f, 0.5f, 0.3f, 1.7f}});
  ASSERT_EQ(grid(*p).kind, Outcome::kReturned);
  const int n = p->ws.NGPTS;
  std::vector<std::uint32_t> d, w;
  for (int j = 1; j <= n; ++j) {
    d.push_back(bits(p->ws.DGRID(j)));
    w.push_back(bits(p->ws.WGRID(j)));
  }
  transform_problem(*p);
  for (int j = 1; j <= n; ++j) {
    EXPECT_EQ(bits(p->ws.DGRID(j)), d[static_cast<std::size_t>(j - 1)]) << j;
    EXPECT_EQ(bits(p->ws.WGRID(j)), w[static_cast<std::size_t>(j - 1)]) << j;
  }
}

// Q(f): the product with the real64 constant rounded to real64, the cosine or
// sine taken in real64, stored as real32.
real32 factor(real64 (*fn)(real64), real64 constant, real32 f) {
  // The factor is rounded to real32 before it is used, and that rounding can be seen in the
  // results, so expected values have to be built from this q and not from the real64 cosine or
  // sine.
  return static_cast<real32>(
      fn(static_cast<real64>(static_cast<long double>(constant) * static_cast<long double>(f))));
}
// Plain functions with one signature, so that a table row can hold either the cosine or the sine
// as a pointer; the standard functions are overloaded.
real64 cosine(real64 x) {
  return std::cos(x);
}
real64 sine(real64 x) {
  return std::sin(x);
}

TEST(Transform, EvenLowpassEdgeAt045IsScaledByTheStoredCosine) {
  auto p = started();
  specify(*p, 32, 1, 16, {{0.0f, 0.1f, 1.0f, 1.0f}, {0.15f, 0.45f, 1.7f, 2.5f}});
  ASSERT_EQ(grid(*p).kind, Outcome::kReturned);
  const int16 last = p->ws.NGPTS;
  ASSERT_EQ(p->ws.FGRID(last), 0.45f);
  transform_problem(*p);
  const real32 q = factor(cosine, std::numbers::pi, 0.45f);
  EXPECT_NEAR(static_cast<real64>(q), 0.156, 0.0005);
  EXPECT_EQ(p->ws.DGRID(last),
            static_cast<real32>(static_cast<long double>(1.7f) / static_cast<long double>(q)));
  EXPECT_EQ(p->ws.WGRID(last),
            static_cast<real32>(static_cast<long double>(q) * static_cast<long double>(2.5f)));
  // The real64 cosine would give other values at this edge.
  const real64 qd = std::cos(std::numbers::pi * static_cast<real64>(0.45f));
  EXPECT_NE(p->ws.DGRID(last),
            static_cast<real32>(static_cast<long double>(1.7f) / static_cast<long double>(qd)));
  EXPECT_NE(p->ws.WGRID(last),
            static_cast<real32>(static_cast<long double>(qd) * static_cast<long double>(2.5f)));
  // At frequency 0 the factor is 1.
  EXPECT_EQ(p->ws.DGRID(1), 1.0f);
  EXPECT_EQ(p->ws.WGRID(1), 1.0f);
}

TEST(Transform, FactorBySymmetryCase) {
  struct Row {
    int16 nfilt, jtype;
    real64 (*fn)(real64);
    real64 constant;
  } rows[] = {
      {32, 1, cosine, std::numbers::pi},     {32, 2, sine, std::numbers::pi},
      {32, 3, sine, std::numbers::pi},       {33, 2, sine, 2.0 * std::numbers::pi},
      {33, 3, sine, 2.0 * std::numbers::pi},
  };
  const real32 f[] = {0.05f, 0.2f, 0.45f};
  const real32 d[] = {1.7f, -0.8f, 1.7f};
  const real32 w[] = {2.5f, 0.6f, 2.5f};
  for (const Row& row : rows) {
    SCOPED_TRACE("length " + std::to_string(row.nfilt) + " type " + std::to_string(row.jtype));
    auto p = started();
    specify(*p, row.nfilt, row.jtype, 16, {{0.0f, 0.5f, 1.0f, 1.0f}});
    // specify is called for its symmetry flags; the grid is then filled in by hand. Three points
    // and two cosines keep the rule of one point more than cosines. None of the frequencies is 0
    // or 0.5, where a sine or cosine factor could vanish and be divided by.
    p->ws.NGPTS = 3;
    p->ws.NCOS = 2;
    for (int j = 1; j <= 3; ++j) {
      p->ws.FGRID(j) = f[j - 1];
      p->ws.DGRID(j) = d[j - 1];
      p->ws.WGRID(j) = w[j - 1];
    }
    transform_problem(*p);
    for (int j = 1; j <= 3; ++j) {
      const real32 q = factor(row.fn, row.constant, f[j - 1]);
      EXPECT_EQ(p->ws.DGRID(j), static_cast<real32>(static_cast<long double>(d[j - 1]) /
                                                    static_cast<long double>(q)))
          << j;
      EXPECT_EQ(p->ws.WGRID(j), static_cast<real32>(static_cast<long double>(q) *
                                                    static_cast<long double>(w[j - 1])))
          << j;
    }
  }
}

// The first set is spread evenly: the step is (points - 1) / cosines, and entry k is (k-1) * step
// + 1, cut to a whole number. For 231 points and 16 cosines the step is 14.375, so entry 2 is
// 15.375, cut to 15, and entry 4 is 44.125, cut to 44. The last entry is the last point itself:
// cutting 6 * XSTEP + 1 in the 201-point row would give 200.
TEST(Transform, FirstExtremalSetAndCounts) {
  struct Row {
    int16 ngpts, ncos, lodd, lneg;
    std::vector<int16> ixtr;
  } rows[] = {
      {231,
       16,
       0,
       0,
       {1, 15, 29, 44, 58, 72, 87, 101, 116, 130, 144, 159, 173, 187, 202, 216, 231}},
      {256,
       16,
       0,
       1,
       {1, 16, 32, 48, 64, 80, 96, 112, 128, 144, 160, 176, 192, 208, 224, 240, 256}},
      {5, 1, 1, 1, {1, 5}},
      {18, 17, 1, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}},
      // XSTEP = 200/6 stored just below 100/3: 3*XSTEP+1 is truncated to 100,
      // where a real32 sum would round up to 101.
      {201, 6, 1, 0, {1, 34, 67, 100, 134, 167, 201}},
  };
  // The last row depends on the stored step being rounded down. Should this fail, its expected 100
  // no longer follows from the truncation rule.
  ASSERT_LT(static_cast<long double>(static_cast<real32>(200.0L / 6.0L)), 100.0L / 3.0L);
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.ngpts) + " points, " + std::to_string(row.ncos) + " cosines");
    auto p = started();
    p->dr.LODD = row.lodd;
    p->dr.LNEG = row.lneg;
    p->ws.NGPTS = row.ngpts;
    p->ws.NCOS = row.ncos;
    for (int j = 1; j <= row.ngpts; ++j) {
      // The frequencies run from just above 0 to 0.4, so neither the cosine nor either of the sine
      // factors is zero and the divisions in the transformation stay finite.
      p->ws.FGRID(j) = 0.4f * static_cast<real32>(j) / static_cast<real32>(row.ngpts);
      p->ws.DGRID(j) = 1.0f;
      p->ws.WGRID(j) = 1.0f;
    }
    transform_problem(*p);
    ASSERT_EQ(row.ixtr.size(), static_cast<std::size_t>(row.ncos + 1));
    for (int k = 1; k <= row.ncos + 1; ++k)
      EXPECT_EQ(p->ws.IXTR(k), row.ixtr[static_cast<std::size_t>(k - 1)]) << "extremal " << k;
    // The transformation also sets these two counts. The assembly test fills them in by hand
    // because it skips this phase.
    EXPECT_EQ(p->dr.NCOSM1, row.ncos - 1);
    EXPECT_EQ(p->dr.NCOSP1, row.ncos + 1);
  }
}

// ---------------------------------------------------------------------------
// Impulse response assembly

constexpr real32 kUntouched = 12345.0f;
// Three times the smallest subnormal cannot be halved exactly, so an extra rounding changes the
// result by a whole unit and becomes visible.
const real32 kTiny3 = 3.0f * std::numeric_limits<real32>::denorm_min();

// Marks the single rounding of a tap: the whole expression is formed in long double and only the
// result becomes real32.
real32 once(long double v) {
  return static_cast<real32>(v);
}

// ±3E38 in the pattern + + - -: neighbours and entries two apart both occur
// with opposite signs and with equal signs, so a real32 sum or difference of
// two of them would overflow.
std::vector<real32> large_coefficients(int n) {
  // The signs go + + - - + + and so on. Two equal signs add up to 6E38, beyond the real32 limit of
  // about 3.4E38, yet a quarter of that, 1.5E38, fits again. The expected taps are therefore
  // finite if the sum is kept in the wider type.
  std::vector<real32> a;
  for (int k = 1; k <= n; ++k) a.push_back(((k - 1) / 2) % 2 == 0 ? 3e38f : -3e38f);
  return a;
}

// The stored half by the assembly rules for the long filters, from the
// coefficients a (a[0] is A(1)).
std::vector<real32> long_filter_taps(int nfilt, int jtype, const std::vector<real32>& a) {
  // Gives access counted from 1, as in the assembly rules, and widens to long double so that sums
  // of large coefficients do not overflow. The odd antisymmetric branch reads A(3), so it needs at
  // least three coefficients; the even branches need two.
  auto A = [&a](int k) { return static_cast<long double>(a[static_cast<std::size_t>(k - 1)]); };
  const int n = static_cast<int>(a.size());
  std::vector<real32> h;
  // For length 127 there are 64 coefficients: 63 halved ones in reverse order, from A(64) down to
  // A(2), then A(1) unhalved as the centre tap.
  if (jtype == 1 && nfilt % 2 == 1) {
    for (int j = 1; j <= n - 1; ++j) h.push_back(once(0.5L * A(n + 1 - j)));
    h.push_back(a[0]);
  } else if (jtype == 1) {
    h.push_back(once(0.25L * A(n)));
    for (int j = 2; j <= n - 1; ++j) h.push_back(once(0.25L * (A(n + 1 - j) + A(n + 2 - j))));
    h.push_back(once(0.5L * A(1) + 0.25L * A(2)));
  } else if (nfilt % 2 == 1) {
    // For length 127 there are 63 coefficients but 64 cells. Differences reach two coefficients
    // apart, so the first two taps have no partner to subtract, and the centre tap of an
    // antisymmetric filter is 0.
    h.push_back(once(0.25L * A(n)));
    h.push_back(once(0.25L * A(n - 1)));
    for (int j = 3; j <= n - 1; ++j) h.push_back(once(0.25L * (A(n + 1 - j) - A(n + 3 - j))));
    h.push_back(once(0.5L * A(1) - 0.25L * A(3)));
    h.push_back(0.0f);
  } else {
    // The same pattern as the even symmetric branch with minus in place of plus: neighbours are
    // subtracted, and there is no centre tap.
    h.push_back(once(0.25L * A(n)));
    for (int j = 2; j <= n - 1; ++j) h.push_back(once(0.25L * (A(n + 1 - j) - A(n + 2 - j))));
    h.push_back(once(0.5L * A(1) - 0.25L * A(2)));
  }
  return h;
}

// The short filters have their expected taps written out, since long_filter_taps would read beyond
// their coefficients in the antisymmetric cases; the long ones use it with the large values.
// Length 5 with type 2 has A(1) and A(2), so its taps are A(2)/4, A(1)/2 and the zero centre.
TEST(Assembly, StoredHalfBySymmetryCase) {
  struct Row {
    int16 nfilt, jtype;
    std::vector<real32> a;  // A(1..NCOS)
    std::vector<real32> h;  // HRESP(1..), the next cell untouched
  } rows[] = {
      {3, 3, {0.3f}, {once(0.5L * static_cast<long double>(0.3f)), 0.0f}},
      {5,
       2,
       {0.3f, 0.7f},
       {once(0.25L * static_cast<long double>(0.7f)), once(0.5L * static_cast<long double>(0.3f)),
        0.0f}},
      // The centre tap is A(1) itself, not a half of it.
      {3, 1, {kTiny3, 0.7f}, {once(0.5L * static_cast<long double>(0.7f)), kTiny3}},
      // 0.5*A(1) + 0.25*A(2) rounded once: 2.25 smallest subnormals give 2
      // (rounding each product first would give 2 + 1).
      {4,
       1,
       {kTiny3, kTiny3},
       {once(0.25L * static_cast<long double>(kTiny3)),
        2.0f * std::numeric_limits<real32>::denorm_min()}},
      {127, 3, large_coefficients(63), long_filter_taps(127, 3, large_coefficients(63))},
      {127, 1, large_coefficients(64), long_filter_taps(127, 1, large_coefficients(64))},
      {128, 1, large_coefficients(64), long_filter_taps(128, 1, large_coefficients(64))},
      {128, 2, large_coefficients(64), long_filter_taps(128, 2, large_coefficients(64))},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("length " + std::to_string(row.nfilt) + " type " + std::to_string(row.jtype));
    auto p = started();
    specify(*p, row.nfilt, row.jtype, 16, {{0.0f, 0.5f, 1.0f, 1.0f}});
    const int n = p->ws.NCOS;
    ASSERT_EQ(row.a.size(), static_cast<std::size_t>(n));
    for (int k = 1; k <= n; ++k) p->ws.ACOEF(k) = row.a[static_cast<std::size_t>(k - 1)];
    if (n <= 3) {  // as the engine leaves them
      // The short antisymmetric cases may refer to coefficients beyond the count: with two cosines
      // the term A(3) is read as 0. Both cells have to be set after the coefficients and before
      // the assembly.
      p->ws.ACOEF(n + 1) = 0.0f;
      p->ws.ACOEF(n + 2) = 0.0f;
    }
    // Set here because transform_problem, which normally derives both counts from NCOS, is not run
    // in this test.
    p->dr.NCOSM1 = static_cast<int16>(n - 1);
    p->dr.NCOSP1 = static_cast<int16>(n + 1);
    // Filling the whole table first makes a cell that was written tell itself apart from one that
    // was not, and the cell after the stored half can then be checked.
    for (int j = 1; j <= kMaxCoef; ++j) p->dr.HRESP(j) = kUntouched;
    assemble_taps(*p);
    const int cells = static_cast<int>(row.h.size());
    for (int j = 1; j <= cells; ++j)
      EXPECT_EQ(bits(p->dr.HRESP(j)), bits(row.h[static_cast<std::size_t>(j - 1)]))
          << "cell " << j << ": " << p->dr.HRESP(j) << " vs "
          << row.h[static_cast<std::size_t>(j - 1)];
    // The stored half has to end exactly where expected: 64 cells for lengths 127 and 128, so cell
    // 65 still holds the fill value.
    EXPECT_EQ(p->dr.HRESP(cells + 1), kUntouched) << "cell " << cells + 1;
  }
}

}  // namespace

// design_classic against the console program: the same specifications typed
// into the dialogue (each number in its shortest round-trip decimal form) give
// the figures the report prints, field for field, and the very real32 values
// the program holds when its session ends; the program's refusals and
// diagnostics come back as refusals and diagnostics.
#include "design/classic.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "console/fields.h"
#include "console/reads.h"
#include "design/design.h"
#include "tests/memio.h"
#include "tests/runbin.h"

using namespace remezfir;
using remezfir::testing::run_binary;
using remezfir::testing::StringSink;
using remezfir::testing::StringSource;

namespace {

// A number as a user would type it: the shortest decimal that reads back as
// the same double.
std::string typed(double v) {
  char buf[32];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  EXPECT_EQ(ec, std::errc());
  const std::string s(buf, end);
  EXPECT_LE(s.size(), 20u) << "does not fit the real field: " << s;
  return s;
}

// The dialogue's answers for `spec`, then the filter length 0 that ends the
// session.
std::string answers(const ClassicSpec& spec) {
  std::string a = std::to_string(spec.length) + "\n" + std::to_string(spec.type) + "\n" +
                  std::to_string(spec.bands.size()) + "\n" + std::to_string(spec.grid_density) +
                  "\n";
  for (const ClassicBand& b : spec.bands) a += typed(b.lo) + "\n" + typed(b.hi) + "\n";
  for (const ClassicBand& b : spec.bands) a += typed(b.value) + "\n" + typed(b.weight) + "\n";
  return a + "0\n0\n0\n";
}

struct Named {
  const char* id;
  ClassicSpec spec;
};

// Every type at odd and even lengths, the smallest and largest lengths, more
// than four bands (two band blocks), a grid density of its own, and the two
// ways the exchange can end without converging.
const Named kDesigns[] = {
    {"lowpass32", {32, 1, {{0, 0.1, 1, 1}, {0.15, 0.5, 0, 1}}}},
    {"bandpass31", {31, 1, {{0, 0.1, 0, 10}, {0.15, 0.3, 1, 1}, {0.35, 0.5, 0, 10}}, 8}},
    {"bandpass3", {3, 1, {{0, 0.1, 1, 1}, {0.3, 0.5, 0, 1}}}},
    {"lowpass128", {128, 1, {{0, 0.1, 1, 1}, {0.11, 0.5, 0, 1}}}},
    {"five_bands61",
     {61,
      1,
      {{0, 0.05, 0, 1},
       {0.1, 0.15, 1, 1},
       {0.2, 0.25, 0, 3},
       {0.3, 0.35, 1, 1},
       {0.4, 0.5, 0, 2}}}},
    {"differ31", {31, 2, {{0, 0.5, 1, 1}}}},
    {"differ20_stop", {20, 2, {{0, 0.2, 1, 1}, {0.3, 0.5, 0, 2}}}},
    {"hilbert31", {31, 3, {{0.05, 0.45, 1, 1}}}},
    {"hilbert32", {32, 3, {{0.05, 0.5, 1, 1}}}},
    {"limit96", {96, 1, {{0, 0.1, 0, 1000}, {0.105, 0.3, 1, 1}, {0.305, 0.5, 0, 1000}}}},
    {"no_growth64", {64, 1, {{0, 0.2, 1, 1}, {0.205, 0.5, 0, 10000}}}},
};

// The fields of the report lines that start with `label`, each `w` wide,
// after the label's `skip` columns.
std::vector<std::string> fields_after(const std::string& out, const std::string& label, int skip,
                                      int w) {
  std::vector<std::string> fields;
  for (std::size_t at = out.find(label); at != std::string::npos; at = out.find(label, at + 1)) {
    const std::size_t end = out.find('\r', at);
    for (std::size_t f = at + static_cast<std::size_t>(skip);
         f + static_cast<std::size_t>(w) <= end; f += static_cast<std::size_t>(w))
      fields.push_back(out.substr(f, static_cast<std::size_t>(w)));
  }
  return fields;
}

template <typename T>
std::string edited(T v, int w, int d, bool exponent) {
  Record rec;
  if (exponent)
    put_exp(rec, v, w, d);
  else
    put_fixed(rec, v, w, d);
  return std::string(rec.view());
}

bool same_bits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

TEST(Classic, FiguresAreThoseTheReportPrints) {
  for (const Named& d : kDesigns) {
    SCOPED_TRACE(d.id);
    const ClassicResult r = design_classic(d.spec);
    ASSERT_FALSE(r.refused) << r.refusal;
    ASSERT_EQ(r.diagnostic, "");
    const std::string out = run_binary(REMEZFIR_BINARY, answers(d.spec)).out;

    // "H( J) = " and the tap in a 15/8 exponent field, for J = 1..NCOS; an
    // odd antisymmetric filter's centre tap is printed as " 0.0".
    const std::vector<std::string> taps = fields_after(out, " H(", 9, 15);
    const bool centre = d.spec.type != 1 && d.spec.length % 2 == 1;
    ASSERT_EQ(taps.size(),
              static_cast<std::size_t>(d.spec.length / 2 + (centre ? 0 : d.spec.length % 2)));
    for (std::size_t j = 0; j < taps.size(); ++j)
      EXPECT_EQ(taps[j], edited(static_cast<real32>(r.taps[j]), 15, 8, true)) << "H" << j + 1;
    if (centre) {
      EXPECT_NE(out.find("H(" + std::to_string(taps.size() + 1) + ") =  0.0\r\n"),
                std::string::npos);
      EXPECT_EQ(r.taps[taps.size()], 0.0);
    }
    // Each iteration's deviation line, then the failure block when the
    // deviation stopped growing.
    const std::vector<std::string> devs = fields_after(out, "DEVIATION = ", 12, 12);
    ASSERT_EQ(devs.size(), static_cast<std::size_t>(r.iterations));
    for (std::size_t i = 0; i < devs.size(); ++i)
      EXPECT_EQ(devs[i], edited(r.iteration_deviations[i], 12, 9, false));
    EXPECT_EQ(out.find("FAILURE TO CONVERGE") != std::string::npos, r.stalled);
    // The band table: deviation (and in decibels) in 14/7 fields.
    // (A record's first character is its carriage control: not shown.)
    const std::vector<std::string> bdev = fields_after(out, "\n DEVIATION      ", 17, 14);
    const std::vector<std::string> bdb = fields_after(out, "\n DEVIATION IN DB", 17, 14);
    ASSERT_EQ(bdev.size(), r.bands.size());
    ASSERT_EQ(bdb.size(), d.spec.type == 1 ? r.bands.size() : 0u);
    for (std::size_t k = 0; k < r.bands.size(); ++k) {
      EXPECT_EQ(bdev[k], edited(static_cast<real32>(r.bands[k].deviation), 14, 7, false));
      if (d.spec.type == 1)
        EXPECT_EQ(bdb[k], edited(static_cast<real32>(r.bands[k].deviation_db), 14, 7, false));
      else
        EXPECT_TRUE(std::isnan(r.bands[k].deviation_db));
    }
    // The extremal frequencies, five to a line in 12/7 fields.
    std::string extremal;
    for (const double f : r.extremal_frequencies)
      extremal += edited(static_cast<real32>(f), 12, 7, false);
    const std::string head = "MAXIMA OF THE ERROR CURVE\r\n";
    const std::size_t at = out.find(head);
    ASSERT_NE(at, std::string::npos);
    const std::size_t end = out.find("\r\n\r\n", at);
    std::string printed;
    for (std::size_t line = at + head.size(); line < end;) {
      const std::size_t next = out.find("\r\n", line);
      printed += out.substr(line + 1, next - line - 1);  // after the row's leading blank
      line = next + 2;
    }
    EXPECT_EQ(printed, extremal);
  }
}

TEST(Classic, ValuesAreTheRealsTheProgramHolds) {
  for (const Named& d : kDesigns) {
    SCOPED_TRACE(d.id);
    const ClassicResult r = design_classic(d.spec);
    ASSERT_FALSE(r.refused);
    auto p = std::make_unique<Program>();
    StringSource in(answers(d.spec));
    StringSink out;
    ASSERT_EQ(run_session(*p, in, out), 0);
    // The session's last design is still in the records (the final answers
    // only overwrite NFILT, JTYPE and NBANDS); the report has put the
    // extremal frequencies into FGRID(1..NCOS+1) and, for type 1, the
    // deviations in decibels into BDEV.
    const int16 ncos = p->ws.NCOS;
    const int n = d.spec.length;
    const bool antisymmetric = d.spec.type != 1;
    ASSERT_EQ(r.taps.size(), static_cast<std::size_t>(n));
    for (int j = 1; j <= ncos; ++j) {
      const double held = static_cast<double>(p->dr.HRESP(j));
      EXPECT_TRUE(same_bits(r.taps[static_cast<std::size_t>(j - 1)], held)) << "H" << j;
      EXPECT_TRUE(same_bits(r.taps[static_cast<std::size_t>(n - j)], antisymmetric ? -held : held))
          << "H" << n + 1 - j;
    }
    if (antisymmetric && n % 2 == 1) {
      EXPECT_EQ(r.taps[static_cast<std::size_t>(ncos)], 0.0);
    }
    ASSERT_EQ(r.extremal_frequencies.size(), static_cast<std::size_t>(ncos + 1));
    for (int j = 1; j <= ncos + 1; ++j)
      EXPECT_TRUE(same_bits(r.extremal_frequencies[static_cast<std::size_t>(j - 1)],
                            static_cast<double>(p->ws.FGRID(j))));
    EXPECT_TRUE(same_bits(r.deviation, p->ws.DELTA));
    EXPECT_EQ(r.grid_points, p->ws.NGPTS);
    for (int k = 1; k <= static_cast<int>(r.bands.size()); ++k) {
      const ClassicBandResult& b = r.bands[static_cast<std::size_t>(k - 1)];
      EXPECT_TRUE(same_bits(b.lo, static_cast<double>(p->dr.EDGES(2 * k - 1))));
      EXPECT_TRUE(same_bits(b.hi, static_cast<double>(p->dr.EDGES(2 * k))));
      EXPECT_TRUE(same_bits(b.value, static_cast<double>(p->dr.BDES(k))));
      EXPECT_TRUE(same_bits(b.weight, static_cast<double>(p->dr.BWGT(k))));
      EXPECT_TRUE(same_bits(d.spec.type == 1 ? b.deviation_db : b.deviation,
                            static_cast<double>(p->dr.BDEV(k))));
    }
    // The iteration count as the program holds it: one past the limit when
    // the limit ended the exchange.
    EXPECT_EQ(p->rs.ITCNT, r.iterations + (r.converged || r.stalled ? 0 : 1));
  }
}

TEST(Classic, EndsOfTheExchange) {
  struct Row {
    const char* id;
    bool converged, stalled;
    int iterations;
  } rows[] = {{"lowpass32", true, false, 0},
              {"limit96", false, false, 25},
              {"no_growth64", false, true, 11}};
  for (const Row& row : rows) {
    for (const Named& d : kDesigns) {
      if (std::string(d.id) != row.id) continue;
      const ClassicResult r = design_classic(d.spec);
      EXPECT_EQ(r.converged, row.converged) << row.id;
      EXPECT_EQ(r.stalled, row.stalled) << row.id;
      if (row.iterations > 0) {
        EXPECT_EQ(r.iterations, row.iterations) << row.id;
      }
    }
  }
}

// The refusals: the program's own checks, and what the dialogue has no
// answer for.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const ClassicBand kLp1{0, 0.1, 1, 1}, kLp2{0.15, 0.5, 0, 1};
const char* const kLengthRefused = refusal_text(Refusal::kLength);
const char* const kTypeRefused = refusal_text(Refusal::kType);
const char* const kBandsRefused = refusal_text(Refusal::kBandCount);
const char* const kGridFullRefused = refusal_text(Refusal::kGridFull);
const char* const kGridShortRefused = refusal_text(Refusal::kGridShort);
const char* const kEdgeRefused = "a band edge beyond what the real read accepts";
const char* const kValueRefused = "a desired value or weight beyond what the real read accepts";

struct RefusalRow {
  const char* id;
  ClassicSpec spec;
  const char* reason;
  bool program_refuses;  // the dialogue refuses the same answers with the input error line
};

const RefusalRow kRefusals[] = {
    {"length-2", {2, 1, {kLp1, kLp2}}, kLengthRefused, true},
    {"length-129", {129, 1, {kLp1, kLp2}}, kLengthRefused, true},
    {"length-negative", {-3, 1, {kLp1, kLp2}}, kLengthRefused, true},
    {"length-beyond-int16", {65536 + 32, 1, {kLp1, kLp2}}, kLengthRefused, false},
    {"bands-11", {32, 1, std::vector<ClassicBand>(11, kLp1)}, kBandsRefused, true},
    {"type-4", {32, 4, {kLp1, kLp2}}, kTypeRefused, true},
    {"type-0", {32, 0, {kLp1, kLp2}}, kTypeRefused, true},
    {"type-beyond-int16", {32, 65537, {kLp1, kLp2}}, kTypeRefused, false},
    {"grid-full", {128, 1, {kLp1, kLp2}, 100}, kGridFullRefused, true},
    {"grid-short", {32, 1, {{0.2, 0.2, 1, 1}}}, kGridShortRefused, true},
    // No answer in the dialogue: there a length of 0 ends the program, no
    // band means one, and the reads fail on the rest.
    {"length-0",
     {0, 1, {kLp1, kLp2}},
     "a filter length of 0 ends the classic program: nothing to design",
     false},
    {"no-band", {32, 1, {}}, "no band given", false},
    {"density-32768",
     {32, 1, {kLp1, kLp2}, 32768},
     "the grid density must be at most 32767",
     false},
    {"edge-nan", {32, 1, {kLp1, {kNaN, 0.5, 0, 1}}}, kEdgeRefused, false},
    {"weight-1e39", {32, 1, {kLp1, {0.15, 0.5, 0, 1e39}}}, kValueRefused, false},
    // Unreadable band data comes before the type check, as in the dialogue.
    {"value-before-type", {32, 9, {kLp1, {0.15, 0.5, -1e39, 1}}}, kValueRefused, false},
};

TEST(Classic, RefusalsAreTheProgramsChecks) {
  for (const RefusalRow& row : kRefusals) {
    SCOPED_TRACE(row.id);
    const ClassicResult r = design_classic(row.spec);
    EXPECT_TRUE(r.refused);
    EXPECT_EQ(r.refusal, std::string(row.reason));
    EXPECT_TRUE(r.taps.empty());
    if (!row.program_refuses) continue;
    const auto run = run_binary(REMEZFIR_BINARY, answers(row.spec));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("ERROR IN INPUT DATA"), std::string::npos);
  }
}

TEST(Classic, DiagnosticsAreThoseTheProgramPrints) {
  struct Row {
    const char* id;
    ClassicSpec spec;
    int code;
    bool taps;  // the design itself was done
  } rows[] = {
      // A zero weight divides in the report's band deviation.
      {"zero-weight",
       {32, 1, {{0, 0.1, 1, 1}, {0.15, 0.15, 0.5, 0}, {0.2, 0.5, 0, 1}}},
       2100,
       true},
      // A stop band of value -1 gives a level of zero or less for the logarithm.
      {"log-nonpositive", {32, 1, {{0, 0.1, 1, 1}, {0.15, 0.5, -1, 1}}}, 2105, true},
      // LGRID*NCOS beyond an int16 in the grid spacing.
      {"density-overflow", {128, 1, {{0, 0.1, 1, 1}, {0.15, 0.5, 0, 1}}, 1000}, 2054, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.id);
    const ClassicResult r = design_classic(row.spec);
    EXPECT_FALSE(r.refused);
    EXPECT_EQ(r.diagnostic_code, row.code);
    EXPECT_EQ(r.taps.empty(), !row.taps);
    EXPECT_TRUE(r.bands.empty());
    // The program prints the same diagnostic, location line included.
    const auto run = run_binary(REMEZFIR_BINARY, answers(row.spec));
    EXPECT_EQ(run.status, 1);
    ASSERT_FALSE(r.diagnostic.empty());
    EXPECT_NE(run.out.find(r.diagnostic), std::string::npos)
        << r.diagnostic << "\nnot in\n"
        << run.out.substr(run.out.size() > 400 ? run.out.size() - 400 : 0);
  }
}

// The doubles given are stored as the real field read stores a typed number.
TEST(Classic, ValuesAreStoredAsTheRealReadStoresThem) {
  struct Row {
    const char* text;
    double value;
  } rows[] = {{"0.1", 0.1},
              {"1.4E-45", 1.4e-45},  // the smallest subnormal real32
              {"1E-41", 1e-41},
              {"0.30000000000000004", 0.30000000000000004},
              {"3.4028235E38", 3.4028235e38}};
  for (const Row& row : rows) {
    real32 read = 0, stored = 0;
    ASSERT_TRUE(parse_real_field(row.text, read)) << row.text;
    ASSERT_TRUE(store_real_field(row.value, stored)) << row.text;
    EXPECT_EQ(std::bit_cast<std::uint32_t>(read), std::bit_cast<std::uint32_t>(stored)) << row.text;
  }
  const ClassicResult r = design_classic({32, 1, {{0, 0.1, 1, 1}, {0.15, 0.5, 1e-41, 1}}});
  ASSERT_FALSE(r.refused);
  EXPECT_EQ(r.bands[1].value, static_cast<double>(1e-41f));
}

}  // namespace

// An independent check of the filters in the committed transcripts: every design that converged
// is rebuilt from its printed taps and evaluated in double precision, and its report must agree
// with what the taps do:
//   - per band, the largest weighted error on a fine grid is the band's printed deviation times
//     its weight (and that is the deviation of the last iteration);
//   - at the printed extremal frequencies (at least one more than the number of cosine terms) the
//     weighted error reaches that deviation with alternating signs;
//   - for a multiple-band filter the decibel row is 20*log10(desired + deviation).
// Designs that stopped with a diagnostic, reported a failure to converge, ran into the iteration
// limit or show asterisks in a value needed here are skipped.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kIterationLimit = 25;
constexpr double kPi = std::numbers::pi;

// ---------------------------------------------------------------------------------------------
// The report of one design as printed.

struct Band {
  double lower = 0, upper = 0, desired = 0, weight = 0, deviation = 0;
  std::optional<double> db;
};

struct Design {
  std::string where;                   // "file, design k"
  std::string skip;                    // why the design is not checked (empty: checked)
  std::vector<std::string> malformed;  // a report that cannot be read is a failure
  int length = 0;
  int type = 0;             // 1 multiple-band, 2 differentiator, 3 Hilbert transformer
  std::vector<double> h;    // the full impulse response h(0..N-1)
  std::vector<double> ulp;  // half a unit of the last printed digit of h(n)
  int ncos = 0;             // tap lines with a free value (not the zero centre tap)
  std::vector<Band> bands;
  std::vector<double> extremal;
  double delta = 0;  // |deviation| of the last iteration
};

std::string trim(const std::string& s) {
  const auto b = s.find_first_not_of(' ');
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// A printed number; nullopt for a field of asterisks or anything unreadable.
std::optional<double> number(const std::string& field) {
  const std::string t = trim(field);
  if (t.empty() || t.find('*') != std::string::npos) return std::nullopt;
  char* end = nullptr;
  const double v = std::strtod(t.c_str(), &end);
  if (*end != '\0') return std::nullopt;
  return v;
}

// Fixed-width fields after a leading label of `skip` characters.
std::vector<std::string> fields(const std::string& line, size_t skip, size_t width) {
  std::vector<std::string> out;
  for (size_t p = skip; p < line.size(); p += width) out.push_back(line.substr(p, width));
  while (!out.empty() && trim(out.back()).empty()) out.pop_back();
  return out;
}

// Reads "H( n) =  value = H( m)", "... = -H( m)" or the centre "H( n) =  0.0" into the response.
void read_tap(Design& d, const std::string& line, int expected_n) {
  static const std::regex tap(R"( *H\( *(\d+)\) = +(\S+)(?: = (-?)H\( *(\d+)\))? *)");
  std::smatch m;
  auto bad = [&](const char* why) { d.malformed.push_back(std::string(why) + ": " + trim(line)); };
  if (!std::regex_match(line, m, tap) || std::stoi(m[1]) != expected_n)
    return bad("unreadable or misplaced tap line");
  const auto v = number(m[2]);
  if (!v) {
    d.skip = "asterisks in a tap";
    return;
  }
  const int N = d.length, n = expected_n;
  const bool antisym = d.type != 1;
  if (!m[4].matched) {
    if (!(antisym && N % 2 == 1 && 2 * n == N + 1 && *v == 0.0)) bad("unexpected centre tap");
    return;
  }
  const int mirror = std::stoi(m[4]);
  if (n > N || mirror != N + 1 - n || (m[3] == "-") != antisym || (antisym && mirror == n))
    return bad("mirror tap does not fit the filter type");
  const double ulp =
      *v == 0.0 ? 0.0 : 0.5e-7 * std::pow(10.0, std::floor(std::log10(std::fabs(*v))) + 1);
  for (const int i : {n, mirror}) {
    d.h[static_cast<size_t>(i - 1)] = (i == n || !antisym) ? *v : -*v;
    d.ulp[static_cast<size_t>(i - 1)] = ulp;
  }
  ++d.ncos;
}

// One dialogue cycle, from its "NFILT:" prompt to the next.
Design read_design(const std::vector<std::string>& lines, const std::string& where) {
  Design d;
  d.where = where;
  std::vector<std::string> deviations;
  bool failed = false, diagnostic = false;
  std::vector<double>* row = nullptr;
  std::vector<std::vector<double>> table(6);  // lower, upper, desired, weight, deviation, dB
  const char* labels[] = {" LOWER BAND EDGE", " UPPER BAND EDGE", " DESIRED ",
                          " WEIGHTING",       " DEVIATION      ", " DEVIATION IN DB"};
  bool in_extremal = false, asterisks = false;
  int next_tap = 1;
  for (const auto& line : lines) {
    if (const auto p = line.find("DEVIATION ="); p != std::string::npos)
      deviations.push_back(line.substr(p + 11));
    if (line.find("FAILURE TO CONVERGE") != std::string::npos) failed = true;
    if (line.find("? Error") != std::string::npos) diagnostic = true;
    if (const auto p = line.find("FILTER LENGTH ="); p != std::string::npos) {
      d.length = std::atoi(line.c_str() + p + 15);
      d.h.assign(static_cast<size_t>(std::max(d.length, 0)), 0.0);
      d.ulp.assign(d.h.size(), 0.0);
    }
    const std::string t = trim(line);
    if (t == "BANDPASS FILTER") d.type = 1;
    if (t == "DIFFERENTIATOR") d.type = 2;
    if (t == "HILBERT TRANSFORMER") d.type = 3;
    if (t.rfind("H(", 0) == 0) read_tap(d, line, next_tap++);
    row = nullptr;
    for (size_t r = 0; r < table.size(); ++r)
      if (line.rfind(labels[r], 0) == 0 && line.size() > 16 && line.find('=') == std::string::npos)
        row = &table[r];
    if (row)
      for (const auto& f : fields(line, 16, 14)) {
        const auto v = number(f);
        if (!v) asterisks = true;
        row->push_back(v.value_or(0.0));
      }
    if (in_extremal && t.empty()) in_extremal = false;
    if (in_extremal)
      for (const auto& f : fields(line, 1, 12)) {
        const auto v = number(f);
        if (!v) asterisks = true;
        d.extremal.push_back(v.value_or(0.0));
      }
    if (t.rfind("EXTREMAL FREQUENCIES", 0) == 0) in_extremal = true;
  }
  const auto last = deviations.empty() ? std::nullopt : number(deviations.back());
  if (diagnostic)
    d.skip = "ended with a diagnostic";
  else if (failed)
    d.skip = "failure to converge";
  else if (deviations.size() >= kIterationLimit)
    d.skip = "iteration limit reached";
  else if (!last || asterisks)
    d.skip = "asterisks in the report";
  if (!d.skip.empty()) return d;
  d.delta = std::fabs(*last);
  const size_t nb = table[0].size();
  for (size_t r = 0; r < 5; ++r)
    if (table[r].size() != nb) d.malformed.push_back("band table rows of unequal length");
  if (d.type == 1 && table[5].size() != nb) d.malformed.push_back("decibel row missing");
  if (d.type == 0 || d.length < 3) d.malformed.push_back("no filter type or length");
  if (next_tap - 1 != (d.length + 1) / 2) d.malformed.push_back("wrong number of tap lines");
  if (!d.malformed.empty()) return d;
  for (size_t b = 0; b < nb; ++b)
    d.bands.push_back({table[0][b], table[1][b], table[2][b], table[3][b], table[4][b],
                       d.type == 1 ? std::optional(table[5][b]) : std::nullopt});
  return d;
}

std::vector<Design> read_transcript(const std::string& text, const std::string& file) {
  std::vector<std::vector<std::string>> cycles(1);
  std::string line;
  std::istringstream in(text);
  while (std::getline(in, line)) {
    std::erase_if(line, [](char c) { return c == '\r' || c == '\f' || c == '\b'; });
    if (line.find("NFILT: FILTER LENGTH IN SAMPLES") != std::string::npos) cycles.emplace_back();
    cycles.back().push_back(line);
  }
  std::vector<Design> designs;
  for (const auto& c : cycles) {
    const bool ran = std::any_of(c.begin(), c.end(), [](const std::string& l) {
      return l.find("DEVIATION =") != std::string::npos ||
             l.find("FILTER LENGTH =") != std::string::npos;
    });
    if (ran)
      designs.push_back(read_design(c, file + ", design " + std::to_string(designs.size() + 1)));
  }
  return designs;
}

// ---------------------------------------------------------------------------------------------
// The response of the taps.

// The term of tap n in the amplitude response at f.
double basis(const Design& d, size_t n, double f) {
  const double k = (d.length - 1) / 2.0 - static_cast<double>(n);
  return d.type == 1 ? std::cos(2 * kPi * f * k) : std::sin(2 * kPi * f * k);
}

bool slope_weighted(const Design& d, const Band& b) {
  return d.type == 2 && b.desired >= 0.0001;
}

double weight_at(const Design& d, const Band& b, double f) {
  return slope_weighted(d, b) ? b.weight / f : b.weight;
}

// The weighted error E(f) = W(f) (A(f) - D(f)).
double error_at(const Design& d, const Band& b, double f) {
  double a = 0;
  for (size_t n = 0; n < d.h.size(); ++n) a += d.h[n] * basis(d, n, f);
  const double desired = d.type == 2 ? b.desired * f : b.desired;
  return weight_at(d, b, f) * (a - desired);
}

// How far E(f) may be off from what the program computed. Each tap is rounded to 7 significant
// digits when printed, and was itself computed in single precision: take it as uncertain by half
// a unit of its last printed digit plus kSingleUnits units of single-precision rounding of the
// largest tap (the worst seen in the transcripts is under one such unit beyond the printing).
constexpr double kSingleUnits = 4;

double uncertainty_at(const Design& d, const Band& b, double f) {
  const double largest = std::fabs(*std::max_element(
      d.h.begin(), d.h.end(), [](double x, double y) { return std::fabs(x) < std::fabs(y); }));
  const double computed = kSingleUnits * std::ldexp(largest, -24);
  double s = 0;
  for (size_t n = 0; n < d.h.size(); ++n) s += (d.ulp[n] + computed) * std::fabs(basis(d, n, f));
  return weight_at(d, b, f) * s;
}

// ---------------------------------------------------------------------------------------------
// The properties. Each returns one message per violation.

// A deviation held in single precision and printed: its relative rounding.
constexpr double kRelative = 1e-6;
// Between the points of the program's grid the error curve rises above its extremal values, most
// near band edges; the rise grows with the square of the grid spacing. This is the share allowed
// at the default density of 16 (up to 3.5% seen in the transcripts).
constexpr double kBetweenGridPoints = 0.05;
// Below this density the grid follows the error curve too loosely to bound it from above (a
// Hilbert transformer at density 2 rises to 4.3 times its deviation near a band edge).
constexpr double kLeastDensity = 4;
constexpr int kFineDensity = 64;  // fine grid points per 0.5 of band width and cosine term

std::string num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.9g", v);
  return buf;
}

// The band of every extremal frequency (bands.size() when it lies in none, or out of order): the
// first band, from the previous frequency's on, that holds it; a repeated frequency (a band edge
// shared by two bands) belongs to the next band.
std::vector<size_t> extremal_bands(const Design& d) {
  std::vector<size_t> out;
  size_t band = 0;
  for (size_t k = 0; k < d.extremal.size(); ++k) {
    const double f = d.extremal[k];
    if (k > 0 && f == d.extremal[k - 1]) ++band;
    while (band < d.bands.size() && f > d.bands[band].upper + 1e-6) ++band;
    if (band < d.bands.size() && f < d.bands[band].lower - 1e-6) band = d.bands.size();
    out.push_back(band);
  }
  return out;
}

// The spacing of the program's grid, 0.5/(L*ncos) from each band's lower edge, L being the grid
// density (16 unless another was asked for). Extremal frequencies inside a band are grid points,
// off by the drift of a grid built by repeated single-precision additions. The smallest L up to
// 16 that fits them all is at most the density used, so the spacing found is never finer than
// the program's (a denser grid is taken as 16, and so is a design with no extremal frequency
// inside a band).
double grid_spacing(const Design& d) {
  const auto bands = extremal_bands(d);
  for (int L = 1; L < 16; ++L) {
    const double step = 0.5 / (L * d.ncos);
    bool fits = true, inside = false;
    for (size_t k = 0; k < d.extremal.size() && fits; ++k) {
      if (bands[k] >= d.bands.size()) continue;
      const Band& b = d.bands[bands[k]];
      const double f = d.extremal[k];
      if (f <= b.lower || f >= b.upper) continue;
      inside = true;
      const double j = (f - b.lower) / step;
      fits = std::fabs(j - std::round(j)) * step <= 1e-7 + 4e-8 * j;
    }
    if (!inside) break;
    if (fits) return step;
  }
  return 0.5 / (16 * d.ncos);
}

// At the extremal frequencies the weighted error is +-DELTA with alternating signs.
std::vector<std::string> check_extremal(const Design& d) {
  std::vector<std::string> out;
  if (d.extremal.size() < static_cast<size_t>(d.ncos + 1))
    out.push_back(std::to_string(d.extremal.size()) + " extremal frequencies, expected at least " +
                  std::to_string(d.ncos + 1));
  const auto bands = extremal_bands(d);
  double previous_sign = 0;
  for (size_t k = 0; k < d.extremal.size(); ++k) {
    const double f = d.extremal[k];
    const std::string at = "extremal frequency " + std::to_string(k + 1) + " (" + num(f) + "): ";
    if (bands[k] >= d.bands.size()) {
      out.push_back(at + "not in a band, or out of order");
      break;
    }
    const Band& b = d.bands[bands[k]];
    const double e = error_at(d, b, f);
    // The frequency is printed to 7 decimals: allow for the slope of E across that rounding.
    const double h = 1e-7;
    const double slope = std::fabs(error_at(d, b, f + h) - error_at(d, b, f - h)) / (2 * h);
    const double tol = uncertainty_at(d, b, f) + 0.5e-7 * slope + 0.5e-9 + kRelative * d.delta;
    if (!(std::fabs(std::fabs(e) - d.delta) <= tol))
      out.push_back(at + "weighted error " + num(e) + ", expected +-" + num(d.delta) +
                    " (tolerance " + num(tol) + ")");
    if (d.delta > tol) {
      const double sign = e < 0 ? -1 : 1;
      if (sign == previous_sign)
        out.push_back(at + "weighted error " + num(e) + " has the sign of the previous one");
      previous_sign = sign;
    }
  }
  return out;
}

// Per band: the largest weighted error on a fine grid is the printed deviation times the weight,
// and that is the deviation the last iteration reached. Where the symmetry forces the response to
// zero (f = 0 for antisymmetric taps; f = 0.5 for antisymmetric taps of odd and symmetric taps of
// even length) the program leaves the last grid point or two out: the error is not examined
// within two grid steps of there.
std::vector<std::string> check_bands(const Design& d) {
  std::vector<std::string> out;
  const double step = grid_spacing(d);
  const double density = 0.5 / (step * d.ncos);
  const double between = kBetweenGridPoints * std::pow(16 / density, 2);
  const bool zero_at_0 = d.type != 1;
  const bool zero_at_half = (d.type == 1) == (d.length % 2 == 0);
  for (size_t i = 0; i < d.bands.size(); ++i) {
    const Band& b = d.bands[i];
    const std::string band = "band " + std::to_string(i + 1) + ": ";
    const double level = b.deviation * b.weight;
    const double printed = 0.5e-7 * b.weight;
    if (!(std::fabs(level - d.delta) <= printed + kRelative * d.delta))
      out.push_back(band + "printed deviation " + num(b.deviation) + " times weight " +
                    num(b.weight) + " is " + num(level) + ", the last iteration reached " +
                    num(d.delta));
    const double lo = zero_at_0 ? std::max(b.lower, 2 * step) : b.lower;
    const double hi = zero_at_half ? std::min(b.upper, 0.5 - 2 * step) : b.upper;
    if (hi < lo) continue;
    const int n = std::max(1, static_cast<int>(std::ceil(kFineDensity * d.ncos * (hi - lo) / 0.5)));
    double worst = 0, worst_f = lo, slack = 0;
    for (int j = 0; j <= n; ++j) {
      const double f = lo + (hi - lo) * j / n;
      const double e = std::fabs(error_at(d, b, f));
      slack = std::max(slack, uncertainty_at(d, b, f));
      if (!(e <= worst)) worst = e, worst_f = f;
    }
    const double tol = slack + printed + kRelative * level;
    const bool has_extremal = std::any_of(d.extremal.begin(), d.extremal.end(), [&](double f) {
      return f >= b.lower - 1e-6 && f <= b.upper + 1e-6;
    });
    const bool high = density >= kLeastDensity && !(worst <= level * (1 + between) + tol);
    if (high || (has_extremal && !(worst >= level - tol)))
      out.push_back(band + "largest weighted error " + num(worst) + " at " + num(worst_f) +
                    ", expected the printed deviation " + num(b.deviation) + " times weight " +
                    num(b.weight) + " = " + num(level) + " (tolerance " + num(tol) + ", up to " +
                    num(between * 100) + "% more between the points of a grid of density " +
                    num(density) + ")");
  }
  return out;
}

// Multiple-band filters: DEVIATION IN DB is 20*log10(desired + DELTA/weight), computed in single
// precision and printed to 7 significant digits (and at most 7 decimals).
std::vector<std::string> check_decibels(const Design& d) {
  std::vector<std::string> out;
  for (size_t i = 0; i < d.bands.size(); ++i) {
    const Band& b = d.bands[i];
    if (!b.db) continue;
    const double dev = d.delta / b.weight;
    const double expected = 20 * std::log10(b.desired + dev);
    const double digits =
        0.5 * std::max(1e-7, std::pow(10.0, std::floor(std::log10(std::fabs(*b.db))) - 6));
    // One unit of single-precision rounding of the result and of the deviation it comes from.
    const double single = std::ldexp(std::fabs(expected) + 20 / std::log(10.0), -24);
    // The last iteration's deviation is printed to 9 decimals.
    const double from_delta = 20 / std::log(10.0) * 0.5e-9 / b.weight / (b.desired + dev);
    const double tol = digits + single + from_delta;
    if (!(std::fabs(*b.db - expected) <= tol))
      out.push_back("band " + std::to_string(i + 1) + ": deviation in dB " + num(*b.db) +
                    ", expected 20*log10(" + num(b.desired) + " + " + num(dev) +
                    ") = " + num(expected) + " (tolerance " + num(tol) + ")");
  }
  return out;
}

std::vector<std::string> check(const Design& d) {
  std::vector<std::string> out = d.malformed;
  if (!out.empty() || !d.skip.empty()) return out;
  for (auto* property : {check_bands, check_extremal, check_decibels})
    for (auto& m : property(d)) out.push_back(std::move(m));
  return out;
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<fs::path> transcripts() {
  std::vector<fs::path> files;
  for (const char* dir : {"tests/transcripts", "tests/reference"})
    for (const auto& e : fs::directory_iterator(fs::path(REMEZFIR_SOURCE_DIR) / dir))
      if (e.path().extension() == ".out") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

TEST(Properties, EveryConvergedDesignMatchesItsTaps) {
  int checked = 0;
  for (const auto& file : transcripts()) {
    const std::string name =
        file.parent_path().filename().string() + "/" + file.filename().string();
    for (const Design& d : read_transcript(read_file(file), name)) {
      if (d.skip.empty()) ++checked;
      for (const auto& m : check(d)) ADD_FAILURE() << d.where << ": " << m;
    }
  }
  EXPECT_GT(checked, 0) << "no design to check";
}

// The check catches faults: a calibration report with one value changed is refused, by the
// property that value bears on.
TEST(Properties, RefuseAReportWithOneValueChanged) {
  const std::string report =
      read_file(fs::path(REMEZFIR_SOURCE_DIR) / "tests/reference/ex_overview_lp32.out");
  struct Fault {
    const char *from, *to, *caught;
  };
  const Fault faults[] = {
      {"H(14) =   .11510200E+00", "H(14) =  -.11510200E+00", "band 1: largest weighted error"},
      {".24342630E+00", ".24342730E+00", "extremal frequency 2 "},  // 6th digit, largest tap
      {"UPPER BAND EDGE      .1000000", "UPPER BAND EDGE      .1100000",
       "band 1: largest weighted error"},
      {"DEVIATION            .0236464      .0236464", "DEVIATION            .0236464      .0236474",
       "band 2: printed deviation"},
      {"-32.5247200", "-32.5247300", "band 2: deviation in dB"},
      {".0878906", ".0879906", "extremal frequency 4 "},
      {".0312500    .0625000", ".0625000    .0312500", "has the sign of the previous one"},
      {"    .4507813    .4839844", "    .4507813", "16 extremal frequencies"},
      {" = H( 29)", " = -H( 29)", "mirror tap"},
  };
  for (const Fault& f : faults) {
    std::string changed = report;
    const auto at = changed.find(f.from);
    ASSERT_NE(at, std::string::npos) << f.from;
    changed.replace(at, std::string(f.from).size(), f.to);
    const auto designs = read_transcript(changed, "changed report");
    ASSERT_EQ(designs.size(), 1u);
    const auto found = check(designs[0]);
    EXPECT_TRUE(std::any_of(found.begin(), found.end(),
                            [&](const std::string& m) { return m.find(f.caught) != m.npos; }))
        << f.from << " -> " << f.to << ": expected \"" << f.caught << "\" among "
        << ::testing::PrintToString(found);
  }
}

}  // namespace

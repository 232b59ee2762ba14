// verify(): how well a set of taps meets a specification, found from the taps
// themselves and independent of how they were designed.
//
// 1. The amplitude on a dense grid (zero-padded FFT, at least 16 points a
//    ripple); every band is cut into pieces at the knots of its profiles.
// 2. On every piece, each local maximum of |weighted error| on the grid, and
//    both piece edges, become candidates.
// 3. Each candidate is refined by safeguarded Newton steps on the derivative
//    of the error, every value a direct long double evaluation of the taps.
// 4. From the refined extrema: E, the per-band figures, and the certified
//    lower bound L (de la Vallee Poussin) with the gap E/L - 1.
#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <limits>
#include <numbers>
#include <string>

#include "fir/amplitude.h"
#include "fir/context.h"
#include "fir/factor.h"
#include "fir/fir.h"
#include "fir/halt.h"

namespace fir {

namespace {

constexpr double kEps = std::numeric_limits<double>::epsilon();
// An error below this part of the taps' rounding bound, 4 eps sum|h| max W,
// is zero to the taps' precision: a pure delay's taps come out within 1e-20
// of 0 and 1, an error 1e-6 of the bound.  Closer to the bound it need not be
// (a stop band held at 1e-15 by weights of 3e5 and 3e-6 had 0.76 of it, and
// its optimum lies lower).
constexpr long double kZeroError = 1e-3L;
constexpr double kInf = std::numeric_limits<double>::infinity();
// The peak searches of one thread between two looks at the caller's reasons
// to stop: each takes up to 60 evaluations of the taps.
constexpr std::size_t kTasksBetweenLooks = 16;

// verify()'s own limits, apart from the exchange's (fir/policy.h): the
// certificate must not share its thresholds with what it certifies.
//
// Step 1's grid: at least kLeastGrid points and kGridPerTap a tap, so that
// every ripple holds several samples.
constexpr std::size_t kLeastGrid = 1024, kGridPerTap = 16;
// The Chebyshev points of a piece beside its edges: kEdgeNodes, and two more
// per ripple the piece holds.
constexpr std::size_t kEdgeNodes = 48;
// A peak's Newton steps at most, the step (times 1 / taps, a part of a
// ripple) below which one ends the search at full precision, and the
// bracket, in units of eps of the frequency, below which it stops.
constexpr int kMostLocateSteps = 60;
constexpr double kLocateClose = 1e-5;
constexpr double kBracketUnits = 4.0;
// A transition's candidates: its peaks within this part of its largest.
constexpr double kTransitionKeep = 0.9;
// Two peaks of one band closer than this, times 1 / taps, are one.
constexpr double kSamePeak = 1e-9;
// Taps are symmetric (or antisymmetric) to this part of the largest tap.
constexpr double kSymmetryTolerance = 1e-9;
// The taps' rounding bound, kRoundingUnits eps sum |h| (times max W for the
// weighted error).
constexpr long double kRoundingUnits = 4.0L;
// A transition's peak is a bump above this part in excess of the gain the
// bands beside it reach (and the taps' rounding).
constexpr double kBumpSlack = 1e-9;
// The directly summed grid is kept where its rounding bound lies below
// 1 / kDirectGridMargin of every band's deviation on it.
constexpr double kDirectGridMargin = 1e4;
// The peak searches run on threads from this many terms in all (tasks times
// taps), on at most kMostThreads and with at least kTasksPerThread each.
constexpr double kThreadsFrom = 2e6;
constexpr std::size_t kMostThreads = 16, kTasksPerThread = 8;

// What a piece measures: the weighted error W (A - D), the plain deviation
// A - D (for bands whose weight varies), or the amplitude A (transitions).
enum class Measure { weighted, deviation, amplitude };

struct Piece {
  Measure measure = Measure::weighted;
  std::size_t index = 0;  // the band, or the transition
  const Band* band = nullptr;
  double a = 0.0, c = 0.0;                     // edges, a <= c
  long double d_slope = 0.0L, w_slope = 0.0L;  // of D and of the weight profile over the piece
};

struct Error {
  long double e = 0.0L, g1 = 0.0L, g2 = 0.0L;  // the measured error and its derivatives in f
  long double u = 0.0L;                        // A - D
};

// The measure at f from A and its derivatives there.
Error error_at(const Piece& p, long double a, long double d1, long double d2, double f) {
  if (p.measure == Measure::amplitude) return {a, d1, d2, a};
  const Band& b = *p.band;
  const long double u = a - b.desired.at_extended(f, b.lo, b.hi);
  const long double u1 = d1 - p.d_slope, u2 = d2;
  if (p.measure == Measure::deviation) return {u, u1, u2, u};
  const long double w = b.weight.at_extended(f, b.lo, b.hi), ws = p.w_slope;
  if (!b.weight_over_f) return {w * u, ws * u + w * u1, 2.0L * ws * u1 + w * u2, u};
  if (f <= 0.0) {
    // W = w / f: at f = 0 the error is its limit, finite only when A = D there.
    if (u != 0.0L) return {u > 0 ? kInf : -kInf, 0.0L, 0.0L, u};
    return {w * u1, ws * u1 + 0.5L * w * u2, ws * u2, u};
  }
  const long double F = f;
  const long double W = w / F, W1 = ws / F - w / (F * F), W2 = 2.0L * (w / F - ws) / (F * F);
  return {W * u, W1 * u + W * u1, W2 * u + 2.0L * W1 * u1 + W * u2, u};
}

// A refined extremum of one piece.
struct Found {
  std::size_t piece = 0;
  double f = 0.0;
  long double e = 0.0L, u = 0.0L;
  bool pending = false;  // located, its value not yet taken
};

// What one search found: its peak, and an edge search's edge first.  Held in
// place, not in a vector of its own (an allocation a peak).
struct Founds {
  Found x[2];
  std::size_t n = 0;
  void push_back(const Found& f) { x[n++] = f; }
  Found* begin() { return x; }
  Found* end() { return x + n; }
  const Found* begin() const { return x; }
  const Found* end() const { return x + n; }
};

// A search for the maximum of s * error on [lo, hi] from f0.  An edge search
// also records the edge itself.
struct Task {
  std::size_t piece = 0;
  double f0 = 0.0, lo = 0.0, hi = 0.0;
  int sign = 1;
  bool edge = false;
  long double edge_e = 0.0L, edge_u = 0.0L;  // an edge's own value, found already
};

// The measure at f from A(f) in long double (Amplitude::values()).  Only the
// limit at f = 0 of a weight w/f needs a derivative, A'(0), which the
// located sums give.
Error exact_error(const Piece& p, const Amplitude& amp, double f, long double a) {
  const bool limit = p.band != nullptr && p.band->weight_over_f && f <= 0.0;
  return error_at(p, a, limit ? amp.locate(f).d1 : 0.0, 0.0L, f);
}

// Safeguarded Newton on the derivative of the error, located with the
// double-precision derivatives: a step that leaves the bracket, or one taken
// where the error is not concave, becomes a bisection.  The value at the
// point found is then evaluated in long double, with those of the other
// searches (run_tasks()); an error of a few units in the location changes it
// only to second order.  A peak found is recorded with no value yet.
void refine(const Amplitude& amp, const Piece& p, const Task& t, Founds& out) {
  const long double s = t.sign;
  const double close = kLocateClose / static_cast<double>(std::max<std::size_t>(amp.length(), 1));
  double lo = t.lo, hi = t.hi, f = t.f0;
  if (t.edge) out.push_back({t.piece, f, t.edge_e, t.edge_u});
  for (int it = 0; it < kMostLocateSteps; ++it) {
    const Amplitude::Value v = amp.locate(f);
    const Error x = error_at(p, v.a, v.d1, v.d2, f);
    if (s * x.g1 > 0) {
      lo = f;
    } else if (s * x.g1 < 0) {
      hi = f;
    } else {
      break;
    }
    const bool newton = s * x.g2 < 0;
    double next = newton ? static_cast<double>(static_cast<long double>(f) - x.g1 / x.g2) : f;
    if (newton && std::fabs(next - f) < close && next >= lo && next <= hi) {
      // Cubic convergence on a ripple: this step ends at full precision.
      f = next;
      break;
    }
    if (!newton || !(next > lo && next < hi)) next = 0.5 * (lo + hi);
    if (next == f || hi - lo <= kBracketUnits * kEps * hi) break;
    f = next;
  }
  if (!t.edge || f != t.f0) out.push_back({t.piece, f, 0.0L, 0.0L, true});
}

// The pieces of a band: cut at the interior knots of its profiles.
void add_band_pieces(std::vector<Piece>& pieces, const Band& b, std::size_t index, Measure m,
                     const detail::Halt* halt) {
  std::vector<double> cuts{b.lo, b.hi};
  for (const Profile* pr : {&b.desired, &b.weight})
    if (pr->kind == Profile::Kind::points)
      for (const auto& pt : pr->points)
        if (pt[0] > b.lo && pt[0] < b.hi) cuts.push_back(pt[0]);
  std::sort(cuts.begin(), cuts.end());
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
  auto slope = [&](const Profile& pr, double a, double c) -> long double {
    if (c <= a) return 0.0L;
    return (static_cast<long double>(pr.at(c, b.lo, b.hi)) - pr.at(a, b.lo, b.hi)) / (c - a);
  };
  for (std::size_t i = 0; i + 1 < std::max<std::size_t>(cuts.size(), 2); ++i) {
    // A profile of many points costs a lookup each.
    if (i % detail::kLookEvery == 0 && detail::halted(halt)) return;
    const double a = cuts[i], c = cuts.size() > 1 ? cuts[i + 1] : cuts[0];
    pieces.push_back({m, index, &b, a, c, slope(b.desired, a, c), slope(b.weight, a, c)});
  }
}

bool weight_varies(const Band& b) {
  if (b.weight_over_f) return true;
  switch (b.weight.kind) {
    case Profile::Kind::constant:
      return false;
    case Profile::Kind::linear:
      return b.weight.lo_value != b.weight.hi_value;
    case Profile::Kind::points:
      break;
  }
  return true;
}

// The desired values a band passes through: its edges and knots.
std::vector<double> desired_values(const Band& b) {
  std::vector<double> v{b.desired.at(b.lo, b.lo, b.hi), b.desired.at(b.hi, b.lo, b.hi)};
  if (b.desired.kind == Profile::Kind::points)
    for (const auto& pt : b.desired.points)
      if (pt[0] > b.lo && pt[0] < b.hi) v.push_back(pt[1]);
  return v;
}

// Step 2: the candidates of one piece from the grid.  Transitions keep only
// peaks near their largest, the rest every local peak.
// `edges` holds A at the piece's two edges.
void add_tasks(std::vector<Task>& tasks, const std::vector<Piece>& pieces, std::size_t index,
               const Amplitude& amp, const std::vector<double>& grid, std::size_t points,
               const long double* edges) {
  const Piece& p = pieces[index];
  const double step = 1.0 / static_cast<double>(points);
  // Samples: the piece's edges, evaluated directly; the grid points strictly
  // inside it; and, near each edge, Chebyshev points of the piece for as long
  // as they lie closer together than the grid.  Extrema crowd towards band
  // edges the way a Chebyshev polynomial's do (a narrow band's all of them),
  // closer than any uniform grid of the whole range would see.
  const double half = 0.5 * (p.c - p.a);
  const std::size_t nodes =
      kEdgeNodes +
      2 * static_cast<std::size_t>(std::ceil((p.c - p.a) * static_cast<double>(amp.length())));
  // The samples' errors in double, enough to choose the candidates (each is
  // then refined and valued in long double).
  struct Sample {
    double f = 0.0, e = 0.0;
  };
  const auto direct = [&](double f) {
    return Sample{f, static_cast<double>(error_at(p, amp.locate(f).a, 0.0L, 0.0L, f).e)};
  };
  // Three runs ascending in f, merged as they are made: the Chebyshev points
  // beside the lower edge, the grid, those beside the upper edge.
  std::vector<Sample> near_lo, near_hi;
  if (p.c > p.a) {
    constexpr double pi = std::numbers::pi;
    for (std::size_t i = 1; 2 * i < nodes; ++i) {
      const double near =
          half * (1.0 - std::cos(pi * static_cast<double>(i) / static_cast<double>(nodes - 1)));
      const double before =
          half * (1.0 - std::cos(pi * static_cast<double>(i - 1) / static_cast<double>(nodes - 1)));
      if (near - before >= step) break;
      near_lo.push_back(direct(p.a + near));
      near_hi.push_back(direct(p.c - near));
    }
    std::reverse(near_hi.begin(), near_hi.end());
  }
  const auto first = static_cast<std::size_t>(std::floor(p.a * static_cast<double>(points))) + 1;
  // On the grid, a band of constant desired value and weight (most are)
  // gets its error inline, the same arithmetic as error_at()'s, which costs
  // a sixth of a short verification through its calls.
  const Band* b = p.band;
  const bool flat = b != nullptr && b->desired.kind == Profile::Kind::constant &&
                    b->weight.kind == Profile::Kind::constant && !b->weight_over_f &&
                    p.measure == Measure::weighted;
  const long double d = flat ? b->desired.lo_value : 0.0, w = flat ? b->weight.lo_value : 1.0;
  // The first grid point at or past the upper edge, from its estimate.
  std::size_t end = std::max(
      first, std::min(grid.size(),
                      static_cast<std::size_t>(std::ceil(p.c * static_cast<double>(points)))));
  while (end > first && static_cast<double>(end - 1) * step >= p.c) --end;
  while (end < grid.size() && static_cast<double>(end) * step < p.c) ++end;
  std::vector<double> fs, es;
  const std::size_t count = near_lo.size() + (end > first ? end - first : 0) + near_hi.size() + 2;
  fs.reserve(count);
  es.reserve(count);
  const auto keep_sample = [&](double f, double e) {
    if (!fs.empty() && !(f > fs.back())) return;  // a point taken twice
    fs.push_back(f);
    es.push_back(e);
  };
  // The edges in long double, which their searches record as well.
  const Error at_a = exact_error(p, amp, p.a, edges[0]);
  const Error at_c = p.c > p.a ? exact_error(p, amp, p.c, edges[1]) : at_a;
  keep_sample(p.a, static_cast<double>(at_a.e));
  std::size_t lo_next = 0, hi_next = 0;
  // The Chebyshev points before a grid point at f, in order; on a tie the
  // lower edge's point comes before the grid's, the upper edge's after it.
  const auto near_before = [&](double f) {
    for (;;) {
      const bool lo = lo_next < near_lo.size() && near_lo[lo_next].f <= f;
      const bool hi = hi_next < near_hi.size() && near_hi[hi_next].f < f;
      if (!lo && !hi) return;
      const Sample& x = lo && (!hi || near_lo[lo_next].f <= near_hi[hi_next].f)
                            ? near_lo[lo_next++]
                            : near_hi[hi_next++];
      keep_sample(x.f, x.e);
    }
  };
  const auto grid_error = [&](std::size_t k, double f) {
    const long double a = grid[k];
    return static_cast<double>(flat ? w * (a - d) : error_at(p, a, 0.0L, 0.0L, f).e);
  };
  for (std::size_t k = first; k < end; ++k) {
    const double f = static_cast<double>(k) * step;
    near_before(f);
    keep_sample(f, grid_error(k, f));
  }
  near_before(kInf);
  if (p.c > p.a) keep_sample(p.c, static_cast<double>(at_c.e));
  double top = 0.0;
  for (double e : es) top = std::max(top, std::fabs(e));
  const double keep = p.measure == Measure::amplitude ? kTransitionKeep * top : 0.0;
  const std::size_t last = fs.size() - 1;
  for (std::size_t i = 0; i <= last; ++i) {
    const long double m = std::fabs(es[i]);
    if (m == 0.0L || m < keep) continue;
    const int sign = es[i] > 0 ? 1 : -1;
    if (i == 0 || i == last) {
      const double other = last == 0 ? fs[0] : fs[i == 0 ? 1 : last - 1];
      const Error& at = i == 0 ? at_a : at_c;
      tasks.push_back(
          {index, fs[i], std::min(fs[i], other), std::max(fs[i], other), sign, true, at.e, at.u});
      continue;
    }
    if (!(m >= std::fabs(es[i - 1]) && m > std::fabs(es[i + 1]))) continue;
    // The vertex of the parabola through the three samples starts Newton
    // close to the peak.
    const long double y0 = sign * es[i - 1], y1 = sign * es[i], y2 = sign * es[i + 1];
    const long double d0 = fs[i] - fs[i - 1], d2 = fs[i + 1] - fs[i];
    const long double den = d0 * (y1 - y2) + d2 * (y1 - y0);
    double f0 = fs[i];
    if (den > 0) {
      const long double shift = 0.5L * (d0 * d0 * (y1 - y2) - d2 * d2 * (y1 - y0)) / den;
      f0 = static_cast<double>(fs[i] - shift);
      if (!(f0 > fs[i - 1] && f0 < fs[i + 1])) f0 = fs[i];
    }
    tasks.push_back({index, f0, fs[i - 1], fs[i + 1], sign, false});
  }
}

// Step 3, in threads when the work is large.  Each task writes only its own
// slot.
std::vector<Founds> run_tasks(const std::vector<Task>& tasks, const std::vector<Piece>& pieces,
                              const Amplitude& amp, const detail::Context& context,
                              const detail::Halt* halt) {
  std::vector<Founds> found(tasks.size());
  auto work = [&](std::size_t from, std::size_t to) {
    // Each search takes up to 60 evaluations of the N taps.
    for (std::size_t i = from; i < to; ++i) {
      if ((i - from) % kTasksBetweenLooks == 0 && detail::halted(halt)) return;
      refine(amp, pieces[tasks[i].piece], tasks[i], found[i]);
    }
    // The peaks' values, all at once.
    std::vector<double> fs;
    fs.reserve(to - from);
    for (std::size_t i = from; i < to; ++i)
      for (const Found& x : found[i])
        if (x.pending) fs.push_back(x.f);
    const std::vector<long double> a = amp.values(fs);
    std::size_t next = 0;
    for (std::size_t i = from; i < to; ++i)
      for (Found& x : found[i])
        if (x.pending) {
          const Error err = exact_error(pieces[x.piece], amp, x.f, a[next++]);
          x.e = err.e, x.u = err.u, x.pending = false;
        }
  };
  const double cost = static_cast<double>(tasks.size()) * static_cast<double>(amp.length());
  if (cost < kThreadsFrom) {
    work(0, tasks.size());
    return found;
  }
  // At most kMostThreads threads, each of kTasksPerThread tasks or more; the
  // first chunk on the calling thread, which alone asks the caller's
  // interrupt predicate.
  detail::Context split = context;
  split.threads = std::min(split.threads, static_cast<int>(kMostThreads));
  detail::parallel_for(tasks.size(), split, kTasksPerThread, work);
  return found;
}

// The distinct frequencies of a spec whose bands are all single
// frequencies; 0 when a band has width.  As many as the free coefficients
// make an exact fit, whose optimum is an error of 0.
std::size_t single_frequencies(const Spec& spec) {
  std::vector<double> fs;
  for (const Band& b : spec.bands) {
    if (b.hi > b.lo) return 0;
    fs.push_back(b.lo);
  }
  std::sort(fs.begin(), fs.end());
  return static_cast<std::size_t>(std::unique(fs.begin(), fs.end()) - fs.begin());
}

bool fits(std::span<const double> taps, Symmetry s, double rel_tol) {
  double largest = 0.0;
  for (double h : taps) largest = std::max(largest, std::fabs(h));
  const std::size_t n = taps.size();
  for (std::size_t k = 0; k < n; ++k) {
    const double mirror = s == Symmetry::symmetric ? taps[n - 1 - k] : -taps[n - 1 - k];
    if (std::fabs(taps[k] - mirror) > rel_tol * largest) return false;
  }
  return true;
}

const char* name(Symmetry s) {
  return s == Symmetry::symmetric ? "symmetric" : "antisymmetric";
}

std::optional<std::string> refusal(std::span<const double> taps, const Spec& spec) {
  if (taps.empty()) return "there are no taps to verify";
  const auto sym = symmetry_of(taps);
  if (!sym)
    return "the taps are neither symmetric nor antisymmetric (to 1e-9 of the largest tap): they "
           "are not linear phase";
  if (!fits(taps, spec.symmetry, kSymmetryTolerance))
    return std::string("the taps are ") + name(*sym) + " but the design asks for " +
           name(spec.symmetry) + " taps";
  if (spec.length != 0 && spec.length != taps.size())
    return "the design is for " + std::to_string(spec.length) + " taps but " +
           std::to_string(taps.size()) + " were given";
  Spec sized = spec;
  sized.length = taps.size();
  return check(sized);
}

// Up to this many taps the grid is summed directly: planning a transform
// costs more than the sum of a short filter's grid.
constexpr std::size_t kDirectGrid = 384;

// The grid of step 1.  A direct sum rounds more than the transform (by up to
// 16 M eps sum |a|, where the transform's rounding is about eps sum |a|), so
// it is kept only where that is below 1 / kDirectGridMargin of every band's
// deviation on it,
// far below the 2 % by which the samples beside a peak fall short of it: the
// candidates are then those the transform's grid gives.
std::vector<double> amplitude_grid(const Amplitude& amp, const Spec& spec, std::size_t points) {
  if (amp.length() > kDirectGrid) return amp.on_grid(points);
  double bound = 0.0;
  std::vector<double> grid = amp.on_grid_direct(points, bound);
  const double step = 1.0 / static_cast<double>(points);
  for (const Band& b : spec.bands) {
    double deviation = 0.0;
    const auto first = static_cast<std::size_t>(std::ceil(b.lo * static_cast<double>(points)));
    for (std::size_t k = first; k < grid.size() && static_cast<double>(k) * step <= b.hi; ++k) {
      const double d = b.desired.kind == Profile::Kind::constant
                           ? b.desired.lo_value
                           : b.desired.at(static_cast<double>(k) * step, b.lo, b.hi);
      deviation = std::max(deviation, std::fabs(grid[k] - d));
    }
    if (!(deviation > kDirectGridMargin * bound)) return amp.on_grid(points);
  }
  return grid;
}

// The number of alternating sign runs among the extrema with |e| >= t.
int runs_at(const std::vector<Extremum>& ex, long double t) {
  int runs = 0, last = 0;
  for (const Extremum& x : ex) {
    if (!(std::fabs(static_cast<long double>(x.error)) >= t) || x.error == 0.0) continue;
    const int s = x.error > 0 ? 1 : -1;
    if (s != last) ++runs, last = s;
  }
  return runs;
}

// The verification a halt stopped: its refusal says why, and nothing else.
Verification stopped(const detail::Halt& halt) {
  Verification out;
  out.refusal = halt.reason() == Stop::deadline
                    ? "The deadline passed before the verification ended: no figures were made."
                    : "The verification was cancelled: no figures were made.";
  return out;
}

}  // namespace

// Asked for no thread budget, it takes every hardware thread (as
// Options::threads = 0 does).
Verification verify(std::span<const double> taps, const Spec& spec) {
  Options every;
  every.threads = 0;
  return detail::verify_with(taps, spec, detail::make_context(every), nullptr);
}

Verification verify(std::span<const double> taps, const Spec& spec, const Options& options) {
  const detail::Halt halt(options);
  return detail::verify_with(taps, spec, detail::make_context(options), &halt);
}

Verification detail::verify_with(std::span<const double> taps, const Spec& spec,
                                 const Context& context, const Halt* halt) {
  Verification out;
  out.refusal = refusal(taps, spec);
  if (out.refusal) return out;
  if (halted(halt)) return stopped(*halt);

  const std::size_t length = taps.size();
  const Amplitude amp(taps, spec.symmetry, context.wide);
  out.needed = static_cast<int>(detail::free_coefficients(length, spec.symmetry)) + 1;

  // Step 1: grid spacing at most 1 / (16 N).
  std::size_t points = kLeastGrid;
  while (points < kGridPerTap * length) points *= 2;
  const std::vector<double> grid = amplitude_grid(amp, spec, points);

  std::vector<Piece> pieces;
  for (std::size_t j = 0; j < spec.bands.size(); ++j) {
    add_band_pieces(pieces, spec.bands[j], j, Measure::weighted, halt);
    if (weight_varies(spec.bands[j]))
      add_band_pieces(pieces, spec.bands[j], j, Measure::deviation, halt);
  }
  // Every region no band constrains: below the first band, between two
  // bands, above the last; beside each, the bands that border it.
  std::vector<std::array<std::size_t, 2>> beside;
  const std::size_t none = spec.bands.size();
  for (std::size_t j = 0; j <= spec.bands.size(); ++j) {
    const double lo = j == 0 ? 0.0 : spec.bands[j - 1].hi;
    const double hi = j == spec.bands.size() ? 0.5 : spec.bands[j].lo;
    if (!(hi > lo)) continue;
    pieces.push_back({Measure::amplitude, out.transitions.size(), nullptr, lo, hi});
    out.transitions.push_back({lo, hi, 0.0, lo, false});
    beside.push_back({j == 0 ? none : j - 1, j == spec.bands.size() ? none : j});
  }

  // Steps 2 and 3.
  std::vector<Task> tasks;
  tasks.reserve(2 * detail::free_coefficients(length, spec.symmetry) + 4 * pieces.size() + 8);
  std::vector<double> edge_fs;
  edge_fs.reserve(2 * pieces.size());
  for (const Piece& p : pieces) edge_fs.push_back(p.a), edge_fs.push_back(p.c);
  const std::vector<long double> edges = amp.values(edge_fs);
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i % detail::kLookEvery == 0 && halted(halt)) return stopped(*halt);
    add_tasks(tasks, pieces, i, amp, grid, points, edges.data() + 2 * i);
  }
  const auto found = run_tasks(tasks, pieces, amp, context, halt);
  if (halted(halt)) return stopped(*halt);

  // Step 4.
  out.bands.resize(spec.bands.size());
  std::vector<std::pair<std::size_t, Found>> weighted;  // (band, extremum)
  weighted.reserve(2 * found.size());
  std::vector<long double> deviation(spec.bands.size(), 0.0L);
  for (const auto& list : found)
    for (const Found& x : list) {
      const Piece& p = pieces[x.piece];
      if (p.measure == Measure::amplitude) {
        TransitionCheck& t = out.transitions[p.index];
        if (std::fabs(static_cast<double>(x.e)) > t.peak_gain)
          t.peak_gain = std::fabs(static_cast<double>(x.e)), t.peak_f = x.f;
        continue;
      }
      if (p.measure == Measure::weighted) weighted.push_back({p.index, x});
      const bool counts = p.measure == Measure::deviation || !weight_varies(*p.band);
      if (counts) deviation[p.index] = std::max(deviation[p.index], std::fabs(x.u));
    }
  std::sort(weighted.begin(), weighted.end(), [](const auto& l, const auto& r) {
    return l.second.f != r.second.f ? l.second.f < r.second.f : l.first < r.first;
  });
  // One entry per peak: an edge search and a grid peak may find the same one.
  const double same = kSamePeak / static_cast<double>(length);
  std::vector<std::size_t> band_of;
  band_of.reserve(weighted.size());
  out.extrema.reserve(weighted.size());
  long double sum_abs = 0.0L;
  for (double h : taps) sum_abs += std::fabs(static_cast<long double>(h));
  long double sensitivity = 0.0L;
  for (std::size_t i = 0; i < weighted.size(); ++i) {
    // A weight of many points costs a lookup each.
    if (i % detail::kLookEvery == 0 && halted(halt)) return stopped(*halt);
    const auto& [band, x] = weighted[i];
    if (!out.extrema.empty() && band_of.back() == band && x.f - out.extrema.back().f <= same &&
        (x.e > 0) == (out.extrema.back().error > 0)) {
      if (std::fabs(x.e) > std::fabs(static_cast<long double>(out.extrema.back().error)))
        out.extrema.back() = {x.f, static_cast<double>(x.e)};
      continue;
    }
    out.extrema.push_back({x.f, static_cast<double>(x.e)});
    band_of.push_back(band);
    const Band& b = spec.bands[band];
    long double w = b.weight.at_extended(x.f, b.lo, b.hi);
    if (b.weight_over_f)
      w *= std::min(x.f > 0 ? 1.0L / x.f : kInf, std::numbers::pi_v<long double> * length);
    sensitivity = std::max(sensitivity, w * sum_abs);
  }

  long double E = 0.0L;
  for (const Extremum& x : out.extrema)
    E = std::max(E, std::fabs(static_cast<long double>(x.error)));
  out.max_weighted_error = static_cast<double>(E);

  // L: the largest level at which the extrema still alternate n+1 times;
  // the count of runs only grows as the level falls, so bisect the levels.
  std::vector<long double> levels;
  levels.reserve(out.extrema.size());
  for (const Extremum& x : out.extrema)
    if (x.error != 0.0) levels.push_back(std::fabs(static_cast<long double>(x.error)));
  std::sort(levels.begin(), levels.end(), std::greater<>());
  levels.erase(std::unique(levels.begin(), levels.end()), levels.end());
  long double L = 0.0L;
  if (!levels.empty() && runs_at(out.extrema, levels.back()) >= out.needed) {
    std::size_t lo = 0, hi = levels.size() - 1;  // runs_at(levels[hi]) >= needed
    while (lo < hi) {
      const std::size_t mid = (lo + hi) / 2;
      if (runs_at(out.extrema, levels[mid]) >= out.needed)
        hi = mid;
      else
        lo = mid + 1;
    }
    L = levels[hi];
  }
  out.lower_bound = static_cast<double>(L);
  out.alternations = runs_at(out.extrema, L > 0 ? L : std::numeric_limits<long double>::min());
  const long double rounding = kRoundingUnits * kEps * sensitivity;
  const std::size_t n_free = detail::free_coefficients(length, spec.symmetry);
  if (E == 0.0L)
    out.gap = 0.0;
  else if (L > 0.0L)
    out.gap = static_cast<double>(E / L - 1.0L);
  else if (single_frequencies(spec) == n_free && E <= rounding) {
    // An exact fit through n single frequencies: the optimum is 0, and an
    // error within the taps' own rounding is all that double holds.
    out.gap = 0.0;
    out.needed = static_cast<int>(n_free);
  } else if (E <= kZeroError * rounding) {
    // Too few alternations, and an error far below the taps' own rounding:
    // the optimum is an error of 0 (a pure delay, all-zero taps).
    out.gap = 0.0;
  }
  out.floor = E > 0.0L ? static_cast<double>(rounding / E) : 0.0;

  out.pass = true;
  for (std::size_t j = 0; j < spec.bands.size(); ++j) {
    const Band& b = spec.bands[j];
    BandCheck& bc = out.bands[j];
    bc.deviation = static_cast<double>(deviation[j]);
    std::vector<Extremum> mine;
    mine.reserve(out.extrema.size());
    for (std::size_t i = 0; i < out.extrema.size(); ++i)
      if (band_of[i] == j) {
        mine.push_back(out.extrema[i]);
        bc.weighted_error = std::max(bc.weighted_error, std::fabs(out.extrema[i].error));
      }
    bc.alternations = runs_at(mine, L > 0 ? L : std::numeric_limits<long double>::min());
    double g = 0.0;
    for (double d : desired_values(b)) g = std::max(g, std::fabs(d));
    const double dev = bc.deviation;
    if (g == 0.0)
      bc.attenuation_db = dev > 0 ? -20.0 * std::log10(dev) : kInf;
    else
      bc.ripple_db = dev < g ? 20.0 * std::log10((g + dev) / (g - dev)) : kInf;
    bc.target_met = !b.target || dev <= *b.target;
    out.pass = out.pass && bc.target_met;
  }

  // A region's peak is a bump when it rises above the gain the bands beside
  // it reach: their largest desired gain plus their deviation, by more than
  // the taps' own rounding (4 eps sum |h|) and a part in 1e9, so that a flat
  // response (a pure delay) shows none.
  const double amplitude_rounding = static_cast<double>(kRoundingUnits * kEps * sum_abs);
  for (std::size_t t = 0; t < out.transitions.size(); ++t) {
    double reach = 0.0;
    for (std::size_t k : beside[t]) {
      if (k == none) continue;
      for (double d : desired_values(spec.bands[k]))
        reach = std::max(reach, std::fabs(d) + out.bands[k].deviation);
    }
    out.transitions[t].bump =
        out.transitions[t].peak_gain > reach * (1 + kBumpSlack) + amplitude_rounding;
  }
  return out;
}

}  // namespace fir

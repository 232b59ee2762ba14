// The first reference: evenly spaced points shared among the bands by their
// widths, or, for long filters, the reference of a design with about a
// quarter of the coefficients mapped band by band onto n + 1 points.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "fir/engine.h"

namespace fir::detail {

namespace {

// Below this many coefficients the uniform reference is cheap and good.
constexpr std::size_t kScalingFrom = 96;

// How many of `total` points each band holds: one for a band of a single
// frequency, at least one for every other, the rest in proportion to `share`
// by largest remainders.
std::vector<std::size_t> allocate(const Problem& problem, std::size_t total,
                                  const std::vector<double>& share) {
  const std::size_t nb = problem.bands.size();
  std::vector<std::size_t> count(nb, 1);
  std::size_t left = total - nb;
  double sum = 0.0;
  for (std::size_t k = 0; k < nb; ++k)
    if (problem.bands[k].hi > problem.bands[k].lo) sum += share[k];
  std::vector<std::pair<double, std::size_t>> remainder;
  std::size_t given = 0;
  for (std::size_t k = 0; k < nb; ++k) {
    if (!(problem.bands[k].hi > problem.bands[k].lo) || sum <= 0.0) continue;
    const double exact = static_cast<double>(left) * share[k] / sum;
    const auto whole = static_cast<std::size_t>(std::floor(exact));
    count[k] += whole;
    given += whole;
    remainder.emplace_back(exact - static_cast<double>(whole), k);
  }
  std::stable_sort(remainder.begin(), remainder.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  for (std::size_t i = 0; given < left && !remainder.empty(); ++i, ++given)
    ++count[remainder[i % remainder.size()].second];
  return count;
}

// k points across a band at the Chebyshev points of its interval in x, its
// edges included: an error equioscillating on one interval in x does so at
// exactly these points, clustered towards both ends in x, and so towards the
// edges that face transition bands.  Evenly spaced frequencies instead miss
// that clustering, and in long filters with narrow bands their levelled
// deviation falls below double precision.  A band that starts where the one
// before ends leaves that shared edge to it.
void spread(const ApproxBand& b, std::size_t k, bool shares_lo, std::vector<double>& out) {
  using L = long double;
  if (!(b.hi > b.lo)) {
    out.push_back(b.lo);
    return;
  }
  if (k == 1) {
    out.push_back(0.5 * (b.lo + b.hi));
    return;
  }
  const L two_pi = 2.0L * std::numbers::pi_v<L>;
  const L xa = std::cos(two_pi * b.lo), xb = std::cos(two_pi * b.hi);
  const std::size_t pieces = shares_lo ? k : k - 1;
  for (std::size_t j = shares_lo ? 1 : 0; j < pieces; ++j) {
    const L c = std::cos(std::numbers::pi_v<L> * static_cast<L>(j) / static_cast<L>(pieces));
    const L x = 0.5L * (xa + xb) + 0.5L * (xa - xb) * c;
    const double f = static_cast<double>(std::acos(std::clamp(x, -1.0L, 1.0L)) / two_pi);
    out.push_back(std::clamp(f, b.lo, b.hi));
  }
  out.push_back(b.hi);
}

bool shares_lower_edge(const Problem& problem, std::size_t k) {
  return k > 0 && problem.bands[k].lo == problem.bands[k - 1].hi;
}

}  // namespace

Reference reference_of(const Problem& problem, const std::vector<double>& freqs) {
  Reference ref;
  std::size_t k = 0;
  for (double f : freqs) {
    // The band holding f, or the nearer one across a transition band (a
    // point a rounding past an edge), with f moved onto that band.
    while (k + 1 < problem.bands.size() && f > problem.bands[k].hi &&
           f - problem.bands[k].hi > problem.bands[k + 1].lo - f)
      ++k;
    while (k + 1 < problem.bands.size() && f >= problem.bands[k + 1].lo &&
           problem.bands[k + 1].lo > problem.bands[k].hi)
      ++k;
    const double g = std::clamp(f, problem.bands[k].lo, problem.bands[k].hi);
    ref.points.push_back(point_at(g));
    ref.band.push_back(k);
  }
  return ref;
}

Reference uniform_reference(const Problem& problem) {
  std::vector<double> width;
  for (const ApproxBand& b : problem.bands) width.push_back(b.hi - b.lo);
  const std::vector<std::size_t> count = allocate(problem, problem.n + 1, width);
  std::vector<double> freqs;
  for (std::size_t k = 0; k < problem.bands.size(); ++k)
    spread(problem.bands[k], count[k], shares_lower_edge(problem, k), freqs);
  return reference_of(problem, freqs);
}

std::optional<Reference> scaled_reference(const Problem& problem, const Options& options) {
  const std::size_t n = problem.n;
  const std::size_t nb = problem.bands.size();
  const std::size_t n_small = n / 4;
  if (n < kScalingFrom || n_small + 1 < 4 * nb) return std::nullopt;

  // Step 1: the same bands with about a quarter of the coefficients.
  Spec small = *problem.spec;
  small.taps = taps_for(n_small, problem.factor);
  if (check(small)) return std::nullopt;
  Options o;
  o.tolerance = std::max(options.tolerance, 1e-6);
  o.max_iterations = 100;
  o.cancel = options.cancel;
  o.deadline = options.deadline;
  o.threads = options.threads;
  const Result r = run_exchange(make_problem(small), o, false);
  if (r.extremal_frequencies.size() != n_small + 1) return std::nullopt;

  // Step 2: its reference, band by band.
  const Reference coarse = reference_of(problem, r.extremal_frequencies);
  std::vector<std::vector<double>> in_band(nb);
  for (std::size_t i = 0; i < coarse.points.size(); ++i)
    in_band[coarse.band[i]].push_back(coarse.points[i].f);
  // The number of extrema in a band grows with the length as its width
  // times the length plus a part of its own (the clustering at its edges):
  // each band keeps the coarse design's count and the extra points are
  // shared by width.  Scaling the counts in proportion instead would crowd
  // narrow bands with twice the points they hold.
  std::vector<double> width(nb);
  for (std::size_t k = 0; k < nb; ++k) width[k] = problem.bands[k].hi - problem.bands[k].lo;
  const std::vector<std::size_t> extra = allocate(problem, n - n_small + nb, width);
  std::vector<std::size_t> count(nb);
  for (std::size_t k = 0; k < nb; ++k) {
    count[k] = in_band[k].size() + extra[k] - 1;
    if (!(problem.bands[k].hi > problem.bands[k].lo)) count[k] = 1;
  }
  std::size_t total = 0;
  for (std::size_t c : count) total += c;
  if (total != n + 1) return std::nullopt;

  // Step 3: each band's sorted positions interpolated linearly in their
  // index onto the band's new number of points.
  std::vector<double> freqs;
  for (std::size_t k = 0; k < nb; ++k) {
    const std::vector<double>& p = in_band[k];
    const std::size_t kb = count[k];
    if (p.size() < 2 || kb < 2) {
      spread(problem.bands[k], kb, shares_lower_edge(problem, k), freqs);
      continue;
    }
    for (std::size_t j = 0; j < kb; ++j) {
      const double t =
          static_cast<double>(j) * static_cast<double>(p.size() - 1) / static_cast<double>(kb - 1);
      const auto i = std::min(static_cast<std::size_t>(t), p.size() - 2);
      const double frac = t - static_cast<double>(i);
      freqs.push_back(p[i] + (p[i + 1] - p[i]) * frac);
    }
  }
  // The mapped points must be distinct and ascending.
  for (std::size_t i = 1; i < freqs.size(); ++i)
    if (!(freqs[i] > freqs[i - 1])) return std::nullopt;
  return reference_of(problem, freqs);
}

}  // namespace fir::detail

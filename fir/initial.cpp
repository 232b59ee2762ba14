// The first reference: points spaced evenly in the equilibrium measure of
// the bands, or, for long filters, the reference of a design with about a
// half of the coefficients mapped band by band onto n + 1 points.
#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>

#include "fir/engine.h"
#include "fir/policy.h"

namespace fir::detail {

namespace {

// kScalingFrom and kUniformBelow, where the first reference stops being the
// uniform one: fir/policy.h.

// Brings the counts to `total` a point at a time: up in the order of the
// largest remainders, round again if need be, or down, where bands raised to
// their one point leave too many, in the order of the smallest, no band
// below one point.
void round_to_total(std::vector<std::size_t>& count,
                    std::vector<std::pair<double, std::size_t>> remainder, std::size_t total) {
  std::stable_sort(remainder.begin(), remainder.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  std::size_t sum = 0;
  for (std::size_t c : count) sum += c;
  for (std::size_t i = 0; sum < total && !remainder.empty(); ++i, ++sum)
    ++count[remainder[i % remainder.size()].second];
  for (std::size_t i = remainder.size(); sum > total; i = i == 0 ? remainder.size() : i) {
    const std::size_t k = remainder[--i].second;
    if (count[k] > 1) --count[k], --sum;
  }
}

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
  for (std::size_t k = 0; k < nb; ++k) {
    if (!(problem.bands[k].hi > problem.bands[k].lo) || sum <= 0.0) continue;
    const double exact = static_cast<double>(left) * share[k] / sum;
    const auto whole = static_cast<std::size_t>(std::floor(exact));
    count[k] += whole;
    remainder.emplace_back(exact - static_cast<double>(whole), k);
  }
  round_to_total(count, std::move(remainder), total);
  return count;
}

// The reference of points that must be distinct and ascending, or none.
std::optional<Reference> ascending_reference(const Problem& problem,
                                             const std::vector<double>& freqs) {
  for (std::size_t i = 1; i < freqs.size(); ++i)
    if (!(freqs[i] > freqs[i - 1])) return std::nullopt;
  return reference_of(problem, freqs);
}

// k points across a band, its edges included.  An optimal reference is
// spread about evenly in f (in x, like Chebyshev points over all of [-1, 1]),
// except that the points a transition band would hold at that density pile
// up at its two edges with a density like 1 / sqrt(distance).  So the band's
// points are a mixture: the even spacing t, and for the share `alpha` of
// them that the neighbouring gaps give it, a spacing clustered towards the
// edges that face a transition band.  Evenly spaced points alone miss that
// clustering, and the levelled error of long filters with wide
// transition bands then falls below double precision; clustering the whole
// band (Chebyshev points of its own interval) crowds the edges of long
// filters with narrow transition bands instead.  A band that starts where the
// one before ends leaves that shared edge to it.
void spread(const ApproxBand& b, std::size_t k, bool shares_lo, double extra_lo, double extra_hi,
            std::vector<double>& out) {
  if (!(b.hi > b.lo)) {
    out.push_back(b.lo);
    return;
  }
  if (k == 1) {
    out.push_back(0.5 * (b.lo + b.hi));
    return;
  }
  const double pi = std::numbers::pi;
  const double alpha = std::min(1.0, (extra_lo + extra_hi) / static_cast<double>(k));
  const auto clustered = [&](double t) {
    if (extra_lo > 0.0 && extra_hi > 0.0) return 0.5 * (1.0 - std::cos(pi * t));
    if (extra_lo > 0.0) return 1.0 - std::cos(0.5 * pi * t);
    if (extra_hi > 0.0) return std::sin(0.5 * pi * t);
    return t;
  };
  const std::size_t pieces = shares_lo ? k : k - 1;
  for (std::size_t j = shares_lo ? 1 : 0; j < pieces; ++j) {
    const double t = static_cast<double>(j) / static_cast<double>(pieces);
    const double g = (1.0 - alpha) * t + alpha * clustered(t);
    out.push_back(std::clamp(b.lo + (b.hi - b.lo) * g, b.lo, b.hi));
  }
  out.push_back(b.hi);
}

// The points a transition band of width w would hold at the density of
// n + 1 points over [0, 0.5], half of them piling up at either edge.
double gap_share(const Problem& problem, double w) {
  return 0.5 * static_cast<double>(problem.n + 1) * w / 0.5;
}

void spread_band(const Problem& problem, std::size_t k, std::size_t count,
                 std::vector<double>& out) {
  const ApproxBand& b = problem.bands[k];
  const double below = k > 0 ? b.lo - problem.bands[k - 1].hi : 0.0;
  const double above = k + 1 < problem.bands.size() ? problem.bands[k + 1].lo - b.hi : 0.0;
  spread(b, count, k > 0 && below == 0.0, gap_share(problem, below), gap_share(problem, above),
         out);
}

// Step 4 of a first reference: the counts.  The measure gives each band's
// count to within a point, and where a band's share times the length falls
// near a half the optimum may hold one point more there and one less in a
// neighbour.  A point too many or too few in a band costs the exchange three
// or four iterations to move across (the error's excess wanders along the
// band to an edge).  Of two references, the one that levels the larger
// deviation is the nearer to the optimum (each levelled error is a lower
// bound of the optimum's), so single points move between neighbouring bands
// while that raises it, for up to `rounds` passes over the boundaries.  The
// chosen reference's levelled interpolant goes to `levelled`, if given: the
// exchange's first iteration starts from it.
template <typename Placed>
std::optional<Reference> best_counts(const Problem& problem, std::vector<std::size_t> count,
                                     const Placed& placed, int rounds, const Context& context,
                                     std::optional<Interpolant>* levelled) {
  const std::size_t nb = problem.bands.size();
  std::optional<Reference> best = placed(count);
  if (!best) return std::nullopt;
  std::optional<Interpolant> best_p = level(problem, *best, context);
  const auto delta_of = [](const std::optional<Interpolant>& p) {
    return p ? std::abs(p->delta()) : 0.0;
  };
  double best_delta = delta_of(best_p);
  // The move last made at each boundary, while the bands on both sides keep
  // their counts since: its reverse leads back to counts already known to
  // level less.
  std::vector<int> moved(nb, 0);
  for (int round = 0; round < rounds; ++round) {
    bool improved = false;
    for (std::size_t k = 0; k + 1 < nb && !problem.halted(); ++k)
      for (int dir : {1, -1}) {
        if (moved[k] == -dir) continue;
        std::vector<std::size_t> c = count;
        std::size_t& from = dir > 0 ? c[k + 1] : c[k];
        std::size_t& to = dir > 0 ? c[k] : c[k + 1];
        const std::size_t to_band = dir > 0 ? k : k + 1;
        if (from < kLeastToGiveFrom || !(problem.bands[to_band].hi > problem.bands[to_band].lo))
          continue;
        --from;
        ++to;
        std::optional<Reference> ref = placed(c);
        if (!ref) continue;
        std::optional<Interpolant> p = level(problem, *ref, context);
        const double d = delta_of(p);
        if (d > best_delta * (1.0 + kCountGain)) {
          best_delta = d;
          best = std::move(ref);
          best_p = std::move(p);
          count = std::move(c);
          if (k > 0) moved[k - 1] = 0;
          if (k + 1 < nb) moved[k + 1] = 0;
          moved[k] = dir;
          improved = true;
        }
      }
    if (!improved) break;
  }
  if (levelled) *levelled = std::move(best_p);
  return best;
}

}  // namespace

Reference reference_of(const Problem& problem, const std::vector<double>& freqs) {
  Reference ref;
  ref.points.reserve(freqs.size());
  ref.band.reserve(freqs.size());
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

Reference unbalance(const Problem& problem, const Reference& ref) {
  std::vector<double> freqs;
  for (const Point& pt : ref.points) freqs.push_back(pt.f);
  for (std::size_t i = 2; i + 1 < freqs.size(); i += 2)
    if (ref.band[i] == ref.band[i + 1] && ref.band[i] == ref.band[i - 1] &&
        freqs[i] > problem.bands[ref.band[i]].lo)
      freqs[i] += kUnbalance * (freqs[i + 1] - freqs[i]);
  return reference_of(problem, freqs);
}

namespace {

// The spacings a band's ends leave free of points, below and above: half
// of one at a forced zero of Q, and a whole one below an edge it shares
// with the band before, whose point that edge is.
std::pair<double, double> free_ends(const Problem& problem, std::size_t k) {
  const ApproxBand& b = problem.bands[k];
  const Band& given = problem.spec->bands[b.index];
  const bool shared = k > 0 && problem.bands[k - 1].hi == b.lo;
  return {shared ? 1.0 : b.lo != given.lo ? 0.5 : 0.0, b.hi != given.hi ? 0.5 : 0.0};
}

// Band k's count points spaced evenly in its mass of the measure, the first
// and last on the band's edges.  An edge moved off a forced zero of Q is
// no place for a point: the weight W~ = W Q vanishes there, and the optimum's
// error with it, so its nearest point stands half a spacing inside, as the
// extrema of cos((n - 1/2) t) stand half a spacing short of t = pi.
std::vector<double> evenly_in_mass(const Problem& problem, const EquilibriumMeasure& measure,
                                   std::size_t k, std::size_t count) {
  const ApproxBand& b = problem.bands[k];
  if (count == 1 || !(b.hi > b.lo)) return {0.5 * (b.lo + b.hi)};
  const auto [free_lo, free_hi] = free_ends(problem, k);
  const double spacing = measure.shares()[k] / (static_cast<double>(count - 1) + free_lo + free_hi);
  std::vector<double> mass;
  mass.reserve(count);
  for (std::size_t j = 0; j < count; ++j)
    mass.push_back(spacing * (static_cast<double>(j) + free_lo));
  std::vector<double> out = measure.frequencies(k, mass);
  if (free_lo == 0.0) out.front() = b.lo;
  if (free_hi == 0.0) out.back() = b.hi;
  return out;
}

// Each band's ends free of points, in spacings (none for a band of a single
// frequency).
std::vector<double> free_spacings(const Problem& problem) {
  std::vector<double> z(problem.bands.size(), 0.0);
  for (std::size_t k = 0; k < z.size(); ++k) {
    const auto [lo, hi] = free_ends(problem, k);
    if (problem.bands[k].hi > problem.bands[k].lo) z[k] = lo + hi;
  }
  return z;
}

// The counts of points evenly spaced in mass: with one spacing s for all
// bands, band k spans (c_k - 1 + z_k) spacings of its share m_k, z_k the
// spacings its ends leave free (free_ends()); the counts adding up to n + 1
// give 1 / s = n + 1 - bands + sum z, and c_k = m_k / s + 1 - z_k, rounded
// by largest remainders.  (Shares times the n + 1 - bands points beyond one a
// band miss the zero ends: a lowpass then starts a point off.)
std::vector<std::size_t> counts_in_mass(const Problem& problem, const EquilibriumMeasure& measure) {
  const std::size_t nb = problem.bands.size();
  const std::vector<double> z = free_spacings(problem);
  double spacings = static_cast<double>(problem.n + 1) - static_cast<double>(nb);
  for (double zk : z) spacings += zk;
  std::vector<std::size_t> count(nb);
  std::vector<std::pair<double, std::size_t>> remainder;
  for (std::size_t k = 0; k < nb; ++k) {
    const double exact = std::max(1.0, measure.shares()[k] * spacings + 1.0 - z[k]);
    count[k] = static_cast<std::size_t>(std::floor(exact));
    remainder.emplace_back(exact - static_cast<double>(count[k]), k);
  }
  round_to_total(count, std::move(remainder), problem.n + 1);
  return count;
}

// Whether every band's desired value and weight are constant: the density
// at a finite length is then exact to first order, counts included.
bool flat(const Problem& problem) {
  for (const ApproxBand& b : problem.bands) {
    const Band& given = problem.spec->bands[b.index];
    if (given.desired.kind != Profile::Kind::constant ||
        given.weight.kind != Profile::Kind::constant || given.weight_over_f)
      return false;
  }
  return true;
}

}  // namespace

Reference uniform_reference(const Problem& problem, const Context& context,
                            std::optional<Interpolant>* levelled) {
  // The bands' counts by their shares of the measure (the density at this
  // length where it is known), where it can be computed, else by their
  // widths.
  std::vector<double> width;
  for (const ApproxBand& b : problem.bands) width.push_back(b.hi - b.lo);
  const std::vector<double> free = free_spacings(problem);
  const EquilibriumMeasure measure(problem, &free);
  if (!measure.ok()) {
    const std::vector<std::size_t> count = allocate(problem, problem.n + 1, width);
    std::vector<double> freqs;
    for (std::size_t k = 0; k < problem.bands.size(); ++k) spread_band(problem, k, count[k], freqs);
    return reference_of(problem, freqs);
  }
  // The points evenly spaced in each band's mass, where the optimum's
  // extrema lie as n grows: they level close to the optimum's deviation,
  // where points evenly spaced in f miss the crowding at the transition
  // band's edges and level far below it.  Then kUniformCountPasses of the
  // count search, which saves more iterations than it costs levels.  In the
  // density at this length the counts are the optimum's, and for bands of
  // constant desired value and weight there is no search (with one, designs
  // with a sloped band take fewer iterations, the others the same).
  std::map<std::pair<std::size_t, std::size_t>, std::vector<double>> by_count;
  const auto placed = [&](const std::vector<std::size_t>& c) -> std::optional<Reference> {
    std::vector<double> freqs;
    freqs.reserve(problem.n + 1);
    for (std::size_t k = 0; k < problem.bands.size(); ++k) {
      auto it = by_count.find({k, c[k]});
      if (it == by_count.end())
        it = by_count.emplace(std::make_pair(k, c[k]), evenly_in_mass(problem, measure, k, c[k]))
                 .first;
      freqs.insert(freqs.end(), it->second.begin(), it->second.end());
    }
    return ascending_reference(problem, freqs);
  };
  const std::vector<std::size_t> count = counts_in_mass(problem, measure);
  std::optional<Reference> ref =
      problem.bands.size() == 1 || (measure.at_length() && flat(problem))
          ? placed(count)
          : best_counts(problem, count, placed, kUniformCountPasses, context, levelled);
  if (ref) return *ref;
  std::vector<double> freqs;
  for (std::size_t k = 0; k < problem.bands.size(); ++k) spread_band(problem, k, count[k], freqs);
  return reference_of(problem, freqs);
}

std::optional<Reference> reference_at_length(const Problem& problem) {
  if (!flat(problem)) return std::nullopt;
  const std::vector<double> free = free_spacings(problem);
  const EquilibriumMeasure measure(problem, &free);
  if (!measure.at_length()) return std::nullopt;
  const std::vector<std::size_t> count = counts_in_mass(problem, measure);
  std::vector<double> freqs;
  freqs.reserve(problem.n + 1);
  for (std::size_t k = 0; k < problem.bands.size(); ++k) {
    const std::vector<double> in = evenly_in_mass(problem, measure, k, count[k]);
    freqs.insert(freqs.end(), in.begin(), in.end());
  }
  return ascending_reference(problem, freqs);
}

bool starts_uniform(const Problem& problem) {
  return problem.n < kUniformBelow;
}

std::optional<ScalingDesign> scaling_design(const Problem& problem, const Options& options) {
  const std::size_t n = problem.n;
  const std::size_t nb = problem.bands.size();
  const std::size_t n_small = n / kScalingRatio;
  if (n < kScalingFrom || n_small + 1 < kScalingPointsPerBand * nb) return std::nullopt;

  // Step 1: the same bands with half the coefficients.  From a quarter, the
  // mapped reference of long filters with narrow transition bands levels an
  // error that swings to 1e12 times delta between its points, and the next
  // reference is lost to rounding; from half it is close enough.  The
  // recursion costs about a third of the design itself (each level a quarter
  // of the one above, the iterations being O(n^2)).  It is run to a gap of
  // kScalingTolerance only: its points are then where the optimum's are to
  // a small part of a spacing, closer than the mapping places them, and a
  // finer gap costs more time for the same iterations.
  ScalingDesign d{*problem.spec, options};
  d.spec.length = length_for(n_small, problem.factor);
  if (check(d.spec)) return std::nullopt;
  d.options.tolerance = std::max(options.tolerance, kScalingTolerance);
  d.options.max_iterations = kScalingIterations;
  return d;
}

std::optional<Reference> scaled_reference(const Problem& problem, const Result& shorter,
                                          const Context& context,
                                          std::optional<Interpolant>* levelled) {
  const std::size_t n_small = problem.n / kScalingRatio;  // scaling_design()'s
  if (shorter.stop == Stop::cancelled || shorter.stop == Stop::deadline ||
      shorter.extremal_frequencies.size() != n_small + 1)
    return std::nullopt;
  // A shorter design that can do nothing (its weighted error about that of
  // the zero filter: a transition band narrow against its length) has a
  // reference that says nothing about this one's.
  double trivial = 0.0;
  for (const ApproxBand& b : problem.bands)
    for (double f : {b.lo, b.hi})
      trivial = std::max(trivial, problem.weight(f, b) * std::abs(problem.desired(f, b)));
  if (shorter.engine.weighted_error > kTrivialShare * trivial) return std::nullopt;
  return mapped_reference(problem, shorter.extremal_frequencies, context, levelled);
}

namespace {

// Each band's sorted points of the shorter design interpolated linearly in
// their index onto count[k] points.
std::optional<Reference> place(const Problem& problem,
                               const std::vector<std::vector<double>>& in_band,
                               const std::vector<std::size_t>& count) {
  std::vector<double> freqs;
  for (std::size_t k = 0; k < problem.bands.size(); ++k) {
    const std::vector<double>& p = in_band[k];
    const std::size_t kb = count[k];
    if (p.size() < 2 || kb < 2) {
      spread_band(problem, k, kb, freqs);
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
  return ascending_reference(problem, freqs);
}

// The shorter design's points mapped by the measure.  Point j of a band sits
// where its phase, j, is reached; the optimum's phase grows with the length
// as n + 1 times the band's mass F(f) below f, plus a part that stays with
// the band's edges:  phase(f) = (n + 1) F(f) + g(F(f)).  The shorter design
// gives g at its points, g_j = j - (n_small + 1) F_j; the longer one's
// phase is then (n + 1) F + g(F), with g interpolated linearly in F, and is
// inverted segment by segment.  Scaling the phase as a whole instead (the
// index interpolation of place()) doubles g as well: its points then stand a
// part of a spacing off across the band, and the first references of long
// filters level an error that swings to a hundred times delta.  Band k's kb
// points, or none where the measure cannot place them.
std::optional<std::vector<double>> band_by_measure(const Problem& problem,
                                                   const EquilibriumMeasure& measure, std::size_t k,
                                                   const std::vector<double>& p,
                                                   const std::vector<double>& mass, std::size_t kb,
                                                   std::size_t n_small) {
  if (p.size() < 2 || kb < 2 || measure.shares()[k] == 0.0) return std::nullopt;
  // The longer phase at the shorter points: h_j = j + grow F_j.
  const double grow = static_cast<double>(problem.n - n_small);
  std::vector<double> h(p.size());
  for (std::size_t j = 0; j < p.size(); ++j) {
    h[j] = static_cast<double>(j) + grow * mass[j];
    if (j > 0 && !(mass[j] > mass[j - 1])) return std::nullopt;
  }
  // The kb phases from the first point's to the last's, so that both stay
  // where the shorter design has them (on the edges, mostly).
  const double span = h.back() - h.front();
  std::vector<double> out;
  std::size_t seg = 0;
  for (std::size_t j = 0; j < kb; ++j) {
    const double target = h.front() + span * static_cast<double>(j) / static_cast<double>(kb - 1);
    while (seg + 2 < p.size() && h[seg + 1] < target) ++seg;
    const double a = (target - h[seg]) / (h[seg + 1] - h[seg]);
    const double m = mass[seg] + (mass[seg + 1] - mass[seg]) * std::clamp(a, 0.0, 1.0);
    out.push_back(j == 0 ? p.front() : j + 1 == kb ? p.back() : measure.frequency(k, m));
  }
  return out;
}

}  // namespace

std::optional<Reference> mapped_reference(const Problem& problem,
                                          const std::vector<double>& shorter,
                                          const Context& context,
                                          std::optional<Interpolant>* levelled) {
  const std::size_t n = problem.n;
  const std::size_t nb = problem.bands.size();
  if (shorter.size() < 2 || shorter.size() > n + 1) return std::nullopt;
  const std::size_t n_small = shorter.size() - 1;

  // Step 2: its reference, band by band.
  const Reference coarse = reference_of(problem, shorter);
  std::vector<std::vector<double>> in_band(nb);
  for (std::size_t i = 0; i < coarse.points.size(); ++i)
    in_band[coarse.band[i]].push_back(coarse.points[i].f);
  // The number of extrema in a band grows with the length as its share of
  // the equilibrium measure times the length, plus a part of its own (the
  // points near its edges): each band keeps the coarse design's count and
  // the extra points are shared by the measure.  Scaling the counts in
  // proportion instead would crowd narrow bands with twice the points they
  // hold.
  const EquilibriumMeasure measure(problem);
  std::vector<double> share = measure.shares();
  if (share.empty())
    for (const ApproxBand& b : problem.bands) share.push_back(b.hi - b.lo);
  const std::vector<std::size_t> extra = allocate(problem, n - n_small + nb, share);
  std::vector<std::size_t> count(nb);
  for (std::size_t k = 0; k < nb; ++k) {
    count[k] = in_band[k].size() + extra[k] - 1;
    if (!(problem.bands[k].hi > problem.bands[k].lo)) count[k] = 1;
  }
  std::size_t total = 0;
  for (std::size_t c : count) total += c;
  if (total != n + 1) return std::nullopt;

  // Step 3: each band's points placed by the measure, or, failing it,
  // interpolated in their index.
  std::vector<std::vector<double>> in_mass(nb);
  if (measure.ok())
    for (std::size_t k = 0; k < nb; ++k)
      for (double f : in_band[k]) in_mass[k].push_back(measure.cumulative(k, f));
  // Each band's points by the measure (spread evenly where it cannot place
  // them), kept by count for the search below; where the bands' points do
  // not ascend, all are interpolated in their index instead.
  std::map<std::pair<std::size_t, std::size_t>, std::vector<double>> by_count;
  const auto placed = [&](const std::vector<std::size_t>& c) -> std::optional<Reference> {
    if (!measure.ok()) return place(problem, in_band, c);
    std::vector<double> freqs;
    for (std::size_t k = 0; k < nb; ++k) {
      auto it = by_count.find({k, c[k]});
      if (it == by_count.end()) {
        std::vector<double> pts;
        if (std::optional<std::vector<double>> m =
                band_by_measure(problem, measure, k, in_band[k], in_mass[k], c[k], n_small))
          pts = std::move(*m);
        else
          spread_band(problem, k, c[k], pts);
        it = by_count.emplace(std::make_pair(k, c[k]), std::move(pts)).first;
      }
      freqs.insert(freqs.end(), it->second.begin(), it->second.end());
    }
    if (std::optional<Reference> ref = ascending_reference(problem, freqs)) return ref;
    return place(problem, in_band, c);
  };
  return best_counts(problem, count, placed, kMappedCountPasses, context, levelled);
}

}  // namespace fir::detail

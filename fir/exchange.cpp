// Step (c) of the exchange: a new reference of n + 1 points of alternating
// sign from the extrema of the error, and the figures of the certified gap.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "fir/engine.h"
#include "fir/policy.h"

namespace fir::detail {

namespace {

bool positive(const Candidate& c) {
  return c.e >= 0.0;
}

// Sorted candidates with |e| >= threshold, one per run of equal sign (the
// largest) and one per frequency (a shared edge of touching bands).
std::vector<Candidate> alternating(const std::vector<Candidate>& candidates, double threshold) {
  std::vector<Candidate> out;
  for (const Candidate& c : candidates) {
    if (std::abs(c.e) < threshold) continue;
    if (!out.empty() && (positive(out.back()) == positive(c) || out.back().f == c.f)) {
      if (std::abs(c.e) > std::abs(out.back().e)) out.back() = c;
      continue;
    }
    out.push_back(c);
  }
  return out;
}

// Down to `keep` points, alternation kept: the smallest point goes, with its
// smaller neighbour unless it is an end (removing two neighbours of opposite
// sign leaves the rest alternating); one point too many, the smaller end.
// With `cells` (the cell of the current reference each point falls in, by
// point), the smallest point is sought among those that share their cell,
// and its neighbour among those too where it can be.  The error of a gain
// given as points has a corner at every break point, and before the
// reference resolves them each corner is a peak well above delta, so that
// the places of many break points hold far more alternations than their
// share; trimmed by size alone, the points elsewhere, all near delta, would
// go instead and leave holes (a 499-tap compensator of 150 points lost the
// first 0.0069 of its pass band, where the optimum's points crowd towards
// x = 1, and its next interpolant rose to 1e10).
void trim(std::vector<Candidate>& pts, std::size_t keep, std::vector<std::size_t>* cells) {
  const auto mag = [](const Candidate& c) { return std::abs(c.e); };
  std::vector<std::size_t> count;
  while (pts.size() > keep) {
    const std::size_t excess = pts.size() - keep;
    if (cells) {
      count.assign(keep, 0);
      for (std::size_t c : *cells) ++count[c];
    }
    const auto shared = [&](std::size_t i) { return !cells || count[(*cells)[i]] > 1; };
    std::size_t k = pts.size();
    for (std::size_t i = 0; i < pts.size(); ++i)
      if (shared(i) && (k == pts.size() || mag(pts[i]) < mag(pts[k]))) k = i;
    const std::size_t last = pts.size() - 1;
    std::size_t first = k, gone = 1;
    if (k == 0 || k == last) {
    } else if (excess >= 2) {
      std::size_t j = mag(pts[k - 1]) < mag(pts[k + 1]) ? k - 1 : k + 1;
      if (!shared(j) && shared(2 * k - j)) j = 2 * k - j;  // the other neighbour
      first = std::min(j, k), gone = 2;
    } else {
      first = mag(pts.front()) < mag(pts.back()) ? 0 : last;
    }
    const auto at = static_cast<std::ptrdiff_t>(first);
    pts.erase(pts.begin() + at, pts.begin() + at + static_cast<std::ptrdiff_t>(gone));
    if (cells)
      cells->erase(cells->begin() + at, cells->begin() + at + static_cast<std::ptrdiff_t>(gone));
  }
}

// The cell of the current reference each point falls in: cell i runs
// between the midpoints of reference point i and its neighbours.
std::vector<std::size_t> cells_of(const std::vector<Candidate>& pts, const Reference& current) {
  std::vector<double> mids;
  mids.reserve(current.points.size());
  for (std::size_t i = 1; i < current.points.size(); ++i)
    mids.push_back(0.5 * (current.points[i - 1].f + current.points[i].f));
  std::vector<std::size_t> out;
  out.reserve(pts.size());
  for (const Candidate& c : pts)
    out.push_back(
        static_cast<std::size_t>(std::upper_bound(mids.begin(), mids.end(), c.f) - mids.begin()));
  return out;
}

// The band with the fewest of the found points for its width.
std::string shortage_text(const Problem& problem, const std::vector<Candidate>& pts,
                          std::size_t needed) {
  const Spec& spec = *problem.spec;
  double total = 0.0;
  for (const ApproxBand& b : problem.bands) total += b.hi - b.lo;
  std::size_t worst = 0;
  double worst_ratio = 0.0;
  std::vector<std::size_t> count(problem.bands.size(), 0);
  for (const Candidate& c : pts) ++count[c.band];
  for (std::size_t k = 0; k < problem.bands.size(); ++k) {
    const double share = (problem.bands[k].hi - problem.bands[k].lo) / total;
    const double ratio = (static_cast<double>(count[k]) + 1.0) / (share + 1e-300);
    if (k == 0 || ratio < worst_ratio) worst = k, worst_ratio = ratio;
  }
  const Band& b = spec.bands[problem.bands[worst].index];
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.6g to %.6g", b.lo, b.hi);
  return "the error alternates at only " + std::to_string(pts.size()) + " of the " +
         std::to_string(needed) + " points the design needs, " + std::to_string(count[worst]) +
         " of them in band " + std::to_string(problem.bands[worst].index + 1) + " (" + buf +
         "): widen that band, narrow a transition band, or use fewer taps";
}

}  // namespace

Exchange choose_reference(const Problem& problem, const std::vector<Candidate>& candidates,
                          double delta, const Reference& current) {
  Exchange ex;
  for (const Candidate& c : candidates) ex.largest = std::max(ex.largest, std::abs(c.e));
  const std::size_t needed = problem.n + 1;
  // Points below |delta| would let the next delta fall; a hair of slack for
  // the reference points themselves, whose error is |delta| up to rounding.
  std::vector<Candidate> pts = alternating(candidates, std::abs(delta) * (1.0 - kLevelSlack));
  if (pts.size() < needed) pts = alternating(candidates, 0.0);
  if (pts.size() < needed) {
    ex.shortage = shortage_text(problem, pts, needed);
    return ex;
  }
  // For profiles with break points, each cell of the current reference
  // keeps a point where it can (trim()); elsewhere size alone decides.
  if (problem.breaks && current.points.size() == needed) {
    std::vector<std::size_t> cells = cells_of(pts, current);
    trim(pts, needed, &cells);
  } else {
    trim(pts, needed, nullptr);
  }
  ex.smallest = std::abs(pts.front().e);
  for (const Candidate& c : pts) ex.smallest = std::min(ex.smallest, std::abs(c.e));
  ex.chosen = std::move(pts);
  return ex;
}

}  // namespace fir::detail

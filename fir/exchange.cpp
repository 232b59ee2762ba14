// Step (c) of the exchange: a new reference of n + 1 points of alternating
// sign from the extrema of the error, and the figures of the certified gap.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "fir/engine.h"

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
void trim(std::vector<Candidate>& pts, std::size_t keep) {
  const auto mag = [](const Candidate& c) { return std::abs(c.e); };
  while (pts.size() > keep) {
    const std::size_t excess = pts.size() - keep;
    std::size_t k = 0;
    for (std::size_t i = 1; i < pts.size(); ++i)
      if (mag(pts[i]) < mag(pts[k])) k = i;
    const std::size_t last = pts.size() - 1;
    if (k == 0 || k == last) {
      pts.erase(pts.begin() + static_cast<std::ptrdiff_t>(k));
    } else if (excess >= 2) {
      const std::size_t j = mag(pts[k - 1]) < mag(pts[k + 1]) ? k - 1 : k + 1;
      const std::size_t first = std::min(j, k);
      pts.erase(pts.begin() + static_cast<std::ptrdiff_t>(first),
                pts.begin() + static_cast<std::ptrdiff_t>(first + 2));
    } else {
      pts.erase(mag(pts.front()) < mag(pts.back()) ? pts.begin() : pts.end() - 1);
    }
  }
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
                          double delta) {
  Exchange ex;
  for (const Candidate& c : candidates) ex.largest = std::max(ex.largest, std::abs(c.e));
  const std::size_t needed = problem.n + 1;
  // Points below |delta| would let the next delta fall; a hair of slack for
  // the reference points themselves, whose error is |delta| up to rounding.
  std::vector<Candidate> pts = alternating(candidates, std::abs(delta) * (1.0 - 1e-12));
  if (pts.size() < needed) pts = alternating(candidates, 0.0);
  if (pts.size() < needed) {
    ex.shortage = shortage_text(problem, pts, needed);
    return ex;
  }
  trim(pts, needed);
  ex.smallest = std::abs(pts.front().e);
  for (const Candidate& c : pts) ex.smallest = std::min(ex.smallest, std::abs(c.e));
  ex.chosen = std::move(pts);
  return ex;
}

}  // namespace fir::detail

// Step (b) of the exchange: the local extrema of the weighted error, found on
// every interval between consecutive reference points (split at band edges)
// and located to full precision; never on a fixed grid.
#include <algorithm>
#include <cmath>
#include <limits>

#include "fir/engine.h"

namespace fir::detail {

namespace {

// Samples inside each interval between consecutive knots (band edges and
// reference points).  Between two reference points the error has usually one
// extremum; more samples catch the rare second one of the early iterations in
// short filters, where they cost nothing.  From 32 coefficients on, two: over
// 602 random multiband designs 5,156 iterations against 5,139 with three
// below 2,048 coefficients, every one certified, and 2.5 % less time in all
// (earlier, the same iterations and gaps on lowpass, multiband and Hilbert
// designs of 4,097 to 100,000 taps).  (One sample an interval once the gap
// is small saved nothing measurable, and a 100,000-tap design lost its
// alternation with it.)
std::size_t samples_per_interval(std::size_t n) {
  if (n < 16) return 16;
  if (n < 32) return 8;
  return 2;
}

// Extra samples towards each band edge, at 1/2, 1/4, .. of a step from it.
constexpr int kEdgeSamples = 6;
// The hair's distance from the edge, 2^-24 of a step.
constexpr int kHair = 24;

constexpr std::size_t kNotANode = static_cast<std::size_t>(-1);

// Newton's last step for a coarse search, relative to its bracket: the value
// is then exact to about the cube of that, 1e-6 of itself, enough where the
// reference is still far from the optimum's (5e-2 cost the 1,000-tap and
// 10,000-tap lowpass filters an iteration each).
constexpr double kCoarse = 1e-2;

struct Sample {
  double f = 0.0;
  double e = 0.0;
  // The reference point it is, if any: P there is the point's own value y_k.
  std::size_t node = kNotANode;
};

// The maximum of g on [a, c], given b inside with g(b) >= g(a), g(c), by
// Brent's method: successive parabolic interpolation, guarded by golden
// section steps so that the bracket always shrinks.  Stops when the bracket
// is within rel_tol of its first width: the value at the peak is then exact
// to about rel_tol^2, far below a unit of double precision.
template <class G>
Sample brent_maximum(const G& g, double a, double b, double c, double gb, double rel_tol) {
  constexpr double golden = 0.3819660112501051;
  const double eps = std::numeric_limits<double>::epsilon();
  const double base = rel_tol * (c - a);
  double x = b, w = b, v = b;
  double fx = -gb, fw = -gb, fv = -gb;  // minimise -g
  double d = 0.0, e = 0.0;
  for (int iter = 0; iter < 100; ++iter) {
    const double mid = 0.5 * (a + c);
    const double tol = base + 2.0 * eps * std::abs(x);
    const double t2 = 2.0 * tol;
    if (std::abs(x - mid) <= t2 - 0.5 * (c - a)) break;
    bool golden_step = true;
    if (std::abs(e) > tol) {
      double r = (x - w) * (fx - fv);
      double q = (x - v) * (fx - fw);
      double p = (x - v) * q - (x - w) * r;
      q = 2.0 * (q - r);
      if (q > 0.0)
        p = -p;
      else
        q = -q;
      const double e_prev = e;
      e = d;
      if (std::abs(p) < std::abs(0.5 * q * e_prev) && p > q * (a - x) && p < q * (c - x)) {
        d = p / q;
        const double u = x + d;
        if (u - a < t2 || c - u < t2) d = x < mid ? tol : -tol;
        golden_step = false;
      }
    }
    if (golden_step) {
      e = x < mid ? c - x : a - x;
      d = golden * e;
    }
    const double u = x + (std::abs(d) >= tol ? d : (d > 0.0 ? tol : -tol));
    const double fu = -g(u);
    if (fu <= fx) {
      if (u < x)
        c = x;
      else
        a = x;
      v = w, fv = fw;
      w = x, fw = fx;
      x = u, fx = fu;
    } else {
      if (u < x)
        a = u;
      else
        c = u;
      if (fu <= fw || w == x) {
        v = w, fv = fw;
        w = u, fw = fu;
      } else if (fu <= fv || v == x || v == w) {
        v = u, fv = fu;
      }
    }
  }
  return {x, -fx};
}

// The maximum of g on [a, c], given t0 inside with g(t0) near the largest,
// by Newton's method on g' = 0 from t0, safeguarded: each derivative's sign
// shrinks the bracket, and a step that leaves it, or one where g is not
// concave, is a bisection instead.  Converges quadratically, two or three
// evaluations from the vertex of the sampled parabola where Brent's method
// takes fifteen; stops once a Newton step is within rel_tol of the first
// width.  The step ends within about its own square of the peak, where the
// value is flat; and the value at the peak is that of the last evaluation
// carried by its Taylor series, g + g' step + g'' step^2 / 2 = g + g' step /
// 2, exact to the cube of the step: with rel_tol 1e-5, to about 1e-13 of
// itself even for the fastest ripple of a band (the step costs a second
// or third evaluation more with 1e-7, for nothing the values show).
template <class G>
Sample newton_maximum(const G& g, double a, double t0, double c, double rel_tol) {
  const double tol = rel_tol * (c - a);
  double lo = a, hi = c, t = t0;
  Sample best{t0, -std::numeric_limits<double>::infinity()};
  for (int iter = 0; iter < 60; ++iter) {
    const ErrorSlope s = g(t);
    if (s.e > best.e) best = {t, s.e};
    if (s.d1 > 0.0)
      lo = t;
    else
      hi = t;
    const double step = -s.d1 / s.d2;
    const bool newton = s.d2 < 0.0 && std::isfinite(step) && t + step > lo && t + step < hi;
    if (newton && std::abs(step) <= tol) return {t + step, s.e + 0.5 * s.d1 * step};
    if (hi - lo <= tol) break;
    t = newton ? t + step : 0.5 * (lo + hi);
  }
  return best;
}

// The vertex of the parabola through (a, ya), (b, yb), (c, yc) with yb the
// largest, where it lies inside (a, c); else b.
double vertex(double a, double b, double c, double ya, double yb, double yc) {
  const double d0 = b - a, d2 = c - b;
  const double den = d0 * (yb - yc) + d2 * (yb - ya);
  if (!(den > 0.0)) return b;
  const double v = b - 0.5 * (d0 * d0 * (yb - yc) - d2 * d2 * (yb - ya)) / den;
  return v > a && v < c ? v : b;
}

struct Bracket {
  std::size_t band = 0;
  double a = 0.0, b = 0.0, c = 0.0;
  double ea = 0.0, eb = 0.0, ec = 0.0;  // the error at a, b and c
};

// The peaks again, by their values in extended precision.  Newton's method
// on the derivatives in double settles on the zero of a slope that carries
// the rounding of sums whose terms reach 1 / delta times the result, growing
// with n: at 100,000 taps, peaks of a region of the stop band came out
// 4.5e-3 of a spacing off, 1e-4 of delta low, and the exchange then swapped
// its points between the two sets of places from one iteration to the next.
// Each peak is moved to the vertex of the parabola through its value and
// two more a hundredth of the distance to its neighbours to either side, all
// in extended precision: the vertex's error is the old offset times
// (pi / 100)^2 / 12, and one step suffices.
Candidate polish(const Problem& problem, const Interpolant& p, const std::vector<Candidate>& cands,
                 std::size_t i) {
  const Candidate& c = cands[i];
  const ApproxBand& b = problem.bands[c.band];
  if (!(c.f > b.lo && c.f < b.hi)) return c;  // an edge is where it is
  double room = b.hi - b.lo;
  if (i > 0 && cands[i - 1].band == c.band) room = std::min(room, c.f - cands[i - 1].f);
  if (i + 1 < cands.size() && cands[i + 1].band == c.band)
    room = std::min(room, cands[i + 1].f - c.f);
  const double eta = 0.01 * room;
  if (!(c.f - eta > b.lo && c.f + eta < b.hi)) return c;
  const auto at = [&](double f) { return weighted_error_extended(problem, p, b, point_at(f)); };
  const double before = at(c.f - eta), after = at(c.f + eta);
  const double curvature = before - 2.0 * c.e + after;
  if (!(std::abs(curvature) > 0.0)) return c;
  const double f = c.f + 0.5 * eta * (before - after) / curvature;
  if (!(std::abs(f - c.f) < eta)) return c;
  const double e = at(f);
  if (std::abs(e) > std::abs(c.e) && (e > 0.0) == (c.e > 0.0)) return {f, e, c.band};
  return c;
}

}  // namespace

double rounding_in_double(const Interpolant& p) {
  double scale = 0.0;  // the largest W~_i |y_i|
  for (std::size_t i = 0; i < p.y.size(); ++i)
    scale = std::max(scale, std::abs(p.y[i]) / std::abs(static_cast<double>(p.level_step[i])));
  return static_cast<double>(p.y.size()) * std::numeric_limits<double>::epsilon() * scale /
         std::abs(p.delta);
}

void extended_values(const Problem& problem, const Interpolant& p, std::vector<Candidate>& cands,
                     int threads) {
  // In double, the barycentric sums round to a few units times the Lebesgue
  // function, which near crowded band edges of long filters is large enough
  // to misstate an extremum by 1e-4 of the deviation.  The locations need
  // less: the value at a peak is flat in its location, except where it came
  // out below the level (polish()).
  const double level = std::abs(p.delta);
  parallel_for(cands.size(), threads, 64, problem.halt, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i)
      cands[i].e =
          weighted_error_extended(problem, p, problem.bands[cands[i].band], point_at(cands[i].f));
  });
  // Where the rounding of the double sums, n units of double precision of
  // the largest weighted value, exceeds 1e-4 of delta (beyond 10,000 taps
  // for a deviation of 1e-8), every peak is placed again; elsewhere only
  // those that came out below the level, which the reference point beside
  // them shows to be misplaced.
  const bool all = rounding_in_double(p) > 1e-4;
  std::vector<Candidate> polished = cands;  // neighbours' positions are read
  parallel_for(cands.size(), threads, 64, problem.halt, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i)
      if (all || std::abs(cands[i].e) < level) polished[i] = polish(problem, p, cands, i);
  });
  cands = std::move(polished);
}

std::vector<Candidate> find_extrema(const Problem& problem, const Interpolant& p,
                                    const Reference& ref, bool precise, int threads, bool coarse) {
  const std::size_t m = samples_per_interval(problem.n);
  const std::size_t nb = problem.bands.size();

  // The samples of every band: its edges, the reference points inside it, and
  // m points evenly inside each interval between them.
  std::vector<std::vector<Sample>> samples(nb);
  std::size_t next = 0;
  for (std::size_t k = 0; k < nb; ++k) {
    const ApproxBand& b = problem.bands[k];
    std::vector<double> knots{b.lo};
    std::vector<std::size_t> knot_node{kNotANode};
    knots.reserve(ref.points.size() + 2);
    knot_node.reserve(ref.points.size() + 2);
    for (; next < ref.points.size() && ref.band[next] <= k; ++next)
      if (ref.band[next] == k && ref.points[next].f > b.lo && ref.points[next].f < b.hi) {
        knots.push_back(ref.points[next].f);
        knot_node.push_back(next);
      }
    if (b.hi > b.lo) {
      knots.push_back(b.hi);
      knot_node.push_back(kNotANode);
    }
    std::vector<Sample>& s = samples[k];
    const std::size_t last = knots.size() - 1;
    s.reserve(knots.size() * (m + 1) + 2 * (kEdgeSamples + 1));
    for (std::size_t j = 0; j < knots.size(); ++j) {
      s.push_back({knots[j], 0.0, knot_node[j]});
      if (j == last) break;
      const double step = (knots[j + 1] - knots[j]) / static_cast<double>(m + 1);
      // Beside a band edge the error may turn within a small part of a step
      // of the edge, a peak of the same sign as the edge's and a little
      // larger: samples at halved distances from the edge bracket it, and
      // one a hair from the edge (larger than the edge's value whenever the
      // error grows inwards from it) brackets a peak closer still.
      if (j == 0) {
        s.push_back({knots[0] + std::ldexp(step, -kHair), 0.0});
        for (int h = kEdgeSamples; h >= 1; --h) s.push_back({knots[0] + std::ldexp(step, -h), 0.0});
      }
      for (std::size_t i = 1; i <= m; ++i)
        s.push_back({knots[j] + step * static_cast<double>(i), 0.0});
      if (j + 1 == last) {
        for (int h = 1; h <= kEdgeSamples; ++h)
          s.push_back({knots[last] - std::ldexp(step, -h), 0.0});
        s.push_back({knots[last] - std::ldexp(step, -kHair), 0.0});
      }
    }
  }

  // Evaluate them all: the O(n^2) part, split across threads.  At a
  // reference point P is its value y_k, with no sum.
  std::vector<std::pair<std::size_t, std::size_t>> flat;
  std::size_t total = 0;
  for (const std::vector<Sample>& s : samples) total += s.size();
  flat.reserve(total);
  for (std::size_t k = 0; k < nb; ++k) {
    const ApproxBand& b = problem.bands[k];
    for (std::size_t i = 0; i < samples[k].size(); ++i) {
      // A profile of many points costs a lookup each.
      if (i % kLookEvery == 0 && problem.halted()) return {};
      Sample& smp = samples[k][i];
      if (smp.node == kNotANode) {
        flat.emplace_back(k, i);
        continue;
      }
      const Point& z = ref.points[smp.node];
      smp.e = problem.weight(z.f, b) * (problem.desired(z.f, b) - problem.q(z) * p.y[smp.node]);
    }
  }
  parallel_for(flat.size(), threads, 64, problem.halt, [&](std::size_t begin, std::size_t end) {
    for (std::size_t t = begin; t < end; ++t) {
      auto [k, i] = flat[t];
      Sample& s = samples[k][i];
      s.e = weighted_error(problem, p, problem.bands[k], point_at(s.f));
    }
  });
  if (problem.halted()) return {};

  // Every interior local extremum of the samples brackets one of the error:
  // a positive maximum or a negative minimum.
  std::vector<Bracket> brackets;
  brackets.reserve(ref.points.size() + 2 * nb);
  for (std::size_t k = 0; k < nb; ++k) {
    const std::vector<Sample>& s = samples[k];
    for (std::size_t i = 1; i + 1 < s.size(); ++i) {
      const double e = s[i].e;
      const bool peak = e > 0.0 && e > s[i - 1].e && e >= s[i + 1].e;
      const bool trough = e < 0.0 && e < s[i - 1].e && e <= s[i + 1].e;
      if (peak || trough)
        brackets.push_back({k, s[i - 1].f, s[i].f, s[i + 1].f, s[i - 1].e, e, s[i + 1].e});
    }
  }
  std::vector<Sample> refined(brackets.size());
  parallel_for(brackets.size(), threads, 8, problem.halt, [&](std::size_t begin, std::size_t end) {
    std::vector<double> scratch(p.x.size());
    for (std::size_t t = begin; t < end; ++t) {
      const Bracket& br = brackets[t];
      const ApproxBand& band = problem.bands[br.band];
      const double sign = br.eb > 0.0 ? 1.0 : -1.0;
      if (smooth(problem, band)) {
        const auto g = [&](double f) {
          const ErrorSlope e = weighted_error_slope(problem, p, band, point_at(f), scratch.data());
          return ErrorSlope{sign * e.e, sign * e.d1, sign * e.d2};
        };
        const double t0 = vertex(br.a, br.b, br.c, sign * br.ea, sign * br.eb, sign * br.ec);
        const Sample peak = newton_maximum(g, br.a, t0, br.c, coarse ? kCoarse : 1e-5);
        refined[t] = {peak.f, sign * peak.e};
      } else {
        // A piecewise-linear profile has kinks, where a peak may sit.
        const auto g = [&](double f) {
          return sign * weighted_error(problem, p, band, point_at(f));
        };
        const Sample peak = brent_maximum(g, br.a, br.b, br.c, sign * br.eb, 1e-8);
        refined[t] = {peak.f, sign * peak.e};
      }
    }
  });
  if (problem.halted()) return {};

  // Band edges, always, and the refined extrema between them.
  std::vector<Candidate> out;
  out.reserve(brackets.size() + 2 * nb);
  std::size_t t = 0;
  for (std::size_t k = 0; k < nb; ++k) {
    const std::vector<Sample>& s = samples[k];
    out.push_back({s.front().f, s.front().e, k});
    for (; t < brackets.size() && brackets[t].band == k; ++t)
      if (refined[t].f > s.front().f && refined[t].f < s.back().f)
        out.push_back({refined[t].f, refined[t].e, k});
    if (s.size() > 1) out.push_back({s.back().f, s.back().e, k});
  }
  // The values in double are those of the samples and of the searches;
  // precise ones are taken again in extended precision.
  if (precise) extended_values(problem, p, out, threads);
  // Overlapping brackets of a peak and a trough side by side may refine past
  // each other; the bands themselves are in order.
  std::stable_sort(out.begin(), out.end(), [](const Candidate& l, const Candidate& r) {
    return l.band < r.band || (l.band == r.band && l.f < r.f);
  });
  return out;
}

}  // namespace fir::detail

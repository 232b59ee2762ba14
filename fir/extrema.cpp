// Step (b) of the exchange: the local extrema of the weighted error, found on
// every interval between consecutive reference points (split at band edges)
// and located to full precision; never on a fixed grid.
#include <algorithm>
#include <cmath>
#include <limits>

#include "fir/engine.h"
#include "fir/policy.h"

namespace fir::detail {

namespace {

// Samples inside each interval between consecutive knots (band edges and
// reference points).  Between two reference points the error has usually one
// extremum; more samples catch the rare second one of the early iterations in
// short filters, where they cost nothing; from kMediumBelow coefficients on,
// kSamples serve as well, for the same iterations and less time.
std::size_t samples_per_interval(std::size_t n) {
  if (n < kDenseBelow) return kDenseSamples;
  if (n < kMediumBelow) return kMediumSamples;
  return kSamples;
}

// kEdgeSamples, kHair, kHairInside, kCoarseBracket and kFineBracket:
// fir/policy.h.

constexpr std::size_t kNotANode = static_cast<std::size_t>(-1);

struct Sample {
  double f = 0.0;
  double e = 0.0;
  // The reference point it is, if any: P there is the point's own value y_k.
  std::size_t node = kNotANode;
  bool corner = false;  // a break point of the band's profiles
};

// A knot of the search: a reference point inside a band, a break point of
// its profiles, or both.
struct Knot {
  double f = 0.0;
  std::size_t node = kNotANode;
  bool corner = false;
};

// The knots of band k, ascending: its edges, the reference points strictly
// inside it (from ref.band[next] on, `next` advanced past them) and the
// break points of its profiles.
std::vector<Knot> band_knots(const Problem& problem, const Reference& ref, std::size_t k,
                             std::size_t& next) {
  const ApproxBand& b = problem.bands[k];
  const std::vector<double> corners = breaks(problem, b);
  std::vector<Knot> knots{{b.lo, kNotANode, false}};
  knots.reserve(ref.points.size() + corners.size() + 2);
  std::size_t c = 0;
  const auto corners_below = [&](double f) {
    for (; c < corners.size() && corners[c] < f; ++c)
      knots.push_back({corners[c], kNotANode, true});
  };
  for (; next < ref.points.size() && ref.band[next] <= k; ++next) {
    const double f = ref.points[next].f;
    if (ref.band[next] != k || !(f > b.lo && f < b.hi)) continue;
    corners_below(f);
    const bool at_corner = c < corners.size() && corners[c] == f;
    if (at_corner) ++c;
    knots.push_back({f, next, at_corner});
  }
  corners_below(b.hi);
  if (b.hi > b.lo) knots.push_back({b.hi, kNotANode, false});
  return knots;
}

// Between two knots of which one is a break point, and closer than
// kNearCorner of the band's mean spacing of reference points, the error is
// nearly a line: one sample inside brackets its peak.  A profile of 100,001
// points then costs two samples a point, not m + 1.  Longer, the corner's
// change of slope may add a turn of the error beside it, a second peak
// between two reference points, which m samples of two miss (and the
// certificate with it): kCornerSamples there.
std::size_t samples_between(const Knot& a, const Knot& c, double spacing, std::size_t m) {
  if (!a.corner && !c.corner) return m;
  return c.f - a.f < kNearCorner * spacing ? 1 : std::max(m, kCornerSamples);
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
// 2, exact to the cube of the step: with rel_tol kFineBracket, to about
// 1e-13 of itself even for the fastest ripple of a band.
template <class G>
Sample newton_maximum(const G& g, double a, double t0, double c, double rel_tol) {
  const double tol = rel_tol * (c - a);
  double lo = a, hi = c, t = t0;
  Sample best{t0, -std::numeric_limits<double>::infinity()};
  for (int iter = 0; iter < kMostPeakSteps; ++iter) {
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

// The maximum of g on [a, c] from b inside with g(b) the largest of the
// three, by successive parabolas through the best three points, a golden
// section step where the vertex does not shrink the bracket: for values in
// extended precision, whose derivatives in double would carry the rounding
// the values are taken to avoid.  Stops once the bracket is within rel_tol
// of its first width.
template <class G>
Sample parabolic_maximum(const G& g, double a, double b, double c, double ga, double gb, double gc,
                         double rel_tol);

// The vertex of the parabola through (a, ya), (b, yb), (c, yc) with yb the
// largest, where it lies inside (a, c); else b.
double vertex(double a, double b, double c, double ya, double yb, double yc) {
  const double d0 = b - a, d2 = c - b;
  const double den = d0 * (yb - yc) + d2 * (yb - ya);
  if (!(den > 0.0)) return b;
  const double v = b - 0.5 * (d0 * d0 * (yb - yc) - d2 * d2 * (yb - ya)) / den;
  return v > a && v < c ? v : b;
}

template <class G>
Sample parabolic_maximum(const G& g, double a, double b, double c, double ga, double gb, double gc,
                         double rel_tol) {
  const double tol = rel_tol * (c - a);
  for (int iter = 0; iter < kMostPeakSteps && c - a > tol; ++iter) {
    double t = vertex(a, b, c, ga, gb, gc);
    // A vertex on b itself, or too close to it to tell, moves nothing: the
    // larger side is cut by the golden section instead.
    if (!(std::abs(t - b) > kVertexMoves * tol)) {
      constexpr double golden = 0.381966011250105;
      t = b - a > c - b ? b - golden * (b - a) : b + golden * (c - b);
    }
    const double gt = g(t);
    if (gt > gb) {
      if (t < b)
        c = b, gc = gb;
      else
        a = b, ga = gb;
      b = t, gb = gt;
    } else if (t < b) {
      a = t, ga = gt;
    } else {
      c = t, gc = gt;
    }
  }
  return {b, gb};
}

struct Bracket {
  std::size_t band = 0;
  double a = 0.0, b = 0.0, c = 0.0;
  double ea = 0.0, eb = 0.0, ec = 0.0;  // the error at a, b and c
  // Beside a corner, which may be a reference point: the derivatives near
  // it carry the cancellation of P - y_k over a tiny distance, so that the
  // peak's value by its Taylor series may be wrong, and is evaluated
  // directly instead.
  bool beside_corner = false;
};

// The peaks again, by their values in extended precision.  Newton's method
// on the derivatives in double settles on the zero of a slope that carries
// the rounding of sums whose terms reach 1 / delta times the result, growing
// with n: at the longest lengths, peaks of a region of the stop band come out
// a part of a spacing off and low, and the exchange then swaps its points
// between the two sets of places from one iteration to the next.  Each peak
// is moved to the vertex of the parabola through its value and two more
// kPolishStep of the distance to its neighbours to either side, all in
// extended precision: the vertex's error is the old offset times (pi
// kPolishStep)^2 / 12, and one step suffices.
Candidate polish(const Problem& problem, const Interpolant& p, const std::vector<Candidate>& cands,
                 std::size_t i, bool wide) {
  const Candidate& c = cands[i];
  const ApproxBand& b = problem.bands[c.band];
  if (!(c.f > b.lo && c.f < b.hi) || c.corner) return c;  // an edge or a corner is where it is
  double room = b.hi - b.lo;
  if (i > 0 && cands[i - 1].band == c.band) room = std::min(room, c.f - cands[i - 1].f);
  if (i + 1 < cands.size() && cands[i + 1].band == c.band)
    room = std::min(room, cands[i + 1].f - c.f);
  const double eta = kPolishStep * room;
  if (!(c.f - eta > b.lo && c.f + eta < b.hi)) return c;
  const auto at = [&](double f) {
    return weighted_error_extended(problem, p, b, point_at(f), wide);
  };
  const double before = at(c.f - eta), after = at(c.f + eta);
  const double curvature = before - 2.0 * c.e + after;
  if (!(std::abs(curvature) > 0.0)) return c;
  const double f = c.f + 0.5 * eta * (before - after) / curvature;
  if (!(std::abs(f - c.f) < eta)) return c;
  const double e = at(f);
  if (std::abs(e) > std::abs(c.e) && (e > 0.0) == (c.e > 0.0)) return {f, e, c.band};
  return c;
}

// The searches beside corners (find_extrema()): the error's slope a hair
// inside each piece, kHairInside of the way to the next sample, and a
// bracket where it rises into the piece above what that sample shows; added
// to `brackets`, which are then in order of band again.
void corner_brackets(const Problem& problem, const Interpolant& p,
                     const std::vector<std::vector<Sample>>& samples,
                     const std::vector<std::pair<std::size_t, std::size_t>>& sides,
                     const Context& context, std::vector<Bracket>& brackets) {
  std::vector<Bracket> beside(2 * sides.size());
  std::vector<char> rising(2 * sides.size(), 0);
  parallel_for(sides.size(), context, kGrain, [&](std::size_t begin, std::size_t end) {
    std::vector<double> scratch(p.size());
    for (std::size_t t = begin; t < end; ++t) {
      const auto [k, i] = sides[t];
      const std::vector<Sample>& s = samples[k];
      const double sign = s[i].e >= 0.0 ? 1.0 : -1.0;
      for (std::size_t side = 0; side < 2; ++side) {
        const Sample& other = side == 0 ? s[i - 1] : s[i + 1];
        const double f = s[i].f + kHairInside * (other.f - s[i].f);
        const ErrorSlope at = weighted_error_slope(problem, p, problem.bands[k], point_at(f),
                                                   scratch.data(), context.wide);
        const double inward = side == 0 ? -at.d1 : at.d1;
        if (sign * inward > 0.0 && sign * other.e < sign * at.e) {
          rising[2 * t + side] = 1;
          const double a = std::min(f, other.f), c = std::max(f, other.f);
          beside[2 * t + side] = {k, a, 0.5 * (a + c), c, at.e, at.e, at.e, true};
        }
      }
    }
  });
  for (std::size_t t = 0; t < beside.size(); ++t)
    if (rising[t]) brackets.push_back(beside[t]);
  // The searches of one band together, in order of f, as the output needs.
  std::stable_sort(brackets.begin(), brackets.end(),
                   [](const Bracket& l, const Bracket& r) { return l.band < r.band; });
}

}  // namespace

bool searches_extended(const Interpolant& p) {
  // The rounding of P in double is absolute, a few units of the largest
  // ordinate whichever band holds it, and the heaviest weight magnifies it
  // (the interpolant's noise): a heavy stop band's P of 1e-13 is summed from
  // a pass band's ordinates of 1.  A level of 0 (a degenerate reference)
  // has no digits to keep.
  return p.delta() != 0.0 && p.noise() > kExtendedSearch * std::abs(p.delta());
}

double rounding_in_double(const Interpolant& p) {
  double scale = 0.0;  // the largest W~_i |y_i|
  const std::vector<double>& y = p.y();
  for (std::size_t i = 0; i < y.size(); ++i)
    scale = std::max(scale, std::abs(y[i]) / std::abs(static_cast<double>(p.level_step()[i])));
  return static_cast<double>(y.size()) * std::numeric_limits<double>::epsilon() * scale /
         std::abs(p.delta());
}

void extended_values(const Problem& problem, const Interpolant& p, std::vector<Candidate>& cands,
                     const Context& context) {
  // In double, the barycentric sums round to a few units times the Lebesgue
  // function, which near crowded band edges of long filters is large enough
  // to misstate an extremum by 1e-4 of the deviation.  The locations need
  // less: the value at a peak is flat in its location, except where it came
  // out below the level (polish()).
  const double level = std::abs(p.delta());
  parallel_for(cands.size(), context, kGrain, problem.halt,
               [&](std::size_t begin, std::size_t end) {
                 for (std::size_t i = begin; i < end; ++i)
                   cands[i].e = weighted_error_extended(problem, p, problem.bands[cands[i].band],
                                                        point_at(cands[i].f), context.wide);
               });
  // Where the rounding of the double sums, n units of double precision of
  // the largest weighted value, exceeds kPolishAll of delta (beyond 10,000
  // taps for a deviation of 1e-8), every peak is placed again; elsewhere
  // only those that came out below the level, which the reference point
  // beside them shows to be misplaced.
  const bool all = rounding_in_double(p) > kPolishAll;
  std::vector<Candidate> polished = cands;  // neighbours' positions are read
  parallel_for(cands.size(), context, kGrain, problem.halt,
               [&](std::size_t begin, std::size_t end) {
                 for (std::size_t i = begin; i < end; ++i)
                   if (all || std::abs(cands[i].e) < level)
                     polished[i] = polish(problem, p, cands, i, context.wide);
               });
  cands = std::move(polished);
}

std::vector<Candidate> find_extrema(const Problem& problem, const Interpolant& p,
                                    const Reference& ref, bool precise, const Context& context,
                                    bool coarse) {
  const std::size_t m = samples_per_interval(problem.n);
  const std::size_t nb = problem.bands.size();
  // Where the values in double round to more than a part of delta, the
  // search takes every value in extended precision.
  const bool extended = searches_extended(p);

  // The samples of every band: its edges, the reference points and break
  // points inside it, and m points evenly inside each interval between them.
  std::vector<std::vector<Sample>> samples(nb);
  std::size_t next = 0;
  for (std::size_t k = 0; k < nb; ++k) {
    const ApproxBand& b = problem.bands[k];
    const std::vector<Knot> knots = band_knots(problem, ref, k, next);
    std::size_t nodes = 0;
    for (const Knot& kn : knots) nodes += kn.node != kNotANode ? 1 : 0;
    const double spacing = (b.hi - b.lo) / static_cast<double>(nodes + 1);
    std::vector<Sample>& s = samples[k];
    const std::size_t last = knots.size() - 1;
    s.reserve(knots.size() * (m + 1) + 2 * (kEdgeSamples + 1));
    for (std::size_t j = 0; j < knots.size(); ++j) {
      s.push_back({knots[j].f, 0.0, knots[j].node, knots[j].corner});
      if (j == last) break;
      const std::size_t inside = samples_between(knots[j], knots[j + 1], spacing, m);
      const double step = (knots[j + 1].f - knots[j].f) / static_cast<double>(inside + 1);
      // Beside a band edge the error may turn within a small part of a step
      // of the edge, a peak of the same sign as the edge's and a little
      // larger: samples at halved distances from the edge bracket it, and
      // one a hair from the edge (larger than the edge's value whenever the
      // error grows inwards from it) brackets a peak closer still.
      if (j == 0) {
        s.push_back({knots[0].f + std::ldexp(step, -kHair), 0.0});
        for (int h = kEdgeSamples; h >= 1; --h)
          s.push_back({knots[0].f + std::ldexp(step, -h), 0.0});
      }
      for (std::size_t i = 1; i <= inside; ++i)
        s.push_back({knots[j].f + step * static_cast<double>(i), 0.0});
      if (j + 1 == last) {
        for (int h = 1; h <= kEdgeSamples; ++h)
          s.push_back({knots[last].f - std::ldexp(step, -h), 0.0});
        s.push_back({knots[last].f - std::ldexp(step, -kHair), 0.0});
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
      if (extended) {
        using L = long double;
        const Band& band = problem.spec->bands[b.index];
        smp.e = static_cast<double>(L(problem.weight(z.f, b)) *
                                    (band.desired.at_extended(z.f, band.lo, band.hi) -
                                     problem.q_extended(z.f) * p.y_extended()[smp.node]));
        continue;
      }
      smp.e = problem.weight(z.f, b) * (problem.desired(z.f, b) - problem.q(z) * p.y()[smp.node]);
    }
  }
  parallel_for(flat.size(), context, kGrain, problem.halt, [&](std::size_t begin, std::size_t end) {
    for (std::size_t t = begin; t < end; ++t) {
      auto [k, i] = flat[t];
      Sample& s = samples[k][i];
      s.e = extended
                ? weighted_error_extended(problem, p, problem.bands[k], point_at(s.f), context.wide)
                : weighted_error(problem, p, problem.bands[k], point_at(s.f), context.wide);
    }
  });
  if (problem.halted()) return {};

  // Every interior local extremum of the samples brackets one of the error:
  // a positive maximum or a negative minimum.  A break point of the
  // profiles is a candidate always, as a band edge is (the error may peak at
  // its corner), and it parts the samples into pieces, each smooth: a peak
  // of a piece beside its corner, closer than the next sample, shows as the
  // error's slope at the corner rising into the piece.
  std::vector<Bracket> brackets;
  std::vector<Candidate> corners;
  brackets.reserve(ref.points.size() + 2 * nb);
  std::vector<std::pair<std::size_t, std::size_t>> sides;  // (band, sample beside a corner)
  for (std::size_t k = 0; k < nb; ++k) {
    const std::vector<Sample>& s = samples[k];
    for (std::size_t i = 1; i + 1 < s.size(); ++i) {
      const double e = s[i].e;
      if (s[i].corner) {
        corners.push_back({s[i].f, e, k, true});
        sides.emplace_back(k, i);
        continue;
      }
      const bool peak = e > 0.0 && e > s[i - 1].e && e >= s[i + 1].e;
      const bool trough = e < 0.0 && e < s[i - 1].e && e <= s[i + 1].e;
      if (peak || trough)
        brackets.push_back({k, s[i - 1].f, s[i].f, s[i + 1].f, s[i - 1].e, e, s[i + 1].e});
    }
  }
  if (!sides.empty()) corner_brackets(problem, p, samples, sides, context, brackets);
  std::vector<Sample> refined(brackets.size());
  parallel_for(
      brackets.size(), context, kGrainSearches, problem.halt,
      [&](std::size_t begin, std::size_t end) {
        std::vector<double> scratch(p.size());
        for (std::size_t t = begin; t < end; ++t) {
          // No break point lies strictly inside a bracket: the error is smooth.
          const Bracket& br = brackets[t];
          const ApproxBand& band = problem.bands[br.band];
          const double sign = br.eb > 0.0 ? 1.0 : -1.0;
          if (extended) {
            const auto ge = [&](double f) {
              return sign * weighted_error_extended(problem, p, band, point_at(f), context.wide);
            };
            const Sample peak =
                parabolic_maximum(ge, br.a, br.b, br.c, sign * br.ea, sign * br.eb, sign * br.ec,
                                  coarse ? kCoarseBracket : kFineBracket);
            refined[t] = {peak.f, sign * peak.e};
            continue;
          }
          const auto g = [&](double f) {
            const ErrorSlope e =
                weighted_error_slope(problem, p, band, point_at(f), scratch.data(), context.wide);
            return ErrorSlope{sign * e.e, sign * e.d1, sign * e.d2};
          };
          const double t0 = vertex(br.a, br.b, br.c, sign * br.ea, sign * br.eb, sign * br.ec);
          const Sample peak =
              newton_maximum(g, br.a, t0, br.c, coarse ? kCoarseBracket : kFineBracket);
          refined[t] = {peak.f, br.beside_corner ? weighted_error(problem, p, band,
                                                                  point_at(peak.f), context.wide)
                                                 : sign * peak.e};
        }
      });
  if (problem.halted()) return {};

  // Band edges, always, the corners, and the refined extrema between them.
  std::vector<Candidate> out;
  out.reserve(brackets.size() + corners.size() + 2 * nb);
  std::size_t t = 0, c = 0;
  for (std::size_t k = 0; k < nb; ++k) {
    const std::vector<Sample>& s = samples[k];
    out.push_back({s.front().f, s.front().e, k});
    for (; t < brackets.size() && brackets[t].band == k; ++t)
      if (refined[t].f > s.front().f && refined[t].f < s.back().f)
        out.push_back({refined[t].f, refined[t].e, k});
    for (; c < corners.size() && corners[c].band == k; ++c) out.push_back(corners[c]);
    if (s.size() > 1) out.push_back({s.back().f, s.back().e, k});
  }
  // The values in double are those of the samples and of the searches;
  // precise ones are taken again in extended precision.
  if (precise && !extended) extended_values(problem, p, out, context);
  // Overlapping brackets of a peak and a trough side by side may refine past
  // each other; the bands themselves are in order.
  std::stable_sort(out.begin(), out.end(), [](const Candidate& l, const Candidate& r) {
    return l.band < r.band || (l.band == r.band && l.f < r.f);
  });
  return out;
}

}  // namespace fir::detail

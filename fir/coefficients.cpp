// The end of a design: the Chebyshev coefficients of P by a type-I discrete
// cosine transform of its values at the Chebyshev extreme points, and the
// taps from them by the product identities of the type's factor Q.
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "fir/engine.h"
#include "fir/octant.h"
#include "fir/policy.h"
#include "fir/transform.h"

namespace fir::detail {

// The coefficients are found by iterative refinement: the residual of the
// levelled system is always formed in extended precision, from the
// coefficients themselves, and each solve for a correction is in double (the
// interpolant's sums and a fast cosine transform) while that contracts the
// residual.  A solve misses by its rounding times the Lebesgue function of the
// reference; where that function is so large (wide transition bands between
// narrow ones) that a solve in double no longer halves what is left, the
// rounds go on in extended precision, whose unit is 2048 times smaller.
namespace {

// The fewest sample intervals m >= n - 1 whose transform is fast to plan and
// run: m with no prime factor above 5.  FFTW's type-I transform of n points
// is slow where n - 1 has a large prime factor, several times slower than
// with the 5-smooth m one above.
std::size_t smooth_intervals(std::size_t n) {
  const auto smooth = [](std::size_t m) {
    for (const std::size_t p : {std::size_t{2}, std::size_t{3}, std::size_t{5}})
      while (m % p == 0) m /= p;
    return m == 1;
  };
  std::size_t m = std::max<std::size_t>(n - 1, 1);
  while (!smooth(m)) ++m;
  return m;
}

// c_j = (2 / m) sum'' P_k cos(pi j k / m) over the m + 1 Chebyshev extreme
// points x_k = cos(pi k / m), that is f_k = k / (2m): the first and last
// samples at half weight, and c_0 halved again.  P has degree n - 1 <= m, so
// the first n coefficients are its own (the rest are rounding, and dropped;
// with m = n - 1, c_m is halved as well).  Below kDirectBelow points the
// transform is a direct sum (transform.h), and m is n - 1.
std::vector<double> dct_of_samples(const Barycentric& p, std::size_t n, const Context& context,
                                   const Halt* halt) {
  const std::size_t m = n < kDirectBelow ? n - 1 : smooth_intervals(n);
  std::vector<double> values(m + 1);
  parallel_for(m + 1, context, kGrain, halt, [&](std::size_t begin, std::size_t end) {
    for (std::size_t k = begin; k < end; ++k)
      values[k] = p.p(point_at(static_cast<double>(k) / static_cast<double>(2 * m)), context.wide);
  });
  std::vector<double> c = cosine_transform(values);
  c.resize(n);
  for (double& cj : c) cj /= static_cast<double>(m);
  c[0] *= 0.5;
  if (m == n - 1) c[m] *= 0.5;
  return c;
}

// The same in extended precision: P by the extended sums, and the transform
// directly, O(n^2) multiply-adds with an exact-index cosine table; the
// coefficients in extended precision (the wide path keeps them so).
std::vector<long double> dct_extended(const Barycentric& p, std::size_t n, const Context& context,
                                      const Halt* halt) {
  const std::size_t m = n - 1;
  std::vector<long double> values(n);
  parallel_for(n, context, kGrain, halt, [&](std::size_t begin, std::size_t end) {
    for (std::size_t k = begin; k < end; ++k)
      values[k] =
          p.p_extended(point_at(static_cast<double>(k) / static_cast<double>(2 * m)), context.wide);
  });
  // cos(pi i / m) for i in [0, 2m), each the position its point has in the
  // interpolant (engine.h), where the samples were taken.
  std::vector<long double> cosine(2 * m);
  for (std::size_t i = 0; i <= m; ++i)
    cosine[i] = position(point_at(static_cast<double>(i) / static_cast<double>(2 * m)));
  for (std::size_t i = m + 1; i < 2 * m; ++i) cosine[i] = cosine[2 * m - i];

  std::vector<long double> c(n);
  parallel_for(n, context, kGrainRows, halt, [&](std::size_t begin, std::size_t end) {
    for (std::size_t j = begin; j < end; ++j) {
      long double s = 0.5L * values[0] + ((j % 2 == 0) ? 0.5L : -0.5L) * values[m];
      std::size_t idx = 0;
      for (std::size_t k = 1; k < m; ++k) {
        idx += j;
        if (idx >= 2 * m) idx -= 2 * m;  // j <= m, so one subtraction reduces it
        s += values[k] * cosine[idx];
      }
      long double cj = 2.0L * s / static_cast<long double>(m);
      if (j == 0 || j == m) cj *= 0.5L;
      c[j] = cj;
    }
  });
  return c;
}

// dct_extended() with the coefficients rounded to double.
std::vector<double> dct_of_samples_extended(const Barycentric& p, std::size_t n,
                                            const Context& context, const Halt* halt) {
  const std::vector<long double> c = dct_extended(p, n, context, halt);
  return std::vector<double>(c.begin(), c.end());
}

// sum c_k T_k(x) by Clenshaw's recurrence in extended precision, in its form
// for the point's zone (chebyshev.h), carried by the point's coordinate
// there, exact to full relative precision; each form keeps two values of
// state, b and s.  step() takes them from k + 1 to k, end() gives the sum.
struct NearOne {  // x > 0.5, by u = 1 - x: s = d_k
  long double u;
  template <class C>
  void step(C ck, long double& b, long double& s) const {
    clenshaw_step<Zone::top>(ck, 2.0L * u, b, s);
  }
  template <class C>
  long double end(C c0, long double b, long double s) const {
    return c0 + s - u * b;
  }
};
struct NearMinusOne {  // x < -0.5, by v = 1 + x: s = e_k = b_k + b_{k+1}
  long double v;
  template <class C>
  void step(C ck, long double& b, long double& s) const {
    clenshaw_step<Zone::bottom>(ck, 2.0L * v, b, s);
  }
  template <class C>
  long double end(C c0, long double b, long double s) const {
    return c0 - s + v * b;
  }
};
struct Between {  // |x| <= 0.5: b = b_{k+1}, s = b_{k+2}
  long double x;
  template <class C>
  void step(C ck, long double& b, long double& s) const {
    clenshaw_step<Zone::middle>(ck, 2.0L * x, b, s);
  }
  template <class C>
  long double end(C c0, long double b, long double s) const {
    return c0 + x * b - s;
  }
};

// The sums at N points of one zone together: each recurrence waits on its
// own previous step, so chains side by side take the time of one:
// kClenshawChains of them.
template <std::size_t N, class Form, class C>
void clenshaw_many(const std::vector<C>& c, const Form* f, long double* r) {
  long double b[N] = {}, s[N] = {};
  for (std::size_t k = c.size(); k-- > 1;)
    for (std::size_t l = 0; l < N; ++l) f[l].step(c[k], b[l], s[l]);
  for (std::size_t l = 0; l < N; ++l) r[l] = f[l].end(c[0], b[l], s[l]);
}

// sum c_k T_k at the points [begin, end) of p, which run in descending x;
// with `exact`, at each point's coordinate in its zone (u, x or v) as given
// there in extended precision rather than as p stores it.
template <class C>  // double, or long double on the wide path
void clenshaw(const std::vector<C>& c, const Nodes& p, std::size_t begin, std::size_t end,
              long double* out, const long double* exact = nullptr) {
  constexpr std::size_t kPoints = kClenshawChains;  // at a time
  const auto form_run = [&](std::size_t lo, std::size_t hi, auto form_of) {
    using Form = decltype(form_of(lo));
    std::size_t i = lo;
    for (; i + kPoints <= hi; i += kPoints) {
      Form f[kPoints];
      for (std::size_t l = 0; l < kPoints; ++l) f[l] = form_of(i + l);
      clenshaw_many<kPoints>(c, f, out + i);
    }
    for (; i < hi; ++i) {
      const Form f[1] = {form_of(i)};
      clenshaw_many<1>(c, f, out + i);
    }
  };
  const std::size_t top = std::clamp(p.zones().top_end, begin, end);
  const std::size_t bottom = std::clamp(p.zones().bottom_begin, begin, end);
  const auto at = [&](const std::vector<double>& stored, std::size_t i) {
    return exact ? exact[i] : static_cast<long double>(stored[i]);
  };
  form_run(begin, top, [&](std::size_t i) { return NearOne{at(p.u(), i)}; });
  form_run(top, bottom, [&](std::size_t i) { return Between{at(p.x(), i)}; });
  form_run(bottom, end, [&](std::size_t i) { return NearMinusOne{at(p.v(), i)}; });
}

// The values y_i made to lie on one polynomial of degree n - 1: every such
// polynomial has sum w_i p(x_i) = 0, so w spans what the n + 1 values hold
// beyond one, and y - (sum w_i y_i / sum w_i^2) w is the nearest consistent
// set.  Left as they are, the values' inconsistency (the rounding of delta
// and of each y_i, but summed over n + 1 terms of alternating weights) all
// lands on whichever node the transform leaves out.
void make_consistent(const Weights& weights, std::vector<long double>& y) {
  using L = long double;
  const std::vector<L>& w = weights.extended();
  CompensatedSum wy;  // the cancelling one
  L ww = 0.0L;
  for (std::size_t i = 0; i < y.size(); ++i) {
    wy.add(w[i] * y[i]);
    ww += w[i] * w[i];
  }
  const L rho = wy.value() / ww;
  for (std::size_t i = 0; i < y.size(); ++i) y[i] -= rho * w[i];
}

// sin(pi t) for |t| <= 1, reduced to an argument of at most pi / 4 by exact
// subtractions first, there by the octant's series: the library reduces any
// larger extended argument the slow way, a large part of the coefficient
// step of short filters, and even an octant's costs more than the series.
long double sin_pi(long double t) {
  const long double pi = std::numbers::pi_v<long double>;
  const long double sign = t < 0.0L ? -1.0L : 1.0L;
  long double a = std::fabs(t);
  if (a > 0.5L) a = 1.0L - a;  // sin(pi (1 - a)) = sin(pi a)
  long double s = 0.0L, c = 0.0L;
  if (a > 0.25L) {
    sincos_octant(pi * (0.5L - a), &s, &c);
    return sign * c;
  }
  sincos_octant(pi * a, &s, &c);
  return sign * s;
}

// The nodes' coordinates in their zones (u, x or v, as clenshaw() reads
// them) from their frequencies in extended precision: the positions of p are
// those of the frequencies rounded to double, which for an exact fit through
// values that vary fast (a slope of 0.1 N pi) move P at the nodes by several
// units of the taps' rounding.
std::vector<long double> exact_coordinates(const Nodes& p) {
  using L = long double;
  std::vector<L> out(p.size());
  for (std::size_t i = 0; i < out.size(); ++i) {
    const L f = p.f()[i];
    if (i < p.zones().top_end) {
      const L s = sin_pi(f);
      out[i] = 2.0L * s * s;  // u = 2 sin^2(pi f)
    } else if (i < p.zones().bottom_begin) {
      out[i] = sin_pi(0.5L - 2.0L * f);  // x = cos 2 pi f
    } else {
      const L c = sin_pi(0.5L - f);
      out[i] = 2.0L * c * c;  // v = 2 cos^2(pi f)
    }
  }
  return out;
}

// P through n of the n + 1 reference values, node d dropped: the weights
// become w_i 2 (x_i - x_d), rescaled.  Through all n + 1 values the
// interpolant has a degree-n part of the size of their rounding, which the
// transform at n points folds back into the coefficients, amplified by the
// Lebesgue function of the transition bands; through n of them it has none.
// The values lie on one polynomial of degree n - 1 to sum |w_i y_i| times a
// rounding of the extended format, so the dropped node is missed by that over
// |w_d|: the node of the largest weight is the one to drop.
struct Dropped {
  Nodes nodes;
  Weights weights;
};
Dropped without_node(const Interpolant& p, std::size_t d) {
  using L = long double;
  const std::size_t m = p.size() - 1;
  Nodes nodes = p.nodes().without(d);
  const std::vector<double>& f = nodes.f();
  const L fd = p.nodes().f()[d];
  std::vector<L> w;
  w.reserve(m);
  for (std::size_t i = 0; i <= m; ++i)
    if (i != d) w.push_back(p.weights().extended()[i]);
  // The factors x_i - x_d by the angle-domain form 2 sin(pi (f_i + f_d))
  // sin(pi (f_d - f_i)) of the nodes' frequencies in extended precision, the
  // true distances rather than those of the interpolant's positions: the
  // taps' certified gaps come out smaller, and the worst of them most.
  L top = 0.0L;
  for (std::size_t i = 0; i < m; ++i) {
    const L diff = 2.0L * sin_pi(L(f[i]) + fd) * sin_pi(fd - L(f[i]));
    w[i] *= 2.0L * diff;
    top = std::max(top, std::fabs(w[i]));
  }
  for (std::size_t i = 0; i < m; ++i) w[i] /= top;
  return {std::move(nodes), Weights(std::move(w))};
}

// The interpolant through the n + 1 values y at the dropped nodes, node d
// left out (none where d is past the end).
Barycentric through(const Dropped& dropped, const std::vector<long double>& y, std::size_t d) {
  std::vector<long double> kept;
  kept.reserve(y.size());
  for (std::size_t i = 0; i < y.size(); ++i)
    if (i != d) kept.push_back(y[i]);
  return Barycentric(dropped.nodes, dropped.weights, std::move(kept),
                     Barycentric::Product::rounded_weight);
}

// The levelled values of a system on the reference: delta from the r_i by
// the weights' compensated sums, then y_i = r_i - delta (-1)^i / W~_i, made
// consistent with the weights.
std::vector<long double> levelled_values(const Interpolant& p, const std::vector<long double>& r,
                                         long double& delta) {
  const std::vector<long double>&w = p.weights().extended(), &step = p.level_step();
  CompensatedSum num, den;
  for (std::size_t i = 0; i < r.size(); ++i) {
    num.add(w[i] * r[i]);
    den.add(w[i] * step[i]);
  }
  delta = num.value() / den.value();
  std::vector<long double> y(r.size());
  for (std::size_t i = 0; i < r.size(); ++i) y[i] = r[i] - delta * step[i];
  make_consistent(p.weights(), y);
  return y;
}

// One approximate solve of the levelled system
//   P(x_i) + (-1)^i delta / W~_i = r_i,  i = 0 .. n,
// with the reference's barycentric weights: delta from the two weighted sums,
// then P through the n + 1 values r_i - (-1)^i delta / W~_i, made consistent
// and with the heaviest node dropped (q, the interpolant without it, whose
// weights serve every solve), by the transform.  Returns the coefficients of
// P, in double or in extended precision; `delta` receives delta.  An exact
// fit (n nodes, q = p, `heaviest` = n: none dropped) has no level: P
// interpolates the r_i themselves.
std::vector<double> solve_levelled(const Interpolant& p, const Dropped& dropped,
                                   const std::vector<long double>& r, std::size_t heaviest,
                                   std::size_t n, bool extended, const Context& context,
                                   long double& delta, const Halt* halt) {
  if (r.size() == n) {
    delta = 0.0L;
    const Barycentric q = through(dropped, r, heaviest);
    return extended ? dct_of_samples_extended(q, n, context, halt)
                    : dct_of_samples(q, n, context, halt);
  }
  const std::vector<long double> y = levelled_values(p, r, delta);
  const Barycentric q = through(dropped, y, heaviest);
  return extended ? dct_of_samples_extended(q, n, context, halt)
                  : dct_of_samples(q, n, context, halt);
}

// ---------------------------------------------------------------------------
// The wide path: a level near the rounding of P's values in double times the
// heaviest weight (kExtendedCoefficients): weights of 1e6 against 1e-6, or a
// design at its round-off floor.  There the
// solves above stall at a residual far above the coefficients' rounding, for
// reasons that no longer vanish against the level.  Chiefly, the dropped
// node's factor is taken from the frequencies, not from the positions that
// the other weights and the residual use, so that q is not quite the
// polynomial through the values: a correction misses its data by a part of
// itself that no round shrinks.  Then the coefficients are rounded to double
// after every correction, and the residual's largest value is the lighter
// band's, whose P is far from its level in absolute terms but not weighted.
// Here the factor is a difference of positions, every solve is in extended
// precision, the coefficients are carried in extended precision to the taps
// and the residual is weighted.

// without_node() with the dropped node's factor a difference of positions.
Dropped without_node_by_position(const Interpolant& p, std::size_t d) {
  using L = long double;
  const std::size_t m = p.size() - 1;
  Nodes nodes = p.nodes().without(d);
  const Offsets od = offsets(p.nodes().at(d));
  std::vector<L> w;
  w.reserve(m);
  for (std::size_t i = 0; i <= m; ++i)
    if (i != d) w.push_back(p.weights().extended()[i]);
  L top = 0.0L;
  for (std::size_t i = 0; i < m; ++i) {
    w[i] *= 2.0L * position_difference(od, nodes.at(i));  // x_d - x_i
    top = std::max(top, std::fabs(w[i]));
  }
  for (std::size_t i = 0; i < m; ++i) w[i] /= top;
  return {std::move(nodes), Weights(std::move(w))};
}

// solve_levelled() on the wide path, levelled systems only.
std::vector<long double> solve_wide(const Interpolant& p, const Dropped& dropped,
                                    const std::vector<long double>& r, std::size_t heaviest,
                                    std::size_t n, const Context& context, long double& delta,
                                    const Halt* halt) {
  const std::vector<long double> y = levelled_values(p, r, delta);
  return dct_extended(through(dropped, y, heaviest), n, context, halt);
}

}  // namespace

// The coefficients solve the levelled system of the reference: P(x_i) +
// (-1)^i delta / W~_i = D~_i at all n + 1 points, delta included.  Solved
// once through the barycentric weights, they meet it only to the accuracy of
// the solve (the weights are products of n differences, each rounded) times
// the Lebesgue function, which near the band edges of long filters with
// narrow transition bands misses the level at the dropped node by 1e-6 of
// delta even in extended precision.  So the solve is refined: the residual of
// the whole system, P evaluated from the coefficients themselves by
// Clenshaw's recurrence in extended precision, is solved the same way and
// added, delta with it; each round gains the factor by which the first
// missed, until the residual is at the rounding of the coefficients to
// double.  The coefficients of the smallest residual are the ones kept.
std::vector<double> chebyshev_coefficients(const Interpolant& p, std::size_t n,
                                           const Context& context, const Halt* halt) {
  if (n == 1) return {p.p(point_at(0.0), context.wide)};
  const std::size_t m = p.size();  // n + 1, or n for an exact fit
  const bool fit = m == n;
  const std::vector<long double>& w = p.weights().extended();
  const std::vector<long double>& step = p.level_step();
  std::size_t heaviest = 0;
  for (std::size_t i = 1; i < m; ++i)
    if (std::fabs(w[i]) > std::fabs(w[heaviest])) heaviest = i;

  // D~_i at the reference: the values y_i with the level added back.
  std::vector<long double> target(m), r(m);
  // An exact fit's residual is taken at the frequencies themselves (see
  // exact_coordinates()); a levelled one's at the reference as levelled.
  const std::vector<long double> exact =
      fit ? exact_coordinates(p.nodes()) : std::vector<long double>{};
  for (std::size_t i = 0; i < m; ++i) target[i] = p.y_extended()[i] + p.delta() * step[i];
  const auto residual = [&](const std::vector<double>& c, long double delta) {
    parallel_for(m, context, kGrain, halt, [&](std::size_t begin, std::size_t end) {
      clenshaw(c, p.nodes(), begin, end, r.data(), fit ? exact.data() : nullptr);
      for (std::size_t i = begin; i < end; ++i) r[i] = target[i] - delta * step[i] - r[i];
    });
    double largest = 0.0;
    for (long double ri : r) largest = std::max(largest, static_cast<double>(std::fabs(ri)));
    return largest;
  };

  // An exact fit drops no node: there are only the n that P needs.
  if (fit) heaviest = m;
  const Dropped dropped = fit ? Dropped{p.nodes(), p.weights()} : without_node(p, heaviest);
  // An exact fit has no iterations to pay for: its solve is in extended
  // precision from the start, and its residual is always measured.
  bool extended = fit;
  long double delta = 0.0L;
  std::vector<double> c =
      solve_levelled(p, dropped, target, heaviest, n, extended, context, delta, halt);
  double data = 0.0;  // the size of the first solve's data
  for (long double t : target) data = std::max(data, static_cast<double>(std::fabs(t)));
  double miss = 1.0;  // how far a solve in double misses, relative to its data
  std::vector<double> best_c;
  long double best_delta = 0.0L;
  std::vector<long double> best_r;
  double best = std::numeric_limits<double>::infinity();
  for (int round = 0; round < kMostRefinements; ++round) {
    if (halted(halt)) return c;  // unfinished: the caller discards it
    double scale = 0.0;
    for (double ck : c) scale += std::abs(ck);
    const double rounding = kCoefficientNoise * std::numeric_limits<double>::epsilon() * scale;
    const double largest = residual(c, delta);
    if (round == 0 && data > 0.0) miss = largest / data;
    const bool halved = largest < kContraction * best;
    if (largest < best) {
      best = largest;
      best_c = c;
      best_delta = delta;
      best_r = r;
    }
    // A residual at the coefficients' own rounding is not corrected further.
    if (halved && largest <= rounding) break;
    // After a round that did not halve the residual: in double, the rounds
    // go on from the best coefficients in extended precision; in extended,
    // what is left is rounding.
    if (!halved) {
      if (extended) break;
      extended = true;
    }
    long double d_delta = 0.0L;
    const std::vector<double> dc =
        solve_levelled(p, dropped, best_r, heaviest, n, extended, context, d_delta, halt);
    c = best_c;
    for (std::size_t k = 0; k < n; ++k) c[k] += dc[k];
    delta = best_delta + d_delta;
    // A correction in double misses its data by about what the first solve
    // missed: where that lands kUnseenResidual below the rounding, the
    // residual that would show it is not formed (a pass of Clenshaw's
    // recurrence in extended precision, a large part of a long design).  A
    // miss above kTrustedMiss is not trusted so far: the residual of a
    // correction need not shrink as its data's did.  The taps' certificate
    // checks the outcome either way.
    if (!extended && miss <= kTrustedMiss && miss * best <= kUnseenResidual * rounding) return c;
  }
  return best_c;
}

// The wide path's coefficients (see there): the refinement above with every
// solve by solve_wide(), the coefficients carried in extended precision, and
// the residual measured as the levelled error measures it, weighted, W~_i
// r_i, so that the lighter band's residual, large in P and small against the
// level, does not stand for the heavier band's.
std::vector<long double> chebyshev_coefficients_wide(const Interpolant& p, std::size_t n,
                                                     const Context& context, const Halt* halt) {
  const std::size_t m = p.size();  // n + 1
  const std::vector<long double>& w = p.weights().extended();
  const std::vector<long double>& step = p.level_step();
  std::size_t heaviest = 0;
  for (std::size_t i = 1; i < m; ++i)
    if (std::fabs(w[i]) > std::fabs(w[heaviest])) heaviest = i;
  long double heaviest_weight = 0.0L;  // max W~_i
  std::vector<long double> target(m), r(m);
  for (std::size_t i = 0; i < m; ++i) {
    target[i] = p.y_extended()[i] + p.delta() * step[i];
    heaviest_weight = std::max(heaviest_weight, 1.0L / std::fabs(step[i]));
  }
  const auto residual = [&](const std::vector<long double>& c, long double delta) {
    parallel_for(m, context, kGrain, halt, [&](std::size_t begin, std::size_t end) {
      clenshaw(c, p.nodes(), begin, end, r.data());
      for (std::size_t i = begin; i < end; ++i) r[i] = target[i] - delta * step[i] - r[i];
    });
    long double largest = 0.0L;
    for (std::size_t i = 0; i < m; ++i) {
      const long double e = std::fabs(r[i] / step[i]);
      if (!(e <= largest)) largest = e;  // a NaN stays
    }
    return largest;
  };
  const Dropped dropped = without_node_by_position(p, heaviest);
  long double delta = 0.0L;
  std::vector<long double> c = solve_wide(p, dropped, target, heaviest, n, context, delta, halt);
  std::vector<long double> best_c, best_r;
  long double best_delta = 0.0L, best = std::numeric_limits<long double>::infinity();
  for (int round = 0; round < kMostRefinements; ++round) {
    if (halted(halt)) return c;  // unfinished: the caller discards it
    long double scale = 0.0L;
    for (long double ck : c) scale += std::fabs(ck);
    const long double rounding =
        kCoefficientNoise * std::numeric_limits<long double>::epsilon() * scale * heaviest_weight;
    const long double largest = residual(c, delta);
    // Far from every node (an unconstrained region where P is huge) the
    // barycentric sums cancel to nothing: no coefficients, and the caller
    // takes the path in double.
    if (!std::isfinite(largest)) break;
    const bool halved = largest < kContraction * best;
    if (largest < best) {
      best = largest;
      best_c = c;
      best_delta = delta;
      best_r = r;
    }
    if (!halved || largest <= rounding) break;
    long double d_delta = 0.0L;
    const std::vector<long double> dc =
        solve_wide(p, dropped, best_r, heaviest, n, context, d_delta, halt);
    c = best_c;
    for (std::size_t k = 0; k < n; ++k) c[k] += dc[k];
    delta = best_delta + d_delta;
  }
  // Coefficients that miss the system by more than kWideMiss of the level
  // are not the exchange's answer in extended precision either: the caller
  // takes the path in double, whose taps the driver judges as before.
  if (!(best <= kWideMiss * std::fabs(best_delta))) return {};
  return best_c;
}

// A = Q P written in A's own basis: b_m multiplies cos((m - 1/2) w) (Q =
// cos(w/2)), sin(m w) (Q = sin w) or sin((m - 1/2) w) (Q = sin(w/2)), from
//   cos(w/2) cos kw = [cos(k+1/2)w + cos(k-1/2)w] / 2
//   sin w cos kw    = [sin(k+1)w - sin(k-1)w] / 2
//   sin(w/2) cos kw = [sin(k+1/2)w - sin(k-1/2)w] / 2.
// The taps are b_m / 2 at distance m (or m - 1/2) on either side of the
// centre; antisymmetric taps carry +b_m / 2 before the centre and -b_m / 2
// after it, so that H = j e^{-j w (N-1)/2} A, the sign of the classic program.
namespace {

// In the coefficients' own type T, each tap rounded to double once.
template <class T>
std::vector<double> taps_in(const std::vector<T>& c, std::size_t length, Factor factor) {
  const std::size_t n = c.size();
  const auto at = [&](std::size_t k) { return k < n ? c[k] : T(0); };
  std::vector<double> h(length, 0.0);
  if (factor == Factor::one) {
    const std::size_t mid = n - 1;
    h[mid] = static_cast<double>(c[0]);
    for (std::size_t k = 1; k < n; ++k) h[mid - k] = h[mid + k] = static_cast<double>(0.5 * c[k]);
    return h;
  }
  for (std::size_t m = 1; m <= n; ++m) {
    const T first = m == 1 ? c[0] : T(0.5) * c[m - 1];
    T b = 0;
    switch (factor) {
      case Factor::cos_half:
        b = first + 0.5 * at(m);
        break;
      case Factor::sin_full:
        b = first - 0.5 * at(m + 1);
        break;
      case Factor::sin_half:
        b = first - 0.5 * at(m);
        break;
      case Factor::one:
        break;
    }
    const double t = static_cast<double>(T(0.5) * b);
    if (factor == Factor::sin_full) {
      h[n - m] = t;  // centre n
      h[n + m] = -t;
    } else if (factor == Factor::cos_half) {
      h[n - m] = h[n - 1 + m] = t;
    } else {
      h[n - m] = t;
      h[n - 1 + m] = -t;
    }
  }
  return h;
}

}  // namespace

std::vector<double> taps_from(const std::vector<double>& c, std::size_t length, Factor factor) {
  return taps_in(c, length, factor);
}

std::vector<double> taps_from(const std::vector<long double>& c, std::size_t length,
                              Factor factor) {
  return taps_in(c, length, factor);
}

bool coefficients_wide(const Interpolant& p, std::size_t n) {
  return p.size() == n + 1 && p.delta() != 0.0 &&
         p.noise() > kExtendedCoefficients * std::abs(p.delta());
}

std::vector<double> interpolant_taps(const Interpolant& p, std::size_t n, std::size_t length,
                                     Factor factor, const Context& context, const Halt* halt) {
  if (coefficients_wide(p, n)) {
    const std::vector<long double> c = chebyshev_coefficients_wide(p, n, context, halt);
    if (!c.empty()) return taps_from(c, length, factor);
  }
  return taps_from(chebyshev_coefficients(p, n, context, halt), length, factor);
}

}  // namespace fir::detail

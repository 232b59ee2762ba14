// Step (a) of the exchange: the levelled error delta of a reference and the
// polynomial P through its values, in the barycentric form in x.
#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

#include "fir/engine.h"
#include "fir/lanes.h"
#include "fir/policy.h"

namespace fir::detail {

namespace {

// The barycentric weight of node i, gamma_i = 1 / prod_{j != i} 2 (x_i - x_j),
// as a mantissa and a binary exponent.  Each difference is one of positions
// (engine.h), formed exactly from the stored u, v and x, and the products run
// in double-double (lanes.h), so the weights are those of the nodes as
// stored to well within a unit of the extended format.
struct Scaled {
  long double mantissa;
  int exponent;
};

// 2^k exactly, by its bits where double holds it: the extended format's
// ldexp and frexp cost a good part of a level.
long double power_of_two(int k) {
  if (k < -1022 || k > 1023) return std::ldexp(1.0L, k);
  return std::bit_cast<double>(static_cast<std::uint64_t>(1023 + k) << 52);
}

// The products of eight weights at once, lane l holding node first + l
// (the last node again past the end): the differences sign ((a_l - c_j) +
// lo_l) by the offsets of each lane's node, zone by zone.  The factors 2
// and the signs are powers of two, exact, and join at the end.  A product
// is brought back near 1 whenever it leaves [kProductLow, kProductHigh]:
// every factor lies between about 1e-40 and 4, so kRangeCheckEvery more
// cannot leave the range of double.
struct EightProducts {
  RunningSums<8> hi, lo;
  int exponent[8] = {};
};

template <class V>
[[gnu::always_inline]] inline void times_difference(Double2<V>& prod, const V& a, const V& lo,
                                                    const V& c) {
  const Double2<V> s = two_sum(a, -c);
  prod = multiply(prod, fast_two_sum(s.hi, s.lo + lo));
}

void bring_near_one(EightProducts& p) {
  for (std::size_t l = 0; l < 8; ++l) {
    const double h = std::fabs(p.hi.s[l]);
    if (h < kProductHigh && h > kProductLow) continue;
    if (h == 0.0 || !std::isfinite(h)) continue;  // lost; the weight comes out non-finite
    const int e = std::ilogb(p.hi.s[l]);
    p.hi.s[l] = std::ldexp(p.hi.s[l], -e);
    p.lo.s[l] = std::ldexp(p.lo.s[l], -e);
    p.exponent[l] += e;
  }
}

// Factors j in [begin, end), none of them a lane's own node.
template <class V>
[[gnu::always_inline]] inline void products_run(const double* c, std::size_t begin, std::size_t end,
                                                const RunningSums<8>& a, const RunningSums<8>& lo,
                                                EightProducts& p) {
  using C = Chains<V, 8>;
  const C av(a), lv(lo);
  C ph(p.hi), pl(p.lo);
  std::size_t j = begin;
  while (j < end) {
    const std::size_t stop = std::min(end, j + kRangeCheckEvery);
    for (; j < stop; ++j) {
      V cj;
      splat(cj, c[j]);
      for (std::size_t k = 0; k < C::count; ++k) {
        Double2<V> prod{ph.v[k], pl.v[k]};
        times_difference(prod, av.v[k], lv.v[k], cj);
        ph.v[k] = prod.hi, pl.v[k] = prod.lo;
      }
    }
    // Whether a product left [kProductLow, kProductHigh], by its square.
    V top, bottom;
    splat(top, kProductHigh * kProductHigh), splat(bottom, kProductLow * kProductLow);
    bool out = false;
    for (std::size_t k = 0; k < C::count; ++k) {
      const V sq = ph.v[k] * ph.v[k];
      const auto outside = (sq > top) | (sq < bottom);
      for (std::size_t l = 0; l < C::width; ++l) out = out || outside[l] != 0;
    }
    if (!out) continue;
    ph.store_to(p.hi), pl.store_to(p.lo);
    bring_near_one(p);
    ph = C(p.hi), pl = C(p.lo);
  }
  ph.store_to(p.hi), pl.store_to(p.lo);
}

// Factors j in [begin, end) of the lanes' own window: a lane whose node j
// is keeps its product as it was (the factor would be 0).  Fewer than eight
// factors, each below 4: no product leaves the range.
template <class V>
[[gnu::always_inline]] inline void products_window(const double* c, std::size_t begin,
                                                   std::size_t end, const RunningSums<8>& a,
                                                   const RunningSums<8>& lo,
                                                   const RunningSums<8>& own, EightProducts& p) {
  using C = Chains<V, 8>;
  const C av(a), lv(lo), ov(own);
  C ph(p.hi), pl(p.lo);
  for (std::size_t j = begin; j < end; ++j) {
    V cj, jv;
    splat(cj, c[j]);
    splat(jv, static_cast<double>(j));
    for (std::size_t k = 0; k < C::count; ++k) {
      Double2<V> prod{ph.v[k], pl.v[k]};
      times_difference(prod, av.v[k], lv.v[k], cj);
      const auto same = ov.v[k] == jv;
      ph.v[k] = same ? ph.v[k] : prod.hi;
      pl.v[k] = same ? pl.v[k] : prod.lo;
    }
  }
  ph.store_to(p.hi), pl.store_to(p.lo);
}

void products_sse(const double* c, std::size_t begin, std::size_t end, const RunningSums<8>& a,
                  const RunningSums<8>& lo, EightProducts& p) {
  products_run<Lanes2>(c, begin, end, a, lo, p);
}
void window_sse(const double* c, std::size_t begin, std::size_t end, const RunningSums<8>& a,
                const RunningSums<8>& lo, const RunningSums<8>& own, EightProducts& p) {
  products_window<Lanes2>(c, begin, end, a, lo, own, p);
}
[[gnu::target("avx2,fma"), gnu::flatten]] void window_avx(const double* c, std::size_t begin,
                                                          std::size_t end, const RunningSums<8>& a,
                                                          const RunningSums<8>& lo,
                                                          const RunningSums<8>& own,
                                                          EightProducts& p) {
  products_window<Lanes4>(c, begin, end, a, lo, own, p);
}
[[gnu::target("avx2,fma"), gnu::flatten]] void products_avx(const double* c, std::size_t begin,
                                                            std::size_t end,
                                                            const RunningSums<8>& a,
                                                            const RunningSums<8>& lo,
                                                            EightProducts& p) {
  products_run<Lanes4>(c, begin, end, a, lo, p);
}

// gamma for nodes first .. first + 7 (those that exist).
void eight_weights(const Nodes& nodes, const std::vector<double>& c, std::size_t first, bool wide,
                   Scaled* out) {
  const std::size_t m = nodes.size();
  const ZoneEnds& zones = nodes.zones();
  const auto node = [&](std::size_t l) { return std::min(first + l, m - 1); };
  RunningSums<8> a[3], lo[3];  // per zone: top, middle, bottom
  for (std::size_t l = 0; l < 8; ++l) {
    const Offsets o = offsets(nodes.at(node(l)));
    const Split* by_zone[3] = {&o.top, &o.middle, &o.bottom};
    for (std::size_t z = 0; z < 3; ++z) a[z].s[l] = by_zone[z]->hi, lo[z].s[l] = by_zone[z]->lo;
  }
  EightProducts p;
  RunningSums<8> own;  // each lane's node, as a double for the comparisons
  for (std::size_t l = 0; l < 8; ++l) p.hi.s[l] = 1.0, own.s[l] = static_cast<double>(node(l));
  const auto run = wide ? products_avx : products_sse;
  const auto window = wide ? window_avx : window_sse;
  const std::size_t bounds[4] = {0, zones.top_end, zones.bottom_begin, m};
  const std::size_t own_end = std::min(first + 8, m);
  for (std::size_t z = 0; z < 3; ++z) {
    const std::size_t b = bounds[z], e = bounds[z + 1];
    // The window [first, first + 8) holds the lanes' own nodes.
    run(c.data(), b, std::max(b, std::min(e, first)), a[z], lo[z], p);
    window(c.data(), std::max(b, first), std::max(b, std::min(e, own_end)), a[z], lo[z], own, p);
    bring_near_one(p);
    run(c.data(), std::min(e, std::max(b, own_end)), e, a[z], lo[z], p);
  }
  for (std::size_t l = 0; first + l < m && l < 8; ++l) {
    const std::size_t i = first + l;
    // hi + lo in [1/2, 1) times 2^e, e from hi (a power of two less one
    // lo may leave it a hair below 1/2: the same weight, its exponent one up).
    int e = 0;
    std::frexp(p.hi.s[l], &e);
    long double all = (static_cast<long double>(p.hi.s[l]) + p.lo.s[l]) * power_of_two(-e);
    // The top zone's factors carry the sign -1, but for node i's own place,
    // and every one of the m - 1 factors a 2.
    const std::size_t negative = zones.top_end - (i < zones.top_end ? 1 : 0);
    if (negative % 2 == 1) all = -all;
    out[l] = {1.0L / all, -(p.exponent[l] + e + static_cast<int>(m) - 1)};
  }
}

}  // namespace

Nodes::Nodes(const std::vector<Point>& points) {
  const std::size_t m = points.size();
  f_.resize(m);
  x_.resize(m);
  u_.resize(m);
  v_.resize(m);
  for (std::size_t i = 0; i < m; ++i) {
    f_[i] = points[i].f;
    x_[i] = points[i].x;
    u_[i] = points[i].u;
    v_[i] = points[i].v;
  }
  zones_ = zone_ends(m, [&](std::size_t i) { return x_[i]; });
}

Nodes Nodes::without(std::size_t d) const {
  const auto keep = [&](const std::vector<double>& from, std::vector<double>& to) {
    to.reserve(from.size() - 1);
    for (std::size_t i = 0; i < from.size(); ++i)
      if (i != d) to.push_back(from[i]);
  };
  Nodes out;
  keep(f_, out.f_);
  keep(x_, out.x_);
  keep(u_, out.u_);
  keep(v_, out.v_);
  out.zones_ = zone_ends(out.size(), [&](std::size_t i) { return out.x_[i]; });
  return out;
}

std::vector<double> Nodes::coordinates() const {
  std::vector<double> c(size());
  for (std::size_t j = 0; j < c.size(); ++j)
    c[j] = j < zones_.top_end ? u_[j] : j < zones_.bottom_begin ? x_[j] : v_[j];
  return c;
}

namespace {

// from as hi + lo, hi the rounding to double and lo what lies below it.
void split(const std::vector<long double>& from, std::vector<double>& hi, std::vector<double>& lo) {
  hi.resize(from.size());
  lo.resize(from.size());
  for (std::size_t i = 0; i < from.size(); ++i) {
    hi[i] = static_cast<double>(from[i]);
    lo[i] = static_cast<double>(from[i] - hi[i]);  // exact: 64 bits fit in two doubles
  }
}

}  // namespace

Weights::Weights(std::vector<long double> w) : extended_(std::move(w)) {
  split(extended_, rounded_, lo_);
}

Barycentric::Barycentric(Nodes nodes, Weights weights, std::vector<long double> y, Product product)
    : nodes_(std::move(nodes)), weights_(std::move(weights)), y_extended_(std::move(y)) {
  assert(weights_.size() == nodes_.size() && y_extended_.size() == nodes_.size());
  split(y_extended_, y_, y_lo_);
  const std::vector<double>& w = weights_.rounded();
  const std::vector<long double>& w_extended = weights_.extended();
  wy_.resize(y_.size());
  for (std::size_t i = 0; i < y_.size(); ++i)
    wy_[i] = product == Product::extended_weight ? static_cast<double>(w_extended[i] * y_[i])
                                                 : w[i] * y_[i];
}

namespace {

// (-1)^i / W~_i.
std::vector<long double> level_steps(const std::vector<double>& weight) {
  std::vector<long double> step(weight.size());
  for (std::size_t i = 0; i < step.size(); ++i) step[i] = (i % 2 == 0 ? 1.0L : -1.0L) / weight[i];
  return step;
}

// D~_i - delta (-1)^i / W~_i.
std::vector<long double> levelled_values(const std::vector<double>& desired,
                                         const std::vector<long double>& step, long double delta) {
  std::vector<long double> y(step.size());
  for (std::size_t i = 0; i < y.size(); ++i) y[i] = desired[i] - delta * step[i];
  return y;
}

}  // namespace

Interpolant::Interpolant(Nodes nodes, Weights weights, const std::vector<double>& desired,
                         const std::vector<double>& weight, long double delta)
    : Interpolant(std::move(nodes), std::move(weights), desired, weight, level_steps(weight),
                  delta) {}

Interpolant::Interpolant(Nodes nodes, Weights weights, const std::vector<double>& desired,
                         const std::vector<double>& weight, std::vector<long double> step,
                         long double delta)
    : Barycentric(std::move(nodes), std::move(weights), levelled_values(desired, step, delta),
                  Product::extended_weight),
      delta_(static_cast<double>(delta)),
      level_step_(std::move(step)) {
  double ymax = 0.0, wmax = 0.0;
  for (std::size_t i = 0; i < size(); ++i) {
    ymax = std::max(ymax, std::abs(y()[i]));
    wmax = std::max(wmax, std::abs(weight[i]));
  }
  noise_ = kNoiseUnits * std::numeric_limits<double>::epsilon() * ymax * wmax;
}

std::optional<Interpolant> level(const Problem& problem, const Reference& ref,
                                 const Context& context) {
  const std::size_t m = ref.points.size();
  Nodes nodes(ref.points);
  const std::vector<double> c = nodes.coordinates();
  const bool wide = context.wide;
  std::vector<Scaled> gamma(m);
  parallel_for((m + 7) / 8, context, kGrainRows, problem.halt,
               [&](std::size_t begin, std::size_t end) {
                 for (std::size_t g = begin; g < end; ++g)
                   eight_weights(nodes, c, 8 * g, wide, gamma.data() + 8 * g);
               });
  if (problem.halted()) return std::nullopt;
  int top = std::numeric_limits<int>::min();
  for (const Scaled& g : gamma) top = std::max(top, g.exponent);

  // The weights relative to the largest exponent; weights below the double
  // range relative to it are negligible in every sum and flush to 0.
  std::vector<long double> w(m);
  for (std::size_t i = 0; i < m; ++i)
    w[i] = gamma[i].mantissa * power_of_two(gamma[i].exponent - top);

  // delta = sum gamma_i D~_i / sum (-1)^i gamma_i / W~_i.
  std::vector<double> dt(m), wt(m);
  CompensatedSum num, den;
  for (std::size_t i = 0; i < m; ++i) {
    // A profile of many points costs a lookup each.
    if (i % kLookEvery == 0 && problem.halted()) return std::nullopt;
    const ApproxBand& b = problem.bands[ref.band[i]];
    // Q from the point's own sine and cosine, which it carries already.
    const double f = ref.points[i].f, q = problem.q(ref.points[i]);
    dt[i] = problem.desired(f, b) / q;
    wt[i] = problem.weight(f, b) * q;
    num.add(w[i] * dt[i]);
    den.add((i % 2 == 0 ? w[i] : -w[i]) / wt[i]);
  }
  // A reference of n points, as many as P has coefficients, is an exact
  // fit: P interpolates D~ there, and there is no level to find.
  const bool exact_fit = m == problem.n;
  const long double delta = exact_fit ? 0.0L : num.value() / den.value();
  if (!std::isfinite(delta)) return std::nullopt;
  Interpolant p(std::move(nodes), Weights(std::move(w)), dt, wt, delta);
  for (std::size_t i = 0; i < m; ++i)
    if (!std::isfinite(p.y()[i]) || !std::isfinite(p.weights().rounded()[i])) return std::nullopt;
  return p;
}

namespace {

// fn(c, begin, end, split, sign) for each zone's nodes [begin, end), c their
// coordinate (u, x or v) and split, sign the terms of z against them
// (offsets(), engine.h); stops at the first call that returns false.
template <typename Fn>
bool over_zones(const Nodes& nodes, const Point& z, Fn&& fn) {
  const Offsets o = offsets(z);
  const ZoneEnds& zn = nodes.zones();
  return fn(nodes.u().data(), std::size_t{0}, zn.top_end, o.top, -1.0) &&
         fn(nodes.x().data(), zn.top_end, zn.bottom_begin, o.middle, 1.0) &&
         fn(nodes.v().data(), zn.bottom_begin, nodes.size(), o.bottom, 1.0);
}

// The double-precision sums of the barycentric forms (lanes.h) keep eight
// running sums of every eighth term; within one step the divisions of all
// eight terms are independent, so that they overlap.
using Sums8 = RunningSums<8>;
double total(const Sums8& t) {
  const double* s = t.s;
  return ((s[0] + s[2]) + (s[4] + s[6])) + ((s[1] + s[3]) + (s[5] + s[7]));
}

// One zone's part of the barycentric sums: sum w_i y_i / d_i and sum w_i / d_i with
// d_i = sign ((a - c_i) + lo) over nodes [begin, end).  `lo` is the part of
// a below its rounding (the differences of positions, engine.h).
template <class V>
[[gnu::always_inline]] inline void accumulate_lanes(const double* c, const double* w,
                                                    const double* wy, std::size_t begin,
                                                    std::size_t end, double a, double lo,
                                                    double sign, Sums8& num, Sums8& den) {
  using C = Chains<V, 8>;
  V av, lv, sv, one;
  splat(av, a), splat(lv, lo), splat(sv, sign), splat(one, 1.0);
  C n(num), d(den);
  std::size_t i = begin;
  for (; i + 8 <= end; i += 8)
    for (std::size_t k = 0; k < C::count; ++k) {
      const std::size_t j = i + k * C::width;
      V ck, wk, wyk;
      load(ck, c + j), load(wk, w + j), load(wyk, wy + j);
      const V r = one / (sv * ((av - ck) + lv));
      n.v[k] += wyk * r;
      d.v[k] += wk * r;
    }
  n.store_to(num);
  d.store_to(den);
  for (std::size_t t = 0; i < end; ++i, ++t) {
    const double r = 1.0 / (sign * ((a - c[i]) + lo));
    num.s[t] += wy[i] * r;
    den.s[t] += w[i] * r;
  }
}

void accumulate_sse(const double* c, const double* w, const double* wy, std::size_t begin,
                    std::size_t end, double a, double lo, double sign, Sums8& num, Sums8& den) {
  accumulate_lanes<Lanes2>(c, w, wy, begin, end, a, lo, sign, num, den);
}
[[gnu::target("avx2,fma")]] void accumulate_avx(const double* c, const double* w, const double* wy,
                                                std::size_t begin, std::size_t end, double a,
                                                double lo, double sign, Sums8& num, Sums8& den) {
  accumulate_lanes<Lanes4>(c, w, wy, begin, end, a, lo, sign, num, den);
}

}  // namespace

double Barycentric::p(const Point& z, bool wide) const {
  const std::size_t m = size();
  const std::vector<double>&w = weights_.rounded(), &wy = wy_;
  Sums8 num, den;
  const auto accumulate = wide ? accumulate_avx : accumulate_sse;
  // z - x_i by positions (engine.h): over the top nodes' u, the middle
  // ones' x and the bottom ones' v.
  over_zones(nodes_, z,
             [&](const double* c, std::size_t b, std::size_t e, const Split& o, double sign) {
               accumulate(c, w.data(), wy.data(), b, e, o.hi, o.lo, sign, num, den);
               return true;
             });
  const double r = total(num) / total(den);
  if (std::isfinite(r)) return r;
  // z is a node (a zero difference) or so close to one that the sums
  // overflowed: the value there is the node's own.
  std::size_t best = 0;
  double nearest = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < m; ++i) {
    const double d = std::abs(x_difference(z, nodes_.at(i)));
    if (d < nearest) nearest = d, best = i;
  }
  return y_[best];
}

namespace {

// r_i = 1 / (sign ((a - c_i) + lo)) over [begin, end), with the sums sum w_i r_i and
// sum w_i r_i (y_i - y_k).
template <class V>
[[gnu::always_inline]] inline void reciprocals_lanes(const double* c, const double* w,
                                                     const double* y, double yk, std::size_t begin,
                                                     std::size_t end, double a, double lo,
                                                     double sign, double* r, Sums8& den,
                                                     Sums8& num) {
  using C = Chains<V, 8>;
  V av, lv, sv, one, ykv;
  splat(av, a), splat(lv, lo), splat(sv, sign), splat(one, 1.0), splat(ykv, yk);
  C d(den), n(num);
  std::size_t i = begin;
  for (; i + 8 <= end; i += 8)
    for (std::size_t k = 0; k < C::count; ++k) {
      const std::size_t j = i + k * C::width;
      V ck, wk, yj;
      load(ck, c + j), load(wk, w + j), load(yj, y + j);
      const V rj = one / (sv * ((av - ck) + lv));
      store(r + j, rj);
      const V wr = wk * rj;
      d.v[k] += wr;
      n.v[k] += wr * (yj - ykv);
    }
  d.store_to(den);
  n.store_to(num);
  for (std::size_t t = 0; i < end; ++i, ++t) {
    r[i] = 1.0 / (sign * ((a - c[i]) + lo));
    den.s[t] += w[i] * r[i];
    num.s[t] += w[i] * r[i] * (y[i] - yk);
  }
}

void reciprocals_sse(const double* c, const double* w, const double* y, double yk,
                     std::size_t begin, std::size_t end, double a, double lo, double sign,
                     double* r, Sums8& den, Sums8& num) {
  reciprocals_lanes<Lanes2>(c, w, y, yk, begin, end, a, lo, sign, r, den, num);
}
[[gnu::target("avx2,fma")]] void reciprocals_avx(const double* c, const double* w, const double* y,
                                                 double yk, std::size_t begin, std::size_t end,
                                                 double a, double lo, double sign, double* r,
                                                 Sums8& den, Sums8& num) {
  reciprocals_lanes<Lanes4>(c, w, y, yk, begin, end, a, lo, sign, r, den, num);
}

// Three sums over the m nodes of terms made from r_i, w_i and y_i, in eight
// running sums each; `Term` adds one node's three terms, on lanes and on a
// single double alike.
template <class V, class Term>
[[gnu::always_inline]] inline void three_sums(const double* r, const double* w, const double* y,
                                              std::size_t m, const Term& term, Sums8& s0, Sums8& s1,
                                              Sums8& s2) {
  using C = Chains<V, 8>;
  C c0(s0), c1(s1), c2(s2);
  std::size_t i = 0;
  for (; i + 8 <= m; i += 8)
    for (std::size_t k = 0; k < C::count; ++k) {
      const std::size_t j = i + k * C::width;
      V rj, wj, yj;
      load(rj, r + j), load(wj, w + j), load(yj, y + j);
      term(rj, wj, yj, c0.v[k], c1.v[k], c2.v[k]);
    }
  c0.store_to(s0);
  c1.store_to(s1);
  c2.store_to(s2);
  for (std::size_t t = 0; i < m; ++i, ++t) term(r[i], w[i], y[i], s0.s[t], s1.s[t], s2.s[t]);
}

// With q_i = (above + (y_k - y_i)) r_i: s1 = sum w_i r_i q_i, b2 = sum w_i r_i^2
// and c2 = sum w_i r_i^2 q_i (p_derivatives()).
struct SlopeTerms {
  double above, yk;
  template <class T>
  [[gnu::always_inline]] void operator()(const T& r, const T& w, const T& y, T& s1, T& b2,
                                         T& c2) const {
    T av, ykv;
    splat(av, above), splat(ykv, yk);
    const T q = (av + (ykv - y)) * r;
    const T wr = w * r;
    s1 += wr * q;
    b2 += wr * r;
    c2 += wr * r * q;
  }
};

// With d_j = y_j - y_k: a = sum w_j r_j, s1 = sum w_j r_j d_j and s2 = sum
// w_j r_j^2 d_j (at_node()).
struct NodeTerms {
  double yk;
  template <class T>
  [[gnu::always_inline]] void operator()(const T& r, const T& w, const T& y, T& a, T& s1,
                                         T& s2) const {
    T ykv;
    splat(ykv, yk);
    const T wr = w * r;
    const T wrd = wr * (y - ykv);
    a += wr;
    s1 += wrd;
    s2 += wrd * r;
  }
};

template <class Term>
void three_sums_sse(const double* r, const double* w, const double* y, std::size_t m,
                    const Term& term, Sums8& s0, Sums8& s1, Sums8& s2) {
  three_sums<Lanes2>(r, w, y, m, term, s0, s1, s2);
}
template <class Term>
[[gnu::target("avx2,fma")]] void three_sums_avx(const double* r, const double* w, const double* y,
                                                std::size_t m, const Term& term, Sums8& s0,
                                                Sums8& s1, Sums8& s2) {
  three_sums<Lanes4>(r, w, y, m, term, s0, s1, s2);
}

}  // namespace

// With r_i = 1 / (x - x_i) and the divided differences q_i = P[x, x_i] =
// (P - y_i) r_i, the derivatives of the barycentric form are
//   P'  = sum w_i r_i q_i / sum w_i r_i
//   P'' = 2 sum w_i r_i^2 (P' - q_i) / sum w_i r_i
// (the second as P' sum w_i r_i^2 - sum w_i r_i^2 q_i, so that one pass
// after P serves both).  Near the nearest node k, where the extrema of the
// late iterations lie, P - y_k is a small difference of two values each
// known only to a rounding of their size, and r_k is large: it is formed
// without cancellation as sum_j w_j r_j (y_j - y_k) / sum w_j r_j (the term
// of k vanishes), and P - y_i as (P - y_k) + (y_k - y_i), a difference of
// stored values.
Barycentric::Derivatives Barycentric::p_derivatives(const Point& z, double* r, bool wide) const {
  const std::size_t m = size();
  const std::vector<double>&f = nodes_.f(), &w = weights_.rounded(), &y = y_;
  // The nearest node in x is one of the two neighbours of z in f.
  const std::size_t right =
      static_cast<std::size_t>(std::lower_bound(f.begin(), f.end(), z.f) - f.begin());
  std::size_t k = right < m ? right : m - 1;
  if (right > 0) {
    const double da = std::abs(x_difference(z, nodes_.at(right - 1)));
    if (right == m || da < std::abs(x_difference(z, nodes_.at(k)))) k = right - 1;
  }
  if (x_difference(z, nodes_.at(k)) == 0.0) return at_node(k, r, wide);

  // The differences as in p().
  const auto reciprocals = wide ? reciprocals_avx : reciprocals_sse;
  Sums8 den, num;
  over_zones(nodes_, z,
             [&](const double* c, std::size_t b, std::size_t e, const Split& o, double sign) {
               reciprocals(c, w.data(), y.data(), y[k], b, e, o.hi, o.lo, sign, r, den, num);
               return true;
             });
  const double d = total(den);
  const double above = total(num) / d;  // P - y_k
  Derivatives out;
  if (!std::isfinite(d) || !std::isfinite(above)) {
    out.p = p(z, wide);  // within a rounding of a node: its value, no slope to follow
    return out;
  }
  out.p = y[k] + above;

  Sums8 s1, b2, c2;
  const SlopeTerms slope{above, y[k]};
  (wide ? three_sums_avx<SlopeTerms> : three_sums_sse<SlopeTerms>)(r, w.data(), y.data(), m, slope,
                                                                   s1, b2, c2);
  const double s1s = total(s1), b2s = total(b2), c2s = total(c2);
  out.d1 = s1s / d;
  out.d2 = 2.0 * (out.d1 * b2s - c2s) / d;
  return out;
}

// At node k itself, from the differentiation matrix of the barycentric form:
// with D_kj = (w_j / w_k) / (x_k - x_j) for j != k and D_kk = -sum D_kj,
//   P'(x_k)  = sum_j D_kj (y_j - y_k)
//   P''(x_k) = sum_j 2 D_kj (D_kk - 1 / (x_k - x_j)) (y_j - y_k).
// The search meets nodes often: the reference points are its knots.
Barycentric::Derivatives Barycentric::at_node(std::size_t k, double* r, bool wide) const {
  const std::size_t m = size();
  const std::vector<double>&w = weights_.rounded(), &y = y_;
  // r_j = 1 / (x_k - x_j) by the differences of p(), r_k set to 0.
  const auto reciprocals = wide ? reciprocals_avx : reciprocals_sse;
  Sums8 unused_den, unused_num;
  over_zones(nodes_, nodes_.at(k),
             [&](const double* c, std::size_t b, std::size_t e, const Split& o, double sign) {
               reciprocals(c, w.data(), y.data(), y[k], b, e, o.hi, o.lo, sign, r, unused_den,
                           unused_num);
               return true;
             });
  r[k] = 0.0;
  // With A = sum w_j r_j, S1 = sum w_j r_j (y_j - y_k) and S2 = sum w_j r_j^2
  // (y_j - y_k): D_kk = -A / w_k, P' = S1 / w_k, P'' = 2 (D_kk S1 - S2) / w_k.
  Sums8 a, s1, s2;
  const NodeTerms node{y[k]};
  (wide ? three_sums_avx<NodeTerms> : three_sums_sse<NodeTerms>)(r, w.data(), y.data(), m, node, a,
                                                                 s1, s2);
  const double as = total(a), s1s = total(s1), s2s = total(s2);
  const double inverse = 1.0 / w[k];
  const double dkk = -as * inverse;
  Derivatives out;
  out.p = y[k];
  out.d1 = s1s * inverse;
  out.d2 = 2.0 * (dkk * s1s - s2s) * inverse;
  return out;
}

namespace {

// sum t_i y_i and sum t_i, t_i = w_i / (sign ((a - c_i) + lo)), over
// [begin, end) in double-double (lanes.h), each difference formed exactly
// from the stored coordinates, in eight running sums of every eighth term
// (eight divisions in flight).  A
// node itself (a zero difference) makes the sums non-finite.
struct ExtendedSums {
  RunningSums<8> num_hi, num_lo, den_hi, den_lo;
};

template <class V>
[[gnu::always_inline]] inline void extended_term(const V& ci, const Double2<V>& w,
                                                 const Double2<V>& y, const V& a, const V& lo,
                                                 const V& sign, Double2<V>& num, Double2<V>& den) {
  const Double2<V> s = two_sum(a, -ci);
  const Double2<V> d0 = fast_two_sum(s.hi, s.lo + lo);
  const Double2<V> d{sign * d0.hi, sign * d0.lo};
  const Double2<V> t = divide(w, d);
  num = add(num, multiply(t, y));
  den = add(den, t);
}

template <class V>
[[gnu::always_inline]] inline void extended_lanes(const Barycentric& p, const double* c,
                                                  std::size_t begin, std::size_t end, double a,
                                                  double lo, double sign, ExtendedSums& sums) {
  using C = Chains<V, 8>;
  const double *w_hi = p.weights().rounded().data(), *w_lo = p.weights().lo().data();
  const double *y_hi = p.y().data(), *y_lo = p.y_lo().data();
  V av, lv, sv;
  splat(av, a), splat(lv, lo), splat(sv, sign);
  C nh(sums.num_hi), nl(sums.num_lo), dh(sums.den_hi), dl(sums.den_lo);
  std::size_t i = begin;
  for (; i + 8 <= end; i += 8)
    for (std::size_t k = 0; k < C::count; ++k) {
      const std::size_t j = i + k * C::width;
      V ci;
      Double2<V> w, y;
      load(ci, c + j), load(w.hi, w_hi + j), load(w.lo, w_lo + j);
      load(y.hi, y_hi + j), load(y.lo, y_lo + j);
      Double2<V> num{nh.v[k], nl.v[k]}, den{dh.v[k], dl.v[k]};
      extended_term(ci, w, y, av, lv, sv, num, den);
      nh.v[k] = num.hi, nl.v[k] = num.lo, dh.v[k] = den.hi, dl.v[k] = den.lo;
    }
  nh.store_to(sums.num_hi), nl.store_to(sums.num_lo);
  dh.store_to(sums.den_hi), dl.store_to(sums.den_lo);
  for (std::size_t t = 0; i < end; ++i, ++t) {
    Double2<double> num{sums.num_hi.s[t], sums.num_lo.s[t]},
        den{sums.den_hi.s[t], sums.den_lo.s[t]};
    extended_term(c[i], Double2<double>{w_hi[i], w_lo[i]}, Double2<double>{y_hi[i], y_lo[i]}, a, lo,
                  sign, num, den);
    sums.num_hi.s[t] = num.hi, sums.num_lo.s[t] = num.lo;
    sums.den_hi.s[t] = den.hi, sums.den_lo.s[t] = den.lo;
  }
}

[[gnu::flatten]] void extended_sse(const Barycentric& p, const double* c, std::size_t begin,
                                   std::size_t end, double a, double lo, double sign,
                                   ExtendedSums& sums) {
  extended_lanes<Lanes2>(p, c, begin, end, a, lo, sign, sums);
}
[[gnu::target("avx2,fma"), gnu::flatten]] void extended_avx(const Barycentric& p, const double* c,
                                                            std::size_t begin, std::size_t end,
                                                            double a, double lo, double sign,
                                                            ExtendedSums& sums) {
  extended_lanes<Lanes4>(p, c, begin, end, a, lo, sign, sums);
}

}  // namespace

long double Barycentric::p_extended(const Point& z, bool wide) const {
  // The differences as in p(), each formed exactly from the stored u, v and x.
  ExtendedSums sums;
  const auto zone = wide ? extended_avx : extended_sse;
  over_zones(nodes_, z,
             [&](const double* c, std::size_t b, std::size_t e, const Split& o, double sign) {
               zone(*this, c, b, e, o.hi, o.lo, sign, sums);
               return true;
             });
  long double num = 0.0L, den = 0.0L;
  for (std::size_t l = 0; l < 8; ++l) {
    num += static_cast<long double>(sums.num_hi.s[l]) + sums.num_lo.s[l];
    den += static_cast<long double>(sums.den_hi.s[l]) + sums.den_lo.s[l];
  }
  const long double r = num / den;
  if (std::isfinite(r)) return r;
  // z is a node: the value there is the node's own.
  std::size_t best = 0;
  double nearest = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < size(); ++i) {
    const double d = std::abs(x_difference(z, nodes_.at(i)));
    if (d < nearest) nearest = d, best = i;
  }
  return y_extended_[best];
}

double weighted_error(const Problem& problem, const Interpolant& p, const ApproxBand& b,
                      const Point& z, bool wide) {
  // W (D - Q P): the same as W~ (D~ - P), with Q evaluated once.
  return problem.weight(z.f, b) * (problem.desired(z.f, b) - problem.q(z) * p.p(z, wide));
}

namespace {

// The slope of a profile at f, from the segment that Profile::at()
// interpolates there: for points, that of the segment holding f, which the
// search never evaluates at a break point itself (break points are its
// knots, breaks()).
double slope(const Profile& profile, const Band& band, double f) {
  switch (profile.kind) {
    case Profile::Kind::constant:
      return 0.0;
    case Profile::Kind::linear:
      if (!(band.hi > band.lo)) return 0.0;
      return (profile.hi_value - profile.lo_value) / (band.hi - band.lo);
    case Profile::Kind::points:
      break;
  }
  const auto& pts = profile.points;
  if (pts.size() < 2) return 0.0;
  const std::size_t k = profile.segment(f);
  if (pts[k][0] == pts[k - 1][0]) return 0.0;
  return (pts[k][1] - pts[k - 1][1]) / (pts[k][0] - pts[k - 1][0]);
}

}  // namespace

std::vector<double> breaks(const Problem& problem, const ApproxBand& b) {
  const Band& band = problem.spec->bands[b.index];
  std::vector<double> out;
  for (const Profile* pr : {&band.desired, &band.weight})
    if (pr->kind == Profile::Kind::points) {
      const std::size_t before = out.size();
      for (const auto& pt : pr->points)
        if (pt[0] > b.lo && pt[0] < b.hi) out.push_back(pt[0]);
      std::inplace_merge(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(before), out.end());
    }
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

ErrorSlope weighted_error_slope(const Problem& problem, const Interpolant& p, const ApproxBand& b,
                                const Point& z, double* scratch, bool wide) {
  constexpr double pi = std::numbers::pi;
  const Band& band = problem.spec->bands[b.index];
  const double f = z.f;

  // x = cos 2 pi f: dx/df = -2 pi sin 2 pi f = -4 pi s c, d2x/df2 = -4 pi^2 x.
  const double xt = -4.0 * pi * z.s * z.c;
  const double xtt = -4.0 * pi * pi * z.x;
  const Interpolant::Derivatives px = p.p_derivatives(z, scratch, wide);
  const double pt = px.d1 * xt;
  const double ptt = px.d2 * xt * xt + px.d1 * xtt;

  // Q and its derivatives from s = sin(pi f), c = cos(pi f).
  double q = 1.0, qt = 0.0, qtt = 0.0;
  switch (problem.factor) {
    case Factor::one:
      break;
    case Factor::cos_half:
      q = z.c, qt = -pi * z.s, qtt = -pi * pi * z.c;
      break;
    case Factor::sin_full:
      q = 2.0 * z.s * z.c, qt = 2.0 * pi * z.x, qtt = -4.0 * pi * pi * q;
      break;
    case Factor::sin_half:
      q = z.s, qt = pi * z.c, qtt = -pi * pi * z.s;
      break;
  }

  // The residual R = D - Q P; D is linear between break points, so D'' = 0.
  const double d = problem.desired(f, b);
  const double r = d - q * px.p;
  const double rt = slope(band.desired, band, f) - qt * px.p - q * pt;
  const double rtt = -qtt * px.p - 2.0 * qt * pt - q * ptt;

  // The weight: linear, or linear over f.
  double w = band.weight.at(f, band.lo, band.hi), wt = slope(band.weight, band, f), wtt = 0.0;
  if (band.weight_over_f) {
    const double w0 = w, w1 = wt;
    w = w0 / f;
    wt = w1 / f - w0 / (f * f);
    wtt = -2.0 * w1 / (f * f) + 2.0 * w0 / (f * f * f);
  }
  return {w * r, wt * r + w * rt, wtt * r + 2.0 * wt * rt + w * rtt};
}

double weighted_error_extended(const Problem& problem, const Interpolant& p, const ApproxBand& b,
                               const Point& z, bool wide) {
  // D and Q in extended precision too: where a heavy weight holds A within
  // 1e-12 of D, D - Q P in double would round Q and D by a unit of D, the
  // weighted error's noise that the extended P is there to remove.
  using L = long double;
  const Band& band = problem.spec->bands[b.index];
  return static_cast<double>(L(problem.weight(z.f, b)) *
                             (band.desired.at_extended(z.f, band.lo, band.hi) -
                              problem.q_extended(z.f) * p.p_extended(z, wide)));
}

}  // namespace fir::detail

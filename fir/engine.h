// The exchange's internal steps, one declaration per step; each is defined in
// the file named after it.  Nothing here is part of the public interface.
//
// The design problem is carried in the variable x = cos 2 pi f.  Every type is
// A(f) = Q(f) P(x) with P a polynomial of degree n - 1; the engine approximates
// D~ = D / Q with the weight W~ = W Q by P (types and factors: problem.cpp).
#pragma once

#include <cmath>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fir/chebyshev.h"
#include "fir/context.h"
#include "fir/factor.h"
#include "fir/fir.h"
#include "fir/halt.h"
#include "fir/policy.h"

namespace fir::detail {

// ---------------------------------------------------------------------------
// Points (problem.cpp)

// A frequency with x = cos 2 pi f and the distances of x from both ends of
// [-1, 1], u = 1 - x = 2 sin^2(pi f) and v = 1 + x = 2 cos^2(pi f), each to
// full relative precision.  Near x = 1 the nodes cluster and x itself holds
// few digits of f; u keeps them all (and v does near x = -1).
struct Point {
  double f = 0.0, x = 0.0, u = 0.0, v = 0.0;
  double s = 0.0, c = 0.0;  // sin(pi f) and cos(pi f), for Q and dx/df
};

Point point_at(double f);

// kFinestStep and kWeightScaleLow / kWeightScaleHigh: fir/policy.h.

// a.x - b.x without cancellation.  Both in the upper half (x > 0): u_b - u_a,
// a difference of small numbers each known to full relative precision.  Both
// in the lower half: v_a - v_b likewise.  A mixed pair has opposite signs, so
// x_a - x_b adds two magnitudes and cannot cancel.  This is the angle-domain
// difference -2 sin((a+b)/2) sin((a-b)/2) at the cost of one subtraction,
// which matters in the O(n^2) loops.
inline double x_difference(const Point& a, const Point& b) {
  if (a.x > 0.0 && b.x > 0.0) return b.u - a.u;
  if (a.x <= 0.0 && b.x <= 0.0) return a.v - b.v;
  return a.x - b.x;
}

// Every point has one position in the interpolant, taken from the coordinate
// that holds its x best: 1 - u in the top zone, x itself in the middle one,
// v - 1 in the bottom one (chebyshev.h).  Each
// difference of positions is formed from the two coordinates exactly, or to
// a rounding of its own size: a difference that took one point's x where
// its position is 1 - u shifts that point by a rounding of x against the
// others, and the sums' cancellation (1 / delta times the result) magnifies
// that into a levelled error that wanders by 1e-5 of itself at 30,000
// taps, and extrema placed 1e-2 of a spacing off at 100,000.

// The ends of the zones in a run of points of descending x: [0, top_end)
// top, [top_end, bottom_begin) middle, the rest bottom.
struct ZoneEnds {
  std::size_t top_end = 0, bottom_begin = 0;
};
template <typename X>  // x_at(i): the x of point i
ZoneEnds zone_ends(std::size_t count, X x_at) {
  ZoneEnds z;
  for (std::size_t i = 0; i < count; ++i) {
    if (zone_of(x_at(i)) == Zone::top) z.top_end = i + 1;
    if (zone_of(x_at(i)) != Zone::bottom) z.bottom_begin = i + 1;
  }
  return z;
}

// c - t as hi + lo exactly, for |t| <= |c| (Dekker's fast two-sum).
struct Split {
  double hi = 0.0, lo = 0.0;
};
inline Split minus(double c, double t) {
  const double hi = c - t;
  return {hi, (c - hi) - t};
}

// The terms a point z needs against the nodes of each zone: with the
// difference of positions z - node written sign * ((a - c) + lo), c the
// node's coordinate (u, x or v), a + lo is 1 - z against top nodes (sign
// -1), z against middle ones and z + 1 against bottom ones (sign +1), each
// from z's own coordinate.
struct Offsets {
  Split top, middle, bottom;
};
inline Offsets offsets(const Point& z) {
  switch (zone_of(z.x)) {
    case Zone::top:
      return {{z.u, 0.0}, minus(1.0, z.u), minus(2.0, z.u)};
    case Zone::middle:
      return {minus(1.0, z.x), {z.x, 0.0}, minus(1.0, -z.x)};
    case Zone::bottom:
      break;
  }
  const Split m = minus(1.0, z.v);
  return {minus(2.0, z.v), {-m.hi, -m.lo}, {z.v, 0.0}};
}

// The position of z itself, in extended precision (exact).
inline long double position(const Point& z) {
  switch (zone_of(z.x)) {
    case Zone::top:
      return 1.0L - static_cast<long double>(z.u);
    case Zone::middle:
      return z.x;
    case Zone::bottom:
      break;
  }
  return static_cast<long double>(z.v) - 1.0L;
}

// The position of a less that of b, in extended precision (the weights), from
// offsets(a).
inline long double position_difference(const Offsets& o, const Point& b) {
  using L = long double;
  switch (zone_of(b.x)) {
    case Zone::top:
      return -((L(o.top.hi) - L(b.u)) + L(o.top.lo));
    case Zone::middle:
      return (L(o.middle.hi) - L(b.x)) + L(o.middle.lo);
    case Zone::bottom:
      break;
  }
  return (L(o.bottom.hi) - L(b.v)) + L(o.bottom.lo);
}

// Neumaier's compensated sum: the running sum and the rounding errors of
// every addition, added back at the end.  The sums of delta and of the
// values' consistency are nth divided differences of smooth functions: their
// terms alternate, span many magnitudes and cancel to a tiny result.
struct CompensatedSum {
  long double sum = 0.0L, carry = 0.0L;
  void add(long double t) {
    const long double s = sum + t;
    if (std::fabs(sum) >= std::fabs(t))
      carry += (sum - s) + t;
    else
      carry += (t - s) + sum;
    sum = s;
  }
  long double value() const { return sum + carry; }
};

// ---------------------------------------------------------------------------
// The approximation problem (problem.cpp)

struct ApproxBand {
  double lo = 0.0, hi = 0.0;  // the band's edges, moved off a forced zero of Q
  std::size_t index = 0;      // the caller's band it approximates
};

struct Problem {
  const Spec* spec = nullptr;
  Factor factor = Factor::one;
  std::size_t n = 0;  // free coefficients: P has degree n - 1
  std::vector<ApproxBand> bands;
  // The caller's reasons to stop, looked at inside the long steps; a step
  // that stops leaves its results unfinished, and its caller, looking
  // again, discards them.
  const Halt* halt = nullptr;
  bool halted() const { return detail::halted(halt); }
  bool breaks = false;  // a profile given as points has a point inside its band
  // The weights are the ones asked for times 2^error_scale (kWeightScaleLow);
  // its weighted errors are shown divided by it.
  int error_scale = 0;

  double q(double f) const;                                  // Q(f)
  double q(const Point& z) const;                            // the same from z.s, z.c
  long double q_extended(double f) const;                    // the same in extended precision
  double desired(double f, const ApproxBand& b) const;       // D(f)
  double weight(double f, const ApproxBand& b) const;        // W(f)
  double desired_tilde(double f, const ApproxBand& b) const  // D / Q
  {
    return desired(f, b) / q(f);
  }
  double weight_tilde(double f, const ApproxBand& b) const  // W Q
  {
    return weight(f, b) * q(f);
  }
};

// The factor Q of A = Q P, the free coefficients and the forced zeros of a
// type: factor.h.
// The problem of a spec that check() accepted.
Problem make_problem(const Spec& spec);
// Single-frequency bands at exactly n distinct frequencies
// (distinct_frequencies(), factor.h): P interpolates D~ there.
bool exact_fit(const Problem& problem);
// The gain every band asks for, where they all ask for one constant gain c
// and the type is symmetric of odd length: A = c everywhere, a pure delay of
// c, is then an error of 0, which the exchange would only approach in
// rounding (its reference levels at 0).
std::optional<double> constant_gain(const Problem& problem);

// ---------------------------------------------------------------------------
// The reference and its levelled interpolant (reference.cpp)

// n + 1 points in ascending f (descending x), each with its band.
struct Reference {
  std::vector<Point> points;
  std::vector<std::size_t> band;  // index into Problem::bands
};

// The nodes of an interpolant, in descending x, each coordinate in an array
// of its own for the O(n) sums, and the ends of their zones.
class Nodes {
 public:
  Nodes() = default;
  explicit Nodes(const std::vector<Point>& points);
  // The same nodes less node d.
  Nodes without(std::size_t d) const;

  std::size_t size() const { return x_.size(); }
  const std::vector<double>& f() const { return f_; }
  const std::vector<double>& x() const { return x_; }
  const std::vector<double>& u() const { return u_; }
  const std::vector<double>& v() const { return v_; }
  const ZoneEnds& zones() const { return zones_; }
  // Node i as a point, but for its sine and cosine (x_difference(),
  // offsets() and position() do not read them).
  Point at(std::size_t i) const { return {f_[i], x_[i], u_[i], v_[i]}; }
  // Each node's coordinate in its zone: u, x or v.
  std::vector<double> coordinates() const;

 private:
  std::vector<double> f_, x_, u_, v_;
  ZoneEnds zones_;
};

// Barycentric weights, scaled to a largest of about 1: each in extended
// precision, rounded to double for the sums in double, and what lies below
// that rounding, so that rounded + lo is the weight exactly (two doubles
// hold its 64 bits) for the sums in double-double.
class Weights {
 public:
  Weights() = default;
  explicit Weights(std::vector<long double> w);

  std::size_t size() const { return extended_.size(); }
  const std::vector<long double>& extended() const { return extended_; }
  const std::vector<double>& rounded() const { return rounded_; }
  const std::vector<double>& lo() const { return lo_; }

 private:
  std::vector<long double> extended_;
  std::vector<double> rounded_, lo_;
};

// P through values y_i at the nodes in the second barycentric form, its
// arrays laid out for the O(n) evaluation: y_i in extended precision,
// rounded to double with the part below (as the weights), and w_i y_i in
// double for the numerator's sums.
class Barycentric {
 public:
  // How w_i y_i is rounded to double: as the product of the weight in
  // extended precision and y_i rounded (the levelled interpolant), or of the
  // two in double (the coefficients' solves).  The two differ by a rounding
  // now and then; each path keeps the one it was tuned with.
  enum class Product { extended_weight, rounded_weight };

  Barycentric() = default;  // no nodes
  Barycentric(Nodes nodes, Weights weights, std::vector<long double> y, Product product);

  std::size_t size() const { return nodes_.size(); }
  const Nodes& nodes() const { return nodes_; }
  const Weights& weights() const { return weights_; }
  const std::vector<long double>& y_extended() const { return y_extended_; }
  const std::vector<double>& y() const { return y_; }
  const std::vector<double>& y_lo() const { return y_lo_; }
  const std::vector<double>& wy() const { return wy_; }  // w_i y_i

  // The sums run four lanes wide or two (Context::wide chooses): both give
  // the same bits.
  double p(const Point& z, bool wide) const;  // P(x(z))
  // P and its first two derivatives in x at z (not a node), by the
  // divided-difference forms of the barycentric derivatives; r holds n + 1
  // doubles of working space.
  struct Derivatives {
    double p = 0.0, d1 = 0.0, d2 = 0.0;
  };
  Derivatives p_derivatives(const Point& z, double* r, bool wide) const;
  Derivatives at_node(std::size_t k, double* r, bool wide) const;
  // The same in double-double throughout (more than extended precision),
  // for the values of the extrema and the coefficients.
  long double p_extended(const Point& z, bool wide) const;

 private:
  Nodes nodes_;
  Weights weights_;
  std::vector<long double> y_extended_;
  std::vector<double> y_, y_lo_, wy_;
};

// The levelled interpolant of a reference: P through the values y_i = D~_i -
// (-1)^i delta / W~_i, with delta the level that puts them on one
// polynomial of degree n - 1 (level()).
class Interpolant : public Barycentric {
 public:
  Interpolant() = default;  // no nodes
  // From D~_i and W~_i at the nodes and delta in extended precision.
  Interpolant(Nodes nodes, Weights weights, const std::vector<double>& desired,
              const std::vector<double>& weight, long double delta);

  double delta() const { return delta_; }
  // The rounding level of the weighted error: a few hundred units of double
  // precision times the largest W~_i |y_i|.
  double noise() const { return noise_; }
  // (-1)^i / W~_i: how y_i moves with delta, y_i = D~_i - delta (-1)^i / W~_i.
  const std::vector<long double>& level_step() const { return level_step_; }

 private:
  Interpolant(Nodes nodes, Weights weights, const std::vector<double>& desired,
              const std::vector<double>& weight, std::vector<long double> step, long double delta);
  double delta_ = 0.0;
  std::vector<long double> level_step_;
  double noise_ = 0.0;
};

// Step (a): the barycentric weights of the reference, delta and the values
// y_i.  Empty when the weights or delta are not finite.  A reference of only
// n points (an exact fit) gives the interpolant of D~ there, with delta 0.
std::optional<Interpolant> level(const Problem& problem, const Reference& ref,
                                 const Context& context);

// The weighted error W~ (D~ - P) at f in band b.
// `wide`: the lane width of P's sums (Context::wide).
double weighted_error(const Problem& problem, const Interpolant& p, const ApproxBand& b,
                      const Point& z, bool wide);

// The weighted error and its first two derivatives in f.
struct ErrorSlope {
  double e = 0.0, d1 = 0.0, d2 = 0.0;
};
// The break points of the band's desired response and weight given as
// points: the frequencies strictly inside the band where either may kink,
// ascending.  Between two of them (and the band's edges) both are linear
// (or linear over f), and the weighted error is smooth.
std::vector<double> breaks(const Problem& problem, const ApproxBand& b);
// At f between break points; `scratch` holds n + 1 doubles of working space.
ErrorSlope weighted_error_slope(const Problem& problem, const Interpolant& p, const ApproxBand& b,
                                const Point& z, double* scratch, bool wide);

// The same with P in extended precision.
double weighted_error_extended(const Problem& problem, const Interpolant& p, const ApproxBand& b,
                               const Point& z, bool wide);

// ---------------------------------------------------------------------------
// Extrema of the error (extrema.cpp)

struct Candidate {
  double f = 0.0;
  double e = 0.0;  // the weighted error W~ (D~ - P), signed
  std::size_t band = 0;
  // A break point of the band's profiles where |e| peaks at a corner: its
  // place is exact, and no search moves it.
  bool corner = false;
};

// Step (b): the band edges, the break points of profiles given as points
// (where the error may peak at a corner), and every local extremum of the
// weighted error, ascending in f, each located to full precision.  `precise`: the values in
// extended precision, else in double (enough to choose the next reference
// while the gap is large).
// `coarse`: each peak located to kCoarseBracket of its bracket rather than
// kFineBracket, its value exact to about 1e-6 of itself, for a reference still far from the
// optimum's.
std::vector<Candidate> find_extrema(const Problem& problem, const Interpolant& p,
                                    const Reference& ref, bool precise, const Context& context,
                                    bool coarse = false);
// The rounding of the values in double against |delta|: n units of double
// precision of the largest weighted value W~_i |y_i|, over |delta|.
double rounding_in_double(const Interpolant& p);
// Whether the search takes its values in extended precision (whose unit is
// 2048 times smaller) throughout: the interpolant's noise above
// kExtendedSearch (fir/policy.h) of |delta|.
bool searches_extended(const Interpolant& p);
// The rounding level of the weighted error as the search sees it: the
// interpolant's noise, in extended precision where it searches so.
inline double search_noise(const Interpolant& p) {
  return searches_extended(p) ? p.noise() / 2048.0 : p.noise();
}
// The candidates' values once more, in extended precision.
void extended_values(const Problem& problem, const Interpolant& p, std::vector<Candidate>& cands,
                     const Context& context);

// ---------------------------------------------------------------------------
// The exchange (exchange.cpp)

struct Exchange {
  std::vector<Candidate> chosen;  // n + 1 alternating points, ascending f
  double largest = 0.0;           // E: the largest |e| of all candidates
  double smallest = 0.0;          // L: the smallest |e| of the chosen points
  std::string shortage;           // why fewer than n + 1 were found, if so
};

// Step (c): the new alternating reference of n + 1 points, from the
// candidates of the error on the `current` one.
Exchange choose_reference(const Problem& problem, const std::vector<Candidate>& candidates,
                          double delta, const Reference& current);

// ---------------------------------------------------------------------------
// The first reference (initial.cpp)

// Points spread evenly in the equilibrium measure, the counts searched.
// Where a first reference was levelled on the way, its interpolant goes to
// `levelled` (here and below), if given.
Reference uniform_reference(const Problem& problem, const Context& context,
                            std::optional<Interpolant>* levelled = nullptr);
// The reference evenly spaced in the density at this length, where that is
// known (two runs of bands of constant desired value and weight), with no
// count search; empty elsewhere.
std::optional<Reference> reference_at_length(const Problem& problem);
// Whether an exchange starts from the uniform reference (short filters)
// rather than one at length or a scaled one.
bool starts_uniform(const Problem& problem);
// The design a scaled reference is mapped from: the same bands with about
// n / 2 coefficients, run for its reference alone to a gap of 1e-3 (the
// driver runs it); none where this problem is too short to scale, or the
// shorter spec is refused.
struct ScalingDesign {
  Spec spec;
  Options options;
};
std::optional<ScalingDesign> scaling_design(const Problem& problem, const Options& options);
// The reference mapped from that design's result `shorter`; empty when that
// design failed or says nothing about this one.
std::optional<Reference> scaled_reference(const Problem& problem, const Result& shorter,
                                          const Context& context,
                                          std::optional<Interpolant>* levelled = nullptr);
Reference reference_of(const Problem& problem, const std::vector<double>& freqs);
// The reference with every other point within a band moved a part of the way
// to its neighbour: no longer symmetric about any frequency.
Reference unbalance(const Problem& problem, const Reference& ref);
// The reference of a shorter design of the same bands (its extremal
// frequencies) mapped band by band onto n + 1 points; empty when it does not
// map onto distinct points in every band.
std::optional<Reference> mapped_reference(const Problem& problem,
                                          const std::vector<double>& shorter,
                                          const Context& context,
                                          std::optional<Interpolant>* levelled = nullptr);

// The equilibrium measure of the set the bands cover in x (equilibrium.cpp):
// each band's share is the share of the optimum's extremal points it holds
// as n grows.  A band of a single frequency has none; the shares are empty
// when the measure cannot be computed.  Masses run from a band's lower edge.
// Its tables of masses are built as they are first asked for: one measure
// serves one thread (each design builds its own).
// With `free_ends`, each band's ends free of points in spacings, and bands
// that form two runs, the measure is instead the density of the optimum's
// reference at this length, to first order: its shares are then those of
// the reference's spacings.
class EquilibriumMeasure {
 public:
  explicit EquilibriumMeasure(const Problem& problem,
                              const std::vector<double>* free_ends = nullptr);
  ~EquilibriumMeasure();
  EquilibriumMeasure(const EquilibriumMeasure&) = delete;
  EquilibriumMeasure& operator=(const EquilibriumMeasure&) = delete;

  bool ok() const { return impl_ != nullptr; }
  bool at_length() const { return at_length_; }
  const std::vector<double>& shares() const { return share_; }
  // The mass of band k below f, and the f below which it holds `mass`.
  double cumulative(std::size_t band, double f) const;
  double frequency(std::size_t band, double mass) const;
  // The same for many ascending masses, in one sweep.
  std::vector<double> frequencies(std::size_t band, const std::vector<double>& masses) const;

 private:
  double angle(std::size_t band, double f) const;
  double frequency_at(std::size_t band, double t) const;
  struct Impl;
  const Problem* problem_;
  std::unique_ptr<Impl> impl_;
  std::vector<double> share_;
  double total_ = 1.0;
  bool at_length_ = false;
};

// ---------------------------------------------------------------------------
// Coefficients and taps (coefficients.cpp)

// The Chebyshev coefficients c_0..c_{n-1} of P, from its values at the n
// Chebyshev extreme points by a type-I discrete cosine transform.
// A halt that says stop leaves them unfinished.
std::vector<double> chebyshev_coefficients(const Interpolant& p, std::size_t n,
                                           const Context& context, const Halt* halt = nullptr);
// All N taps from the c_k by the product identities of Q: in double, or in
// extended precision with each tap rounded once.
std::vector<double> taps_from(const std::vector<double>& c, std::size_t length, Factor factor);
std::vector<double> taps_from(const std::vector<long double>& c, std::size_t length, Factor factor);
// A levelled interpolant whose noise is above kExtendedCoefficients of its
// level: its coefficients are found, and carried to the taps, in extended
// precision throughout (chebyshev_coefficients_wide(), empty where the
// barycentric sums fail far from every node, or where they miss the levelled
// system by more than kWideMiss of the level).
bool coefficients_wide(const Interpolant& p, std::size_t n);
std::vector<long double> chebyshev_coefficients_wide(const Interpolant& p, std::size_t n,
                                                     const Context& context,
                                                     const Halt* halt = nullptr);
// The taps of P: by the wide path where coefficients_wide(), else by
// chebyshev_coefficients() and taps_from() in double.
std::vector<double> interpolant_taps(const Interpolant& p, std::size_t n, std::size_t length,
                                     Factor factor, const Context& context,
                                     const Halt* halt = nullptr);

// ---------------------------------------------------------------------------
// The exchange loop (exchange_loop.h) and the driver that runs it, chooses
// its first reference and decides its restarts and fall-backs (driver.h).

}  // namespace fir::detail

// The equilibrium measure of the bands.  As n grows, the extremal points of
// the optimum distribute like the equilibrium measure of the set E the bands
// cover in x = cos 2 pi f (the measure of least logarithmic energy on E).
// For E a union of intervals [a_j, b_j] it has the density
//
//   omega(x) = |q(x)| / (pi sqrt |R(x)|),   R(x) = prod_j (x - a_j)(x - b_j),
//
// with q monic of degree m - 1 and one zero z in every gap, fixed by the
// gaps carrying no mass: the integral of q / sqrt|R| over each gap is 0.
//
// Every integral here runs over a region [P_i, P_i+1] between consecutive
// endpoints, in the angle t of x = P_i + W_i sin^2(t / 2): dx / sqrt((x -
// P_i)(P_i+1 - x)) = dt, which takes up the region's own two square-root
// ends.  The other endpoints can lie very close outside (a transition band a
// thousandth of the bands' width, or a narrow band near x = 1); there the
// integrand turns within a distance in t of about the square root of the
// gap's relative width, and the Gauss-Legendre pieces halve in length
// towards that end.  Distances between endpoints are angle-domain
// differences, and a node's distance from an endpoint is a sum of two
// positive terms, so no distance cancels.
//
// At a finite length the optimum's points stand off the equilibrium measure's
// even spacing by up to half a spacing, and the
// exchange spends its first iterations moving them.  For two runs of bands
// the density of the optimum's reference is known to first order instead.
// Its interior points are the zeros of one polynomial S of degree n - 2 (or
// n - 1, or n, with the factor Q): the error's derivative over the weight,
// times Q.  On the bands |S| is about delta Q / W times the density itself,
// and the zeros of a polynomial of known size on E are distributed by the
// balayage onto E of the logarithm of that size.  With q's zero c in the gap
// and the one zero xi of S that lies off the bands (its place makes each run
// hold a whole number of spacings), the density is
//
//   a omega + h_c - h_xi + (1/2) h_z (each zero z of Q off the bands)
//     + log(W_hi / W_lo) / (pi I) (+1 on the higher run, -1 on the lower)
//       / sqrt|R(x)|,
//
// h_z the harmonic measure of the plane outside E seen from z, of density
// |x - beta_z| / (pi |x - z| sqrt|R(x)|) with beta_z fixed by h_z carrying
// no mass over the gap (a principal value for z = c), I the integral of
// 1 / sqrt|R| over the gap, W_hi and W_lo the weights of the runs of higher
// and lower frequencies, and a making the masses add up to the spacings.
// The optimum's points of lowpass filters lie within a small part of a
// spacing of its even spacing (docs/performance.md).
#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <numbers>

#include "fir/engine.h"
#include "fir/octant.h"
#include "fir/policy.h"

namespace fir::detail {

namespace {

constexpr double kPi = std::numbers::pi;

// cos 2 pi a - cos 2 pi b for a, b in [0, 1/2], without cancellation.
double cos_difference(double a, double b) {
  return 2.0 * std::sin(kPi * (a + b)) * std::sin(kPi * (b - a));
}

// sin and cos of t / 2 for t in [0, pi], each quarter of it by the octant's
// series (the library's functions reduce every argument first).
void half_angle(double t, double* s, double* c) {
  const double h = 0.5 * t;
  if (h <= 0.25 * kPi)
    sincos_octant(h, s, c);
  else
    sincos_octant(0.5 * kPi - h, c, s);
}

// Gauss-Legendre nodes and weights on [-1, 1], eight points.
constexpr std::array<double, 4> kGaussNode = {0.1834346424956498, 0.5255324099163290,
                                              0.7966664774136267, 0.9602898564975363};
constexpr std::array<double, 4> kGaussWeight = {0.3626837833783620, 0.3137066458778873,
                                                0.2223810344533745, 0.1012285362903763};

// kShortestPiece, kLongestPiece and kEvenPieces, the graded cuts of a
// region in t: fir/policy.h.

// The degree of the density's Legendre series on each piece.
constexpr std::size_t kDegree = 7;

// The Legendre recurrence's factors, P_l+1 = a_l x P_l - b_l P_l-1 with a_l =
// (2l + 1) / (l + 1) and b_l = l / (l + 1), and 1 / (2l + 1): no division
// in the series' evaluation.
struct Recurrence {
  std::array<double, kDegree + 2> a{}, b{}, inv_odd{};
  constexpr Recurrence() {
    for (std::size_t l = 0; l < a.size(); ++l) {
      const double dl = static_cast<double>(l);
      a[l] = (2.0 * dl + 1.0) / (dl + 1.0);
      b[l] = dl / (dl + 1.0);
      inv_odd[l] = 1.0 / (2.0 * dl + 1.0);
    }
  }
};
constexpr Recurrence kLegendre{};

struct Node {
  double u = 0.0, v = 0.0;  // sin^2(t / 2) and cos^2(t / 2)
  double weight = 0.0;      // the quadrature weight in t
};

class Measure {
 public:
  // `freqs`: the endpoints in ascending x, as frequencies (descending).
  // `halt`: the caller's reasons to stop, looked at once a row of the
  // differences and once a gap of every sweep (each O(e) nodes times O(e));
  // a measure it stopped settles no roots.  The differences are not
  // zeroed first: with thousands of bands that alone (e^2 doubles) took
  // long before the first look.
  Measure(std::vector<double> freqs, const Halt* halt)
      : freq_(std::move(freqs)),
        diff_(std::make_unique_for_overwrite<double[]>(freq_.size() * freq_.size())),
        halt_(halt) {
    const std::size_t e = freq_.size();
    for (std::size_t i = 0; i < e; ++i) {
      if (halted(halt_)) return;
      for (std::size_t j = 0; j < e; ++j) diff_[i * e + j] = cos_difference(freq_[i], freq_[j]);
    }
    complete_ = true;
    root_.assign(e / 2 - 1, 0.5);
    table_.resize(e - 1);
    cuts_.resize(e - 1);
    for (std::size_t r = 0; r + 1 < e; ++r) cuts_[r] = graded_cuts(r);
  }

  double diff(std::size_t i, std::size_t j) const { return diff_[i * freq_.size() + j]; }
  double width(std::size_t region) const { return diff(region + 1, region); }

  // The zeros of q: each gap's z = P_g + t W_g from its t, by the fixed
  // point t = (integral of u V) / (integral of V) over the gap, V > 0 being
  // the integrand without the gap's own factor (x - z).  The gaps' coupling
  // is weak, and a few sweeps settle every t.
  bool settle_roots() {
    if (!complete_) return false;
    for (int sweep = 0; sweep < kMostSweeps; ++sweep) {
      double moved = 0.0;
      for (std::size_t l = 0; l < root_.size(); ++l) {
        if (halted(halt_)) return false;
        const std::size_t g = 2 * l + 1;
        double num = 0.0, den = 0.0;
        for_nodes(g, [&](const Node& nd) {
          const double vv = nd.weight * density(g, nd, l);
          num += vv * nd.u;
          den += vv;
        });
        if (!(den > 0.0) || !std::isfinite(num)) return false;
        const double t = std::clamp(num / den, 0.0, 1.0);
        moved = std::max(moved, std::abs(t - root_[l]));
        root_[l] = t;
      }
      if (moved < kRootsSettled) break;
    }
    return true;
  }

  // The region's mass below the angle t and its density there, from a
  // table built on first use: on every piece the density's Legendre series
  // of degree 7 (from its values at the piece's Gauss nodes, which integrate
  // it exactly) and the mass below the piece.  Inverting the mass for
  // thousands of points then costs a few series evaluations each.
  struct Below {
    double mass = 0.0, density = 0.0;
  };
  Below below(std::size_t region, double t) {
    const std::vector<double>& cuts = cuts_[region];
    const std::vector<Piece>& table = tabled(region);
    const auto it = std::upper_bound(cuts.begin(), cuts.end(), t);
    std::size_t p = it == cuts.begin() ? 0 : static_cast<std::size_t>(it - cuts.begin()) - 1;
    return on_piece(region, std::min(p, table.size() - 1), t);
  }

  // The angles below which the region holds each of `targets`, which
  // descend: the piece by bisection of the table, then Newton on the
  // piece's series, kept inside the piece.  Each search starts from the
  // last one's angle, stepped by the difference of the targets over the
  // density there, a few units from the answer when the targets are close.
  std::vector<double> angles_of(std::size_t region, const std::vector<double>& targets) {
    const std::vector<double>& cuts = cuts_[region];
    const std::vector<Piece>& table = tabled(region);
    std::vector<double> out;
    out.reserve(targets.size());
    std::size_t p = table.size();
    double t = 0.0;
    Below at{};
    for (const double target : targets) {
      const auto it = std::upper_bound(table.begin(), table.end(), target,
                                       [](double m, const Piece& pc) { return m < pc.start; });
      const std::size_t q =
          it == table.begin() ? 0 : static_cast<std::size_t>(it - table.begin()) - 1;
      double lo = cuts[q], hi = cuts[q + 1];
      if (q == p && at.density > 0.0) {
        t = std::clamp(t - (at.mass - target) / at.density, lo, hi);
      } else {
        const double m_lo = table[q].start;
        const double m_hi =
            q + 1 < table.size() ? table[q + 1].start : on_piece(region, q, hi).mass;
        t = m_hi > m_lo ? lo + (hi - lo) * std::clamp((target - m_lo) / (m_hi - m_lo), 0.0, 1.0)
                        : lo;
      }
      p = q;
      for (int k = 0; k < kMostInversionSteps; ++k) {
        at = on_piece(region, p, t);
        const double g = at.mass - target;
        if (g == 0.0) break;
        if (g < 0.0)
          lo = t;
        else
          hi = t;
        double next = at.density > 0.0 ? t - g / at.density : 0.5 * (lo + hi);
        if (!(next > lo && next < hi)) next = 0.5 * (lo + hi);
        // kInversionTolerance of the angle: far below the spacing of any
        // reference these points start.
        const bool done = std::abs(next - t) <= kInversionTolerance * kPi;
        t = next;
        if (done) break;
      }
      out.push_back(t);
    }
    return out;
  }

  // The inputs of the density at a finite length (two runs only).
  struct Finite {
    double spacings = 0.0;     // the runs' spacings in all
    double residue_hi = 0.0;   // region 2's spacings, modulo 1
    double log_weights = 0.0;  // log(W of region 0 / W of region 2)
    bool q_zero_lo = false;    // a zero of Q at x = -1, below P_0
    bool q_zero_hi = false;    // and at x = 1, above P_3
    std::size_t n = 0;
  };
  // Makes the density that of the reference at this length; false (and
  // the equilibrium measure kept) where the two runs' density cannot be
  // found or is not positive.  Before any table is built.
  bool set_finite(const Finite& in);

 private:
  struct Piece {
    double start = 0.0;                   // the mass below the piece
    std::array<double, kDegree + 1> c{};  // the density's Legendre series on it
  };

  const std::vector<Piece>& tabled(std::size_t region) {
    std::vector<Piece>& table = table_[region];
    if (table.empty()) tabulate(region, table);
    return table;
  }

  // The mass below t and the density at t from piece p's series: the
  // integral of P_l from -1 to x is (P_l+1 - P_l-1) / (2l + 1), and x + 1
  // for l = 0.
  Below on_piece(std::size_t region, std::size_t p, double t) const {
    const std::vector<double>& cuts = cuts_[region];
    const Piece& piece = table_[region][p];
    const double half = 0.5 * (cuts[p + 1] - cuts[p]);
    const double x = std::clamp((t - cuts[p]) / half - 1.0, -1.0, 1.0);
    std::array<double, kDegree + 2> leg{};
    leg[0] = 1.0;
    leg[1] = x;
    for (std::size_t l = 1; l + 1 < leg.size(); ++l)
      leg[l + 1] = kLegendre.a[l] * x * leg[l] - kLegendre.b[l] * leg[l - 1];
    Below out;
    out.mass = piece.c[0] * (x + 1.0);
    out.density = piece.c[0];
    for (std::size_t l = 1; l <= kDegree; ++l) {
      out.mass += piece.c[l] * (leg[l + 1] - leg[l - 1]) * kLegendre.inv_odd[l];
      out.density += piece.c[l] * leg[l];
    }
    out.mass = piece.start + half * out.mass / kPi;
    out.density /= kPi;
    return out;
  }

  void tabulate(std::size_t region, std::vector<Piece>& table) const {
    const std::vector<double>& cuts = cuts_[region];
    // At a finite length the density at the nodes came with its terms, in
    // the order of for_nodes().
    const double* cached =
        finite_.on ? finite_value_.data() + (region == 0 ? 0 : region2_from_) : nullptr;
    std::size_t node = 0;
    double start = 0.0;
    for (std::size_t p = 0; p + 1 < cuts.size(); ++p) {
      const double mid = 0.5 * (cuts[p] + cuts[p + 1]), half = 0.5 * (cuts[p + 1] - cuts[p]);
      Piece piece;
      piece.start = start;
      for (std::size_t k = 0; k < kGaussNode.size(); ++k)
        for (double sign : {-1.0, 1.0}) {
          const double x = sign * kGaussNode[k];
          const double d =
              cached ? cached[node++] : density(region, node_at(mid + half * x, 0.0), root_.size());
          double lm = 1.0, l = x;  // P_0(x), P_1(x)
          piece.c[0] += 0.5 * kGaussWeight[k] * d;
          for (std::size_t j = 1; j <= kDegree; ++j) {
            const double dj = static_cast<double>(j);
            piece.c[j] += (2.0 * dj + 1.0) / 2.0 * kGaussWeight[k] * d * l;
            const double next = kLegendre.a[j] * x * l - kLegendre.b[j] * lm;
            lm = l;
            l = next;
          }
        }
      start += half * 2.0 * piece.c[0] / kPi;
      table.push_back(piece);
    }
  }

  static Node node_at(double t, double weight) {
    const double s = std::sin(0.5 * t), c = std::cos(0.5 * t);
    return {s * s, c * c, weight};
  }

  // The region's pieces in t: halving towards each end down to the square
  // root of the relative distance of the nearest endpoint outside, and none
  // longer than kLongestPiece pi.
  std::vector<double> graded_cuts(std::size_t region) const {
    const std::size_t e = freq_.size();
    const double w = width(region);
    const double near_lo = region > 0 ? diff(region, region - 1) / w : outer_;
    const double near_hi = region + 2 < e ? diff(region + 2, region + 1) / w : outer_;
    // The ladder starts no shorter than kShortestPiece, so that it ends
    // (in at most about 500 doublings) even where rho underflows to 0.
    const auto ladder = [](double rho) {
      std::vector<double> steps;
      for (double a = std::clamp(std::sqrt(rho), kShortestPiece, kLongestPiece * kPi);
           a < kLongestPiece * kPi; a *= 2.0)
        steps.push_back(a);
      return steps;
    };
    std::vector<double> cuts = {0.0};
    for (double a : ladder(near_lo)) cuts.push_back(a);
    for (int k = 1; k < kEvenPieces; ++k) cuts.push_back(kLongestPiece * kPi * k);
    std::vector<double> top = ladder(near_hi);
    for (auto it = top.rbegin(); it != top.rend(); ++it) cuts.push_back(kPi - *it);
    cuts.push_back(kPi);
    return cuts;
  }

  // fn(node) for the eight Gauss-Legendre nodes of every piece of the region.
  template <typename Fn>
  void for_nodes(std::size_t region, Fn&& fn) const {
    const std::vector<double>& cuts = cuts_[region];
    for (std::size_t p = 0; p + 1 < cuts.size(); ++p) {
      const double mid = 0.5 * (cuts[p] + cuts[p + 1]), half = 0.5 * (cuts[p + 1] - cuts[p]);
      for (std::size_t k = 0; k < kGaussNode.size(); ++k)
        for (double sign : {-1.0, 1.0})
          fn(node_at(mid + sign * half * kGaussNode[k], half * kGaussWeight[k]));
    }
  }

  // |q(x)| / sqrt|R(x)| at a node of `region`, without the region's own two
  // endpoint factors (taken up by dt) and without the zero of gap `skip`.
  // Each gap's zero is paired with the gap's two ends, so that the running
  // product stays near 1 however many bands there are.
  double density(std::size_t region, const Node& nd, std::size_t skip) const {
    const std::size_t e = freq_.size();
    const double w = width(region);
    const auto to_end = [&](std::size_t j) {
      if (j == region || j == region + 1) return 1.0;
      if (j < region) return diff(region, j) + w * nd.u;
      return diff(j, region + 1) + w * nd.v;
    };
    double value = 1.0 / std::sqrt(to_end(0) * to_end(e - 1));
    for (std::size_t l = 0; l < root_.size(); ++l) {
      const std::size_t g = 2 * l + 1;
      const double wg = width(g);
      double to_root = 1.0;
      if (l != skip) {
        if (g < region)
          to_root = diff(region, g + 1) + (1.0 - root_[l]) * wg + w * nd.u;
        else if (g > region)
          to_root = diff(g, region + 1) + root_[l] * wg + w * nd.v;
        else
          to_root = std::abs(wg * (nd.u - root_[l]));
      }
      value *= to_root / std::sqrt(to_end(g) * to_end(g + 1));
    }
    return value;
  }

  // Two runs: region 0 = [P_0, P_1] (the higher frequencies), the gap
  // (region 1), region 2 = [P_2, P_3].  A node's distances to the gap's zero
  // c and to the outer ends, and its place x - P_1, each a sum of positive
  // terms.
  struct Where {
    double to_c = 0.0, to_lo = 0.0, to_hi = 0.0, from_p1 = 0.0;
  };
  Where where(std::size_t region, const Node& nd) const {
    const double w0 = width(0), w1 = width(1), w2 = width(2), tc = root_[0];
    if (region == 0) return {w0 * nd.v + tc * w1, w0 * nd.u, diff(3, 1) + w0 * nd.v, -w0 * nd.v};
    if (region == 2)
      return {w2 * nd.u + (1.0 - tc) * w1, diff(2, 0) + w2 * nd.u, w2 * nd.v, w1 + w2 * nd.u};
    return {std::abs(w1 * (nd.u - tc)), diff(1, 0) + w1 * nd.u, diff(3, 2) + w1 * nd.v, w1 * nd.u};
  }

  // A point off the bands beyond an outer end, or xi anywhere off [P_0,
  // P_3] by s in (0, 1): xi - m = h / cos(pi s) (m, h the middle and the
  // half width of [P_0, P_3]), which runs from P_3 through infinity to P_0.
  // Its distance from x is that times |cos(pi s)| / h, kept finite at
  // infinity: (P_3 - x) tau + 2 sin^2(pi s / 2) above, the mirror below.
  struct Off {
    bool below = false;
    double tau = 0.0, rest = 1.0;  // distance = (to the near end) tau + rest
    double distance(const Where& at) const { return (below ? at.to_lo : at.to_hi) * tau + rest; }
  };
  Off off_at(double s) const {
    const double c = std::cos(kPi * s), h = 0.5 * diff(3, 0);
    const double sh = std::sin(0.5 * kPi * s), ch = std::cos(0.5 * kPi * s);
    if (c >= 0.0) return {false, c / h, 2.0 * sh * sh};
    return {true, -c / h, 2.0 * ch * ch};
  }

  // beta_z as its t in the gap (beta = P_1 + t W_1): h_z carries no mass
  // over the gap, the sum of (x - beta) V / |x - z| over it vanishing.
  template <class Distance>
  double beta_of(const Distance& distance) const {
    double num = 0.0, den = 0.0;
    for (const GapNode& g : gap_nodes_) {
      const double k = g.weight * g.v / distance(g.at);
      num += k * g.u;
      den += k;
    }
    return num / den;
  }

  struct BandNode {
    std::size_t region = 0;
    double d = 0.0, wd = 0.0;  // the equilibrium density, and times the weight
    Where at;
  };
  struct GapNode {
    double weight = 0.0, v = 0.0, u = 0.0;  // V: the density without q's zero
    Where at;
  };
  // |x - beta| over the node's distance to c, for beta at t in the gap.
  double beyond_c(const Where& at, double t_beta) const {
    return std::abs(at.from_p1 - t_beta * width(1)) / at.to_c;
  }
  // The sum over the bands' nodes of the equilibrium density times
  // ratio(where), in all and on region 2 (`hi`).
  template <class Ratio>
  double mass(const Ratio& ratio, double& hi) const {
    double all = 0.0;
    hi = 0.0;
    for (const BandNode& b : band_nodes_) {
      const double m = b.wd * ratio(b.at);
      all += m;
      if (b.region == 2) hi += m;
    }
    return all;
  }
  double finite_factor(std::size_t region, const Where& at) const;

  struct FiniteTerms {
    bool on = false;
    double mu = 0.0;              // a pi / Z of the equilibrium measure
    double c = 0.0, t_c = 0.0;    // pi / Z of h_c, and beta_c's t
    double xi = 0.0, t_xi = 0.0;  // -pi / Z of h_xi, and beta_xi's t
    Off off_xi;
    double eta = 0.0;  // pi log(W_0 / W_2) / (pi I), + on region 0
    struct Zero {
      Off at;
      double coef = 0.0, t_beta = 0.0;  // pi / (2 Z), and beta's t
    };
    std::vector<Zero> q;  // Q's zeros off the bands
  };
  FiniteTerms finite_;
  std::vector<BandNode> band_nodes_;  // region 0's, then region 2's from region2_from_
  std::size_t region2_from_ = 0;
  std::vector<double> finite_value_;  // the finite density at each of them
  std::vector<GapNode> gap_nodes_;

  std::vector<double> freq_;
  std::unique_ptr<double[]> diff_;  // diff_[i e + j] = P_i - P_j
  bool complete_ = false;           // every difference made
  std::vector<double> root_;        // each gap's zero of q as its t in [0, 1]
  const Halt* halt_ = nullptr;
  // How far the pieces halve towards an outer end: not at all, or, at a
  // finite length, to about a spacing (h_xi crowds there for xi near it).
  double outer_ = 1.0;
  std::vector<std::vector<double>> cuts_;
  std::vector<std::vector<Piece>> table_;  // by region, built on first use
};

double Measure::finite_factor(std::size_t region, const Where& at) const {
  const FiniteTerms& f = finite_;
  double k = f.mu + f.c * beyond_c(at, f.t_c) / at.to_c +
             f.xi * beyond_c(at, f.t_xi) / f.off_xi.distance(at) +
             (region == 0 ? f.eta : -f.eta) / at.to_c;
  for (const FiniteTerms::Zero& z : f.q) k += z.coef * beyond_c(at, z.t_beta) / z.at.distance(at);
  return k;
}

bool Measure::set_finite(const Finite& in) {
  if (freq_.size() != 4 || in.n < kFiniteFrom) return false;
  outer_ = 1.0 / (static_cast<double>(in.n + 1) * static_cast<double>(in.n + 1));
  cuts_[0] = graded_cuts(0);
  cuts_[2] = graded_cuts(2);
  // The nodes' fixed parts, once: every term below is a sum over them.
  band_nodes_.clear();
  gap_nodes_.clear();
  for (std::size_t r : {std::size_t{0}, std::size_t{2}})
    for_nodes(r, [&](const Node& nd) {
      const double d = density(r, nd, root_.size());
      band_nodes_.push_back({r, d, nd.weight * d, where(r, nd)});
    });
  region2_from_ = 0;
  while (region2_from_ < band_nodes_.size() && band_nodes_[region2_from_].region == 0)
    ++region2_from_;
  for_nodes(1, [&](const Node& nd) {
    gap_nodes_.push_back({nd.weight, density(1, nd, 0), nd.u, where(1, nd)});
  });
  FiniteTerms f;
  const double tc = root_[0];
  double hi = 0.0;
  // The equilibrium measure, and the integral I of 1 / sqrt|R| over the gap.
  const double z_mu = mass([](const Where&) { return 1.0; }, hi);
  const double mu_hi = hi / z_mu;
  double gap_integral = 0.0;
  for (const GapNode& g : gap_nodes_) gap_integral += g.weight * g.v;
  // h_c: beta_c by the principal value, the sum of (g - g(c)) / (u - t_c)
  // (that of 1 / (u - t_c) in the angle vanishes).
  const double v_c = density(1, Node{tc, 1.0 - tc, 0.0}, 0);
  double num = 0.0, den = 0.0;
  for (const GapNode& g : gap_nodes_) {
    if (g.u == tc) continue;
    num += g.weight * (g.u * g.v - tc * v_c) / (g.u - tc);
    den += g.weight * (g.v - v_c) / (g.u - tc);
  }
  if (!(den != 0.0) || !std::isfinite(num / den)) return false;
  f.t_c = num / den;
  const double z_c = mass([&](const Where& at) { return beyond_c(at, f.t_c) / at.to_c; }, hi);
  const double c_hi = hi / z_c;
  // The weights' ratio.
  double i_hi = 0.0;
  mass([](const Where& at) { return 1.0 / at.to_c; }, i_hi);
  const double eta = in.log_weights / (kPi * gap_integral);
  // Q's zeros off the bands: half of each one's harmonic measure.
  const auto zero = [&](bool below) {
    FiniteTerms::Zero z;
    z.at = {below, 1.0,
            below ? 2.0 * std::cos(kPi * freq_[0]) * std::cos(kPi * freq_[0])
                  : 2.0 * std::sin(kPi * freq_[3]) * std::sin(kPi * freq_[3])};
    z.t_beta = beta_of([&](const Where& at) { return z.at.distance(at); });
    double zh = 0.0;
    const double zz =
        mass([&](const Where& at) { return beyond_c(at, z.t_beta) / z.at.distance(at); }, zh);
    z.coef = 0.5 / zz;
    return std::make_pair(z, 0.5 * zh / zz);
  };
  double q_hi = 0.0, q_mass = 0.0;
  for (bool below : {true, false}) {
    if (!(below ? in.q_zero_lo : in.q_zero_hi)) continue;
    const auto [z, share] = zero(below);
    f.q.push_back(z);
    q_hi += share;
    q_mass += 0.5;
  }
  // a: the masses add up to the spacings (h_c and h_xi have one each, and
  // cancel).  Without h_xi region 2 holds A; it must hold a whole number of
  // spacings plus its residue, and h_xi takes off the rest, between 0 and 1.
  const double a = in.spacings - q_mass;
  if (!(a > 0.0)) return false;
  const double A = a * mu_hi + c_hi + q_hi - eta * i_hi;
  double target = std::fmod(A - in.residue_hi, 1.0);
  if (target < 0.0) target += 1.0;
  // h_xi's share of region 2 falls from 1 (xi at P_3, s = 0) to 0 (at P_0):
  // regula falsi, Illinois-modified, for the s that leaves `target`.
  const auto excess = [&](double s) {
    const Off xi = off_at(s);
    const double t_beta = beta_of([&](const Where& at) { return xi.distance(at); });
    double hi_xi = 0.0;
    const double all =
        mass([&](const Where& at) { return beyond_c(at, t_beta) / xi.distance(at); }, hi_xi);
    return hi_xi / all - target;
  };
  double lo = 0.0, hi_s = 1.0, f_lo = 1.0 - target, f_hi = -target, s = 0.5;
  int side = 0;
  for (int it = 0; it < kMostFalsiSteps; ++it) {
    s = (lo * f_hi - hi_s * f_lo) / (f_hi - f_lo);
    s = std::clamp(s, kFalsiMargin, 1.0 - kFalsiMargin);
    // kFalsiTolerance of a point: far below the first order's own error, a
    // hundredth of a spacing.
    const double fs = excess(s);
    if (std::abs(fs) < kFalsiTolerance || hi_s - lo < kFalsiBracket) break;
    if ((fs > 0.0) == (f_lo > 0.0)) {
      lo = s, f_lo = fs;
      if (side == -1) f_hi *= 0.5;
      side = -1;
    } else {
      hi_s = s, f_hi = fs;
      if (side == 1) f_lo *= 0.5;
      side = 1;
    }
  }
  f.off_xi = off_at(s);
  f.t_xi = beta_of([&](const Where& at) { return f.off_xi.distance(at); });
  // xi within about a spacing of an end leaves the reference's shape
  // there undecided: the edge may cease to be a point of the reference
  // instead, and a model error of a hundredth of a point chooses between the
  // two.  Its reach, the equilibrium points between the end and xi's
  // distance reflected inside, must be kLeastReach.
  {
    const std::size_t r = f.off_xi.below ? 0 : 2;
    const double d = f.off_xi.rest / f.off_xi.tau;
    const double t_xi = 2.0 * std::asin(std::sqrt(std::min(1.0, d / width(r))));
    const Node end = f.off_xi.below ? Node{0.0, 1.0, 0.0} : Node{1.0, 0.0, 0.0};
    if (a * density(r, end, root_.size()) * t_xi / z_mu < kLeastReach) return false;
  }
  const double z_xi =
      mass([&](const Where& at) { return beyond_c(at, f.t_xi) / f.off_xi.distance(at); }, hi);
  // The factor over the equilibrium density, in points: the tables divide
  // their integrals in the angle by pi.
  f.mu = kPi * a / z_mu;
  f.c = kPi / z_c;
  f.xi = -kPi / z_xi;
  f.eta = kPi * eta;
  for (FiniteTerms::Zero& z : f.q) z.coef *= kPi;
  finite_ = f;
  // The density at the nodes, where the tables take it, and positive at
  // every one.
  finite_value_.resize(band_nodes_.size());
  for (std::size_t i = 0; i < band_nodes_.size(); ++i) {
    const BandNode& b = band_nodes_[i];
    finite_value_[i] = b.d * finite_factor(b.region, b.at);
    if (!(finite_value_[i] > 0.0)) return false;
  }
  finite_.on = true;
  return true;
}

}  // namespace

struct EquilibriumMeasure::Impl {
  Impl(std::vector<double> freqs, const Halt* halt) : measure(std::move(freqs), halt) {}
  // The tables of masses are built as they are first asked for.
  mutable Measure measure;
  // By band: its run's interval region and edges, and the angles of its
  // own edges in that region (t runs against f) with the mass below its
  // lower edge's.
  std::vector<std::size_t> region;
  std::vector<double> run_hi, run_lo;
  std::vector<double> t_top, t_bottom, mass_bottom;
  // The run edges' terms of frequency_at(): cos 2 pi hi, 2 sin^2(pi lo) and
  // 2 cos^2(pi hi), the same for every point of a band.
  std::vector<double> x_hi, lo_minus, hi_plus;
};

EquilibriumMeasure::~EquilibriumMeasure() = default;

namespace {

// The finite length's inputs from the bands: the spacings of all runs and
// region 2's residue, the runs' weights (the mean of log W over a run, by
// width) and the zeros of Q that no band reaches.
Measure::Finite finite_inputs(const Problem& problem, const std::vector<double>& free_ends,
                              const std::vector<std::size_t>& run_of) {
  Measure::Finite in;
  in.n = problem.n;
  const std::size_t nb = problem.bands.size();
  in.spacings = static_cast<double>(problem.n + 1) - static_cast<double>(nb);
  double residue = 0.0, log_w[2] = {0.0, 0.0}, width[2] = {0.0, 0.0};
  for (std::size_t k = 0; k < nb; ++k) {
    in.spacings += free_ends[k];
    if (run_of[k] >= 2) continue;
    const ApproxBand& b = problem.bands[k];
    if (run_of[k] == 0) residue += free_ends[k];
    const double mid = 0.5 * (b.lo + b.hi);
    log_w[run_of[k]] += (b.hi - b.lo) * std::log(problem.weight(mid, b));
    width[run_of[k]] += b.hi - b.lo;
  }
  in.residue_hi = residue - std::floor(residue);
  // run_of counts up in f: run 0 is region 2, run 1 region 0.
  in.log_weights = log_w[1] / width[1] - log_w[0] / width[0];
  const Spec& spec = *problem.spec;
  in.q_zero_hi = zero_at_0(problem.factor) && spec.bands[problem.bands.front().index].lo > 0.0;
  in.q_zero_lo = zero_at_half(problem.factor) && spec.bands[problem.bands.back().index].hi < 0.5;
  return in;
}

}  // namespace

EquilibriumMeasure::EquilibriumMeasure(const Problem& problem, const std::vector<double>* free_ends)
    : problem_(&problem) {
  const std::size_t nb = problem.bands.size();
  // The runs of touching bands, ascending in f; bands of a single
  // frequency carry no mass.
  std::vector<double> lo, hi;
  std::vector<std::size_t> run_of(nb, nb);
  for (std::size_t k = 0; k < nb; ++k) {
    const ApproxBand& b = problem.bands[k];
    if (!(b.hi > b.lo)) continue;
    if (!hi.empty() && hi.back() >= b.lo) {
      hi.back() = std::max(hi.back(), b.hi);
    } else {
      lo.push_back(b.lo);
      hi.push_back(b.hi);
    }
    run_of[k] = lo.size() - 1;
  }
  if (lo.empty()) return;

  // Endpoints in ascending x: the last run's upper edge first.
  const std::size_t runs = lo.size();
  std::vector<double> freqs;
  for (std::size_t r = runs; r-- > 0;) {
    freqs.push_back(hi[r]);
    freqs.push_back(lo[r]);
  }
  auto impl = std::make_unique<Impl>(freqs, problem.halt);
  if (!impl->measure.settle_roots()) return;
  if (free_ends && runs == 2)
    at_length_ = impl->measure.set_finite(finite_inputs(problem, *free_ends, run_of));
  impl->region.assign(nb, 0);
  impl->run_hi.assign(nb, 0.0);
  impl->run_lo.assign(nb, 0.0);
  impl->t_top.assign(nb, 0.0);
  impl->t_bottom.assign(nb, 0.0);
  impl->mass_bottom.assign(nb, 0.0);
  impl_ = std::move(impl);

  share_.assign(nb, 0.0);
  double total = 0.0;
  impl_->x_hi.assign(nb, 0.0);
  impl_->lo_minus.assign(nb, 0.0);
  impl_->hi_plus.assign(nb, 0.0);
  for (std::size_t k = 0; k < nb; ++k) {
    if (problem.halted()) break;  // each band may build a table: O(e) nodes times O(e)
    if (run_of[k] == nb) continue;
    impl_->region[k] = 2 * (runs - 1 - run_of[k]);
    impl_->run_hi[k] = hi[run_of[k]];
    impl_->run_lo[k] = lo[run_of[k]];
    const double h = impl_->run_hi[k], l = impl_->run_lo[k];
    impl_->x_hi[k] = std::cos(2.0 * kPi * h);
    impl_->lo_minus[k] = 2.0 * std::sin(kPi * l) * std::sin(kPi * l);
    impl_->hi_plus[k] = 2.0 * std::cos(kPi * h) * std::cos(kPi * h);
    impl_->t_top[k] = angle(k, problem.bands[k].hi);
    impl_->t_bottom[k] = angle(k, problem.bands[k].lo);
    impl_->mass_bottom[k] = impl_->measure.below(impl_->region[k], impl_->t_bottom[k]).mass;
    share_[k] =
        impl_->mass_bottom[k] - impl_->measure.below(impl_->region[k], impl_->t_top[k]).mass;
    total += share_[k];
  }
  if (!(total > 0.0) || !std::isfinite(total) || problem.halted()) {
    impl_.reset();
    share_.clear();
    return;
  }
  for (double& s : share_) s /= total;
  total_ = total;
}

// The angle t of f in its band's region: u = sin^2(t / 2) = (x - P_i) / W,
// x - P_i = cos 2 pi f - cos 2 pi (the run's upper edge).
double EquilibriumMeasure::angle(std::size_t band, double f) const {
  const double w = impl_->measure.width(impl_->region[band]);
  const double u = std::clamp(cos_difference(f, impl_->run_hi[band]) / w, 0.0, 1.0);
  return 2.0 * std::asin(std::sqrt(u));
}

// The inverse: f from t by whichever of 1 - x = 2 sin^2(pi f) and 1 + x =
// 2 cos^2(pi f) keeps its digits, each built from the nearer run edge.
double EquilibriumMeasure::frequency_at(std::size_t band, double t) const {
  const double w = impl_->measure.width(impl_->region[band]);
  double s = 0.0, c = 0.0;
  half_angle(t, &s, &c);
  const double x = impl_->x_hi[band] + w * s * s;
  double f;
  if (x > 0.0) {
    const double one_minus = impl_->lo_minus[band] + w * c * c;
    f = std::asin(std::min(1.0, std::sqrt(0.5 * one_minus))) / kPi;
  } else {
    const double one_plus = impl_->hi_plus[band] + w * s * s;
    f = std::acos(std::min(1.0, std::sqrt(0.5 * one_plus))) / kPi;
  }
  return std::clamp(f, problem_->bands[band].lo, problem_->bands[band].hi);
}

double EquilibriumMeasure::cumulative(std::size_t band, double f) const {
  if (!impl_ || share_[band] == 0.0) return 0.0;
  const double below = impl_->measure.below(impl_->region[band], angle(band, f)).mass;
  return std::clamp((impl_->mass_bottom[band] - below) / total_, 0.0, share_[band]);
}

std::vector<double> EquilibriumMeasure::frequencies(std::size_t band,
                                                    const std::vector<double>& masses) const {
  const ApproxBand& b = problem_->bands[band];
  if (!impl_ || share_[band] == 0.0) return std::vector<double>(masses.size(), b.lo);
  // Band masses run up from f = lo, the region's angle down from it.
  std::vector<double> targets;
  targets.reserve(masses.size());
  for (double m : masses)
    targets.push_back(impl_->mass_bottom[band] - std::clamp(m, 0.0, share_[band]) * total_);
  const std::vector<double> t = impl_->measure.angles_of(impl_->region[band], targets);
  std::vector<double> out;
  out.reserve(masses.size());
  for (std::size_t i = 0; i < masses.size(); ++i) {
    if (masses[i] <= 0.0)
      out.push_back(b.lo);
    else if (masses[i] >= share_[band])
      out.push_back(b.hi);
    else
      out.push_back(
          frequency_at(band, std::clamp(t[i], impl_->t_top[band], impl_->t_bottom[band])));
  }
  return out;
}

double EquilibriumMeasure::frequency(std::size_t band, double mass) const {
  return frequencies(band, {mass})[0];
}

}  // namespace fir::detail

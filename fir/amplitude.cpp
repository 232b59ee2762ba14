// Direct and FFT evaluation of the real amplitude of linear-phase taps.
#include "fir/amplitude.h"

#include <fftw3.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>

#include "fir/chebyshev.h"
#include "fir/lanes.h"
#include "fir/octant.h"
#include "fir/transform.h"

namespace fir {

namespace {

using detail::Chains;
using detail::load;
using detail::RunningSums;
using detail::splat;

constexpr long double kTwoPi = 2.0L * std::numbers::pi_v<long double>;

// Terms between exact phase restarts.  The rotation recurrence in between
// loses about one unit of its precision a step: in long double a block of
// 256 stays an order of magnitude below a unit of double precision; the
// double sums that only locate peaks can run four times longer.
constexpr std::size_t kBlock = 256;
constexpr std::size_t kLocateBlock = 1024;

long double frac(long double x) {
  return x - std::floor(x);
}

// frac(j f / 2) for an integer j (exact up to j of about 2^21): f splits into
// a 24-bit and a 29-bit part whose products with j are exact in long double,
// so only the final sum is rounded.  This keeps the phase of a far tap exact
// where f * (k - M) itself would lose digits.
long double half_turns(double f, long double j) {
  const double f_hi = static_cast<double>(static_cast<float>(f));
  const double f_lo = f - f_hi;
  long double t = frac(0.5L * (j * static_cast<long double>(f_hi))) +
                  frac(0.5L * (j * static_cast<long double>(f_lo)));
  if (t >= 1.0L) t -= 1.0L;
  return t;
}

// sin and cos of 2 pi t, t in turns: reduced to an octant by an exact
// subtraction, so that the library sees only |angle| <= pi/4 (its own
// reduction of larger arguments is slow).  In long double for the values,
// in double for the rotations that only locate peaks.  The nearest quarter
// and its quadrant come from an integer conversion rather than library calls
// (truncation, moved down for a negative t).
template <typename T>
void sincos_turns(T t, T* s, T* c) {
  const T shifted = 4 * t + T(0.5);
  auto quarters = static_cast<long long>(shifted);
  if (static_cast<T>(quarters) > shifted) --quarters;
  const T angle = static_cast<T>(kTwoPi) * (t - static_cast<T>(quarters) / 4);
  T rs = 0, rc = 0;
  detail::sincos_octant(angle, &rs, &rc);
  switch (quarters & 3) {
    case 0:
      *s = rs, *c = rc;
      break;
    case 1:
      *s = rc, *c = -rs;
      break;
    case 2:
      *s = -rs, *c = -rc;
      break;
    default:
      *s = -rc, *c = rs;
      break;
  }
}

// The rotation by one term and the phase of the first, m0 = 1 or 1/2 turns
// of f: one sine and cosine, the rotation by the double-angle formulas from
// the half turn.
template <typename T>
void first_phase(double f, T m0, T* rs, T* rc, T* zs, T* zc) {
  if (m0 == T(1)) {
    sincos_turns<T>(f, rs, rc);
    *zs = *rs, *zc = *rc;
    return;
  }
  sincos_turns<T>(static_cast<T>(0.5 * f), zs, zc);  // f / 2 is exact
  *rc = 1 - 2 * *zs * *zs;
  *rs = 2 * *zs * *zc;
}

// sum a_i t(2 pi f m_i), t = cos (cosine) or sin, m_i = m0 + i, in long
// double: the rotation recurrence restarted from an exact phase every block.
template <bool cosine>
long double sum_pairs(const std::vector<long double>& a, long double m0, double f) {
  long double rs = 0.0L, rc = 0.0L, zs0 = 0.0L, zc0 = 0.0L;
  first_phase(f, m0, &rs, &rc, &zs0, &zc0);
  long double sum = 0.0L;
  long double m = m0;
  for (std::size_t i0 = 0; i0 < a.size(); i0 += kBlock, m += kBlock) {
    const std::size_t end = std::min(a.size(), i0 + kBlock);
    long double zs = zs0, zc = zc0;
    if (i0 > 0) sincos_turns(half_turns(f, 2.0L * m), &zs, &zc);
    long double part = 0.0L;
    for (std::size_t i = i0; i < end; ++i) {
      part += a[i] * (cosine ? zc : zs);
      const long double nc = zc * rc - zs * rs;
      zs = zs * rc + zc * rs;
      zc = nc;
    }
    sum += part;
  }
  return sum;
}

struct Sums {
  double s0 = 0.0, s1 = 0.0, s2 = 0.0;
};

// The same sum and its weighted companions in double, for locating peaks:
// s0 = sum a_i t, s1 = sum a_i m_i t', s2 = sum a_i m_i^2 t, t' the other
// function of the pair.  Four rotations side by side, each over every fourth
// term (lanes.h), so that they neither wait on each other nor on
// themselves; a is padded with zeros to a multiple of four.  The phase
// holds the rotation by one term and the first term's phase.
struct Phase {
  double rc = 1.0, rs = 0.0, zc = 1.0, zs = 0.0;
};

template <bool cosine, class V>
[[gnu::always_inline]] inline Sums located_lanes(const std::vector<double>& a, double m0, double f,
                                                 const Phase& ph) {
  const double rc = ph.rc, rs = ph.rs;
  using C = Chains<V, 4>;
  // The rotation by four terms (its products in extended precision), and
  // lanes 1..3 started from lane 0 by one rotation each.
  const long double rc2 = static_cast<long double>(rc) * rc - static_cast<long double>(rs) * rs,
                    rs2 = 2.0L * rs * rc;
  V c4, s4;
  splat(c4, static_cast<double>(rc2 * rc2 - rs2 * rs2));
  splat(s4, static_cast<double>(2.0L * rs2 * rc2));
  const double c1 = rc, s1 = rs;
  Sums out;
  for (std::size_t i0 = 0; i0 < a.size(); i0 += kLocateBlock) {
    const std::size_t end = std::min(a.size(), i0 + kLocateBlock);
    const double m = m0 + static_cast<double>(i0);
    RunningSums<4> zc0, zs0, m_at;
    if (i0 == 0) {
      zc0.s[0] = ph.zc, zs0.s[0] = ph.zs;
    } else {
      const double angle = 6.283185307179586 * static_cast<double>(half_turns(f, 2.0L * m));
      zc0.s[0] = std::cos(angle), zs0.s[0] = std::sin(angle);
    }
    m_at.s[0] = m;
    for (std::size_t l = 1; l < 4; ++l) {
      zc0.s[l] = zc0.s[l - 1] * c1 - zs0.s[l - 1] * s1;
      zs0.s[l] = zs0.s[l - 1] * c1 + zc0.s[l - 1] * s1;
      m_at.s[l] = m + static_cast<double>(l);
    }
    C zc(zc0), zs(zs0), mv(m_at);
    const RunningSums<4> none;
    C p0(none), p1(none), p2(none);
    V four;
    splat(four, 4.0);
    for (std::size_t i = i0; i < end; i += 4)
      for (std::size_t k = 0; k < C::count; ++k) {
        V ai;
        load(ai, a.data() + i + k * C::width);
        const V t = cosine ? zc.v[k] : zs.v[k], u = cosine ? zs.v[k] : zc.v[k];
        const V am = ai * mv.v[k];
        p0.v[k] += ai * t;
        p1.v[k] += am * u;
        p2.v[k] += am * mv.v[k] * t;
        const V nc = zc.v[k] * c4 - zs.v[k] * s4;
        zs.v[k] = zs.v[k] * c4 + zc.v[k] * s4;
        zc.v[k] = nc;
        mv.v[k] += four;
      }
    RunningSums<4> q0, q1, q2;
    p0.store_to(q0), p1.store_to(q1), p2.store_to(q2);
    const auto total = [](const RunningSums<4>& q) {
      return (q.s[0] + q.s[2]) + (q.s[1] + q.s[3]);
    };
    out.s0 += total(q0);
    out.s1 += total(q1);
    out.s2 += total(q2);
  }
  return out;
}

template <bool cosine>
Sums located_sse(const std::vector<double>& a, double m0, double f, const Phase& ph) {
  return located_lanes<cosine, detail::Lanes2>(a, m0, f, ph);
}
template <bool cosine>
[[gnu::target("avx2,fma")]] Sums located_avx(const std::vector<double>& a, double m0, double f,
                                             const Phase& ph) {
  return located_lanes<cosine, detail::Lanes4>(a, m0, f, ph);
}

template <bool cosine>
Sums sum_pairs_located(const std::vector<double>& a, double m0, double f, bool wide) {
  Phase ph;
  first_phase(f, m0, &ph.rs, &ph.rc, &ph.zs, &ph.zc);
  return wide ? located_avx<cosine>(a, m0, f, ph) : located_sse<cosine>(a, m0, f, ph);
}

// Clenshaw's recurrence b_i = a_i + 2 x b_i+1 - b_i+2 over the pairs, the
// same term at every point of a run at once, in lanes.  Near x = 1 it is
// carried by d_i = b_i - b_i+1 and u = 1 - x, near x = -1 by e_i = b_i +
// b_i+1 and v = 1 + x (Reinsch's forms: the plain recurrence there loses the
// digits that x has beyond its distance from the end), between them plain.
// z holds 2u, 2v or 2x; b ends as b_0, r as d_0, e_0 or b_1 (chebyshev.h).
using detail::Zone;

// The sum from the recurrence's end state bb and rr (b_0 and, by zone, d_0,
// e_0 or b_1) and zz = u, v or x, in the basis of the pairs' distances m0 + i:
//   cos, m0 = 1/2: cos(pi f) (b_0 - b_1)   cos, m0 = 1: x b_0 - b_1
//   sin, m0 = 1/2: sin(pi f) (b_0 + b_1)   sin, m0 = 1: sin(2 pi f) b_0
// each from the zone's own state, so that nothing cancels that it keeps; sk
// and ck are sin and cos of pi f.
template <class T>
T sum_from_state(Zone zone, T bb, T rr, T zz, T sk, T ck, bool symmetric, bool whole, T centre) {
  T b0_minus_b1 = 0, b0_plus_b1 = 0, x_b0_minus_b1 = 0;
  switch (zone) {
    case Zone::top:
      b0_minus_b1 = rr, b0_plus_b1 = 2 * bb - rr, x_b0_minus_b1 = rr - zz * bb;
      break;
    case Zone::bottom:
      b0_minus_b1 = 2 * bb - rr, b0_plus_b1 = rr, x_b0_minus_b1 = zz * bb - rr;
      break;
    case Zone::middle:
      b0_minus_b1 = bb - rr, b0_plus_b1 = bb + rr, x_b0_minus_b1 = zz * bb - rr;
      break;
  }
  if (symmetric) return whole ? centre + x_b0_minus_b1 : ck * b0_minus_b1;
  return whole ? 2 * sk * ck * bb : sk * b0_plus_b1;
}

// Four vectors of points at a time, their state held through all the terms:
// four recurrences side by side, none waiting on another.  count is a
// multiple of four vectors.
constexpr std::size_t kChains = 4;

template <Zone zone, class V>
[[gnu::always_inline]] inline void recur_lanes(const std::vector<double>& a, const double* z,
                                               double* b, double* r, std::size_t count) {
  constexpr std::size_t w = sizeof(V) / sizeof(double);
  for (std::size_t p = 0; p < count; p += kChains * w) {
    V zz[kChains], bb[kChains]{}, rr[kChains]{};
    for (std::size_t k = 0; k < kChains; ++k) load(zz[k], z + p + k * w);
    for (std::size_t i = a.size(); i-- > 0;) {
      V ai;
      splat(ai, a[i]);
      for (std::size_t k = 0; k < kChains; ++k)
        detail::clenshaw_step<zone>(ai, zz[k], bb[k], rr[k]);
    }
    for (std::size_t k = 0; k < kChains; ++k) {
      detail::store(b + p + k * w, bb[k]);
      detail::store(r + p + k * w, rr[k]);
    }
  }
}

template <Zone zone>
void recur_sse(const std::vector<double>& a, const double* z, double* b, double* r,
               std::size_t count) {
  recur_lanes<zone, detail::Lanes2>(a, z, b, r, count);
}
template <Zone zone>
[[gnu::target("avx2,fma")]] void recur_avx(const std::vector<double>& a, const double* z, double* b,
                                           double* r, std::size_t count) {
  recur_lanes<zone, detail::Lanes4>(a, z, b, r, count);
}

// Values in two parts, high and low, in arrays side by side.
struct PartArrays {
  double* hi = nullptr;
  double* lo = nullptr;
};

// The same recurrence compensated, for values in long double at scattered
// points, each point's z (its high and low parts) in its own lane: every
// step's rounding errors, exact by two_sum() and two_product() (lanes.h),
// are carried by a second recurrence in double beside the first, so that
// b + c is the recurrence in twice the precision (Graillat, Langlois and
// Louvet's compensated Horner scheme, here for Clenshaw's and Reinsch's
// forms).  The inputs then decide the accuracy: z to the 64 bits of the
// x87 format, relative to itself in the two outer zones (2u and 2v from
// sines of half the angle), holds the phase of term m to m units of that
// format, as a block of value()'s rotation does up to kBatchPairs terms.
// The second recurrence is off the first's path: a step waits on one
// product and two sums, where a double-double step waits on five of them.
// a holds `terms` values, z, b and r `count`, a multiple of four vectors.
template <Zone zone, class V>
[[gnu::always_inline]] inline void recur_compensated_lanes(PartArrays a, std::size_t terms,
                                                           PartArrays z, PartArrays b, PartArrays r,
                                                           std::size_t count) {
  using detail::two_product;
  using detail::two_sum;
  constexpr std::size_t w = sizeof(V) / sizeof(double);
  for (std::size_t p = 0; p < count; p += kChains * w) {
    // bb and rr as in recur_lanes(), cb and cr their corrections.
    V zh[kChains], zl[kChains], bb[kChains]{}, rr[kChains]{}, cb[kChains]{}, cr[kChains]{};
    for (std::size_t k = 0; k < kChains; ++k)
      load(zh[k], z.hi + p + k * w), load(zl[k], z.lo + p + k * w);
    for (std::size_t i = terms; i-- > 0;) {
      const V ah = V{} + a.hi[i], al = V{} + a.lo[i];  // a_i in every lane
      for (std::size_t k = 0; k < kChains; ++k) {
        const auto prod = two_product(zh[k], bb[k]);
        const V carried = zh[k] * cb[k] + zl[k] * bb[k];  // z b's part beyond zh bb
        if constexpr (zone == Zone::top) {
          const auto s1 = two_sum(ah, rr[k]);
          const auto d = two_sum(s1.hi, -prod.hi);
          cr[k] = (al + cr[k]) + ((s1.lo + d.lo) - (prod.lo + carried));
          const auto nb = two_sum(d.hi, bb[k]);
          cb[k] = (cr[k] + cb[k]) + nb.lo;
          rr[k] = d.hi, bb[k] = nb.hi;
        } else if constexpr (zone == Zone::bottom) {
          const auto s1 = two_sum(ah, -rr[k]);
          const auto d = two_sum(s1.hi, prod.hi);
          cr[k] = (al - cr[k]) + ((s1.lo + d.lo) + (prod.lo + carried));
          const auto nb = two_sum(d.hi, -bb[k]);
          cb[k] = (cr[k] - cb[k]) + nb.lo;
          rr[k] = d.hi, bb[k] = nb.hi;
        } else {
          const auto s1 = two_sum(ah, prod.hi);
          const auto t = two_sum(s1.hi, -rr[k]);
          const V c = (al - cr[k]) + ((s1.lo + t.lo) + (prod.lo + carried));
          rr[k] = bb[k], cr[k] = cb[k];
          bb[k] = t.hi, cb[k] = c;
        }
      }
    }
    for (std::size_t k = 0; k < kChains; ++k) {
      detail::store(b.hi + p + k * w, bb[k]), detail::store(b.lo + p + k * w, cb[k]);
      detail::store(r.hi + p + k * w, rr[k]), detail::store(r.lo + p + k * w, cr[k]);
    }
  }
}

template <Zone zone>
[[gnu::flatten]] void recur_compensated_sse(PartArrays a, std::size_t terms, PartArrays z,
                                            PartArrays b, PartArrays r, std::size_t count) {
  recur_compensated_lanes<zone, detail::Lanes2>(a, terms, z, b, r, count);
}
template <Zone zone>
[[gnu::target("avx2,fma"), gnu::flatten]] void recur_compensated_avx(
    PartArrays a, std::size_t terms, PartArrays z, PartArrays b, PartArrays r, std::size_t count) {
  recur_compensated_lanes<zone, detail::Lanes4>(a, terms, z, b, r, count);
}

}  // namespace

Amplitude::Amplitude(std::span<const double> taps, Symmetry symmetry, bool wide)
    : taps_(taps), symmetry_(symmetry), wide_(wide) {
  const std::size_t n = taps.size();
  const std::size_t pairs = n / 2;
  sym_.resize(pairs);
  anti_.resize(pairs);
  // Pair i lies at distance m0 + i from the centre: taps c-m and c+m are
  // taps[pairs-1-i] and taps[n-pairs+i].
  for (std::size_t i = 0; i < pairs; ++i) {
    const long double lo = taps[pairs - 1 - i];
    const long double hi = taps[n - pairs + i];
    sym_[i] = lo + hi;
    anti_[i] = lo - hi;
  }
  // The double copies padded with zeros to whole steps of the located sums.
  sym_d_.assign(sym_.begin(), sym_.end());
  anti_d_.assign(anti_.begin(), anti_.end());
  sym_d_.resize((pairs + 3) / 4 * 4, 0.0);
  anti_d_.resize((pairs + 3) / 4 * 4, 0.0);
  if (n % 2 == 1) centre_ = taps[pairs];
  m0_ = n % 2 == 1 ? 1.0L : 0.5L;
}

long double Amplitude::value(double f) const {
  if (symmetry_ == Symmetry::symmetric) return centre_ + sum_pairs<true>(sym_, m0_, f);
  return sum_pairs<false>(anti_, m0_, f);
}

std::vector<long double> Amplitude::values(std::span<const double> fs) const {
  return values(fs, wide_);
}

std::vector<long double> Amplitude::values(std::span<const double> fs, bool wide) const {
  std::vector<long double> out(fs.size());
  const bool symmetric = symmetry_ == Symmetry::symmetric;
  const std::vector<long double>& pairs = symmetric ? sym_ : anti_;
  const bool whole = m0_ == 1.0L;
  const std::size_t terms = pairs.size();
  // The points of each zone in turn (those of value() apart), as in
  // on_grid_direct(): f < 1/6 near x = 1, f > 1/3 near x = -1.
  const auto zone_of = [](double f) { return f < 1.0 / 6.0 ? 0 : f > 1.0 / 3.0 ? 2 : 1; };
  const auto batched = [&](double f) { return terms <= kBatchPairs && f >= 0.0 && f <= 0.5; };
  std::size_t in[3] = {};
  for (std::size_t j = 0; j < fs.size(); ++j) {
    if (batched(fs[j]))
      ++in[zone_of(fs[j])];
    else
      out[j] = value(fs[j]);
  }
  const std::size_t block = 4 * kChains;
  std::size_t from[4] = {0};  // each zone's first slot, its run padded to whole blocks
  for (int zn = 0; zn < 3; ++zn) from[zn + 1] = from[zn] + (in[zn] + block - 1) / block * block;
  const std::size_t slots = from[3];
  if (slots == 0) return out;
  std::vector<std::size_t> at(slots);  // the point in each slot
  std::size_t filled[3] = {from[0], from[1], from[2]};
  for (std::size_t j = 0; j < fs.size(); ++j)
    if (batched(fs[j])) at[filled[zone_of(fs[j])]++] = j;
  // One allocation for the pairs' parts and the lanes' inputs and outputs
  // (zero where a run is padded).
  std::vector<double> buffer(2 * terms + 6 * slots, 0.0);
  const PartArrays a{buffer.data(), buffer.data() + terms};
  for (std::size_t i = 0; i < terms; ++i) {
    a.hi[i] = static_cast<double>(pairs[i]);
    a.lo[i] = static_cast<double>(pairs[i] - a.hi[i]);  // exact: 64 bits fit in two doubles
  }
  double* lanes = buffer.data() + 2 * terms;
  const PartArrays z{lanes, lanes + slots}, b{lanes + 2 * slots, lanes + 3 * slots},
      r{lanes + 4 * slots, lanes + 5 * slots};
  // sin and cos of pi f, and zz = u, v or x from them: u = 2 sin^2,
  // v = 2 cos^2, x = (c - s)(c + s); the recurrence takes z = 2 zz.
  std::vector<long double> trig(3 * slots);
  long double *sk = trig.data(), *ck = sk + slots, *zz = ck + slots;
  for (int zn = 0; zn < 3; ++zn)
    for (std::size_t q = from[zn]; q < from[zn] + in[zn]; ++q) {
      sincos_turns<long double>(0.5L * fs[at[q]], &sk[q], &ck[q]);  // f / 2 is exact
      zz[q] = zn == 0   ? 2.0L * sk[q] * sk[q]
              : zn == 2 ? 2.0L * ck[q] * ck[q]
                        : (ck[q] - sk[q]) * (ck[q] + sk[q]);
      const long double twice = 2.0L * zz[q];
      z.hi[q] = static_cast<double>(twice);
      z.lo[q] = static_cast<double>(twice - z.hi[q]);
    }
  const auto run = [&](int zn, auto sse, auto avx) {
    if (in[zn] == 0) return;
    const std::size_t o = from[zn], count = from[zn + 1] - o;
    (wide ? avx : sse)(a, terms, PartArrays{z.hi + o, z.lo + o}, PartArrays{b.hi + o, b.lo + o},
                       PartArrays{r.hi + o, r.lo + o}, count);
  };
  run(0, recur_compensated_sse<Zone::top>, recur_compensated_avx<Zone::top>);
  run(1, recur_compensated_sse<Zone::middle>, recur_compensated_avx<Zone::middle>);
  run(2, recur_compensated_sse<Zone::bottom>, recur_compensated_avx<Zone::bottom>);
  // The sum from b_0 and b_1 as in on_grid_direct(), in long double.
  constexpr Zone kZones[3] = {Zone::top, Zone::middle, Zone::bottom};
  for (int zn = 0; zn < 3; ++zn)
    for (std::size_t q = from[zn]; q < from[zn] + in[zn]; ++q)
      out[at[q]] = sum_from_state(kZones[zn], static_cast<long double>(b.hi[q]) + b.lo[q],
                                  static_cast<long double>(r.hi[q]) + r.lo[q], zz[q], sk[q], ck[q],
                                  symmetric, whole, centre_);
  return out;
}

Amplitude::Value Amplitude::locate(double f) const {
  return locate(f, wide_);
}

Amplitude::Value Amplitude::locate(double f, bool wide) const {
  const double two_pi = 2.0 * std::numbers::pi, two_pi_sq = two_pi * two_pi;
  const auto m0 = static_cast<double>(m0_);
  if (symmetry_ == Symmetry::symmetric) {
    const Sums s = sum_pairs_located<true>(sym_d_, m0, f, wide);
    return {static_cast<double>(centre_) + s.s0, -two_pi * s.s1, -two_pi_sq * s.s2};
  }
  const Sums s = sum_pairs_located<false>(anti_d_, m0, f, wide);
  return {s.s0, two_pi * s.s1, -two_pi_sq * s.s2};
}

long double Amplitude::magnitude(double f) const {
  // H e^{jwM} = centre + sum sym cos(m w) + j sum anti sin(m w).
  return std::hypot(centre_ + sum_pairs<true>(sym_, m0_, f), sum_pairs<false>(anti_, m0_, f));
}

std::vector<double> Amplitude::on_grid_direct(std::size_t points, double& bound) const {
  const std::size_t half = points / 2;
  const bool symmetric = symmetry_ == Symmetry::symmetric;
  const std::vector<double>& a = symmetric ? sym_d_ : anti_d_;
  // s_k = sin(pi k / points), exact to a unit or two, by sin(A + B) of
  // tabled parts (every term positive, no cancellation); the cosines are the
  // sines mirrored about a quarter turn, exact where they are small.
  constexpr std::size_t kPart = 32;
  const double step = std::numbers::pi / static_cast<double>(points);
  std::array<double, kPart> sb{}, cb{};
  for (std::size_t j = 0; j < kPart; ++j) ::sincos(step * static_cast<double>(j), &sb[j], &cb[j]);
  std::vector<double> s(half + 1);
  for (std::size_t k0 = 0; k0 <= half; k0 += kPart) {
    double sa = 0.0, ca = 1.0;
    ::sincos(step * static_cast<double>(k0), &sa, &ca);
    for (std::size_t k = k0; k <= half && k < k0 + kPart; ++k)
      s[k] = sa * cb[k - k0] + ca * sb[k - k0];
  }
  // Points in three runs of one zone each, padded to whole blocks.
  const std::size_t one_end = half / 3 + 1;                                   // f < 1/6: x > 1/2
  const std::size_t minus_from = std::min(half + 1, (2 * half + 2) / 3 + 1);  // f > 1/3
  std::vector<double> out(half + 1);
  const auto run = [&](Zone zone, std::size_t from, std::size_t to) {
    if (to <= from) return;
    const std::size_t count = (to - from + 4 * kChains - 1) / (4 * kChains) * (4 * kChains);
    // Written before they are read, but for z's padding (zeroing all three
    // was a twentieth of a short verification).
    const auto z = std::make_unique_for_overwrite<double[]>(count);
    const auto b = std::make_unique_for_overwrite<double[]>(count);
    const auto r = std::make_unique_for_overwrite<double[]>(count);
    std::fill(z.get() + (to - from), z.get() + count, 0.0);
    for (std::size_t k = from; k < to; ++k) {
      const double sk = s[k], ck = s[half - k];
      z[k - from] = zone == Zone::top      ? 4.0 * sk * sk                 // 2u, u = 2 sin^2
                    : zone == Zone::bottom ? 4.0 * ck * ck                 // 2v, v = 2 cos^2
                                           : 2.0 * (ck - sk) * (ck + sk);  // 2x
    }
    switch (zone) {
      case Zone::top:
        (wide_ ? recur_avx<Zone::top> : recur_sse<Zone::top>)(a, z.get(), b.get(), r.get(), count);
        break;
      case Zone::middle:
        (wide_ ? recur_avx<Zone::middle> : recur_sse<Zone::middle>)(a, z.get(), b.get(), r.get(),
                                                                    count);
        break;
      case Zone::bottom:
        (wide_ ? recur_avx<Zone::bottom> : recur_sse<Zone::bottom>)(a, z.get(), b.get(), r.get(),
                                                                    count);
        break;
    }
    const bool whole = m0_ == 1.0L;
    for (std::size_t k = from; k < to; ++k)
      out[k] = sum_from_state(zone, b[k - from], r[k - from], 0.5 * z[k - from], s[k], s[half - k],
                              symmetric, whole, static_cast<double>(centre_));
  };
  run(Zone::top, 0, std::min(one_end, minus_from));
  run(Zone::middle, std::min(one_end, minus_from), minus_from);
  run(Zone::bottom, minus_from, half + 1);
  // Each step of the recurrence rounds once a term, and the factors their
  // few units: 16 M eps sum |a_i| bounds it (the sum's own rounding is of
  // the order of M eps sum |a_i|, the factors' of a few eps each).
  double sum = std::fabs(static_cast<double>(centre_));
  for (double ai : a) sum += std::fabs(ai);
  bound = 16.0 * static_cast<double>(a.size() + 1) * std::numeric_limits<double>::epsilon() * sum;
  return out;
}

std::vector<double> Amplitude::on_grid(std::size_t points) const {
  // The taps wrapped around their centre have a DFT X_k that is A itself (or
  // i A, antisymmetric) at f = k / points for an odd length, whose distances
  // are whole: tap c + j at j, c - j at points - j.  An even length's
  // distances are j + 1/2: tap c + (j + 1/2) at j, c - (j + 1/2) at
  // points - 1 - j, and A is e^{-i pi k / points} X_k, a phase per point.
  // One real-to-halfcomplex transform serves both: of the kinds FFTW has it
  // takes the least to plan (23 against 44 us for the real-to-complex one at
  // 1,024 points, where planning is most of a short verification; 0.5
  // against 3.3 ms at 262,144).  The taps must fit: points >= their number.
  detail::make_planner_thread_safe();
  const std::size_t half = points / 2, n = taps_.size();
  const bool symmetric = symmetry_ == Symmetry::symmetric;
  struct Free {
    void operator()(void* p) const { fftw_free(p); }
  };
  std::unique_ptr<double, Free> in(fftw_alloc_real(points)), out(fftw_alloc_real(points));
  const fftw_plan plan =
      fftw_plan_r2r_1d(static_cast<int>(points), in.get(), out.get(), FFTW_R2HC, FFTW_ESTIMATE);
  double* x = in.get();
  std::fill(x, x + points, 0.0);
  const bool whole = n % 2 == 1;
  if (whole) {
    const std::size_t c = n / 2;
    x[0] = taps_[c];
    for (std::size_t j = 1; j <= c; ++j) x[j] = taps_[c + j], x[points - j] = taps_[c - j];
  } else {
    for (std::size_t j = 0; j < n / 2; ++j)
      x[j] = taps_[n / 2 + j], x[points - 1 - j] = taps_[n / 2 - 1 - j];
  }
  fftw_execute(plan);
  fftw_destroy_plan(plan);
  // Halfcomplex order: Re X_k at k, Im X_k at points - k (0 for k = 0 and
  // k = half).
  const double* y = out.get();
  std::vector<double> a(half + 1);
  const auto re = [&](std::size_t k) { return y[k]; };
  const auto im = [&](std::size_t k) { return k == 0 || k == half ? 0.0 : y[points - k]; };
  if (whole) {
    for (std::size_t k = 0; k <= half; ++k) a[k] = symmetric ? re(k) : im(k);
    return a;
  }
  // The phases pi k / points by rotations in long double, started exactly
  // every 64 points: 64 roundings of the extended format stay far below
  // one of double.
  const long double step = std::numbers::pi_v<long double> / static_cast<long double>(points);
  const long double rc = std::cos(step), rs = std::sin(step);
  long double c = 1.0L, s = 0.0L;
  for (std::size_t k = 0; k <= half; ++k) {
    if (k % 64 == 0) {
      c = std::cos(step * static_cast<long double>(k));
      s = std::sin(step * static_cast<long double>(k));
    }
    const long double xr = re(k), xi = im(k);
    a[k] = static_cast<double>(symmetric ? c * xr + s * xi : c * xi - s * xr);
    const long double nc = c * rc - s * rs;
    s = s * rc + c * rs;
    c = nc;
  }
  return a;
}

}  // namespace fir

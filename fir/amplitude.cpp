// Direct and FFT evaluation of the real amplitude of linear-phase taps.
#include "fir/amplitude.h"

#include <fftw3.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>

#include "fir/transform.h"

namespace fir {

namespace {

constexpr long double kTwoPi = 6.283185307179586476925286766559005768L;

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
// reduction of larger arguments is slow).
void sincos_turns(long double t, long double* s, long double* c) {
  const long double q = std::nearbyint(4.0L * t);
  long double rs = 0.0L, rc = 0.0L;
  ::sincosl(kTwoPi * (t - 0.25L * q), &rs, &rc);
  switch (static_cast<int>(q - 4.0L * std::floor(q / 4.0L))) {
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

// sum a_i t(2 pi f m_i), t = cos (cosine) or sin, m_i = m0 + i, in long
// double: the rotation recurrence restarted from an exact phase every block.
template <bool cosine>
long double sum_pairs(const std::vector<long double>& a, long double m0, double f) {
  long double rs = 0.0L, rc = 0.0L;
  sincos_turns(f, &rs, &rc);
  long double sum = 0.0L;
  long double m = m0;
  for (std::size_t i0 = 0; i0 < a.size(); i0 += kBlock, m += kBlock) {
    const std::size_t end = std::min(a.size(), i0 + kBlock);
    long double zs = 0.0L, zc = 0.0L;
    sincos_turns(half_turns(f, 2.0L * m), &zs, &zc);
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
// function of the pair.
template <bool cosine>
Sums sum_pairs_located(const std::vector<double>& a, double m0, double f) {
  long double rs = 0.0L, rc = 0.0L;
  sincos_turns(f, &rs, &rc);
  const auto c1 = static_cast<double>(rc), s1 = static_cast<double>(rs);
  Sums out;
  double m = m0;
  for (std::size_t i0 = 0; i0 < a.size(); i0 += kLocateBlock) {
    const std::size_t end = std::min(a.size(), i0 + kLocateBlock);
    const double angle = 6.283185307179586 * static_cast<double>(half_turns(f, 2.0L * m));
    double zc = std::cos(angle), zs = std::sin(angle);
    double p0 = 0.0, p1 = 0.0, p2 = 0.0;
    for (std::size_t i = i0; i < end; ++i, m += 1.0) {
      const double t = cosine ? zc : zs, u = cosine ? zs : zc;
      const double am = a[i] * m;
      p0 += a[i] * t;
      p1 += am * u;
      p2 += am * m * t;
      const double nc = zc * c1 - zs * s1;
      zs = zs * c1 + zc * s1;
      zc = nc;
    }
    out.s0 += p0;
    out.s1 += p1;
    out.s2 += p2;
  }
  return out;
}

}  // namespace

Amplitude::Amplitude(std::span<const double> taps, Symmetry symmetry)
    : taps_(taps), symmetry_(symmetry) {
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
  sym_d_.assign(sym_.begin(), sym_.end());
  anti_d_.assign(anti_.begin(), anti_.end());
  if (n % 2 == 1) centre_ = taps[pairs];
  m0_ = n % 2 == 1 ? 1.0L : 0.5L;
}

long double Amplitude::value(double f) const {
  if (symmetry_ == Symmetry::symmetric) return centre_ + sum_pairs<true>(sym_, m0_, f);
  return sum_pairs<false>(anti_, m0_, f);
}

Amplitude::Value Amplitude::locate(double f) const {
  const double two_pi = 6.283185307179586, two_pi_sq = two_pi * two_pi;
  const auto m0 = static_cast<double>(m0_);
  if (symmetry_ == Symmetry::symmetric) {
    const Sums s = sum_pairs_located<true>(sym_d_, m0, f);
    return {static_cast<double>(centre_) + s.s0, -two_pi * s.s1, -two_pi_sq * s.s2};
  }
  const Sums s = sum_pairs_located<false>(anti_d_, m0, f);
  return {s.s0, two_pi * s.s1, -two_pi_sq * s.s2};
}

long double Amplitude::magnitude(double f) const {
  // H e^{jwM} = centre + sum sym cos(m w) + j sum anti sin(m w).
  return std::hypot(centre_ + sum_pairs<true>(sym_, m0_, f), sum_pairs<false>(anti_, m0_, f));
}

std::vector<double> Amplitude::on_grid(std::size_t points) const {
  detail::make_planner_thread_safe();
  const std::size_t half = points / 2;
  struct Free {
    void operator()(void* p) const { fftw_free(p); }
  };
  std::unique_ptr<double, Free> in(fftw_alloc_real(points));
  std::unique_ptr<fftw_complex, Free> out(fftw_alloc_complex(half + 1));
  const fftw_plan plan =
      fftw_plan_dft_r2c_1d(static_cast<int>(points), in.get(), out.get(), FFTW_ESTIMATE);
  std::fill(in.get(), in.get() + points, 0.0);
  std::copy(taps_.begin(), taps_.end(), in.get());
  fftw_execute(plan);
  fftw_destroy_plan(plan);

  // X[k] e^{j phi} is A (symmetric) or jA (antisymmetric), phi = pi k (N-1) / points,
  // with k (N-1) reduced modulo 2 points first.
  const std::uint64_t span = taps_.empty() ? 0 : taps_.size() - 1;
  const std::uint64_t period = 2 * static_cast<std::uint64_t>(points);
  const double pi = 3.14159265358979323846;
  std::vector<double> a(half + 1);
  for (std::size_t k = 0; k <= half; ++k) {
    const std::uint64_t r = (static_cast<std::uint64_t>(k) * span) % period;
    const double phi = pi * static_cast<double>(r) / static_cast<double>(points);
    const double c = std::cos(phi), s = std::sin(phi);
    const double xr = out.get()[k][0], xi = out.get()[k][1];
    a[k] = symmetry_ == Symmetry::symmetric ? xr * c - xi * s : xr * s + xi * c;
  }
  return a;
}

}  // namespace fir

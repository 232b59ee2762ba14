// The real amplitude of linear-phase taps, evaluated from the taps
// themselves: directly with long double accumulation (with the first two
// derivatives, for locating peaks), or on a dense uniform grid by a
// zero-padded FFT.  Internal to the library.
//
// The sign convention is the classic program's: with M = (N-1)/2,
//   symmetric      H(e^jw) = e^{-jwM} A(w),    A(w) = sum_k h[k] cos((k-M) w)
//   antisymmetric  H(e^jw) = j e^{-jwM} A(w),  A(w) = sum_k h[k] sin((M-k) w)
// so a Hilbert transformer designed for gain +1 has A = +1 in its band.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "fir/fir.h"

namespace fir {

class Amplitude {
 public:
  // `wide`: the sums in lanes run four wide, else two (Context::wide); both
  // give the same bits (lanes.h).
  Amplitude(std::span<const double> taps, Symmetry symmetry, bool wide);

  // A(f) by direct summation over the tap pairs in long double.
  long double value(double f) const;

  struct Value {
    double a = 0.0;   // A(f)
    double d1 = 0.0;  // dA/df
    double d2 = 0.0;  // d2A/df2
  };

  // A and its derivatives at f in double, for locating a peak: an error of a
  // few units in the location moves the value at a peak only to second order.
  Value locate(double f) const;
  // The same at the lane width given (the two give the same bits).
  Value locate(double f, bool wide) const;

  // value() at many points at once, f in [0, 0.5]: up to kBatchPairs pairs
  // by Clenshaw's recurrence compensated in double, the points in lanes,
  // two fifths of the time of value()'s rotation in the x87 unit for the
  // same accuracy.  Longer taps, or f outside, take value().
  static constexpr std::size_t kBatchPairs = 256;
  std::vector<long double> values(std::span<const double> f) const;
  // The same at the lane width given (the two give the same bits).
  std::vector<long double> values(std::span<const double> f, bool wide) const;

  // |H(f)| from all taps (equal to |A| for exactly linear-phase taps).
  long double magnitude(double f) const;

  // A(k / points) for k = 0 .. points/2, by a real FFT of the zero-padded
  // taps; points must be even and at least the number of taps.
  std::vector<double> on_grid(std::size_t points) const;
  // The same summed directly, faster than planning a transform for a few
  // hundred taps; `bound` receives a bound of its error, a few units of
  // double precision times the terms and the sum of their sizes.
  std::vector<double> on_grid_direct(std::size_t points, double& bound) const;

  std::size_t length() const { return taps_.size(); }
  Symmetry symmetry() const { return symmetry_; }

 private:
  std::span<const double> taps_;
  Symmetry symmetry_;
  bool wide_;
  // Pair i (i = 0 .. pairs-1) is the distance m_i = m0 + i from the centre;
  // sym_[i] = h[c - m_i] + h[c + m_i], anti_[i] = h[c - m_i] - h[c + m_i]
  // (c = M).  centre_ is the middle tap of an odd length.
  std::vector<long double> sym_, anti_;
  std::vector<double> sym_d_, anti_d_;  // the same, rounded, for locate()
  long double centre_ = 0.0L;
  long double m0_ = 0.0L;
};

}  // namespace fir

// The factor Q of a linear-phase type, A(f) = Q(f) P(cos 2 pi f), and what
// it fixes: the number of free coefficients of P and the frequencies where
// every filter of the type is 0.  The engine and verify() share it; it
// depends on nothing but the public interface.  Internal to the library.
#pragma once

#include <cstddef>

#include "fir/fir.h"

namespace fir::detail {

// By length parity and symmetry: 1 (odd, symmetric), cos(pi f) (even,
// symmetric), sin(2 pi f) (odd, antisymmetric), sin(pi f) (even,
// antisymmetric).
enum class Factor { one, cos_half, sin_full, sin_half };

inline Factor factor_of(std::size_t length, Symmetry symmetry) {
  const bool odd = length % 2 == 1;
  if (symmetry == Symmetry::symmetric) return odd ? Factor::one : Factor::cos_half;
  return odd ? Factor::sin_full : Factor::sin_half;
}

// The free coefficients n of P, which has degree n - 1.
inline std::size_t free_coefficients(std::size_t length, Symmetry symmetry) {
  switch (factor_of(length, symmetry)) {
    case Factor::one:
      return (length + 1) / 2;
    case Factor::sin_full:
      return (length - 1) / 2;
    case Factor::cos_half:
    case Factor::sin_half:
      break;
  }
  return length / 2;
}

// The length of the same type with n free coefficients.
inline std::size_t length_for(std::size_t n, Factor factor) {
  switch (factor) {
    case Factor::one:
      return 2 * n - 1;
    case Factor::sin_full:
      return 2 * n + 1;
    case Factor::cos_half:
    case Factor::sin_half:
      break;
  }
  return 2 * n;
}

// The forced zeros of Q: every filter of the type is 0 at f = 0
// (antisymmetric taps) or at f = 0.5 (odd antisymmetric, even symmetric).
inline bool zero_at_0(Factor factor) {
  return factor == Factor::sin_full || factor == Factor::sin_half;
}
inline bool zero_at_half(Factor factor) {
  return factor == Factor::sin_full || factor == Factor::cos_half;
}

// The number of distinct frequencies of the bands' edges (touching bands
// share one).  Single-frequency bands at exactly n of them are an exact fit.
inline std::size_t distinct_frequencies(const Spec& spec) {
  std::size_t count = 0;
  double last = -1.0;
  for (const Band& b : spec.bands)
    for (double f : {b.lo, b.hi})
      if (f != last) ++count, last = f;
  return count;
}

}  // namespace fir::detail

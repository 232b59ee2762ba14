// sin and cos of an angle of at most pi/4, by their Taylor series: the
// library's functions reduce every argument first, which for these costs
// about as much again.  Internal to the library.
#pragma once

#include <array>
#include <cstddef>

namespace fir::detail {

// (-1)^(k+1) / (first + 2k)! for k = 0 .. 9: the Taylor series of sin a / a
// - 1 (first 3) and of cos a - 1 (first 2) in powers of a^2, after the first.
constexpr std::array<long double, 10> taylor_terms(int first) {
  std::array<long double, 10> c{};
  for (int k = 0; k < 10; ++k) {
    long double f = 1.0L;
    for (int j = 2; j <= first + 2 * k; ++j) f *= j;
    c[static_cast<std::size_t>(k)] = (k % 2 == 0 ? -1.0L : 1.0L) / f;
  }
  return c;
}
inline constexpr std::array<long double, 10> kSinTerms = taylor_terms(3),
                                             kCosTerms = taylor_terms(2);

// Ten terms each, the next below 1e-22 of the first at pi/4: in long double
// within a unit of the extended format of the library's sincosl, in double
// within one of sincos (two million arguments each), in half their time.
template <typename T>
inline void sincos_octant(T a, T* s, T* c) {
  const T z = a * a;
  T ps = static_cast<T>(kSinTerms[9]), pc = static_cast<T>(kCosTerms[9]);
  for (std::size_t k = 9; k-- > 0;) {
    ps = static_cast<T>(kSinTerms[k]) + z * ps;
    pc = static_cast<T>(kCosTerms[k]) + z * pc;
  }
  *s = a + a * z * ps;
  *c = T(1) + z * pc;
}

}  // namespace fir::detail

// The three zones of [-1, 1] and Clenshaw's recurrence in each, shared by the
// engine's coefficients and verify()'s amplitude.  Internal to the library.
//
// Near x = 1, x itself holds few digits of its distance from the end, u =
// 1 - x, which a point knows to full relative precision (and v = 1 + x near
// x = -1).  So every point has a zone, and a sum over points is taken in the
// zone's own coordinate: top (x > 0.5) by u, middle by x, bottom (x < -0.5)
// by v.
#pragma once

namespace fir::detail {

enum class Zone { top, middle, bottom };
inline Zone zone_of(double x) {
  return x > 0.5 ? Zone::top : x < -0.5 ? Zone::bottom : Zone::middle;
}

// One step, from k + 1 to k, of Clenshaw's recurrence b_k = c_k + 2x b_{k+1}
// - b_{k+2} for sum c_k T_k(x), in the zone's form; z is twice the zone's
// coordinate (2u, 2x or 2v), and b holds b_{k+1}, then b_k.  In the outer
// zones it is Reinsch's form, carried by u or v alone, with r the difference
// d_k = b_k - b_{k+1} (top) or the sum e_k = b_k + b_{k+1} (bottom); in the
// middle r is b_{k+2}, then b_{k+1}.  T is a scalar or a vector of lanes, C
// the coefficient's type (promoted to T).
template <Zone zone, class T, class C>
[[gnu::always_inline]] inline void clenshaw_step(const C& c, const T& z, T& b, T& r) {
  if constexpr (zone == Zone::top) {
    r = c + r - z * b;
    b = r + b;
  } else if constexpr (zone == Zone::bottom) {
    r = c - r + z * b;
    b = r - b;
  } else {
    const T next = c + z * b - r;
    r = b;
    b = next;
  }
}

}  // namespace fir::detail

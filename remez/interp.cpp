// D and GEE: barycentric weights of the reference abscissae and the value of
// the interpolating polynomial at a grid frequency.
#include "console/track.h"
#include "remez/remez.h"

namespace remezfir {

real64 D(const WORKSPACE& ws, int16 K, int16 N, int16 M) {
  Routine routine("D");
  // 1. The running product and the abscissa of reference K.
  real64 prod = 1.0;
  const real64 xk = ws.XCOS(K);
  // 2. One factor 2(x_K - x_J) for every J other than K, residue class by
  // residue class modulo M.
  for (int16 L = 1; L <= M; L = i16(L + 1)) {
    for (int16 J = L; J <= N; J = i16(J + M)) {
      if (J == K) continue;
      prod = r64((2.0L * prod) * (realx{xk} - ws.XCOS(J)));
    }
  }
  // 3. The weight is the reciprocal.
  return r64(xdiv(1.0L, prod));
}

real64 GEE(const WORKSPACE& ws, int16 K, int16 N) {
  Routine routine("GEE");
  // 1. The evaluation abscissa, computed as the reference abscissae are.
  const real64 x = xcos(r64(realx{ws.FGRID(K)} * ws.TWOPI));
  // 2.
  real64 num = 0.0;
  real64 den = 0.0;
  // 3. The barycentric sums.
  for (int16 J = 1; J <= N; J = i16(J + 1)) {
    real64 c = r64(realx{x} - ws.XCOS(J));
    c = r64(xdiv(ws.BWT(J), c));
    den = r64(realx{den} + c);
    num = r64(realx{c} * ws.YVAL(J) + num);
  }
  // 4.
  return r64(xdiv(num, den));
}

}  // namespace remezfir

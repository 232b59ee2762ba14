// D and GEE: barycentric weights of the reference abscissae and the value of
// the interpolating polynomial at a grid frequency.
#include "remez/remez.h"

namespace remezfir {

real64 D(Tracking& track, const WORKSPACE& ws, int16 K, int16 N, int16 M) {
  Routine routine(track, "D");
  // 1. The running product and the abscissa of reference K.
  real64 prod = 1.0;
  const real64 xk = ws.XCOS(K);
  // 2. One factor 2(x_K - x_J) for every J other than K, residue class by
  // residue class modulo M.
  for (int16 L = 1; L <= M; L = i16(L + 1)) {
    for (int16 J = L; J <= N; J = i16(J + M)) {
      if (J == K) continue;
      prod = r64((2.0L * wide(prod)) * (wide(xk) - wide(ws.XCOS(J))));
    }
  }
  // 3. The weight is the reciprocal.
  return r64(xdiv(1.0L, wide(prod)));
}

real64 GEE(Tracking& track, const WORKSPACE& ws, int16 K, int16 N) {
  Routine routine(track, "GEE");
  // 1. The evaluation abscissa, computed as the reference abscissae are.
  const real64 x = xcos(r64(wide(ws.FGRID(K)) * wide(ws.TWOPI)));
  // 2.
  real64 num = 0.0;
  real64 den = 0.0;
  // 3. The barycentric sums.
  for (int16 J = 1; J <= N; J = i16(J + 1)) {
    real64 c = r64(wide(x) - wide(ws.XCOS(J)));
    c = r64(xdiv(wide(ws.BWT(J)), wide(c)));
    den = r64(wide(den) + wide(c));
    num = r64(wide(c) * wide(ws.YVAL(J)) + wide(num));
  }
  // 4.
  return r64(xdiv(wide(num), wide(den)));
}

}  // namespace remezfir

// The tail of REMEZ: coefficient recovery.  The approximation of the last
// evaluated reference set is sampled at NCOS abscissae, the samples go through
// an inverse cosine transform of length 2*NCOS-1 and, when the samples were
// taken on the grid's own x-interval, the coefficients are re-expanded from
// the mapped variable back to x.
#include "remez/engine.h"
#include "remez/remez.h"

namespace remezfir {

void recover_coefficients(WORKSPACE& ws, int16 NREF) {
  const int16 NCOS = ws.NCOS;
  Table<real64, 66> SAMP;
  Table<real64, 65> PNEW;
  Table<real64, 65> PPREV;

  // 1. Preparation.
  const real32 XTOL = 1.0e-6f;
  const real32 F1SAVE = ws.FGRID(1);
  ws.XCOS(i16(NCOS + 2)) = -2.0;
  const real32 NSAMP = static_cast<real32>(i16(i16(2 * NCOS) - 1));
  const real32 FSTEP = r32(xdiv(1.0L, NSAMP));
  int16 l = 1;

  // 2. Choice of the sampling interval.
  int16 FULLB = 0;
  if (ws.FGRID(1) < 0.01f && ws.FGRID(ws.NGPTS) > 0.49f) FULLB = 1;
  if (NCOS <= 3) FULLB = 1;

  // 3. Mapping of the grid's x-interval onto -1 <= t <= 1.
  real32 XSCALE = 0;
  real32 XSHIFT = 0;
  if (FULLB == 0) {
    const real64 xhi = xcos(r64(realx{ws.FGRID(1)} * ws.TWOPI));
    const real64 xlo = xcos(r64(realx{ws.FGRID(ws.NGPTS)} * ws.TWOPI));
    const realx span = realx{xhi} - xlo;
    XSCALE = r32(xdiv(2.0L, span));
    XSHIFT = r32(-xdiv(realx{xhi} + xlo, span));
  }

  // 4. Sampling.
  for (int16 J = 1; J <= NCOS; J = i16(J + 1)) {
    // 4.1 Sample frequency and abscissa.
    real32 fs = static_cast<real32>(i16(J - 1));
    fs = r32(realx{fs} * FSTEP);
    real32 xs = r32(xcos(r64(realx{fs} * ws.TWOPI)));
    // 4.2 Mapped sampling: the abscissa mapped back to x, and its frequency.
    if (FULLB == 0) {
      xs = r32(xdiv(realx{xs} - XSHIFT, XSCALE));
      const real32 ys = xsqrt32(r32(1.0L - realx{xs} * xs));
      fs = r32(xdiv(xatan2_32(ys, xs), ws.TWOPI));
    }
    // 4.3 Walk through the reference abscissae.
    real64 sample = 0;
    for (;;) {
      const real32 xe = r32(ws.XCOS(l));
      if (xs <= xe) {
        if (r32(realx{xe} - xs) < XTOL) {
          sample = ws.YVAL(l);
          break;
        }
        l = i16(l + 1);
        continue;
      }
      if (r32(realx{xs} - xe) < XTOL) {
        sample = ws.YVAL(l);
      } else {
        ws.FGRID(1) = fs;
        sample = GEE(ws, 1, NREF);
      }
      break;
    }
    SAMP(J) = sample;
    // 4.4
    if (l > 1) l = i16(l - 1);
  }

  // 5.
  ws.FGRID(1) = F1SAVE;

  // 6. Inverse cosine transform.
  const real64 angle_step = r64(xdiv(ws.TWOPI, NSAMP));
  for (int16 J = 1; J <= NCOS; J = i16(J + 1)) {
    const real64 base = r64(realx{static_cast<real64>(i16(J - 1))} * angle_step);
    real64 sum = 0.0;
    for (int16 K = 1; K <= i16(NCOS - 1); K = i16(K + 1)) {
      const real64 a = r64(realx{base} * K);
      sum = r64(realx{SAMP(i16(K + 1))} * xcos(a) + sum);
    }
    sum = r64(2.0L * sum + SAMP(1));
    ws.ACOEF(J) = r32(sum);
  }

  // 7. Scaling.
  for (int16 J = 2; J <= NCOS; J = i16(J + 1)) ws.ACOEF(J) = r32(xdiv(2.0L * ws.ACOEF(J), NSAMP));
  ws.ACOEF(1) = r32(xdiv(ws.ACOEF(1), NSAMP));

  // 8. Re-expansion from the Chebyshev series in t = XSCALE*x + XSHIFT to
  // the series in x.
  if (FULLB == 0) {
    const int16 n = NCOS;
    // 8.1
    PNEW(1) = r64((2.0L * ws.ACOEF(n)) * XSHIFT + ws.ACOEF(i16(n - 1)));
    PNEW(2) = r64((2.0L * XSCALE) * ws.ACOEF(n));
    PPREV(1) = r64(realx{ws.ACOEF(i16(n - 2))} - ws.ACOEF(n));
    // 8.2
    for (int16 J = 2; J <= i16(n - 1); J = i16(J + 1)) {
      // 8.2.1
      if (J == i16(n - 1)) {
        XSCALE = r32(realx{XSCALE} * 0.5L);
        XSHIFT = r32(realx{XSHIFT} * 0.5L);
      }
      // 8.2.2
      PNEW(i16(J + 1)) = 0.0;
      // 8.2.3
      for (int16 K = 1; K <= J; K = i16(K + 1)) {
        SAMP(K) = PNEW(K);
        PNEW(K) = r64((2.0L * XSHIFT) * SAMP(K));
      }
      // 8.2.4
      PNEW(2) = r64((2.0L * SAMP(1)) * XSCALE + PNEW(2));
      // 8.2.5
      for (int16 K = 1; K <= i16(J - 1); K = i16(K + 1))
        PNEW(K) = r64((realx{PNEW(K)} + PPREV(K)) + realx{XSCALE} * SAMP(i16(K + 1)));
      // 8.2.6
      for (int16 K = 3; K <= i16(J + 1); K = i16(K + 1))
        PNEW(K) = r64(realx{XSCALE} * SAMP(i16(K - 1)) + PNEW(K));
      // 8.2.7
      if (J < i16(n - 1)) {
        for (int16 K = 1; K <= J; K = i16(K + 1)) PPREV(K) = -SAMP(K);
        PPREV(1) = r64(realx{ws.ACOEF(i16(n - 1 - J))} + PPREV(1));
      }
    }
    // 8.3
    for (int16 J = 1; J <= n; J = i16(J + 1)) ws.ACOEF(J) = r32(PNEW(J));
  }

  // 9.
  if (NCOS <= 3) {
    ws.ACOEF(i16(NCOS + 1)) = 0.0f;
    ws.ACOEF(i16(NCOS + 2)) = 0.0f;
  }
}

}  // namespace remezfir

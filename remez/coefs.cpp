// The tail of REMEZ: coefficient recovery.  The approximation of the last
// evaluated reference set is sampled at NCOS abscissae, the samples go through
// an inverse cosine transform of length 2*NCOS-1 and, when the samples were
// taken on the grid's own x-interval, the coefficients are re-expanded from
// the mapped variable back to x.
#include "remez/engine.h"
#include "remez/remez.h"

namespace remezfir {

namespace {

// The recovery's tables: the samples (also the scratch row of the
// re-expansion) and the two rows of the re-expansion, each up to NCOS+1 long.
constexpr int kMaxSamples = kMaxCoef;
constexpr int kMaxTerms = kMaxCos + 1;
static_assert(2 * (kMaxTerms - 1) == kMaxFilterLength && kMaxSamples == kMaxTerms + 1,
              "the recovery's tables hold the NCOS+1 terms of a 128-tap filter");
using Samples = Table<real64, kMaxSamples>;
using Terms = Table<real64, kMaxTerms>;

// The samples are taken on the whole band 0..0.5 when the grid reaches below
// the first and above the second of these frequencies.
constexpr real32 kFullBandLow = 0.01f;
constexpr real32 kFullBandHigh = 0.49f;
// A sampling abscissa this close to a reference abscissa takes its ordinate.
constexpr real32 XTOL = 1.0e-6f;

// How the samples are placed: on the whole band (FULLB = 1), or on the grid's
// x-interval mapped onto -1 <= t <= 1 by t = XSCALE*x + XSHIFT.
struct Interval {
  int16 FULLB = 0;
  real32 XSCALE = 0;
  real32 XSHIFT = 0;
};

// Steps 2-3: the choice of the sampling interval and its mapping.
Interval sampling_interval(const WORKSPACE& ws) {
  const int16 NCOS = ws.NCOS;
  Interval iv;
  // 2.
  if (ws.FGRID(1) < kFullBandLow && ws.FGRID(ws.NGPTS) > kFullBandHigh) iv.FULLB = 1;
  if (NCOS <= 3) iv.FULLB = 1;
  // 3.
  if (iv.FULLB == 0) {
    const real64 xhi = xcos(r64(wide(ws.FGRID(1)) * wide(ws.TWOPI)));
    const real64 xlo = xcos(r64(wide(ws.FGRID(ws.NGPTS)) * wide(ws.TWOPI)));
    const realx span = wide(xhi) - wide(xlo);
    iv.XSCALE = r32(xdiv(2.0L, span));
    iv.XSHIFT = r32(-xdiv(wide(xhi) + wide(xlo), span));
  }
  return iv;
}

// Step 4: the approximation sampled at NCOS abscissae into SAMP(1..NCOS).
// FGRID(1) serves as GEE's evaluation point and is left changed.
void take_samples(WORKSPACE& ws, Tracking& track, int16 NREF, const Interval& iv, real32 FSTEP,
                  Samples& SAMP) {
  const int16 NCOS = ws.NCOS;
  int16 l = 1;
  for (int16 J = 1; J <= NCOS; J = i16(J + 1)) {
    // 4.1 Sample frequency and abscissa.
    real32 fs = static_cast<real32>(i16(J - 1));
    fs = r32(wide(fs) * wide(FSTEP));
    real32 xs = r32(wide(xcos(r64(wide(fs) * wide(ws.TWOPI)))));
    // 4.2 Mapped sampling: the abscissa mapped back to x, and its frequency.
    if (iv.FULLB == 0) {
      xs = r32(xdiv(wide(xs) - wide(iv.XSHIFT), wide(iv.XSCALE)));
      const real32 ys = xsqrt32(r32(1.0L - wide(xs) * wide(xs)));
      fs = r32(xdiv(wide(xatan2_32(ys, xs)), wide(ws.TWOPI)));
    }
    // 4.3 Walk through the reference abscissae (XCOS(NCOS+2) is the sentinel).
    real64 sample = 0;
    for (;;) {
      const real32 xe = r32(wide(ws.XCOS(l)));
      if (xs <= xe) {
        if (r32(wide(xe) - wide(xs)) < XTOL) {
          sample = ws.YVAL(l);
          break;
        }
        l = i16(l + 1);
        continue;
      }
      if (r32(wide(xs) - wide(xe)) < XTOL) {
        sample = ws.YVAL(l);
      } else {
        ws.FGRID(1) = fs;
        sample = GEE(track, ws, 1, NREF);
      }
      break;
    }
    SAMP(J) = sample;
    // 4.4
    if (l > 1) l = i16(l - 1);
  }
}

// Steps 6-7: the inverse cosine transform of the samples into ACOEF(1..NCOS),
// and its scaling.
void inverse_transform(WORKSPACE& ws, const Samples& SAMP, real32 NSAMP) {
  const int16 NCOS = ws.NCOS;
  // 6.
  const real64 angle_step = r64(xdiv(wide(ws.TWOPI), wide(NSAMP)));
  for (int16 J = 1; J <= NCOS; J = i16(J + 1)) {
    const real64 base = r64(wide(static_cast<real64>(i16(J - 1))) * wide(angle_step));
    real64 sum = 0.0;
    for (int16 K = 1; K <= i16(NCOS - 1); K = i16(K + 1)) {
      const real64 a = r64(wide(base) * K);
      sum = r64(wide(SAMP(i16(K + 1))) * wide(xcos(a)) + wide(sum));
    }
    sum = r64(2.0L * wide(sum) + wide(SAMP(1)));
    ws.ACOEF(J) = r32(wide(sum));
  }
  // 7.
  for (int16 J = 2; J <= NCOS; J = i16(J + 1))
    ws.ACOEF(J) = r32(xdiv(2.0L * wide(ws.ACOEF(J)), wide(NSAMP)));
  ws.ACOEF(1) = r32(xdiv(wide(ws.ACOEF(1)), wide(NSAMP)));
}

// Step 8: the Chebyshev series in t = XSCALE*x + XSHIFT re-expanded into the
// series in x.  SAMP serves as the scratch row.
void re_expand(WORKSPACE& ws, Interval iv, Samples& SAMP) {
  Terms PNEW;
  Terms PPREV;
  real32 XSCALE = iv.XSCALE;
  real32 XSHIFT = iv.XSHIFT;
  const Table<real32, kMaxCoef>& A = ws.ACOEF;
  const int16 n = ws.NCOS;
  // 8.1
  PNEW(1) = r64((2.0L * wide(A(n))) * wide(XSHIFT) + wide(A(i16(n - 1))));
  PNEW(2) = r64((2.0L * wide(XSCALE)) * wide(A(n)));
  PPREV(1) = r64(wide(A(i16(n - 2))) - wide(A(n)));
  // 8.2
  for (int16 J = 2; J <= i16(n - 1); J = i16(J + 1)) {
    // 8.2.1
    if (J == i16(n - 1)) {
      XSCALE = r32(wide(XSCALE) * 0.5L);
      XSHIFT = r32(wide(XSHIFT) * 0.5L);
    }
    // 8.2.2
    PNEW(i16(J + 1)) = 0.0;
    // 8.2.3
    for (int16 K = 1; K <= J; K = i16(K + 1)) {
      SAMP(K) = PNEW(K);
      PNEW(K) = r64((2.0L * wide(XSHIFT)) * wide(SAMP(K)));
    }
    // 8.2.4
    PNEW(2) = r64((2.0L * wide(SAMP(1))) * wide(XSCALE) + wide(PNEW(2)));
    // 8.2.5
    for (int16 K = 1; K <= i16(J - 1); K = i16(K + 1))
      PNEW(K) = r64((wide(PNEW(K)) + wide(PPREV(K))) + wide(XSCALE) * wide(SAMP(i16(K + 1))));
    // 8.2.6
    for (int16 K = 3; K <= i16(J + 1); K = i16(K + 1))
      PNEW(K) = r64(wide(XSCALE) * wide(SAMP(i16(K - 1))) + wide(PNEW(K)));
    // 8.2.7
    if (J < i16(n - 1)) {
      for (int16 K = 1; K <= J; K = i16(K + 1)) PPREV(K) = -SAMP(K);
      PPREV(1) = r64(wide(A(i16(n - 1 - J))) + wide(PPREV(1)));
    }
  }
  // 8.3
  for (int16 J = 1; J <= n; J = i16(J + 1)) ws.ACOEF(J) = r32(wide(PNEW(J)));
}

}  // namespace

void recover_coefficients(WORKSPACE& ws, Tracking& track, int16 NREF) {
  const int16 NCOS = ws.NCOS;
  Samples SAMP;

  // 1. Preparation: the sentinel below every abscissa, the transform length
  // and the sampling step.
  const real32 F1SAVE = ws.FGRID(1);
  ws.XCOS(i16(NCOS + 2)) = -2.0;
  const real32 NSAMP = static_cast<real32>(i16(i16(2 * NCOS) - 1));
  const real32 FSTEP = r32(xdiv(1.0L, wide(NSAMP)));

  // 2-3. The sampling interval.
  const Interval iv = sampling_interval(ws);
  // 4. Sampling.
  take_samples(ws, track, NREF, iv, FSTEP, SAMP);
  // 5.
  ws.FGRID(1) = F1SAVE;
  // 6-7. Inverse cosine transform.
  inverse_transform(ws, SAMP, NSAMP);
  // 8. Re-expansion.
  if (iv.FULLB == 0) re_expand(ws, iv, SAMP);
  // 9. The two cells above a short series are zero.
  if (NCOS <= 3) {
    ws.ACOEF(i16(NCOS + 1)) = 0.0f;
    ws.ACOEF(i16(NCOS + 2)) = 0.0f;
  }
}

}  // namespace remezfir

// REMEZ: the exchange iteration on the dense grid, and OUCH, its report of a
// deviation that stopped growing.  The coefficient recovery that ends REMEZ
// lives in coefs.cpp.
#include "remez/remez.h"

#include "remez/engine.h"

namespace remezfir {

namespace {

// The real32 constant 1.00001 (1 + 84 * 2^-23): how much an end candidate must
// exceed the magnitude it is compared with.
constexpr real32 kEndMargin = 1.00001f;

// The local variables of one REMEZ call and its step groups.
struct Exchange {
  WORKSPACE& ws;
  RUNSTATE& rs;
  Tracking& track;
  ExchangeSink& sink;
  ExchangeEnd end = ExchangeEnd::kConverged;

  int16 ITLIM = 0;
  real32 DEVOLD = 0;
  int16 NREF = 0;
  int16 NSPARE = 0;
  int16 STRIDE = 0;
  real64 SUMN = 0;
  real64 SUMD = 0;
  int16 ISGN = 0;
  int16 ESGN = 0;
  int16 ESGNL = 0;
  int16 NMOVED = 0;
  int16 KLEFT = 0;
  int16 KRIGHT = 0;
  int16 JREF = 0;
  int16 IPROBE = 0;
  int16 LOWBND = 0;
  int16 UPBND = 0;
  real32 WERR = 0;
  real32 EBEST = 0;
  real32 EMAG1 = 0;
  real32 EMAGN = 0;
  int16 ENDCASE = 0;

  void set_up();
  bool iteration();
  void search_pass();
  void end_searches();
  bool update();
  void climb_up();
  void climb_down();
  bool beats(int16 i);
  void take() { EBEST = r32(ESGN * wide(WERR)); }
};

// Set-up (A1).
void Exchange::set_up() {
  ITLIM = kIterationLimit;
  DEVOLD = -1.0f;
  NREF = i16(ws.NCOS + 1);
  NSPARE = i16(ws.NCOS + 2);
  rs.ITCNT = 0;
}

// One iteration (B1 to B11).  False when the iteration is left.
bool Exchange::iteration() {
  // B1. Sentinel above the last grid index.
  ws.IXTR(NSPARE) = i16(ws.NGPTS + 1);
  // B2. Iteration limit.
  rs.ITCNT = i16(rs.ITCNT + 1);
  if (rs.ITCNT > ITLIM) {
    end = ExchangeEnd::kLimitReached;
    return false;
  }
  // B3. Abscissae of the reference set.
  for (int16 j = 1; j <= NREF; j = i16(j + 1))
    ws.XCOS(j) = xcos(r64(wide(ws.FGRID(ws.IXTR(j))) * wide(ws.TWOPI)));
  // B4. Interleave step of the weights.
  STRIDE = i16(i16(ws.NCOS - 1) / kWeightStride + 1);
  // B5. Barycentric weights.
  for (int16 j = 1; j <= NREF; j = i16(j + 1)) ws.BWT(j) = D(track, ws, j, NREF, STRIDE);
  // B6. Sums of the deviation formula.
  SUMN = 0.0;
  SUMD = 0.0;
  int16 s = 1;
  for (int16 j = 1; j <= NREF; j = i16(j + 1)) {
    const int16 k = ws.IXTR(j);
    const real64 termn = r64(wide(ws.DGRID(k)) * wide(ws.BWT(j)));
    SUMN = r64(wide(SUMN) + wide(termn));
    const real64 termd = r64(xdiv(s * wide(ws.BWT(j)), wide(ws.WGRID(k))));
    SUMD = r64(wide(SUMD) + wide(termd));
    s = i16(-s);
  }
  // B7. The levelled deviation, printed signed.
  ws.DELTA = r64(xdiv(wide(SUMN), wide(SUMD)));
  sink.deviation(ws.DELTA, Where::current());
  // B8. Sign at the first reference; DELTA made non-negative.
  ISGN = ws.DELTA > 0.0 ? int16{-1} : int16{1};
  ws.DELTA = r64(-(ISGN * wide(ws.DELTA)));
  // B9. Ordinates with alternating weighted error.
  int16 t = ISGN;
  for (int16 j = 1; j <= NREF; j = i16(j + 1)) {
    const int16 k = ws.IXTR(j);
    const real64 q = r64(xdiv(t * wide(ws.DELTA), wide(ws.WGRID(k))));
    ws.YVAL(j) = r64(wide(ws.DGRID(k)) + wide(q));
    t = i16(-t);
  }
  // B10. The deviation must grow.
  if (ws.DELTA <= static_cast<real64>(DEVOLD)) {
    OUCH(rs, track, sink);
    end = ExchangeEnd::kNoGrowth;
    return false;
  }
  DEVOLD = r32(wide(ws.DELTA));
  // B11. Search pass, end searches, update.
  search_pass();
  end_searches();
  return update();
}

// The weighted error at grid index i, and whether it beats EBEST.
bool Exchange::beats(int16 i) {
  WERR = r32(wide(GEE(track, ws, i, NREF)));
  WERR = r32((wide(WERR) - wide(ws.DGRID(i))) * wide(ws.WGRID(i)));
  return r64(ESGN * wide(WERR) - wide(EBEST)) > 0.0;
}

// Climb up (S4) from the probe just taken, then store up (S5).
void Exchange::climb_up() {
  for (;;) {
    // S4.
    IPROBE = i16(IPROBE + 1);
    if (IPROBE >= UPBND || !beats(IPROBE)) break;
    take();
  }
  // S5.
  ws.IXTR(JREF) = i16(IPROBE - 1);
  LOWBND = i16(IPROBE - 1);
  NMOVED = i16(NMOVED + 1);
  JREF = i16(JREF + 1);
}

// Climb down (S7) from the probe just taken, then store down (S8).
void Exchange::climb_down() {
  for (;;) {
    // S7.
    IPROBE = i16(IPROBE - 1);
    if (IPROBE <= LOWBND || !beats(IPROBE)) break;
    take();
  }
  // S8.
  LOWBND = ws.IXTR(JREF);
  ws.IXTR(JREF) = i16(IPROBE + 1);
  NMOVED = i16(NMOVED + 1);
  JREF = i16(JREF + 1);
}

// Search pass (S1 to S10) over the references 1..NREF.  Leaves with
// JREF = NSPARE for the end searches.
void Exchange::search_pass() {
  NMOVED = 0;
  KLEFT = ws.IXTR(1);
  KRIGHT = ws.IXTR(NREF);
  LOWBND = 0;
  ESGN = i16(-ISGN);
  JREF = 1;

S1:  // Head.
  if (JREF == NSPARE) EMAGN = EBEST;
  if (JREF >= NSPARE) return;
  // S2.
  UPBND = ws.IXTR(i16(JREF + 1));
  ESGN = i16(-ESGN);
  if (JREF == 2) EMAG1 = EBEST;
  EBEST = r32(wide(ws.DELTA));
  // S3. Look up once.
  IPROBE = i16(ws.IXTR(JREF) + 1);
  if (IPROBE < UPBND && beats(IPROBE)) {
    take();
    climb_up();  // S4, S5
    goto S1;
  }
  // S6. Look down.
  IPROBE = i16(ws.IXTR(JREF) - 1);
  for (;;) {
    if (IPROBE <= LOWBND) goto S9;
    if (beats(IPROBE)) {
      take();
      climb_down();  // S7, S8
      goto S1;
    }
    if (NMOVED > 0) goto S10;
    IPROBE = i16(IPROBE - 1);
  }

S9:  // Nothing below.
  if (NMOVED > 0) {
    LOWBND = ws.IXTR(JREF);
    NMOVED = i16(NMOVED + 1);
    JREF = i16(JREF + 1);
    goto S1;
  }
  for (IPROBE = i16(ws.IXTR(JREF) + 2); IPROBE < UPBND; IPROBE = i16(IPROBE + 1)) {
    if (beats(IPROBE)) {
      take();
      climb_up();  // S4, S5
      goto S1;
    }
  }

S10:  // Keep.
  LOWBND = ws.IXTR(JREF);
  JREF = i16(JREF + 1);
  goto S1;
}

// End searches (T1 to T6): a candidate below the first reference or above
// the last one, stored in IXTR(NSPARE); the outcome is ENDCASE.
void Exchange::end_searches() {
  // T1.
  if (ws.IXTR(1) < KLEFT) KLEFT = ws.IXTR(1);
  if (ws.IXTR(NREF) > KRIGHT) KRIGHT = ws.IXTR(NREF);
  // T2.
  ESGNL = ESGN;
  ESGN = i16(-ISGN);
  UPBND = KLEFT;
  EBEST = r32(wide(EMAGN) * wide(kEndMargin));
  ENDCASE = 1;
  // T3. Low scan.
  for (IPROBE = 1; IPROBE < KLEFT; IPROBE = i16(IPROBE + 1)) {
    if (beats(IPROBE)) {
      take();
      JREF = NSPARE;
      climb_up();  // S4, S5; then S1 leads to T4
      goto T4;
    }
  }
  ENDCASE = 6;
  goto T5;

T4:  // After a candidate.
  if (ENDCASE > 9) return;
  if (EBEST > EMAG1) EMAG1 = EBEST;
  KLEFT = ws.IXTR(NSPARE);

T5:
  LOWBND = KRIGHT;
  ESGN = i16(-ESGNL);
  EBEST = r32(wide(EMAG1) * wide(kEndMargin));
  // T6. High scan.
  for (IPROBE = ws.NGPTS; IPROBE > KRIGHT; IPROBE = i16(IPROBE - 1)) {
    if (beats(IPROBE)) {
      take();
      JREF = NSPARE;
      ENDCASE = i16(ENDCASE + 10);
      climb_down();  // S7, S8; then S1 leads to T4
      goto T4;
    }
  }
}

// Update of the reference set (U).  False when the set has converged.
bool Exchange::update() {
  if (ENDCASE == 11 || ENDCASE == 16) {
    // A high candidate: the first reference is dropped.
    const int16 candidate = ws.IXTR(NSPARE);
    for (int16 j = 1; j <= ws.NCOS; j = i16(j + 1)) ws.IXTR(j) = ws.IXTR(i16(j + 1));
    ws.IXTR(NREF) = candidate;
    return true;
  }
  if (ENDCASE == 1) {
    // A low candidate only: the last reference is dropped.
    for (int16 j = ws.NCOS; j >= 1; j = i16(j - 1)) ws.IXTR(i16(j + 1)) = ws.IXTR(j);
    ws.IXTR(1) = KLEFT;
    return true;
  }
  // ENDCASE 6: no end candidate.
  return NMOVED > 0;
}

}  // namespace

ExchangeEnd REMEZ(WORKSPACE& ws, RUNSTATE& rs, Tracking& track, ExchangeSink& sink) {
  Routine routine(track, "REMEZ");
  Exchange ex{ws, rs, track, sink};
  ex.set_up();
  while (ex.iteration()) {
  }
  recover_coefficients(ws, track, ex.NREF);
  return ex.end;
}

void OUCH(const RUNSTATE& rs, Tracking& track, ExchangeSink& sink) {
  Routine routine(track, "OUCH");
  sink.failure_to_converge(rs.ITCNT, Where::current());
}

}  // namespace remezfir

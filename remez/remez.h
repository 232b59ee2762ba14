// The Remez exchange engine.  It works on a WORKSPACE prepared by its caller
// (grid, transformed desired values and weights, first reference set) and
// leaves the cosine-series coefficients, the final deviation and the extremal
// set in it.  What the classic program prints during the exchange (each
// iteration's deviation, the failure block) goes to an ExchangeSink; the
// routines announce themselves in the caller's Tracking.
#pragma once

#include "base/diag.h"
#include "base/track.h"
#include "remez/records.h"

namespace remezfir {

// Receives the exchange's progress.  `where` is the engine's statement that
// reports, for a diagnostic raised while the report is written.
class ExchangeSink {
 public:
  // B7: the levelled deviation of iteration RUNSTATE::ITCNT, signed.
  virtual void deviation(real64 DELTA, Where where) = 0;
  // OUCH: the deviation stopped growing after ITCNT iterations.
  virtual void failure_to_converge(int16 ITCNT, Where where) = 0;

 protected:
  ~ExchangeSink() = default;
};

// How the exchange ended.
enum class ExchangeEnd {
  kConverged,     // no reference moved and no end candidate was found
  kNoGrowth,      // the deviation stopped growing (OUCH was called)
  kLimitReached,  // kIterationLimit iterations ran without converging
};

// Barycentric weight of reference K among N, factors taken in residue classes
// modulo M.
real64 D(Tracking& track, const WORKSPACE& ws, int16 K, int16 N, int16 M);

// Value at grid point K of the polynomial through (XCOS(j), YVAL(j)), j = 1..N.
real64 GEE(Tracking& track, const WORKSPACE& ws, int16 K, int16 N);

// Exchange iteration and coefficient recovery.  Returns unless a diagnostic
// is raised.
ExchangeEnd REMEZ(WORKSPACE& ws, RUNSTATE& rs, Tracking& track, ExchangeSink& sink);

// Reports the failure to converge.
void OUCH(const RUNSTATE& rs, Tracking& track, ExchangeSink& sink);

}  // namespace remezfir

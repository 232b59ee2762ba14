// The Remez exchange engine.  It works on a WORKSPACE prepared by the design
// driver (grid, transformed desired values and weights, first reference set)
// and leaves the cosine-series coefficients, the final deviation and the
// extremal set in it.  Output (the deviation lines and the failure block) goes
// to the console handed in.
#pragma once

#include "design/records.h"

namespace remezfir {

class Console;

// Barycentric weight of reference K among N, factors taken in residue classes
// modulo M.
real64 D(const WORKSPACE& ws, int16 K, int16 N, int16 M);

// Value at grid point K of the polynomial through (XCOS(j), YVAL(j)), j = 1..N.
real64 GEE(const WORKSPACE& ws, int16 K, int16 N);

// Exchange iteration and coefficient recovery.  Always returns.
void REMEZ(WORKSPACE& ws, RUNSTATE& rs, Console& con);

// Prints the failure-to-converge block.
void OUCH(const RUNSTATE& rs, Console& con);

}  // namespace remezfir

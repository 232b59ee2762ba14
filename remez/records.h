// The exchange engine's records: its capacities, its limits, the WORKSPACE it
// works on and the RUNSTATE it leaves.  All tables are indexed from 1 and
// fixed in size: nothing is allocated per design.
#pragma once

#include "base/arith.h"
#include "base/table.h"

namespace remezfir {

// Capacities.  A filter of at most 128 taps has at most 64 cosine functions
// (NCOS); the extremal indices need NCOS+2 entries (NCOS+1 references and a
// spare).  The grid holds 1045 points.
constexpr int kMaxFilterLength = 128;
constexpr int kMaxCos = kMaxFilterLength / 2;
constexpr int kMaxCoef = kMaxCos + 2;
constexpr int kMaxGrid = 1045;
static_assert(kMaxCoef == 66, "the tables of the exchange hold NCOS+2 = 66 entries");

// The classic limits of the exchange.
constexpr int kIterationLimit = 25;  // iterations before REMEZ gives up (ITLIM)
constexpr int kWeightStride = 15;    // cosine functions per residue class of D's factors

struct WORKSPACE {
  real64 TWOPI = 0;               // 2 pi, set once at program start
  Table<real64, kMaxCoef> BWT;    // barycentric weights of the reference abscissae
  real64 DELTA = 0;               // current deviation; after REMEZ, the final one
  Table<real64, kMaxCoef> XCOS;   // abscissae cos(TWOPI*f) of the reference set
  Table<real64, kMaxCoef> YVAL;   // ordinates of the interpolating polynomial at XCOS
  Table<real32, kMaxGrid> FGRID;  // dense grid frequencies 1..NGPTS
  Table<real32, kMaxGrid> DGRID;  // desired response at each grid point
  Table<real32, kMaxGrid> WGRID;  // weight at each grid point
  Table<real32, kMaxCoef> ACOEF;  // cosine-series coefficients 1..NCOS
  Table<int16, kMaxCoef> IXTR;    // grid indices of the extremal frequencies 1..NCOS+2
  int16 NCOS = 0;                 // number of cosine basis functions
  int16 NGPTS = 0;                // number of dense grid points in use
};

struct RUNSTATE {
  int16 ITCNT = 0;  // exchange iterations of the current design
};

}  // namespace remezfir

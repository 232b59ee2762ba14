// The driver's records.  The engine's WORKSPACE and RUNSTATE (remez/records.h)
// serve the whole program; the driver's tables (DRIVER) hold the band
// specification the dialogue reads.  All tables are indexed from 1 and fixed
// in size: nothing is allocated per design.
#pragma once

#include "base/arith.h"
#include "base/table.h"
#include "remez/records.h"

namespace remezfir {

constexpr int kMaxBands = 10;
constexpr int kMaxEdges = 2 * kMaxBands;

// A differentiator band whose slope is below this real32 value is a stop band
// (WATE).
constexpr real32 kStopSlope = 0.0001f;

// The driver's own tables and scalars; they live for the whole program.
struct DRIVER {
  Table<real32, kMaxEdges> EDGES;  // band k runs from EDGES(2k-1) to EDGES(2k)
  Table<real32, kMaxBands> BDES;   // desired value (differentiator: slope) of each band
  Table<real32, kMaxBands> BWGT;   // weight of each band
  Table<real32, kMaxBands> BDEV;   // deviation of each band (report)
  Table<real32, kMaxCoef> HRESP;   // the stored half of the impulse response
  char LABEL[8] = {'B', ' ', 'A', ' ', 'N', ' ', 'D', ' '};  // band label "B A N D "
  int16 NFILT = 0;                                           // filter length in samples
  int16 JTYPE = 0;   // 1 multiple-band filter, 2 differentiator, 3 Hilbert
  int16 NBANDS = 0;  // number of bands
  int16 LGRID = 0;   // grid density
  int16 LODD = 0;    // 1 for an odd filter length
  int16 LNEG = 0;    // 1 for an antisymmetric impulse response
  int16 NCOSM1 = 0;  // NCOS-1
  int16 NCOSP1 = 0;  // NCOS+1
  real64 PIVAL = 0;  // pi
  int16 LMAXF = 0;   // largest filter length, 128
};

}  // namespace remezfir

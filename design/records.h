// The shared design records.  One WORKSPACE and one RUNSTATE serve the whole
// program; the driver's tables (DRIVER) hold the band specification the
// dialogue reads.  All tables are indexed from 1 and fixed in size: nothing is
// allocated per design.
#pragma once

#include "console/arith.h"
#include "console/table.h"

namespace remezfir {

// Capacities.  NCOS is at most 64 (filter length 128), so the extremal
// indices need NCOS+2 = 66 entries; the grid holds 1045 points.
constexpr int kMaxCoef = 66;
constexpr int kMaxGrid = 1045;
constexpr int kMaxBands = 10;
constexpr int kMaxEdges = 2 * kMaxBands;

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
  int16 LUOUT = 0;  // output unit of the report lines: 0, the console
};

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
  int16 LUIN = 0;    // input unit of the band data: 0, the console
};

}  // namespace remezfir

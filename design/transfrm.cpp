// Problem transformation: the four symmetry cases brought to one cosine-series
// problem, and the first extremal set.
#include "design/design.h"

namespace remezfir {

namespace {

enum class Factor { kNone, kCosPi, kSinPi, kSin2Pi };

// Q(f) by symmetry case: LNEG is tested first, then whether LODD is 1.
Factor factor_of(const DRIVER& dr) {
  if (dr.LNEG > 0) return dr.LODD == 1 ? Factor::kSin2Pi : Factor::kSinPi;
  return dr.LODD == 1 ? Factor::kNone : Factor::kCosPi;
}

}  // namespace

void transform_problem(Program& p) {
  const DRIVER& dr = p.dr;
  WORKSPACE& ws = p.ws;

  // Steps 1-2: rescale by Q(f), taken in real64 and stored in real32; both
  // rescalings use the stored real32 factor.
  const Factor q = factor_of(dr);
  if (q != Factor::kNone) {
    for (int16 J = 1; J <= ws.NGPTS; J = i16(J + 1)) {
      real32 QF;
      switch (q) {
        case Factor::kCosPi:
          QF = r32(wide(xcos(r64(wide(dr.PIVAL) * wide(ws.FGRID(J))))));
          break;
        case Factor::kSinPi:
          QF = r32(wide(xsin(r64(wide(dr.PIVAL) * wide(ws.FGRID(J))))));
          break;
        default:
          QF = r32(wide(xsin(r64(wide(ws.TWOPI) * wide(ws.FGRID(J))))));
          break;
      }
      ws.DGRID(J) = r32(xdiv(wide(ws.DGRID(J)), wide(QF)));
      ws.WGRID(J) = r32(wide(QF) * wide(ws.WGRID(J)));
    }
  }

  // Step 3: the first extremal set, spread evenly over the grid; each index
  // is truncated from the extended value of RJ*XSTEP + 1.
  const real32 XSTEP = r32(xdiv(wide(i16(ws.NGPTS - 1)), wide(ws.NCOS)));
  for (int16 J = 1; J <= ws.NCOS; J = i16(J + 1)) {
    const real32 RJ = r32(wide(i16(J - 1)));
    ws.IXTR(J) = to_i16(wide(RJ) * wide(XSTEP) + 1.0L);
  }
  ws.IXTR(i16(ws.NCOS + 1)) = ws.NGPTS;

  // Step 4: counts for the assembly and the report.
  p.dr.NCOSM1 = i16(ws.NCOS - 1);
  p.dr.NCOSP1 = i16(ws.NCOS + 1);
}

}  // namespace remezfir

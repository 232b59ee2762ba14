// Band functions and the dense grid.
#include "base/track.h"
#include "design/design.h"

namespace remezfir {

real32 EFF(Tracking& track, real32 F, const Table<real32, kMaxBands>& BDES,
           const Table<real32, kMaxBands>&, int16 IBAND, int16 JTYPE) {
  Routine routine(track, "EFF");
  if (JTYPE == 2) return r32(wide(BDES(IBAND)) * wide(F));
  return BDES(IBAND);
}

real32 WATE(Tracking& track, real32 F, const Table<real32, kMaxBands>& BDES,
            const Table<real32, kMaxBands>& BWGT, int16 IBAND, int16 JTYPE) {
  Routine routine(track, "WATE");
  // A differentiator band with a slope below the threshold is a stop band:
  // constant weight; every other differentiator band is weighted by 1/F.
  if (JTYPE == 2 && BDES(IBAND) >= kStopSlope) return r32(xdiv(wide(BWGT(IBAND)), wide(F)));
  return BWGT(IBAND);
}

Refusal build_grid(Program& p) {
  DRIVER& dr = p.dr;
  WORKSPACE& ws = p.ws;
  Tracking& track = p.track;
  // Steps 1-3: first frequency and spacing; antisymmetric filters start at
  // GSTEP at the lowest, never at 0.
  ws.FGRID(1) = dr.EDGES(1);
  const real32 GSTEP = r32(xdiv(0.5L, wide(i16(dr.LGRID * ws.NCOS))));
  if (dr.LNEG == 1 && GSTEP > dr.EDGES(1)) ws.FGRID(1) = GSTEP;

  // Step 4.
  int16 J = 1, IEDGE = 1, IBAND = 1;
  for (;;) {
    // Step 5: band start.
    const real32 BANDTOP = dr.EDGES(i16(IEDGE + 1));
    // Step 6: regular points, accumulated in real32.
    for (;;) {
      const real32 FCUR = ws.FGRID(J);
      ws.DGRID(J) = EFF(track, FCUR, dr.BDES, dr.BWGT, IBAND, dr.JTYPE);
      ws.WGRID(J) = WATE(track, FCUR, dr.BDES, dr.BWGT, IBAND, dr.JTYPE);
      J = i16(J + 1);
      // The next entry, the overshooting one included, must fit the grid.
      // This also ends a band whose frequency stops growing.
      if (J > kMaxGrid) return Refusal::kGridFull;
      ws.FGRID(J) = r32(wide(FCUR) + wide(GSTEP));
      if (ws.FGRID(J) > BANDTOP) break;
    }
    // Step 7: band end; the last regular point becomes the upper edge.
    const int16 LAST = i16(J - 1);
    ws.FGRID(LAST) = BANDTOP;
    ws.DGRID(LAST) = EFF(track, BANDTOP, dr.BDES, dr.BWGT, IBAND, dr.JTYPE);
    ws.WGRID(LAST) = WATE(track, BANDTOP, dr.BDES, dr.BWGT, IBAND, dr.JTYPE);
    IBAND = i16(IBAND + 1);
    IEDGE = i16(IEDGE + 2);
    if (IBAND > dr.NBANDS) break;
    ws.FGRID(J) = dr.EDGES(IEDGE);
  }

  // Step 8.
  ws.NGPTS = i16(J - 1);
  // Step 9: where the scale factor vanishes at 0.5, a last point above
  // 0.5 - GSTEP is dropped (only the last one).
  if (dr.LODD == dr.LNEG) {
    if (ws.FGRID(ws.NGPTS) > r32(0.5L - wide(GSTEP))) ws.NGPTS = i16(ws.NGPTS - 1);
  }

  // The first extremal set needs NCOS+1 distinct grid points.
  if (ws.NGPTS < ws.NCOS + 1) return Refusal::kGridShort;
  return Refusal::kNone;
}

}  // namespace remezfir

// Internals of the exchange engine shared by its source files.
#pragma once

#include "base/track.h"
#include "remez/records.h"

namespace remezfir {

// Tail of REMEZ: samples the approximation held in XCOS, YVAL and BWT (NREF
// references) and turns the samples into the cosine-series coefficients ACOEF.
void recover_coefficients(WORKSPACE& ws, Tracking& track, int16 NREF);

}  // namespace remezfir

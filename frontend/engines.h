// The engines behind run(), other than the modern one called directly.
// Internal to the front-end library.
#pragma once

#include "frontend/frontend.h"

namespace firfront {

// The largest certified gap a classic design passes with: its real32 grid
// leaves its sound designs 0.4 to 8 % above the optimum.
constexpr double kClassicGap = 0.25;

// The classic engine on a request: its own checks and limits (128 taps, 10
// bands, its grid), its taps as the engine's result, with their verification
// and the verdict of the classic engine's rule.  The engine's own level
// (the weighted error it claims) is the result's engine.weighted_error.  The
// engine is the one installed below; a program that installed none refuses
// the request.
OrRefusal<fir::Result> design_classic_engine(const DesignRequest& request);

// The classic engine's design, installed by its adapter library
// (frontend/classic/classic.h) for the programs that link it: the front-end
// library itself links nothing of the classic program.
using ClassicEngine = OrRefusal<fir::Result> (*)(const DesignRequest& request);
void install_classic_engine(ClassicEngine engine);

// A region no band holds that rises this far (dB) above 0 dB is taken for
// the optimum's growth without bound there: the reason a design's taps miss
// their certificate, and a search finds no length.  Bumps of a sound design
// (P4's wide transition, +63 dB at 200 taps, converges) stay warnings.
constexpr double kUnconstrainedDb = 60.0;

// "between LO and HI" in the request's units.
std::string region_name(const DesignRequest& r, const fir::TransitionCheck& t);

// The warning for a region whose response rises above the bands beside it:
// the region, its peak, and where a band there would hold it (a region at 0
// or 0.5, or a wide transition beside a stop band) the band to add with gain
// 0 and the smallest weight that keeps the region no higher than the bands,
// found by designs of the same length.
std::string region_warning(const Outcome& o, const fir::TransitionCheck& t,
                           const RunOptions& options);

}  // namespace firfront

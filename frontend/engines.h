// The engines behind run(), other than the modern one called directly.
// Internal to the front-end library.
#pragma once

#include "frontend/frontend.h"

namespace firfront {

// The classic engine on a request: its own checks and limits (128 taps, 10
// bands, its grid), its taps as the engine's result.
OrRefusal<fir::Result> design_classic_engine(const DesignRequest& request);

}  // namespace firfront

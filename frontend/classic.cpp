// The classic engine behind "engine": "classic": the remezfir program's
// design, with its own checks and limits, its taps as the engine's result.
#include "design/classic.h"

#include <cmath>

#include "frontend/engines.h"

namespace firfront {

// Translates a design request into the classic engine's spec, runs it, and translates the outcome
// back. A refusal or a diagnostic becomes a refusal here; a run that merely failed to converge
// still returns its taps, with the stop reason and a message.
OrRefusal<fir::Result> design_classic_engine(const DesignRequest& request) {
  using R = OrRefusal<fir::Result>;
  remezfir::ClassicSpec spec;
  // Without a given length the engine gets 0. The cap at 2^30 keeps a huge length from wrapping
  // when narrowed to int.
  spec.length = static_cast<int>(std::min<std::size_t>(request.taps.value_or(0), 1 << 30));
  spec.type = request.type == FilterType::bandpass         ? 1
              : request.type == FilterType::differentiator ? 2
                                                           : 3;
  spec.grid_density = request.grid_density;
  // spec.bands.size() serves as the index of the current band, so request.bands must run parallel
  // to request.spec.bands and each pass must push exactly one band.
  for (const auto& b : request.spec.bands) {
    // The classic engine takes the slope itself for the differentiator.
    const double value = request.type == FilterType::differentiator
                             ? request.bands[spec.bands.size()].gain.lo_value
                             : b.desired.lo_value;
    spec.bands.push_back({b.lo, b.hi, value, b.weight.lo_value});
  }
  const remezfir::ClassicResult c = remezfir::design_classic(spec);
  if (c.refused) return R::refuse("the classic engine refuses the design: " + c.refusal);
  if (!c.diagnostic.empty())
    return R::refuse("the classic engine stopped with a diagnostic: " + c.diagnostic);
  fir::Result r;
  r.taps = c.taps;
  r.converged = c.converged;
  r.stop = c.converged ? fir::Stop::converged
           : c.stalled ? fir::Stop::no_progress
                       : fir::Stop::iteration_limit;
  r.message = c.converged ? ""
              : c.stalled ? "the classic engine's deviation stopped growing before it converged"
                          : "the classic engine reached its iteration limit without converging";
  // The engine's deviation may carry a sign; the result holds its size.
  r.deviation = std::fabs(c.deviation);
  r.iterations = c.iterations;
  r.extremal_frequencies = c.extremal_frequencies;
  // Each band gets its deviation and its weighted deviation: 0.01 at weight 10 gives 0.01 and 0.1.
  for (const auto& b : c.bands)
    r.bands.push_back({std::fabs(b.deviation), std::fabs(b.deviation) * b.weight});
  return {std::move(r), {}};
}

}  // namespace firfront

// The driver of the exchange: it chooses the first reference (uniform, at
// length, or scaled from a shorter design it runs), runs the loop
// (exchange_loop.h), and decides what to try after an ending the loop
// cannot mend itself: a restart from a scaled reference, a shorter design
// padded with zeros, the full length again from that design's reference.
// Every run of the loop within a design starts here.
#pragma once

#include "fir/engine.h"

namespace fir::detail {

// How one exchange runs.
struct LoopSettings {
  // A spec whose optimum lies below double precision gets the longest
  // shorter design that does not, padded with zeros.
  bool fall_back = false;
  // The first reference, when not the driver's own choice.
  const Reference* start = nullptr;
  // A design that converges has no taps: a shorter design run for its
  // reference.
  bool reference_only = false;
};

// The exchange on the problem, with its restarts and fall-backs, every run
// of it in the design's context.
Result run_exchange(const Problem& problem, const Options& options, const Context& context,
                    const LoopSettings& settings = {});

// The options of a shorter design run for this one: its progress is passed
// on marked as preparing.
Options preparing(const Options& options);

// The taps of an exact fit (exact_fit()), by the interpolation alone.
Result exact_fit_design(const Problem& problem, const Context& context);
// The taps of a constant gain c (constant_gain()): c at the centre, 0
// elsewhere.
Result constant_gain_design(const Problem& problem, double gain);

}  // namespace fir::detail

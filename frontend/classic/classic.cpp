// The classic engine behind "engine": "classic": the remezfir program's
// design, with its own checks and limits, its taps as the engine's result,
// verified and judged by its own rule.
#include "frontend/classic/classic.h"

#include <cmath>
#include <cstdio>

#include "design/classic.h"
#include "frontend/engines.h"

namespace firfront {

namespace {

std::string g(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3g", v);
  return buf;
}

// The classic engine's own "converged" says only that its iteration ended.
// Its taps are judged by their verification, as the modern engine's are, by
// a rule of its own: its grid is real32 and its sound designs sit 0.4 to 8 %
// above the optimum, so it passes with every alternation the length needs
// and a certified gap of at most kClassicGap.  The figures are the verified
// ones (the result's verification); the engine's own level is kept as its
// engine figures.
void judge_classic(fir::Result& r, const remezfir::ClassicResult& c, const fir::Spec& spec) {
  fir::Verification v = fir::verify(r.taps, spec);
  const std::string iterations =
      std::to_string(c.iterations) + (c.iterations == 1 ? " iteration" : " iterations");
  const std::string figures = "certified gap " + (std::isfinite(v.gap) ? g(v.gap) : "infinite") +
                              ", " + std::to_string(v.alternations) + " alternations of " +
                              std::to_string(v.needed) + " needed, largest weighted error " +
                              g(v.max_weighted_error);
  if (v.refusal) {
    r.stop = fir::Stop::certificate_missed;
    r.message = "Not converged: the classic engine's taps cannot be verified: " + *v.refusal;
  } else if (v.max_weighted_error == 0.0 || v.floor >= 1.0) {
    r.stop = fir::Stop::exact_fit;
    r.message = "Converged to an exact fit in " + iterations +
                " of the classic engine: the taps' largest weighted error, checked "
                "independently, is " +
                g(v.max_weighted_error) + ".";
  } else if (v.alternations >= v.needed && v.gap <= kClassicGap) {
    r.stop = fir::Stop::converged;
    r.message = "Converged in " + iterations + " of the classic engine: its taps, checked " +
                "independently, are at " + figures + " (the classic engine's rule: every " +
                "alternation and a gap of at most " + g(kClassicGap) + ").";
  } else {
    r.stop = c.converged ? fir::Stop::certificate_missed
             : c.stalled ? fir::Stop::no_progress
                         : fir::Stop::iteration_limit;
    const std::string ending = c.converged ? "the engine's own iteration ended"
                               : c.stalled ? "its deviation stopped growing"
                                           : "it reached its iteration limit";
    std::string why = v.alternations < v.needed ? "too few alternations for an optimum"
                                                : "a gap above the " + g(kClassicGap) +
                                                      " the classic engine's rule allows";
    r.message = "Not converged: the classic engine's taps miss their certificate.  In " +
                iterations + " " + ending + ", but its taps, checked independently, are at " +
                figures + ": " + why + ".";
  }
  r.verification = std::move(v);
}

OrRefusal<fir::Result> design_on_classic(const DesignRequest& request) {
  using R = OrRefusal<fir::Result>;
  remezfir::ClassicSpec spec;
  spec.length = static_cast<int>(std::min<std::size_t>(request.length.value_or(0), 1 << 30));
  spec.type = request.type == FilterType::bandpass         ? 1
              : request.type == FilterType::differentiator ? 2
                                                           : 3;
  spec.grid_density = request.grid_density;
  const fir::Spec normalised = request.spec();
  for (const auto& b : normalised.bands) {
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
  r.iterations = c.iterations;
  r.extremal_frequencies = c.extremal_frequencies;
  r.engine.weighted_error = std::fabs(c.deviation);
  judge_classic(r, c, normalised);
  return {std::move(r), {}};
}

}  // namespace

void enable_classic_engine() {
  install_classic_engine(design_on_classic);
}

}  // namespace firfront

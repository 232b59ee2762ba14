// The modern engine and the front-end library through the installed package:
// a 31-tap lowpass designed, verified independently of the engine, its
// optimality gap certified; then the same filter from a JSON spec through the
// front end, whose taps must be the engine's own.
#include <cmath>
#include <cstdio>

#include "fir/fir.h"
#include "frontend/frontend.h"

namespace {

int fail(const char* what) {
  std::fprintf(stderr, "modern consumer: %s\n", what);
  return 1;
}

}  // namespace

int main() {
  fir::Spec spec;
  spec.length = 31;
  spec.bands = {fir::Band::constant(0.0, 0.1, 1.0), fir::Band::constant(0.15, 0.5, 0.0, 10.0)};
  const fir::Result r = fir::design(spec);
  if (!r.converged() || r.taps.size() != 31) return fail(r.message.c_str());

  const fir::Verification v = fir::verify(r.taps, spec);
  if (v.refusal) return fail(v.refusal->c_str());
  if (v.alternations < v.needed) return fail("fewer alternations than the optimum has");
  // The certified gap E/L - 1: a converged design is optimal to 1e-9 or
  // within the double-precision floor.
  if (!(v.gap <= std::fmax(1e-9, v.floor))) return fail("gap not certified");
  if (std::fabs(v.max_weighted_error - r.weighted_error()) > 1e-9 * r.weighted_error())
    return fail("the verification's E is not the design's");

  const auto request = firfront::parse_spec_json(
      R"({"taps": 31, "bands": [{"edges": [0, 0.1], "gain": 1},
                                {"edges": [0.15, 0.5], "gain": 0, "weight": 10}]})");
  if (!request.ok()) return fail(request.refusal.c_str());
  const firfront::Outcome outcome = firfront::run(*request.value);
  if (firfront::exit_status(outcome) != 0) return fail("the front end's design failed");
  if (outcome.result.taps != r.taps) return fail("the front end's taps are not the engine's");

  std::printf("31 taps, E %.6e, gap %.2e, %d of %d alternations\n", v.max_weighted_error, v.gap,
              v.alternations, v.needed);
  return 0;
}

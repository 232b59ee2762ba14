// Designs the classic example lowpass through the installed library and
// checks what any user would: a converged design of 32 symmetric taps whose
// passband deviation is small.
#include <cmath>
#include <cstdio>

#include "design/classic.h"

int main() {
  remezfir::ClassicSpec spec{32, 1, {{0.0, 0.1, 1.0, 1.0}, {0.15, 0.5, 0.0, 1.0}}};
  const remezfir::ClassicResult r = remezfir::design_classic(spec);
  if (r.refused || !r.diagnostic.empty() || !r.converged || r.taps.size() != 32) {
    std::fprintf(stderr, "consumer: unexpected result (%s%s)\n", r.refusal.c_str(),
                 r.diagnostic.c_str());
    return 1;
  }
  for (std::size_t i = 0; i < r.taps.size(); ++i) {
    if (r.taps[i] != r.taps[r.taps.size() - 1 - i]) {
      std::fprintf(stderr, "consumer: taps not symmetric at %zu\n", i);
      return 1;
    }
  }
  std::printf("32 taps, %d iterations, deviation %.9f, H(16) = %.8e\n", r.iterations,
              r.bands[0].deviation, r.taps[15]);
  return std::fabs(r.bands[0].deviation) < 0.05 ? 0 : 1;
}

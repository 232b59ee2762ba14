// firroundoff: below the round-off floor, the error of the taps design()
// returns against the best Kaiser-windowed design of the same length (the
// window's beta and the ideal response's cutoff scanned), both measured by
// fir::verify() on the taps as rounded to double.  Not a test; see
// docs/performance.md.
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "fir/fir.h"

namespace {

// The modified Bessel function I0 by its series, in extended precision.
long double bessel_i0(long double x) {
  long double sum = 1.0L, term = 1.0L;
  for (int k = 1; k < 1000 && term > 1e-22L * sum; ++k) {
    const long double half = x / (2.0L * k);
    term *= half * half;
    sum += term;
  }
  return sum;
}

// The ideal lowpass of cutoff fc times a Kaiser window of parameter beta,
// formed in extended precision and rounded once to double.
std::vector<double> kaiser_lowpass(std::size_t taps, long double fc, long double beta) {
  const long double pi = 3.141592653589793238462643383279502884L;
  const long double middle = static_cast<long double>(taps - 1) / 2.0L;
  std::vector<double> h(taps);
  for (std::size_t k = 0; k < taps; ++k) {
    const long double t = static_cast<long double>(k) - middle;
    const long double ideal = t == 0.0L ? 2.0L * fc : std::sin(2.0L * pi * fc * t) / (pi * t);
    const long double r = middle > 0.0L ? t / middle : 0.0L;
    const long double window =
        bessel_i0(beta * std::sqrt(std::max(0.0L, 1.0L - r * r))) / bessel_i0(beta);
    h[k] = static_cast<double>(ideal * window);
  }
  return h;
}

// The smallest weighted error of a Kaiser-windowed lowpass over a scan of
// its cutoff across the transition band and of beta.
double best_kaiser(const fir::Spec& spec, double pass, double stop) {
  double best = std::numeric_limits<double>::infinity();
  for (int i = 0; i <= 16; ++i) {
    const double fc = pass + (stop - pass) * (0.1 + 0.8 * i / 16.0);
    for (double beta = 1.0; beta <= 60.0; beta += 0.5)
      best = std::fmin(best, fir::verify(kaiser_lowpass(spec.length, static_cast<long double>(fc),
                                                        static_cast<long double>(beta)),
                                         spec)
                                 .max_weighted_error);
  }
  return best;
}

}  // namespace

int main() {
  const double pass = 0.1, stop = 0.3;
  std::printf("lowpass 0-%g / %g-0.5, weights 1\n", pass, stop);
  std::printf("%6s %12s %-22s %12s %10s\n", "taps", "design()", "stop", "Kaiser", "ratio");
  for (std::size_t taps : {61u, 81u, 101u, 151u, 201u, 301u}) {
    const fir::Spec spec{taps,
                         fir::Symmetry::symmetric,
                         {fir::Band::constant(0, pass, 1), fir::Band::constant(stop, 0.5, 0)}};
    const fir::Result r = fir::design(spec);
    const double k = best_kaiser(spec, pass, stop);
    std::printf("%6zu %12.3g %-22s %12.3g %10.3g\n", taps, r.weighted_error(),
                r.converged() ? (r.stop == fir::Stop::converged ? "converged" : "round-off floor")
                              : "not converged",
                k, r.weighted_error() / k);
  }
}

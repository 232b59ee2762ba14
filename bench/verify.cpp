// firbench, the verification half: the time of fir::verify() on lowpass taps of 1,000 to
// 100,000 taps, and of fir::response() at 1,000 frequencies.
//
// The taps are a Kaiser-windowed ideal lowpass (pass edge 0.2, stop from
// 0.25): not optimal, but with a ripple across the whole stop band as an
// equiripple design has, so the number of extrema to refine is the same.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "fir/fir.h"

namespace {

std::vector<double> windowed_lowpass(std::size_t n) {
  const double pi = 3.14159265358979323846, fc = 0.225, beta = 8.0;
  const double m = 0.5 * static_cast<double>(n - 1);
  std::vector<double> h(n);
  for (std::size_t k = 0; k < n; ++k) {
    const double t = static_cast<double>(k) - m;
    const double sinc = t == 0 ? 2 * fc : std::sin(2 * pi * fc * t) / (pi * t);
    const double r = m > 0 ? t / m : 0.0;
    h[k] =
        sinc * std::cyl_bessel_i(0.0, beta * std::sqrt(1 - r * r)) / std::cyl_bessel_i(0.0, beta);
  }
  return h;
}

fir::Spec lowpass(std::size_t n) {
  fir::Spec s;
  s.length = n;
  fir::Band pass, stop;
  pass.lo = 0, pass.hi = 0.2, pass.desired = fir::Profile::constant(1);
  stop.lo = 0.25, stop.hi = 0.5, stop.desired = fir::Profile::constant(0);
  s.bands = {pass, stop};
  return s;
}

void BM_Verify(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const std::vector<double> taps = windowed_lowpass(n);
  const fir::Spec spec = lowpass(n);
  std::size_t extrema = 0;
  for (auto _ : state) {
    const fir::Verification v = fir::verify(taps, spec);
    if (v.refusal) state.SkipWithError(v.refusal->c_str());
    extrema = v.extrema.size();
    benchmark::DoNotOptimize(v.gap);
  }
  state.counters["extrema"] = static_cast<double>(extrema);
}
BENCHMARK(BM_Verify)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Verify)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_Response(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const std::vector<double> taps = windowed_lowpass(n);
  std::vector<double> freqs(1000);
  for (std::size_t i = 0; i < freqs.size(); ++i) freqs[i] = 0.5 * static_cast<double>(i) / 1000.0;
  for (auto _ : state) {
    const fir::Response r = fir::response(taps, fir::Symmetry::symmetric, freqs);
    benchmark::DoNotOptimize(r.amplitude.data());
  }
}
BENCHMARK(BM_Response)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

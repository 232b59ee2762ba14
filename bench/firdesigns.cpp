// firbench: the modern engine's design times, one design per benchmark
// iteration, with its iteration count and certified gap as counters.  Not a
// test; see docs/performance.md.
#include <benchmark/benchmark.h>

#include <array>
#include <thread>
#include <vector>

#include "fir/fir.h"
#include "frontend/frontend.h"

namespace {

using fir::Band;
using fir::Profile;
using fir::Spec;
using fir::Symmetry;

// The region between `pass` and `stop` belongs to no band, so the response is left free there;
// `wstop` applies to the stop band alone.
Spec lowpass(std::size_t taps, double pass, double stop, double wstop = 1.0) {
  return {
      taps, Symmetry::symmetric, {Band::constant(0, pass, 1), Band::constant(stop, 0.5, 0, wstop)}};
}

void BM_Design(benchmark::State& state, const Spec& spec, int threads) {
  fir::Options o;
  o.threads = threads;
  fir::Result r;
  for (auto _ : state) {
    r = fir::design(spec, o);
    benchmark::DoNotOptimize(r.taps.data());
  }
  // A design that did not converge is timed all the same; its row says so.
  state.counters["converged"] = r.converged() ? 1 : 0;
  state.counters["iterations"] = r.iterations;
  state.counters["gap"] = r.gap();
  state.counters["deviation"] = r.weighted_error();
}

// 110 dB in the stop band against 0.1 dB-ish ripple in the pass band.
const Spec p11 = lowpass(10001, 0.0005, 0.001, 300.0);

// A compensator: a pass band 0-0.2 whose gain 1 / (1 - 20 f^2) rises from 1
// to 5, given by `points` evenly spaced points; stop band 0.21-0.5.
Spec compensator(std::size_t taps, std::size_t points) {
  std::vector<std::array<double, 2>> gain;
  for (std::size_t k = 0; k < points; ++k) {
    const double f = 0.2 * static_cast<double>(k) / static_cast<double>(points - 1);
    gain.push_back({f, 1.0 / (1.0 - 20.0 * f * f)});
  }
  Spec s = lowpass(taps, 0.2, 0.21);
  s.bands[0].desired = Profile::piecewise(std::move(gain));
  return s;
}

// A design through the front end, its verification included: the half-band
// goal against a lowpass of half its length on the same bands.
void BM_Run(benchmark::State& state, const char* json) {
  const firfront::DesignRequest request = *firfront::parse_spec_json(json).value;
  firfront::Outcome o;
  for (auto _ : state) {
    o = firfront::run(request);
    benchmark::DoNotOptimize(o.result.taps.data());
  }
  state.counters["converged"] = o.result.converged() ? 1 : 0;
  state.counters["gap"] = o.result.gap();
  state.counters["deviation"] = o.result.weighted_error();
}

const char* halfband1023 = R"({"type": "halfband", "taps": 1023, "bands": [
    {"edges": [0, 0.2475], "gain": 1}, {"edges": [0.2525, 0.5], "gain": 0}]})";
const char* lowpass512 = R"({"taps": 512, "bands": [
    {"edges": [0, 0.2475], "gain": 1}, {"edges": [0.2525, 0.5], "gain": 0}]})";

}  // namespace

BENCHMARK_CAPTURE(BM_Run, halfband1023, halfband1023)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Run, lowpass512, lowpass512)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Design, lowpass512, lowpass(512, 0.2475, 0.2525), 1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Design, lowpass128, lowpass(128, 0.2, 0.25), 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Design, lowpass1000, lowpass(1000, 0.2, 0.21), 1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Design, lowpass10000, lowpass(10000, 0.2, 0.201), 1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_Design, P1, lowpass(11, 0.05, 0.45), 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Design, P2, lowpass(11, 0.005, 0.495), 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Design, P3, lowpass(16, 0.005, 0.05), 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Design, P4,
                  Spec{200,
                       Symmetry::symmetric,
                       {Band::constant(0, 0.29, 0), Band::constant(0.301, 0.36, 1),
                        Band::constant(0.402, 0.5, 0)}},
                  1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Design, P5, lowpass(542, 0.155, 0.2), 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Design, P6, lowpass(1025, 1.0 / 128, 2.0 / 128), 1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Design, P7, lowpass(2049, 3.0 / 256, 4.0 / 256), 1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_Design, P8, lowpass(4097, 7.0 / 512, 8.0 / 512), 1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_Design, P9, Spec{11, Symmetry::antisymmetric, {Band::constant(0.1, 0.4, 1)}},
                  1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Design, P11, p11, 1)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_Design, P11_all_threads, p11, 0)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_Design, lowpass100000_all_threads, lowpass(100000, 0.2, 0.2001), 0)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

BENCHMARK_CAPTURE(BM_Design, compensator60_301, compensator(301, 60), 1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Design, compensator100001_31, compensator(31, 100001), 1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

BENCHMARK_MAIN();

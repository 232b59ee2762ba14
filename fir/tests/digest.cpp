// fir_digest: one line per design of a fixed set, to show that a change of
// the engine's shape left every design as it was, bit for bit.  The set: the
// random-spec property test's designs at several seeds (with gains as given
// and as points), the long designs and the benchmark problems.  Each line
// holds the length, the stop reason, the iterations, a hash of the taps'
// bits and the bits of E, the gap and the verification's figures; the last
// line hashes them all.  Run it before and after a change and compare:
//
//   fir_digest [seeds (default 16)] [--threads T] > before.txt
//
// The figures do not depend on the thread count, so --threads 1 and 8 must
// print the same.
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "fir/fir.h"
#include "fir/tests/random_spec.h"

namespace {

using fir::Band;
using fir::Spec;
using fir::Symmetry;

// FNV-1a over the bytes of doubles.
struct Hash {
  std::uint64_t h = 14695981039346656037ull;
  void add(double v) {
    const auto bits = std::bit_cast<std::uint64_t>(v);
    for (int k = 0; k < 8; ++k) {
      h ^= (bits >> (8 * k)) & 0xff;
      h *= 1099511628211ull;
    }
  }
  void add(std::uint64_t v) { add(std::bit_cast<double>(v)); }
};

std::uint64_t bits(double v) {
  return std::bit_cast<std::uint64_t>(v);
}

Hash all;

void digest(const std::string& id, const Spec& spec, int threads) {
  fir::Options o;
  o.threads = threads;
  const fir::Result r = fir::design(spec, o);
  Hash taps;
  for (double t : r.taps) taps.add(t);
  for (double f : r.extremal_frequencies) taps.add(f);
  Hash v;
  if (r.verification) {
    v.add(r.verification->max_weighted_error);
    v.add(r.verification->lower_bound);
    v.add(r.verification->gap);
    v.add(r.verification->floor);
    v.add(static_cast<std::uint64_t>(r.verification->alternations));
    for (const auto& e : r.verification->extrema) v.add(e.f), v.add(e.error);
  }
  char line[256];
  std::snprintf(line, sizeof line,
                "%s %zu stop=%d it=%d taps=%016llx E=%016llx gap=%016llx v=%016llx", id.c_str(),
                spec.length, static_cast<int>(r.stop), r.iterations,
                static_cast<unsigned long long>(taps.h),
                static_cast<unsigned long long>(bits(r.weighted_error())),
                static_cast<unsigned long long>(bits(r.gap())),
                static_cast<unsigned long long>(r.verification ? v.h : 0));
  std::puts(line);
  std::fflush(stdout);
  for (const char* c = line; *c; ++c) all.add(static_cast<std::uint64_t>(*c));
}

Spec lowpass(std::size_t taps, double pass, double stop, double wstop = 1.0) {
  return {
      taps, Symmetry::symmetric, {Band::constant(0, pass, 1), Band::constant(stop, 0.5, 0, wstop)}};
}

}  // namespace

int main(int argc, char** argv) {
  int seeds = 16, threads = 1;
  for (int k = 1; k < argc; ++k) {
    if (std::strcmp(argv[k], "--threads") == 0 && k + 1 < argc)
      threads = std::atoi(argv[++k]);
    else
      seeds = std::atoi(argv[k]);
  }
  for (int seed = 1; seed <= seeds; ++seed) {
    std::mt19937_64 rng(static_cast<std::uint64_t>(seed));
    for (int c = 0; c < 60; ++c) {
      Spec spec = fir::testing::random_spec(rng, 2000);
      digest("seed" + std::to_string(seed) + "/" + std::to_string(c), spec, threads);
      // Every fourth design once more with its gains as points.
      if (c % 4 == 0 && fir::testing::give_gains_as_points(spec, rng) > 0)
        digest("seed" + std::to_string(seed) + "/" + std::to_string(c) + "pts", spec, threads);
    }
  }
  const std::pair<const char*, Spec> named[] = {
      {"P1", lowpass(11, 0.05, 0.45)},
      {"P2", lowpass(11, 0.005, 0.495)},
      {"P3", lowpass(16, 0.005, 0.05)},
      {"P4",
       {200,
        Symmetry::symmetric,
        {Band::constant(0, 0.29, 0), Band::constant(0.301, 0.36, 1),
         Band::constant(0.402, 0.5, 0)}}},
      {"P5", lowpass(542, 0.155, 0.2)},
      {"P6", lowpass(1025, 1.0 / 128, 2.0 / 128)},
      {"P7", lowpass(2049, 3.0 / 256, 4.0 / 256)},
      {"P8", lowpass(4097, 7.0 / 512, 8.0 / 512)},
      {"P9", {11, Symmetry::antisymmetric, {Band::constant(0.1, 0.4, 1)}}},
      {"P11", lowpass(10001, 0.0005, 0.001, 3162)},
      {"lowpass128", lowpass(128, 0.2, 0.25)},
      {"lowpass1000", lowpass(1000, 0.2, 0.21)},
      {"lowpass10000", lowpass(10000, 0.2, 0.201)},
      {"lowpass100000", lowpass(100000, 0.2, 0.2001)},
  };
  for (const auto& [id, spec] : named) digest(id, spec, threads);
  std::printf("all %016llx\n", static_cast<unsigned long long>(all.h));
}

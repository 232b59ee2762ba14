// The symmetry of a set of taps and their response at given frequencies.
#include <algorithm>
#include <cmath>

#include "fir/amplitude.h"
#include "fir/context.h"
#include "fir/fir.h"
#include "fir/halt.h"

namespace fir {

// Compares each tap with its mirror, within rel_tol times the largest magnitude, so scaling all
// the taps does not change the answer. A NaN tap fails both comparisons and gives nullopt.
std::optional<Symmetry> symmetry_of(std::span<const double> taps, double rel_tol) {
  if (taps.empty()) return std::nullopt;
  double largest = 0.0;
  for (double h : taps) largest = std::max(largest, std::fabs(h));
  const double tol = rel_tol * largest;
  const std::size_t n = taps.size();
  bool symmetric = true, antisymmetric = true;
  // The bound takes in the middle tap of an odd length: with n = 5, k runs 0 to 2, and tap 2 meets
  // itself. There a + b is twice the tap, so antisymmetric taps need a middle near zero. The early
  // return for no taps keeps n - 1 from wrapping.
  for (std::size_t k = 0; k <= (n - 1) / 2; ++k) {
    const double a = taps[k], b = taps[n - 1 - k];
    symmetric = symmetric && std::fabs(a - b) <= tol;
    antisymmetric = antisymmetric && std::fabs(a + b) <= tol;
  }
  // Tested first, so taps that are all zero, which pass both tests, count as symmetric.
  if (symmetric) return Symmetry::symmetric;
  if (antisymmetric) return Symmetry::antisymmetric;
  return std::nullopt;
}

namespace {

// The frequencies between two looks at the caller's reasons to stop: each
// costs two sums over the taps.
constexpr std::size_t kFrequenciesBetweenLooks = 64;

std::optional<Response> response_until(std::span<const double> taps, Symmetry symmetry,
                                       std::span<const double> freqs, const detail::Halt* halt) {
  const Amplitude amplitude(taps, symmetry, detail::Context{}.wide);
  Response out;
  out.amplitude.reserve(freqs.size());
  out.magnitude.reserve(freqs.size());
  for (std::size_t i = 0; i < freqs.size(); ++i) {
    // Looks at i = 0, 64, 128 and so on, so a stop already due returns before the first sum. A
    // stop discards the values computed so far.
    if (i % kFrequenciesBetweenLooks == 0 && detail::halted(halt)) return std::nullopt;
    out.amplitude.push_back(static_cast<double>(amplitude.value(freqs[i])));
    out.magnitude.push_back(static_cast<double>(amplitude.magnitude(freqs[i])));
  }
  return out;
}

}  // namespace

Response response(std::span<const double> taps, Symmetry symmetry, std::span<const double> freqs) {
  // The dereference relies on a null halt never reporting a stop, the one way response_until()
  // returns nullopt.
  return *response_until(taps, symmetry, freqs, nullptr);
}

std::optional<Response> response(std::span<const double> taps, Symmetry symmetry,
                                 std::span<const double> freqs, const Options& options) {
  const detail::Halt halt(options);
  return response_until(taps, symmetry, freqs, &halt);
}

}  // namespace fir

// Half-band lowpass filters: pass 0..fp and stop 1/2 - fp..1/2 (normalised),
// N = 4k + 3 taps, every other tap exactly 0 but the centre, exactly 1/2.
// Internal to the front-end library.
//
// With c = (N - 1) / 2 = 2k + 1 and h[c] = 1/2, h[c +- 2m] = 0 (m >= 1), the
// amplitude is A(f) = 1/2 + 2 sum_{m=1}^{k+1} h[c + 2m - 1] cos(2 pi f (2m - 1)),
// and A(f) + A(1/2 - f) = 1: the stop band's deviation is the pass band's.
// The taps at even indices h[2i] = g[i] (i = 0..2k+1) form a symmetric filter
// g of even length L = 2k + 2 whose amplitude G(f') = 2 sum_m g_m cos(2 pi f'
// (m - 1/2)) is A(f) - 1/2 at f' = 2f.  So the half-band optimum is the
// optimum g on the single band 0..2fp with the desired value 1/2, weight 1,
// interleaved with zeros around the centre 1/2.  (An odd length L would fit
// 1/2 exactly by a pure delay: the reduced problem is of even length.)
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "frontend/frontend.h"

namespace firfront {

// Whether N = 4k + 3.
bool halfband_length(std::size_t length);
// The refusal of a length other than 4k + 3: what it gives, and the nearest
// lengths that are valid.
std::string halfband_length_refusal(std::size_t length);

// The full half-band taps from the reduced filter g (h[2i] = g[i], the
// centre 1/2, every other tap 0).
std::vector<double> halfband_taps(std::span<const double> reduced);

// Why taps of length 4k + 3 are not half-band: the first tap that must be 0
// and is not, or a centre other than 1/2, naming the tap; nullopt when they are.
std::optional<std::string> halfband_taps_fault(std::span<const double> taps);

// The multiplications per output sample of a half-band filter of N taps: one
// per pair of equal non-zero taps, the centre 1/2 being a shift.
std::size_t halfband_multiplications(std::size_t length);

// What a half-band outcome's summary, JSON and C header say of its taps: how
// many are 0 and the multiplications per output sample.  Unset unless the
// request is half-band and its taps are (given taps may not be).
struct HalfbandFigures {
  std::size_t zeros = 0, multiplications = 0;
};
std::optional<HalfbandFigures> halfband_figures(const Outcome& outcome);

// The design of a half-band request's spec (its two bands, length 4k + 3)
// through the reduced problem, certified by fir::verify of the full taps
// against the two bands: the result as fir::design gives one, the engine's
// figures those of the reduced problem (the same deviation in either band).
fir::Result design_halfband(const fir::Spec& spec, const fir::Options& options);

// "taps": "auto" for a half-band request: the shortest length 4k + 3 whose
// verified design meets every target, from fir::estimate_length's estimate
// rounded up to 4k + 3, stepping k by doubling steps, then bisecting; no
// further than four times the estimate (at least 256 taps).
fir::Search halfband_search(const fir::Spec& spec, const fir::Options& options,
                            const fir::Estimate& estimate);

}  // namespace firfront

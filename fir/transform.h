// Fast transforms by FFTW, shared by the steps that need them.  Internal to
// the library.
#pragma once

#include <cstddef>
#include <vector>

namespace fir::detail {

// Below this many values the direct sum, O(m^2) in double with an
// exact-index cosine table, costs less than making a plan.  Shared by the
// exchange and verify(), so kept here rather than in fir/policy.h.
constexpr std::size_t kDirectBelow = 128;

// FFTW's planner is shared by the whole process; this turns on its own lock,
// once, so that plans can be made from several threads at once.
void make_planner_thread_safe();

// The type-I discrete cosine transform of v_0 .. v_m (m + 1 >= 2 values):
//   t_j = v_0 + (-1)^j v_m + 2 sum_{k=1}^{m-1} v_k cos(pi j k / m),
// in double: directly for short inputs, by FFTW beyond.
std::vector<double> cosine_transform(const std::vector<double>& v);

}  // namespace fir::detail

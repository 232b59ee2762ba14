#include "fir/transform.h"

#include <fftw3.h>

#include <cmath>
#include <memory>
#include <mutex>
#include <numbers>

namespace fir::detail {

namespace {

// Below this many values the direct sum, O(m^2) in double with an
// exact-index cosine table, costs less than making a plan.
constexpr std::size_t kDirectBelow = 128;

std::vector<double> direct_transform(const std::vector<double>& v) {
  const std::size_t m = v.size() - 1;
  std::vector<double> cosine(2 * m);
  for (std::size_t i = 0; i < 2 * m; ++i)
    cosine[i] = std::cos(std::numbers::pi * static_cast<double>(i) / static_cast<double>(m));
  // Four running sums over k = 1, 5, .. / 2, 6, .. / ..: each addition
  // waits on its own sum only.
  std::vector<double> t(m + 1);
  for (std::size_t j = 0; j <= m; ++j) {
    double s[4] = {};
    std::size_t idx = 0;
    for (std::size_t k = 1; k < m; ++k) {
      idx += j;
      if (idx >= 2 * m) idx -= 2 * m;  // j <= m, so one subtraction reduces it
      s[k % 4] += v[k] * cosine[idx];
    }
    t[j] = v[0] + (j % 2 == 0 ? v[m] : -v[m]) + 2.0 * ((s[0] + s[1]) + (s[2] + s[3]));
  }
  return t;
}

}  // namespace

void make_planner_thread_safe() {
  static std::once_flag once;
  std::call_once(once, [] { fftw_make_planner_thread_safe(); });
}

std::vector<double> cosine_transform(const std::vector<double>& v) {
  if (v.size() < kDirectBelow) return direct_transform(v);
  make_planner_thread_safe();
  struct Free {
    void operator()(void* p) const { fftw_free(p); }
  };
  const std::size_t n = v.size();
  std::unique_ptr<double, Free> in(fftw_alloc_real(n)), out(fftw_alloc_real(n));
  const fftw_plan plan =
      fftw_plan_r2r_1d(static_cast<int>(n), in.get(), out.get(), FFTW_REDFT00, FFTW_ESTIMATE);
  std::copy(v.begin(), v.end(), in.get());
  fftw_execute(plan);
  fftw_destroy_plan(plan);
  return std::vector<double>(out.get(), out.get() + n);
}

}  // namespace fir::detail

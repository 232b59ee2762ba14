#include "fir/transform.h"

#include <fftw3.h>

#include <cmath>
#include <memory>
#include <mutex>
#include <numbers>

namespace fir::detail {

namespace {

std::vector<double> direct_transform(const std::vector<double>& v) {
  const std::size_t m = v.size() - 1;
  std::vector<double> cosine(2 * m);
  for (std::size_t i = 0; i < 2 * m; ++i)
    cosine[i] = std::cos(std::numbers::pi * static_cast<double>(i) / static_cast<double>(m));
  // Four running sums over k = 1, 5, .. / 2, 6, .. / .., each with its own
  // index j k mod 2m, stepped by 4 j: each addition waits on its own sum
  // only (an array of sums indexed by k % 4 was kept in memory, and took
  // twice as long).
  const std::size_t period = 2 * m;
  const auto wrap = [period](std::size_t i) { return i >= period ? i - period : i; };
  std::vector<double> t(m + 1);
  for (std::size_t j = 0; j <= m; ++j) {
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    // Each index and the step are below 2m: one subtraction reduces a sum.
    const std::size_t step = (4 * j) % period;
    std::size_t i1 = j % period, i2 = (2 * j) % period, i3 = (3 * j) % period, i0 = step;
    std::size_t k = 1;
    for (; k + 3 < m; k += 4) {
      s1 += v[k] * cosine[i1];
      s2 += v[k + 1] * cosine[i2];
      s3 += v[k + 2] * cosine[i3];
      s0 += v[k + 3] * cosine[i0];
      i1 = wrap(i1 + step), i2 = wrap(i2 + step), i3 = wrap(i3 + step), i0 = wrap(i0 + step);
    }
    double* sums[4] = {&s0, &s1, &s2, &s3};
    for (; k < m; ++k) *sums[k % 4] += v[k] * cosine[(j * k) % period];
    t[j] = v[0] + (j % 2 == 0 ? v[m] : -v[m]) + 2.0 * ((s0 + s1) + (s2 + s3));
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

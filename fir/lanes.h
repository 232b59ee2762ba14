// Sums in double over two or four lanes at once, whichever the processor has
// (SSE2 always, AVX2 where present).  A kernel is written once over a vector
// type V and compiled twice, the four-lane copy in a function marked for
// AVX2; its running sums are kept as N sums of every Nth term, held in the
// same order at either width, so that every machine gives the same bits.
// Internal to the library.
#pragma once

#include <cstddef>

namespace fir::detail {

typedef double Lanes2 __attribute__((vector_size(16)));
typedef double Lanes4 __attribute__((vector_size(32)));

// Whether the four-lane copies can run here.
inline bool has_avx2() {
  return __builtin_cpu_supports("avx2");
}

template <class V>
[[gnu::always_inline]] inline void load(V& v, const double* p) {
  __builtin_memcpy(&v, p, sizeof v);
}
template <class V>
[[gnu::always_inline]] inline void store(double* p, const V& v) {
  __builtin_memcpy(p, &v, sizeof v);
}
template <class V>
[[gnu::always_inline]] inline void splat(V& v, double x) {
  for (std::size_t l = 0; l < sizeof(V) / sizeof(double); ++l) v[l] = x;
}

// N running sums: term j of a run goes to s[j % N].
template <std::size_t N>
struct RunningSums {
  double s[N] = {};
};

// The N sums as vectors of V: the lanes of chain k hold s[k W .. k W + W).
template <class V, std::size_t N>
struct Chains {
  static constexpr std::size_t width = sizeof(V) / sizeof(double), count = N / width;
  V v[count];
  [[gnu::always_inline]] explicit Chains(const RunningSums<N>& s) {
    for (std::size_t k = 0; k < count; ++k) load(v[k], s.s + k * width);
  }
  [[gnu::always_inline]] void store_to(RunningSums<N>& s) const {
    for (std::size_t k = 0; k < count; ++k) store(s.s + k * width, v[k]);
  }
};

}  // namespace fir::detail

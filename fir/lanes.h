// Sums in double over two or four lanes at once, whichever the processor has
// (SSE2 always, AVX2 with FMA where present).  A kernel is written once over
// a vector type V and compiled twice, the four-lane copy in a function marked
// for AVX2 and FMA; its running sums are kept as N sums of every Nth term, held in the
// same order at either width, so that every machine gives the same bits.
// Internal to the library.
#pragma once

#include <immintrin.h>

#include <cstddef>

namespace fir::detail {

typedef double Lanes2 __attribute__((vector_size(16)));
typedef double Lanes4 __attribute__((vector_size(32)));

// Whether the four-lane copies can run here: AVX2, and the fused
// multiply-add that every processor with it has, for exact products.
inline bool has_avx2_fma() {
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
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
inline void splat(double& v, double x) {
  v = x;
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

namespace fir::detail {

// Double-double arithmetic lane by lane: a value is hi + lo with |lo| at most
// half a unit of hi, 106 bits in all, more than the x87 extended format's 64,
// and in four lanes faster than that format, whose division is not pipelined
// (the weights of 501 nodes: 300 us against 448).  The products' rounding
// errors are exact, by the fused multiply-add on four lanes and by Dekker's
// splitting on two, so that every width gives the same bits.
template <class V>
struct Double2 {
  V hi, lo;
};

// s + e = a + b exactly (Knuth).
template <class V>
inline Double2<V> two_sum(const V& a, const V& b) {
  const V s = a + b, bb = s - a;
  return {s, (a - (s - bb)) + (b - bb)};
}
// The same for |a| >= |b| (Dekker).
template <class V>
inline Double2<V> fast_two_sum(const V& a, const V& b) {
  const V s = a + b;
  return {s, b - (s - a)};
}
// p + e = a b exactly: in four lanes by the fused multiply-add, in two by
// splitting each factor into halves of 26 bits; both give the same e.
[[gnu::target("avx2,fma")]] inline Double2<Lanes4> two_product(const Lanes4& a, const Lanes4& b) {
  const Lanes4 p = a * b;
  return {p, reinterpret_cast<Lanes4>(_mm256_fmsub_pd(reinterpret_cast<__m256d>(a),
                                                      reinterpret_cast<__m256d>(b),
                                                      reinterpret_cast<__m256d>(p)))};
}
template <class V>
inline Double2<V> two_product(const V& a, const V& b) {
  V split;
  splat(split, 134217729.0);  // 2^27 + 1
  const V ta = split * a, tb = split * b;
  const V ah = ta - (ta - a), al = a - ah, bh = tb - (tb - b), bl = b - bh;
  const V p = a * b;
  return {p, ((ah * bh - p) + ah * bl + al * bh) + al * bl};
}
template <class V>
inline Double2<V> add(const Double2<V>& x, const Double2<V>& y) {
  const Double2<V> s = two_sum(x.hi, y.hi);
  return fast_two_sum(s.hi, s.lo + (x.lo + y.lo));
}
template <class V>
inline Double2<V> multiply(const Double2<V>& x, const Double2<V>& y) {
  const Double2<V> p = two_product(x.hi, y.hi);
  return fast_two_sum(p.hi, p.lo + (x.hi * y.lo + x.lo * y.hi));
}
// x / y by one division: q1 = x / y to a few units, then the remainder
// x - q1 y, exact but for its last terms, over y again.
template <class V>
inline Double2<V> divide(const Double2<V>& x, const Double2<V>& y) {
  V one;
  splat(one, 1.0);
  const V rho = one / y.hi;
  const V q1 = x.hi * rho;
  const Double2<V> p = two_product(q1, y.hi);
  const V r = (((x.hi - p.hi) - p.lo) + x.lo) - q1 * y.lo;
  return fast_two_sum(q1, r * rho);
}

}  // namespace fir::detail

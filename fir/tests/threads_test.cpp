// Options::threads = 1 runs a design, its verification included, on the
// calling thread alone.  Every thread the process starts is counted where
// it is started, in pthread_create, which this program takes over and
// passes on: whatever starts a thread, by whatever means, is seen.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <vector>

#include "fir/fir.h"

namespace {

std::atomic<int> started{0};

}  // namespace

extern "C" int pthread_create(pthread_t* __restrict thread, const pthread_attr_t* __restrict attr,
                              void* (*start)(void*), void* __restrict arg) noexcept {
  using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const auto next = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
  started.fetch_add(1);
  return next(thread, attr, start, arg);
}

namespace {

using fir::Band;
using fir::Spec;
using fir::Symmetry;

TEST(Threads, OneThreadStartsNone) {
  // Long enough that every step would split, and the verification too.
  const std::vector<Spec> specs = {
      {3001, Symmetry::symmetric, {Band::constant(0, 0.2, 1), Band::constant(0.205, 0.5, 0)}},
      {2000, Symmetry::antisymmetric, {Band::constant(0.002, 0.498, 1)}},
  };
  for (const Spec& s : specs) {
    SCOPED_TRACE(s.length);
    fir::Options one, eight;
    one.threads = 1;
    eight.threads = 8;
    int before = started.load();
    const fir::Result r = fir::design(s, one);
    ASSERT_TRUE(r.converged()) << r.message;
    EXPECT_EQ(started.load(), before) << "threads started by a design asked for one";
    before = started.load();
    const fir::Verification v = fir::verify(r.taps, s, one);
    EXPECT_FALSE(v.refusal);
    EXPECT_EQ(started.load(), before) << "threads started by a verification asked for one";
    // The count sees the threads a design asked for more starts.
    before = started.load();
    EXPECT_EQ(fir::design(s, eight).taps, r.taps);
    EXPECT_GT(started.load(), before);
  }
}

}  // namespace

// What a design or a verification runs on, decided once from its options and
// the processor and passed to every step: the threads it may start and the
// lane width of its sums.  Neither changes a bit of the result; both change
// its time.  Internal to the library; it knows nothing of the exchange, so
// that verify() can take it too.
#pragma once

#include <cstddef>
#include <functional>

#include "fir/fir.h"
#include "fir/lanes.h"

namespace fir::detail {

class Halt;  // halt.h

struct Context {
  // The most threads a step runs at once, the calling one included: 1 starts
  // none.
  int threads = 1;
  // The four-lane copies of the kernels (lanes.h), where the processor runs
  // them; else the two-lane ones, which give the same bits.
  bool wide = has_avx2_fma();
};

// The context of Options::threads (0: every hardware thread) on this
// processor.
Context make_context(const Options& options);

// fn(begin, end) over [0, count) split into contiguous chunks, one per
// thread, at most context.threads and each of `grain` items at least (a
// thread costs tens of microseconds to start); the first chunk runs on the
// calling thread.  Every element is computed the same way whatever the split.
void parallel_for(std::size_t count, const Context& context, std::size_t grain,
                  const std::function<void(std::size_t, std::size_t)>& fn);
// The same in slices of `grain` items (64 at least), looking at `halt`
// before each: once it says stop, the slices not begun are left undone.
void parallel_for(std::size_t count, const Context& context, std::size_t grain, const Halt* halt,
                  const std::function<void(std::size_t, std::size_t)>& fn);

}  // namespace fir::detail

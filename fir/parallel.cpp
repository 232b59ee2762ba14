// Threads inside one design or verification (context.h): contiguous chunks
// of independent work, each on its own std::thread, joined before the step
// ends.  No pool, no state kept between calls.
#include <algorithm>
#include <thread>
#include <vector>

#include "fir/context.h"
#include "fir/halt.h"
#include "fir/policy.h"

namespace fir::detail {

Context make_context(const Options& options) {
  Context context;
  if (options.threads > 0) {
    context.threads = options.threads;
  } else {
    // Read once: it comes from a file, which a short verification would
    // otherwise read every time.
    static const unsigned hw = std::thread::hardware_concurrency();
    context.threads = hw == 0 ? 1 : static_cast<int>(hw);
  }
  return context;
}

void parallel_for(std::size_t count, const Context& context, std::size_t grain,
                  const std::function<void(std::size_t, std::size_t)>& fn) {
  // Starting a thread costs tens of microseconds: split only work that
  // gives every thread at least `grain` items.
  const std::size_t most = std::max<std::size_t>(1, count / std::max<std::size_t>(1, grain));
  const std::size_t parts = std::min(static_cast<std::size_t>(std::max(context.threads, 1)), most);
  if (parts <= 1) {
    fn(0, count);
    return;
  }
  std::vector<std::thread> pool;
  pool.reserve(parts - 1);
  const std::size_t chunk = (count + parts - 1) / parts;
  for (std::size_t p = 1; p < parts; ++p) {
    const std::size_t begin = std::min(count, p * chunk);
    const std::size_t end = std::min(count, begin + chunk);
    pool.emplace_back([&fn, begin, end] { fn(begin, end); });
  }
  fn(0, std::min(count, chunk));
  for (std::thread& t : pool) t.join();
}

void parallel_for(std::size_t count, const Context& context, std::size_t grain, const Halt* halt,
                  const std::function<void(std::size_t, std::size_t)>& fn) {
  if (halt == nullptr) {
    parallel_for(count, context, grain, fn);
    return;
  }
  // A slice of at least kSlice items, so that what a call sets up (working
  // space) is spread over many.
  const std::size_t slice = std::max<std::size_t>(grain, kSlice);
  parallel_for(count, context, grain, [&](std::size_t begin, std::size_t end) {
    for (std::size_t from = begin; from < end && !(*halt)(); from += slice)
      fn(from, std::min(end, from + slice));
  });
}

}  // namespace fir::detail

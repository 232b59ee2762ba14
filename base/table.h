// Table<T, N>: a fixed table of N entries indexed from 1, as every table of
// the program is.  In checked builds (Debug, sanitizers, tests) an index
// outside 1..N stops the program at once, so a write past a table cannot
// silently spill into the next field of a record.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace remezfir {

template <typename T, int N>
class Table {
 public:
  static constexpr int kSize = N;

  T& operator()(int i) {
    check(i);
    return cells_[i - 1];
  }
  const T& operator()(int i) const {
    check(i);
    return cells_[i - 1];
  }

 private:
  static void check([[maybe_unused]] int i) {
#if defined(REMEZFIR_CHECKED)
    if (i < 1 || i > N) {
      std::fprintf(stderr, "remezfir: table index %d outside 1..%d\n", i, N);
      std::abort();
    }
#endif
  }

  T cells_[N] = {};
};

}  // namespace remezfir

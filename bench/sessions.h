// The designs measured by the benchmarks, each as the answers of a session
// of that one design (ending with a filter length of 0), and the streams that
// run them in memory without allocating.
#pragma once

#include <cstddef>
#include <string_view>

#include "console/console.h"
#include "support/memio.h"

namespace remezfir::bench {

struct Session {
  const char* name;
  std::string_view answers;
};

// examples/lowpass32.in; a 128-tap lowpass with a transition band of 0.01;
// a 127-tap Hilbert transformer; a 64-tap full-band differentiator; and for
// comparison a 128-tap lowpass with the example's bands.
inline constexpr Session kSessions[] = {
    {"lowpass32", "32\n1\n2\n0\n0\n0.1\n0.15\n0.5\n1\n1\n0\n1\n0\n0\n0\n"},
    {"lowpass128", "128\n1\n2\n0\n0\n.1\n.11\n.5\n1\n1\n0\n1\n0\n0\n0\n"},
    {"hilbert127", "127\n3\n1\n0\n.02\n.48\n1\n1\n0\n0\n0\n"},
    {"differ64", "64\n2\n1\n0\n0\n.5\n1\n1\n0\n0\n0\n"},
    {"lowpass128wide", "128\n1\n2\n0\n0\n0.1\n0.15\n0.5\n1\n1\n0\n1\n0\n0\n0\n"},
};

using remezfir::testing::ViewSource;

// Takes everything and keeps only the count.
class CountSink : public ByteSink {
 public:
  long write(const char*, std::size_t n) override {
    bytes += n;
    return static_cast<long>(n);
  }
  std::size_t bytes = 0;
};

}  // namespace remezfir::bench

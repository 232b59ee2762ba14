// onerun NAME [COUNT]: runs the session of one benchmark design COUNT times
// (default 1) in-process, for instruction counts under callgrind.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench/sessions.h"
#include "design/design.h"

int main(int argc, char** argv) {
  using namespace remezfir::bench;
  const int count = argc > 2 ? std::atoi(argv[2]) : 1;
  for (const Session& s : kSessions) {
    if (argc < 2 || std::strcmp(argv[1], s.name) != 0) continue;
    int status = 0;
    for (int i = 0; i < count; ++i) {
      ViewSource in(s.answers);
      CountSink out;
      status |= remezfir::run_program(in, out);
    }
    return status;
  }
  std::fprintf(stderr, "usage: onerun NAME [COUNT], NAME one of:");
  for (const Session& s : kSessions) std::fprintf(stderr, " %s", s.name);
  std::fprintf(stderr, "\n");
  return 2;
}

/*
 * Keeps one process-wide stack of routine names, pushed and popped by scoped guards.
 */
#include "console/track.h"

#include <cstdlib>

namespace remezfir {

Tracking& tracking() {
  static Tracking state;
  return state;
}

const char* current_routine() {
  const Tracking& t = tracking();
  return t.depth > 0 ? t.stack[t.depth - 1] : nullptr;
}

Routine::Routine(const char* name) {
  Tracking& t = tracking();
  if (t.depth >= kMaxActivations) std::abort();  // the call tree is fixed and shallow
  t.stack[t.depth++] = name;
}

Routine::~Routine() {
  --tracking().depth;
}

// Call with no guard alive: a later destructor would take depth below zero.
void reset_tracking() {
  tracking().depth = 0;
}

}  // namespace remezfir

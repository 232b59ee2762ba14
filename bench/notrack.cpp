// Stands in for console/track.cpp in a REMEZFIR_NO_TRACKING build, which
// exists only to measure what the routine guards cost: the guards are no-ops
// there, so no routine is ever announced and a diagnostic names none.
#include "console/track.h"

namespace remezfir {

Tracking& tracking() {
  static Tracking state;
  return state;
}

const char* current_routine() {
  return nullptr;
}

void reset_tracking() {}

}  // namespace remezfir

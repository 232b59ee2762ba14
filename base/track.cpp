#include "base/track.h"

#include <cstdlib>

namespace remezfir {

void Tracking::enter(const char* name) {
  if (depth_ >= kMaxActivations) std::abort();  // the call tree is fixed and shallow
  stack_[depth_++] = name;
}

}  // namespace remezfir

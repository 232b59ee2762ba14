// Routine tracking: which announced routine is running, so that a run-time
// diagnostic can name it.  Every routine of the program (MAIN, EFF, WATE,
// ERROR, REMEZ, D, GEE, OUCH) announces itself with a `Routine` guard on entry;
// the guard withdraws it on return.  The statement line is not tracked per
// statement: each place that can fail records its own source line (see
// `Where` in diag.h), which shows the same thing at no cost.
//
// Each session owns its Tracking; nothing here is shared between sessions.
// A failure unwinds through the guards without withdrawing them, so where it
// is caught the tracking still shows the routines active when it was raised:
// `locate` completes the RunError from them, `unwind_to` then withdraws them.
#pragma once

#include <exception>

#include "base/diag.h"

namespace remezfir {

class Tracking {
 public:
  // The activation stack never grows beyond MAIN, REMEZ and one helper.
  static constexpr int kMaxActivations = 8;

  // A tracking serves the routines entered in the context it is made in: a
  // session makes its own at its start (even one run from a destructor while
  // another exception unwinds).
  Tracking() : failures_(std::uncaught_exceptions()) {}

  // Name of the innermost announced routine, or nullptr before MAIN starts.
  const char* current_routine() const { return depth_ > 0 ? stack_[depth_ - 1] : nullptr; }
  int depth() const { return depth_; }

  // The failure `e`, raised while this tracking was in effect, with the
  // routine and the call depth at the point it was raised.
  RunError locate(RunError e) const {
    e.routine = current_routine();
    e.depth = depth_;
    return e;
  }

  // Withdraws every routine announced beyond `depth` (after a failure has
  // been caught at that depth).
  void unwind_to(int depth) {
    if (depth < depth_) depth_ = depth;
  }

 private:
  friend class Routine;
  void enter(const char* name);
  // Withdraws the innermost routine, unless it is left by a failure.
  void leave() {
    if (std::uncaught_exceptions() == failures_) --depth_;
  }

  const char* stack_[kMaxActivations] = {};
  int depth_ = 0;
  int failures_;  // exceptions in flight when the tracking was made
};

// Announces a routine in `tracking` for the lifetime of the guard (RTENTR /
// RTLEAV).  When the routine is left by a failure the announcement stays, for
// `Tracking::locate`.
class Routine {
 public:
#if defined(REMEZFIR_NO_TRACKING)  // cost measurements only: the guard does nothing
  Routine(Tracking&, const char*) {}
#else
  Routine(Tracking& tracking, const char* name) : tracking_(tracking) {
    tracking_.enter(name);
  }
  ~Routine() {
    tracking_.leave();
  }
#endif
  Routine(const Routine&) = delete;
  Routine& operator=(const Routine&) = delete;

#if !defined(REMEZFIR_NO_TRACKING)
 private:
  Tracking& tracking_;
#endif
};

}  // namespace remezfir

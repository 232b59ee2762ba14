// Routine tracking: which announced routine is running, so that a run-time
// diagnostic can name it.  Every routine of the program (MAIN, EFF, WATE,
// ERROR, REMEZ, D, GEE, OUCH) announces itself with a `Routine` guard on entry;
// the guard withdraws it on return.  The statement line is not tracked per
// statement: each place that can fail records its own source line (see
// `Where` in diag.h), which shows the same thing at no cost.
#pragma once

namespace remezfir {

// The activation stack never grows beyond MAIN, REMEZ and one helper.
constexpr int kMaxActivations = 8;

struct Tracking {
  const char* stack[kMaxActivations] = {};
  int depth = 0;
};

Tracking& tracking();

// Name of the innermost announced routine, or nullptr before MAIN starts.
const char* current_routine();

// Announces a routine for the lifetime of the guard (RTENTR / RTLEAV).
class Routine {
 public:
#if defined(REMEZFIR_NO_TRACKING)  // cost measurements only: the guard does nothing
  explicit Routine(const char*) {}
#else
  explicit Routine(const char* name);
  ~Routine();
#endif
  Routine(const Routine&) = delete;
  Routine& operator=(const Routine&) = delete;
};

// Forgets every activation (a new run in the same process).
void reset_tracking();

}  // namespace remezfir

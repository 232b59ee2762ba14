// MAIN: program start and the loop of design runs.
#include <memory>

#include "base/track.h"
#include "console/endrun.h"
#include "design/design.h"
#include "remez/remez.h"

namespace remezfir {

void start_program(Program& p) {
  p.dr.PIVAL = r64(4.0L * wide(xatan(1.0)));
  p.ws.TWOPI = r64(2.0L * wide(p.dr.PIVAL));
  p.dr.LMAXF = kMaxFilterLength;
}

Refusal compute_design(Program& p, ExchangeSink& sink, ExchangeEnd& end) {
  if (const Refusal r = build_grid(p); r != Refusal::kNone) return r;
  transform_problem(p);
  end = REMEZ(p.ws, p.rs, p.track, sink);
  assemble_taps(p);
  return Refusal::kNone;
}

void design_run(Program& p, Console& con) {
  read_specification(p, con);
  ConsoleProgress progress(con);
  ExchangeEnd end{};
  if (compute_design(p, progress, end) != Refusal::kNone) refuse_specification(p.track, con);
  write_report(p, con);
}

namespace {

// The end of the run on the console; returns the exit status.
int end_run(Console& con, const RunError& e, ByteSink* fallback) {
  RTDIAG(con, e, fallback);
  return 1;
}

}  // namespace

int run_session(Program& p, ByteSource& in, ByteSink& out, ByteSink* fallback) {
  p = Program{};
  Console con(in, out);
  Tracking& track = p.track;
  // MAIN stays announced while the run ends, so that a failure to write the
  // stop text is located in MAIN too.
  Routine routine(track, "MAIN");
  const int main_depth = track.depth();
  try {
    start_program(p);
    for (;;) design_run(p, con);
  } catch (const StopRun& stop) {
    track.unwind_to(main_depth);
    try {
      write_stop(con);
    } catch (const RunError& e) {
      const RunError located = track.locate(e);
      track.unwind_to(main_depth);
      return end_run(con, located, fallback);
    }
    return stop.status;
  } catch (const RunError& e) {
    const RunError located = track.locate(e);
    track.unwind_to(main_depth);
    return end_run(con, located, fallback);
  }
}

int run_program(ByteSource& in, ByteSink& out, ByteSink* fallback) {
  const auto p = std::make_unique<Program>();
  return run_session(*p, in, out, fallback);
}

}  // namespace remezfir

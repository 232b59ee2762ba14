// MAIN: program start and the loop of design runs.
#include "console/endrun.h"
#include "console/track.h"
#include "design/design.h"
#include "remez/remez.h"

namespace remezfir {

void start_program(Program& p) {
  p.dr.LUIN = 0;
  p.rs.LUOUT = 0;
  p.dr.PIVAL = r64(4.0L * xatan(1.0));
  p.ws.TWOPI = r64(2.0L * p.dr.PIVAL);
  p.dr.LMAXF = 128;
}

void design_run(Program& p, Console& con) {
  read_specification(p, con);
  build_grid(p, con);
  transform_problem(p);
  REMEZ(p.ws, p.rs, con);
  assemble_taps(p);
  write_report(p, con);
}

namespace {

// The end of the run on the console; returns the exit status.
int end_run(Console& con, const RunError& e, ByteSink* fallback) {
  RTDIAG(con, e, fallback);
  return 1;
}

}  // namespace

int run_program(ByteSource& in, ByteSink& out, ByteSink* fallback) {
  reset_tracking();
  Console con(in, out);
  static Program program;  // the records live for the whole program
  program = Program{};
  // MAIN stays announced while the run ends, so that a failure to write the
  // stop text is located in MAIN too.
  Routine routine("MAIN");
  try {
    start_program(program);
    for (;;) design_run(program, con);
  } catch (const StopRun& stop) {
    try {
      write_stop(con);
    } catch (const RunError& e) {
      return end_run(con, e, fallback);
    }
    return stop.status;
  } catch (const RunError& e) {
    return end_run(con, e, fallback);
  }
}

}  // namespace remezfir

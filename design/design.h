// The design driver: MAIN's design runs, phase by phase.  Each phase works on
// the records handed to it, so tests and other front ends can run any of them
// without the dialogue.
#pragma once

#include "console/console.h"
#include "design/records.h"

namespace remezfir {

// Everything a run of the program holds: the two shared records and the
// driver's tables.  Zero-filled at start but for the band label.
struct Program {
  WORKSPACE ws;
  RUNSTATE rs;
  DRIVER dr;
};

// Program start: units, PIVAL, TWOPI, LMAXF.
void start_program(Program& p);

// Specification dialogue and validation.  Ends the run (StopRun) on a filter
// length of 0 or after the input error line.
void read_specification(Program& p, Console& con);

// ERROR: writes the input error line.
void ERROR(Console& con);

// A refused specification: the input error line, then the plain stop (status 1).
[[noreturn]] void refuse_specification(Console& con);

// Dense grid: FGRID, DGRID, WGRID, NGPTS from the band table.  Refuses a grid
// beyond the tables' capacity with the input error line.
void build_grid(Program& p, Console& con);

// Band functions: desired response and weight at frequency F of band IBAND.
real32 EFF(real32 F, const Table<real32, kMaxBands>& BDES, const Table<real32, kMaxBands>& BWGT,
           int16 IBAND, int16 JTYPE);
real32 WATE(real32 F, const Table<real32, kMaxBands>& BDES, const Table<real32, kMaxBands>& BWGT,
            int16 IBAND, int16 JTYPE);

// Problem transformation and first extremal set (then MAIN calls REMEZ).
void transform_problem(Program& p);

// Impulse response assembly: HRESP from ACOEF.
void assemble_taps(Program& p);

// Design report.
void write_report(Program& p, Console& con);

// One design run: dialogue, grid, transformation, REMEZ, assembly, report.
void design_run(Program& p, Console& con);

// The whole program on the given streams; returns the exit status
// (0 after a filter length of 0, 1 after the input error line or a diagnostic).
// A diagnostic that the output stream refuses goes to `fallback`, if given.
int run_program(ByteSource& in, ByteSink& out, ByteSink* fallback = nullptr);

}  // namespace remezfir

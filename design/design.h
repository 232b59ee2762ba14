// The design driver: MAIN's design runs, phase by phase.  Each phase works on
// the records handed to it, so tests and other front ends can run any of them
// without the dialogue.
#pragma once

#include "base/track.h"
#include "console/console.h"
#include "design/records.h"
#include "remez/remez.h"

namespace remezfir {

// Everything a session of the program holds: the engine's records, the
// driver's tables and the session's routine tracking.  Zero-filled at start
// but for the band label.  Sessions share nothing: each owns its Program.
struct Program {
  WORKSPACE ws;
  RUNSTATE rs;
  DRIVER dr;
  Tracking track;
};

// The grid density taken for an answer of 0 or less.
constexpr int16 kDefaultGridDensity = 16;

// Program start: PIVAL, TWOPI, LMAXF.
void start_program(Program& p);

// Specification dialogue and validation.  Ends the run (StopRun) on a filter
// length of 0 or after the input error line.
void read_specification(Program& p, Console& con);

// Steps 12-14 of the dialogue: LNEG, LODD and NCOS from NFILT and JTYPE.
void set_symmetry(Program& p);

// The classic program's checks of a specification.  The dialogue makes the
// first three where it reads the values, the grid the last two; a failed
// check refuses the specification with the input error line.
enum class Refusal {
  kNone,
  kLength,     // NFILT outside 3..LMAXF
  kBandCount,  // more than kMaxBands bands
  kType,       // JTYPE outside 1..3
  kGridFull,   // the dense grid would overflow its kMaxGrid places
  kGridShort,  // fewer than NCOS+1 grid points
};
Refusal check_length(const DRIVER& dr);
Refusal check_band_count(const DRIVER& dr);
Refusal check_type(const DRIVER& dr);
// The reason of a refusal in words (empty for kNone).
const char* refusal_text(Refusal r);

// ERROR: writes the input error line.
void ERROR(Tracking& track, Console& con);

// A refused specification: the input error line, then the plain stop (status 1).
[[noreturn]] void refuse_specification(Tracking& track, Console& con);

// Dense grid: FGRID, DGRID, WGRID, NGPTS from the band table.  A grid beyond
// the tables' capacity, or too short for the first extremal set, is refused.
Refusal build_grid(Program& p);

// Band functions: desired response and weight at frequency F of band IBAND.
real32 EFF(Tracking& track, real32 F, const Table<real32, kMaxBands>& BDES,
           const Table<real32, kMaxBands>& BWGT, int16 IBAND, int16 JTYPE);
real32 WATE(Tracking& track, real32 F, const Table<real32, kMaxBands>& BDES,
            const Table<real32, kMaxBands>& BWGT, int16 IBAND, int16 JTYPE);

// Problem transformation and first extremal set (then MAIN calls REMEZ).
void transform_problem(Program& p);

// Impulse response assembly: HRESP from ACOEF.
void assemble_taps(Program& p);

// Grid, transformation, REMEZ and assembly: the design after the dialogue.
// Returns the grid's refusal (then nothing else is done) or kNone; the
// exchange's end is left in `end`.
Refusal compute_design(Program& p, ExchangeSink& sink, ExchangeEnd& end);

// The report's figures of band K: its deviation, and (from the deviation
// held in BDEV(K)) the deviation in decibels.
real32 band_deviation(const Program& p, int16 K);
real32 band_deviation_db(const DRIVER& dr, int16 K);

// Design report.
void write_report(Program& p, Console& con);

// The exchange's progress on the console: each iteration's deviation line and
// the failure-to-converge block.
class ConsoleProgress final : public ExchangeSink {
 public:
  explicit ConsoleProgress(Console& con) : con_(con) {}
  void deviation(real64 DELTA, Where where) override;
  void failure_to_converge(int16 ITCNT, Where where) override;

 private:
  Console& con_;
};

// One design run: dialogue, grid, transformation, REMEZ, assembly, report.
void design_run(Program& p, Console& con);

// The whole program on the given streams, in `p` (started afresh); returns
// the exit status (0 after a filter length of 0, 1 after the input error line
// or a diagnostic).  A diagnostic that the output stream refuses goes to
// `fallback`, if given.  The records stay in `p` for inspection.
int run_session(Program& p, ByteSource& in, ByteSink& out, ByteSink* fallback = nullptr);

// The same in records of its own.
int run_program(ByteSource& in, ByteSink& out, ByteSink* fallback = nullptr);

}  // namespace remezfir

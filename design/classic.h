// design_classic: the classic program's design for front ends that do not
// hold the dialogue.  A specification in, the figures of the report out (or
// the program's refusal, or the diagnostic a design ran into), computed by
// the same engine and driver phases as the console program, with the same
// arithmetic: the values are those the program computes for the same answers.
//
// Inputs.  Each real (band edges, values, weights) is stored as the real
// field read stores the real64 value of a typed number: rounded once to the
// nearest real32.  So a double equal to the real64 value of the typed text
// gives exactly what the dialogue holds; in particular any double typed as
// its shortest round-trip decimal form (std::to_chars), when that fits the
// read's 20 columns.  A typed decimal with more than 17 significant digits
// may instead round (in two steps, through real64) to a real32 other than the
// one nearest the decimal itself, or other than float(d) for the double d
// nearest it: pass the double the program itself would read to get the same.
// Values the read refuses (beyond about 3.4E+38, or not a number) are refused.
//
// Thread-safe: every call works in records of its own.
#pragma once

#include <string>
#include <vector>

namespace remezfir {

struct ClassicBand {
  double lo, hi;  // band edges, cycles per sample (0 .. 0.5)
  double value;   // desired gain, or the slope for the differentiator
  double weight;
};

struct ClassicSpec {
  int length;                      // filter length, 3 .. 128
  int type;                        // 1 multiple band, 2 differentiator, 3 Hilbert
  std::vector<ClassicBand> bands;  // 1 .. 10 bands
  int grid_density = 0;            // 0 (or less) = default 16; at most 32767
};

struct ClassicBandResult {
  double lo, hi, value, weight;  // the band as held (real32, widened exactly)
  double deviation;              // the final deviation over the band's weight
  double deviation_db;           // type 1 only, else NaN
};

struct ClassicResult {
  bool refused = false;
  std::string refusal;       // the classic program's own check, in words
  std::vector<double> taps;  // all N, the real32 values the program holds, widened exactly
  std::vector<ClassicBandResult> bands;
  std::vector<double> extremal_frequencies;  // the NCOS+1 of the report
  int iterations = 0;                        // exchange iterations run (one DEVIATION line each)
  bool converged = false;
  std::string diagnostic;  // a run-time diagnostic's text if the design hit one, else empty

  // Beyond the report's figures:
  std::vector<double> iteration_deviations;  // each iteration's DEVIATION, signed (real64)
  double deviation = 0;                      // the final deviation (real64)
  bool stalled = false;     // the deviation stopped growing: the failure-to-converge block
  int diagnostic_code = 0;  // the diagnostic's error code, 0 when none
  int grid_points = 0;      // dense grid points used
};

// Refusals come from the classic checks, in the dialogue's order (length,
// number of bands, grid density, the values' read, type, then the grid), and
// from what has no answer in the dialogue: a length of 0 (there it ends the
// program), no band at all, a grid density beyond what its read holds.
// When a diagnostic is set, the figures computed before it are filled: taps,
// extremal frequencies and iterations when it arose in the band deviations.
ClassicResult design_classic(const ClassicSpec& spec);

}  // namespace remezfir

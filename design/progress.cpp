// The exchange's progress on the console.  Each record is written at the
// engine's statement that reports it, so that a failing write is located
// there, in the routine that reports.
#include "console/fields.h"
#include "design/design.h"

namespace remezfir {

void ConsoleProgress::deviation(real64 DELTA, Where where) {
  Record line(" DEVIATION = ");
  put_fixed(line, DELTA, 12, 9);
  con_.PUTREC(line, where);
}

void ConsoleProgress::failure_to_converge(int16 ITCNT, Where where) {
  con_.PUTREC(" ************ FAILURE TO CONVERGE **********", where);
  con_.PUTREC("0PROBABLE CAUSE IS MACHINE ROUNDING ERROR", where);
  Record count("0NUMBER OF ITERATIONS =");
  put_int(count, ITCNT, 4);
  con_.PUTREC(count, where);
  con_.PUTREC("0IF THE NUMBER OF ITERATIONS EXCEEDS 3,", where);
  con_.PUTREC("0THE DESIGN MAY BE CORRECT, BUT SHOULD BE VERIFIED WITH AN FFT", where);
}

}  // namespace remezfir

// The end of a run on the console: the plain stop text and the run-time
// diagnostic, with their exact line forms.
#pragma once

#include "base/diag.h"
#include "console/console.h"

namespace remezfir {

// Plain stop: finishes an open line, sends an owed line end, then
// "Stop - Program terminated." and CR LF.
void write_stop(Console& con);

// The run-time diagnostic, written straight to the output stream (no carriage
// control), then the owed line end.  When the output stream itself refuses
// the diagnostic, it goes to `fallback` (standard error) instead, if given.
void RTDIAG(Console& con, const RunError& e, ByteSink* fallback);

// The diagnostic's text, CR LF line ends included (without the owed line end
// the console sends after it).  Writes at most `cap` bytes; returns the length.
size_t format_diagnostic(const RunError& e, char* buf, size_t cap);

}  // namespace remezfir

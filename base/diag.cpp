/*
 * Turns failures and the plain stop into thrown values of two separate types, so a handler can
 * tell them apart; arithmetic failures take their text from the code and leave through the same
 * throw as input and output errors.
 */
#include "base/diag.h"

namespace remezfir {

const char* arith_message(DiagCode code) {
  switch (code) {
    case kSignedOverflow:
      return "signed math overflow";
    case kDivideByZero:
      return "REAL divide by zero";
    case kRealOverflow:
      return "REAL math overflow";
    case kRealIndefinite:
      return "REAL Indefinite (uninitialized or previous error)";
    case kSqrtNegative:
      return "SQRT of negative argument";
    case kLogNonPositive:
      return "LN of non-positive argument";
    case kArctanZero:
      return "ARCTAN argument zero";
    case kSinCosRange:
      return "SIN or COS argument range";
    default:
      return "";
  }
}

void raise_io(std::uint16_t code, const char* message, std::int16_t status, Where where) {
  // The routine and the depth are the session's: Tracking::locate adds them.
  throw RunError{code, message, status, nullptr, where.line(), where.file_name(), 0};
}

void raise_arith(DiagCode code, Where where) {
  raise_io(code, arith_message(code), 0, where);
}

void STOPRN(int status) {
  throw StopRun{status};
}

// Either slash counts as a separator, so "a\b/c.cpp" gives "c.cpp"; a path without one comes back
// whole. The result points into `path` and lives no longer than it.
const char* base_name(const char* path) {
  const char* base = path;
  for (const char* p = path; *p; ++p)
    if (*p == '/' || *p == '\\') base = p + 1;
  return base;
}

}  // namespace remezfir

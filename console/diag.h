// The two ends of a run, as values the program raises and one runner turns
// into output: the plain stop (`StopRun`) and the run-time diagnostic
// (`RunError`).  Raising unwinds to the runner (run_program), which writes the
// stop text or the diagnostic through the console and picks the exit status.
#pragma once

#include <cstdint>
#include <source_location>

namespace remezfir {

using Where = std::source_location;

// Diagnostic codes of the catalogue.
enum DiagCode : std::uint16_t {
  kSignedOverflow = 2054,
  kLongOverflow = 2201,
  kDivideByZero = 2100,
  kRealOverflow = 2101,
  kRealIndefinite = 2136,
  kSqrtNegative = 2104,
  kLogNonPositive = 2105,
  kArctanZero = 2131,
  kSinCosRange = 2102,
  kDataFormatReal = 1236,
  kIntRange = 1251,
  kLineTooLong = 1273,
  kNotInteger = 1274,
  kEndOfInput = 1298,
  kDeviceFull = 1028,
};

// A run-time failure, captured where it happened: the innermost announced
// routine and the source line and file of the failing statement.
struct RunError {
  std::uint16_t code;
  const char* message;
  std::int16_t status;  // 0: not shown
  const char* routine;  // innermost announced routine at the failure
  std::uint32_t line;   // source line of the failing statement
  const char* file;     // source file of the failing statement (full path)
  int depth = 0;        // number of announced routines active at the failure
};

// The plain stop; `status` is the exit status (0 normal end, 1 after the
// input error line).
struct StopRun {
  int status;
};

// Raises an arithmetic failure of the catalogue (status 0).
[[noreturn]] void raise_arith(DiagCode code, Where where);
// Raises an input or output error: kind text + " error in file USER".
[[noreturn]] void raise_io(std::uint16_t code, const char* message, std::int16_t status,
                           Where where);
// Message of an arithmetic diagnostic code.
const char* arith_message(DiagCode code);

// The program's plain stop (STOPRN): raises StopRun.
[[noreturn]] void STOPRN(int status);

// Last path component of a source file name, as the location line shows it.
const char* base_name(const char* path);

}  // namespace remezfir

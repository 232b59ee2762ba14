// The two ends of a run, as values the program raises and one runner turns
// into output: the plain stop (`StopRun`) and the run-time diagnostic
// (`RunError`).  Raising unwinds to the runner (run_program), which completes
// the diagnostic with the routine that was running (Tracking::locate), writes
// the stop text or the diagnostic through the console and picks the exit
// status.
#pragma once

#include <cstdint>
#if __has_include(<source_location>)
#include <source_location>
#endif

namespace remezfir {

// Where: the source line and file of a statement that can fail.  Used as a
// defaulted last argument (`Where where = Where::current()`), it names the
// caller's statement.  std::source_location where the C++ library has it;
// otherwise (clang 14 with GCC 12's library) the same interface on the
// compilers' __builtin_LINE and __builtin_FILE, which give the same values.
// begin Where
#if defined(__cpp_lib_source_location)
using Where = std::source_location;
#else
class Where {
 public:
  static constexpr Where current(std::uint_least32_t line = __builtin_LINE(),
                                 const char* file = __builtin_FILE()) noexcept {
    return Where(line, file);
  }
  constexpr std::uint_least32_t line() const noexcept { return line_; }
  constexpr const char* file_name() const noexcept { return file_; }

 private:
  constexpr Where(std::uint_least32_t line, const char* file) noexcept : line_(line), file_(file) {}
  std::uint_least32_t line_;
  const char* file_;
};
#endif
// end Where

// Diagnostic codes of the catalogue.
enum DiagCode : std::uint16_t {
  kSignedOverflow = 2054,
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

// A run-time failure, captured where it happened: the source line and file of
// the failing statement, and (filled in by Tracking::locate where the failure
// is caught) the innermost announced routine.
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

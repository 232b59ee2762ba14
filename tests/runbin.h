// Runs the remezfir binary on an input and captures its standard output and
// exit status.
#pragma once

#include <string>

namespace remezfir::testing {

struct Run {
  std::string out;
  int status = -1;  // exit status, or -1 when the process did not exit normally
  int signal = 0;   // the signal that ended it, if any
};

// Runs `binary` with `input` on standard input; standard output is captured,
// or goes to `stdout_path` when one is given.
Run run_binary(const std::string& binary, const std::string& input,
               const char* stdout_path = nullptr, bool close_early = false);

std::string read_file(const std::string& path);

// First difference of two byte strings, line and column, control characters
// made visible; empty when equal.
std::string first_difference(const std::string& expected, const std::string& actual);

}  // namespace remezfir::testing

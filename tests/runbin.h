// Runs the remezfir binary on an input and captures its standard output and
// exit status.
#pragma once

#include <string>
#include <vector>

namespace remezfir::testing {

struct Outcome {
  std::string out;     // standard output, when it went to a pipe
  std::string err;     // standard error
  int status = -1;     // exit status, or -1 when the process did not exit normally
  int signal = 0;      // the signal that ended it, if any
  double seconds = 0;  // wall-clock time of the run
};

struct RunSetup {
  const char* stdout_path = nullptr;  // standard output to this file instead of a pipe
  // With a marker: standard output goes through a pipe of one page, and the
  // reader closes it as soon as the marker has been read.
  const char* close_after = nullptr;
  std::vector<std::string> args = {};  // the command-line arguments after the program name
};

// Runs `binary` (with `setup.args`) with `input` on standard input (fed by a child of its own, so
// that neither side can block the other).
Outcome run_binary(const std::string& binary, const std::string& input, RunSetup setup = {});

std::string read_file(const std::string& path);

// First difference of two byte strings, line and column, control characters
// made visible; empty when equal.
std::string first_difference(const std::string& expected, const std::string& actual);

// The transcript with what an implementation chooses itself in a diagnostic
// blanked out: the location line's number and file, and the PC line.
std::string mask_location(const std::string& s);

}  // namespace remezfir::testing

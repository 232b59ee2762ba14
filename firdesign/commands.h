// The parts of the firdesign program: the design itself (the program's main
// command), its subcommands, and the outputs they share.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "frontend/frontend.h"

namespace firdesign {

// What to do after parsing: returns the exit status.
using Action = std::function<int()>;

// A subcommand: its name, its one-line help, and the set-up that adds its
// options to its CLI11 app and returns its action.  main() registers every
// entry of subcommands(); a new subcommand is one more entry there.
struct Command {
  std::string name;
  std::string help;
  std::function<Action(CLI::App& sub)> setup;
};

std::vector<Command> subcommands();
Command check_command();
Command serve_command();

// The design from a spec file, standard input or flags, and --batch.
Action add_design_options(CLI::App& app);

// The value the design command's flags describe (the design file they
// name read under them), or the refusal: the parsing of the flags and their
// laying over the file, without the outputs or the design.  For the flag
// fuzzer.
firfront::OrRefusal<nlohmann::json> design_flags_value(const std::vector<std::string>& args);

// The outputs the design and check share: --format, -o, --plot, --quantize...
struct OutputOptions {
  std::string format;  // of standard output; empty: the summary
  std::string output;  // -o FILE, the format from its extension
  std::string plot;    // --plot FILE.svg|png|pdf
  int quantize_bits = 0;
  std::optional<int> frac_bits;
  bool auto_scale = false;
  bool single_precision = false;
  bool quiet = false;
  std::size_t points = 0;  // --points N of the response table
  std::vector<double> at;  // --at F,F,... of the response table
  // The files this run reads ("-": standard input), which no output may be.
  std::vector<std::string> inputs;
};
void add_output_options(CLI::App& app, OutputOptions& out);

// The refusal of options that cannot be served, before any design: among
// them an output that is an input, or that cannot be written.
std::optional<std::string> check_output_options(const OutputOptions& out);
std::optional<firfront::QuantizeOptions> quantize_options(const OutputOptions& out);

// Writes the files and standard output for an outcome, all or nothing; the
// exit status.
int emit(const firfront::Outcome& outcome, const OutputOptions& out);

// All of the bytes to standard output; the error in words.
std::optional<std::string> write_standard_output(std::string_view bytes);

// --max-taps, for the design and check commands.
void add_max_length_option(CLI::App& app, std::size_t& max_length);

// A spec file's text ("-": standard input) as a JSON value.
firfront::OrRefusal<nlohmann::json> load_spec_value(const std::string& path);

// Prints "firdesign: MESSAGE" on standard error and returns 1.
int fail(const std::string& message);

}  // namespace firdesign

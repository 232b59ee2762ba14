// Fuzz target: arbitrary bytes as firdesign's command line (the arguments
// split at NUL bytes), through its own flag parsing, the flags laid over a
// spec file, the design-file reader and a design capped as the design-file
// fuzzer's is.
// Each input must end in a refusal with a message or a design with taps and
// an exit status of 0 or 2.  The run is held in an empty folder of its own
// and arguments naming other files are left out, so that nothing but "."
// and ".." can be read and nothing is ever written.
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "firdesign/commands.h"

namespace {

char folder[] = "/tmp/flagfuzz.XXXXXX";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (!::mkdtemp(folder) || ::chdir(folder) != 0) std::abort();
  std::atexit([] { ::rmdir(folder); });  // empty: nothing is ever written in it
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> args(1);
  for (std::size_t k = 0; k < size; ++k) {
    if (data[k] == 0)
      args.emplace_back();
    else
      args.back() += static_cast<char>(data[k]);
  }
  if (args.size() > 64) return 0;
  for (const auto& a : args) {
    // Standard input would wait; another folder's files are not the fuzzer's.
    if (a == "-" || a.find('/') != std::string::npos) return 0;
  }
  const auto value = firdesign::design_flags_value(args);
  if (!value.ok()) {
    if (value.refusal.empty()) std::abort();
    return 0;
  }
  const auto request = firfront::parse_spec_value(*value.value);
  if (!request.ok()) {
    if (request.refusal.empty()) std::abort();
    return 0;
  }
  firfront::RunOptions options;
  options.max_length = 256;
  options.max_iterations = 40;
  options.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  const firfront::Outcome outcome = firfront::run(*request.value, options);
  if (outcome.refusal) {
    if (outcome.refusal->empty()) std::abort();
    return 0;
  }
  if (outcome.result.taps.empty()) std::abort();
  (void)firfront::summary(outcome);
  const int status = firfront::exit_status(outcome);
  if (status != 0 && status != 2) std::abort();
  return 0;
}

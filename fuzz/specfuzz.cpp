// Fuzz target: arbitrary bytes as a filter spec, JSON or TOML (the first byte
// chooses), through the front end's reader, the design and every output but
// the plot.  Each input must end in a design or a refusal with a message;
// anything else (a crash, a sanitizer report, a hang caught by the time-out)
// is a finding.  Lengths and iterations are capped so that no input designs
// for long.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "frontend/classic/classic.h"
#include "frontend/frontend.h"

// "engine": "classic" as the programs take it.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  firfront::enable_classic_engine();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const bool toml = data[0] & 1;
  const auto request = toml ? firfront::parse_spec_toml(text) : firfront::parse_spec_json(text);
  if (!request.ok()) {
    if (request.refusal.empty()) std::abort();  // a refusal always says why
    return 0;
  }
  firfront::RunOptions options;
  options.max_length = 256;
  options.max_iterations = 40;
  options.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  if (data[0] & 2)
    options.quantize = firfront::QuantizeOptions{1 + data[0] / 8, std::nullopt, (data[0] & 4) != 0};
  const firfront::Outcome outcome = firfront::run(*request.value, options);
  if (outcome.refusal) {
    if (outcome.refusal->empty()) std::abort();
    return 0;
  }
  if (outcome.result.taps.empty()) std::abort();  // designed, so there are taps
  (void)firfront::to_json(outcome).dump();
  (void)firfront::summary(outcome);
  for (auto f :
       {firfront::Format::txt, firfront::Format::csv, firfront::Format::h, firfront::Format::coe})
    (void)firfront::export_file(outcome, f);
  (void)firfront::response_curve(outcome, 64);
  const int status = firfront::exit_status(outcome);
  if (status != 0 && status != 2) std::abort();
  return 0;
}

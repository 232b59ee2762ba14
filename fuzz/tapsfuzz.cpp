// Fuzz target: arbitrary bytes as the taps file of `firdesign check` (one tap
// per line, CSV, JSON, a C header, .coe, .m or .py: every format the reader
// takes), read and, when they read, verified against a lowpass or a Hilbert
// transformer (the first byte chooses which one the taps are held to, so that
// both refusals of a mismatch of symmetry are reached too).  Each input must end in a refusal with
// a message or a check with an exit status of 0 or 2.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "frontend/frontend.h"

namespace {

const firfront::DesignRequest& spec(bool hilbert) {
  static const firfront::DesignRequest lowpass =
      *firfront::parse_spec_json(
           R"({"taps": 21, "bands": [{"edges": [0, 0.2], "gain": 1, "ripple_db": 1},
          {"edges": [0.3, 0.5], "gain": 0, "attenuation_db": 30}]})")
           .value;
  static const firfront::DesignRequest transformer =
      *firfront::parse_spec_json(
           R"({"taps": 21, "type": "hilbert", "bands": [{"edges": [0.05, 0.45], "gain": 1}]})")
           .value;
  return hilbert ? transformer : lowpass;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  auto file = firfront::read_taps_file(text);
  if (!file.ok()) {
    if (file.refusal.empty()) std::abort();  // a refusal always says why
    return 0;
  }
  const std::vector<double>& taps = file.value->taps;
  if (taps.empty()) std::abort();  // read, so there are taps
  firfront::RunOptions options;
  options.max_length = 4096;  // as firdesign's --max-taps, kept small for the fuzzer's speed
  if (data[0] & 2)
    options.quantize = firfront::QuantizeOptions{2 + data[0] / 8, std::nullopt, false};
  // As `firdesign check` runs it: the integers a file holds are the filter checked.
  firfront::Outcome o = firfront::check_taps(spec(data[0] & 1), taps, options);
  o.checked_integers = file.value->integers;
  if (o.refusal) {
    if (o.refusal->empty()) std::abort();
    return 0;
  }
  if (o.result.taps != taps) std::abort();  // the taps checked are the taps read
  (void)firfront::to_json(o).dump();
  (void)firfront::summary(o);
  const int status = firfront::exit_status(o);
  if (status != 0 && status != 2) std::abort();
  return 0;
}

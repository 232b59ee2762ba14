// Fuzz target: arbitrary bytes as the input of `firdesign --batch`, through
// the batch as the program runs it: the lines split from pieces of a size
// the first byte chooses, designed on one to three threads (capped as the
// spec fuzzer's designs are), the records written in order.  The records
// must be one line of valid JSON each (so valid UTF-8), numbered by their
// lines in rising order, one for every line that is not blank, each with
// taps or an error, and the batch's status the worst of theirs.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "firdesign/batch.h"
#include "frontend/classic/classic.h"

// "engine": "classic" as the programs take it.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  firfront::enable_classic_engine();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = 1 + data[0] % 61, jobs = 1 + (data[0] / 61) % 3;
  const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::size_t at = 0;
  const firdesign::ReadSome read = [&](char* buffer, std::size_t room) {
    const std::size_t n = std::min({piece, room, input.size() - at});
    std::memcpy(buffer, input.data() + at, n);
    at += n;
    return firfront::OrRefusal<std::size_t>{n, {}};
  };
  firfront::RunOptions options;
  options.max_length = 128;
  options.max_iterations = 30;
  const auto design = [&](const std::string& line) -> firdesign::BatchRecord {
    auto request = firfront::parse_spec_json(line);
    if (!request.ok()) return {{{"error", request.refusal}}, 1};
    firfront::RunOptions o = options;
    o.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    const auto outcome = firfront::run(*request.value, o);
    return {firfront::to_json(outcome), firfront::exit_status(outcome)};
  };
  std::string out;
  const firdesign::WriteRecord write = [&](std::string_view text) -> std::optional<std::string> {
    out += text;
    return std::nullopt;
  };
  const firdesign::BatchEnd end = firdesign::run_batch(read, jobs, design, write);
  if (end.error) std::abort();  // neither the input nor the output can fail here

  // The lines that are not blank, by their numbers.
  std::vector<std::size_t> expected;
  std::size_t number = 1, start = 0;
  for (std::size_t k = 0; k <= input.size(); ++k) {
    if (k < input.size() && input[k] != '\n') continue;
    if (k == input.size() && start == k) break;
    if (input.substr(start, k - start).find_first_not_of(" \t\r") != std::string::npos)
      expected.push_back(number);
    ++number;
    start = k + 1;
  }
  std::vector<std::size_t> seen;
  int worst = 0;
  for (std::size_t k = 0, next; k < out.size(); k = next + 1) {
    next = out.find('\n', k);
    if (next == std::string::npos) std::abort();  // every record ends its line
    const auto record = nlohmann::json::parse(out.substr(k, next - k));  // throws if not UTF-8
    if (!record.contains("error") && !record.contains("taps")) std::abort();
    const int status = record.contains("error") ? 1 : record["status"].get<int>();
    if (status == 1 || (status == 2 && worst == 0)) worst = status;
    seen.push_back(record["line"].get<std::size_t>());
  }
  if (seen != expected || end.status != worst) std::abort();
  return 0;
}

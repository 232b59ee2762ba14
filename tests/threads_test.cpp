// Sessions in threads: every golden transcript's answers run in-process, in
// 8 threads at once, several times over, must give exactly the bytes and the
// status of the serial runs (and the serial runs those of the transcripts).
// Each session owns its records and its routine tracking; a shared one shows
// here as differing output, and under ThreadSanitizer (REMEZFIR_TSAN) as a
// data race.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "design/classic.h"
#include "design/design.h"
#include "tests/memio.h"
#include "tests/runbin.h"

namespace fs = std::filesystem;
using namespace remezfir;
using remezfir::testing::first_difference;
using remezfir::testing::read_file;
using remezfir::testing::StringSink;
using remezfir::testing::ViewSource;

namespace {

constexpr int kThreads = 8;
constexpr int kRounds = 3;  // each thread runs every session this many times

struct Case {
  std::string name, input, output;
  int status = 0;
};

std::vector<Case> golden_cases() {
  std::vector<Case> cases;
  const fs::path dir = fs::path(REMEZFIR_SOURCE_DIR) / "tests/transcripts";
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.path().extension() != ".in") continue;
    Case c;
    c.name = e.path().stem().string();
    c.input = read_file(e.path().string());
    c.output = read_file((dir / (c.name + ".out")).string());
    const fs::path status = dir / (c.name + ".status");
    c.status = fs::exists(status) ? std::stoi(read_file(status.string())) : 0;
    cases.push_back(std::move(c));
  }
  std::sort(cases.begin(), cases.end(),
            [](const Case& a, const Case& b) { return a.name < b.name; });
  return cases;
}

struct Session {
  std::string out;
  int status = -1;
};

Session run_session_of(const std::string& input) {
  ViewSource in(input);
  StringSink out;
  Session r;
  r.status = run_program(in, out);
  r.out = std::move(out.text);
  return r;
}

TEST(Threads, SessionsInEightThreadsMatchTheSerialRuns) {
  const std::vector<Case> cases = golden_cases();
  ASSERT_GT(cases.size(), 20u);
  std::vector<Session> serial;
  for (const Case& c : cases) {
    serial.push_back(run_session_of(c.input));
    // In-process, the program writes what the binary writes.
    EXPECT_EQ(first_difference(c.output, serial.back().out), "") << c.name;
    EXPECT_EQ(serial.back().status, c.status) << c.name;
  }

  // Thread t starts at case t, so that different sessions overlap.
  std::atomic<int> differing{0};
  std::vector<std::vector<std::string>> failures(kThreads);
  std::vector<std::thread> pool;
  for (int t = 0; t < kThreads; ++t) {
    pool.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        for (std::size_t k = 0; k < cases.size(); ++k) {
          const std::size_t i = (k + static_cast<std::size_t>(t)) % cases.size();
          const Session r = run_session_of(cases[i].input);
          if (r.out != serial[i].out || r.status != serial[i].status) {
            ++differing;
            failures[static_cast<std::size_t>(t)].push_back(cases[i].name + ": " +
                                                            first_difference(serial[i].out, r.out));
          }
        }
      }
    });
  }
  for (std::thread& th : pool) th.join();
  EXPECT_EQ(differing.load(), 0);
  for (const auto& list : failures)
    for (const std::string& f : list) ADD_FAILURE() << f;
}

// design_classic from many threads gives the serial results, bit for bit.
TEST(Threads, ClassicDesignsInEightThreadsMatchTheSerialOnes) {
  const std::vector<ClassicSpec> specs = {
      {32, 1, {{0, 0.1, 1, 1}, {0.15, 0.5, 0, 1}}},
      {127, 3, {{0.02, 0.48, 1, 1}}},
      {64, 2, {{0, 0.5, 1, 1}}},
      {96, 1, {{0, 0.1, 0, 1000}, {0.105, 0.3, 1, 1}, {0.305, 0.5, 0, 1000}}},  // limit
      {32, 1, {{0, 0.1, 1, 1}, {0.15, 0.5, 0, 0}}},                             // diagnostic
  };
  auto same = [](const ClassicResult& a, const ClassicResult& b) {
    return a.taps == b.taps && a.extremal_frequencies == b.extremal_frequencies &&
           a.iteration_deviations == b.iteration_deviations && a.diagnostic == b.diagnostic &&
           a.iterations == b.iterations && a.converged == b.converged;
  };
  std::vector<ClassicResult> serial;
  for (const ClassicSpec& s : specs) serial.push_back(design_classic(s));
  std::atomic<int> differing{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < kThreads; ++t) {
    pool.emplace_back([&, t] {
      for (int round = 0; round < 4; ++round)
        for (std::size_t k = 0; k < specs.size(); ++k) {
          const std::size_t i = (k + static_cast<std::size_t>(t)) % specs.size();
          if (!same(design_classic(specs[i]), serial[i])) ++differing;
        }
    });
  }
  for (std::thread& th : pool) th.join();
  EXPECT_EQ(differing.load(), 0);
}

}  // namespace

// remezbench: the time of one design of each benchmark kind, run in-process
// through run_program on an in-memory session of that design (dialogue,
// grid, exchange, report and the plain stop), and the time of a whole process
// that designs 100 filters from answers piped into its standard input.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "bench/sessions.h"
#include "design/design.h"

namespace {

using remezfir::bench::CountSink;
using remezfir::bench::kSessions;
using remezfir::bench::Session;
using remezfir::bench::ViewSource;

void BM_Design(benchmark::State& state, const Session& session) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    ViewSource in(session.answers);
    CountSink out;
    const int status = remezfir::run_program(in, out);
    if (status != 0) state.SkipWithError("the design did not end with the plain stop");
    bytes = out.bytes;
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["output_bytes"] = static_cast<double>(bytes);
}

// 100 designs, the first four sessions in turn, then a filter length of 0.
std::string hundred_designs() {
  std::string answers;
  for (int i = 0; i < 100; ++i) {
    std::string_view s = kSessions[i % 4].answers;
    answers += s.substr(0, s.rfind("0\n0\n0\n"));
  }
  return answers + "0\n0\n0\n";
}

void BM_ProcessHundredDesigns(benchmark::State& state) {
  const std::string answers = hundred_designs();
  for (auto _ : state) {
    int in[2];
    if (pipe(in) != 0) {
      state.SkipWithError("pipe");
      break;
    }
    const pid_t pid = fork();
    if (pid == 0) {
      dup2(in[0], 0);
      dup2(open("/dev/null", O_WRONLY), 1);
      close(in[0]);
      close(in[1]);
      execl(REMEZFIR_BINARY, REMEZFIR_BINARY, static_cast<char*>(nullptr));
      _exit(127);
    }
    close(in[0]);
    // The answers fit the pipe's buffer: written at once, then the end.
    const bool fed =
        write(in[1], answers.data(), answers.size()) == static_cast<ssize_t>(answers.size());
    close(in[1]);
    int st = 0;
    waitpid(pid, &st, 0);
    if (!fed || !WIFEXITED(st) || WEXITSTATUS(st) != 0)
      state.SkipWithError("the session did not end with the plain stop");
  }
}

[[maybe_unused]] const bool registered = [] {
  for (const Session& s : kSessions)
    benchmark::RegisterBenchmark((std::string("Design/") + s.name).c_str(), BM_Design, s)
        ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("Process/HundredDesigns", BM_ProcessHundredDesigns)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  return true;
}();

}  // namespace

BENCHMARK_MAIN();

// "engine": "classic" through the installed package: refused, with the
// reason, by a program that has not installed the classic engine; once
// installed, the front end's taps are the classic program's own.
#include <cstdio>
#include <string>

#include "design/classic.h"
#include "frontend/classic/classic.h"
#include "frontend/frontend.h"

namespace {

int fail(const std::string& what) {
  std::fprintf(stderr, "classic engine consumer: %s\n", what.c_str());
  return 1;
}

}  // namespace

int main() {
  const auto request = firfront::parse_spec_json(
      R"({"taps": 32, "engine": "classic", "bands": [{"edges": [0, 0.1], "gain": 1},
                                                     {"edges": [0.15, 0.5], "gain": 0}]})");
  if (!request.ok()) return fail(request.refusal);

  const firfront::Outcome without = firfront::run(*request.value);
  if (!without.refusal || without.refusal->find("without the classic engine") == std::string::npos)
    return fail("a classic request designed without the classic engine installed");

  firfront::enable_classic_engine();
  const firfront::Outcome with = firfront::run(*request.value);
  if (with.refusal) return fail(*with.refusal);
  if (with.engine != firfront::Engine::classic || firfront::exit_status(with) != 0)
    return fail("the classic engine's design failed");
  const remezfir::ClassicResult direct =
      remezfir::design_classic({32, 1, {{0.0, 0.1, 1.0, 1.0}, {0.15, 0.5, 0.0, 1.0}}});
  if (with.result.taps != direct.taps) return fail("the taps are not the classic program's");
  std::printf("32 taps from the classic engine, %d iterations\n", with.result.iterations);
  return 0;
}

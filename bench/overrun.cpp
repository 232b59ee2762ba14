// firoverrun CASE [LIMIT_S]: one design through the front end with a
// deadline LIMIT_S seconds away (default 2), as `firdesign serve
// --time-limit` runs it, and how long past the deadline it ended.  Not a
// test; see docs/reliability.md.
//
// The cases are designs whose single steps are long: many taps and many
// bands, many bands alone, a length search over many bands, a short design
// with a long gain profile.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "frontend/frontend.h"

namespace {

using fir::Band;
using fir::Profile;

// `count` bands over 0..0.5 of gains 1, 0, 1, ..., each with a transition
// band as wide as itself after it; a target on each when `targets`.
firfront::DesignRequest multiband(std::size_t taps, std::size_t count, bool targets) {
  firfront::DesignRequest r;
  if (taps > 0) r.length = taps;
  const double step = 0.5 / static_cast<double>(2 * count - 1);
  for (std::size_t k = 0; k < count; ++k) {
    const double lo = static_cast<double>(2 * k) * step;
    const double hi = k + 1 == count ? 0.5 : lo + step;
    firfront::UserBand u;
    u.lo = lo;
    u.hi = hi;
    u.gain = Profile::constant(k % 2 == 0 ? 1.0 : 0.0);
    if (targets) u.target = firfront::Target{firfront::Target::Kind::deviation, 0.01};
    r.bands.push_back(u);
  }
  return r;
}

// A 31-tap lowpass whose pass band's gain is a profile of `points` points.
firfront::DesignRequest profiled(std::size_t points) {
  firfront::DesignRequest r;
  r.length = 31;
  std::vector<std::array<double, 2>> pts;
  for (std::size_t k = 0; k < points; ++k) {
    const double f = 0.2 * static_cast<double>(k) / static_cast<double>(points - 1);
    pts.push_back({f, 1.0 + 0.01 * static_cast<double>(k % 2)});
  }
  Band pass;
  pass.lo = 0.0;
  pass.hi = 0.2;
  pass.desired = Profile::piecewise(pts);
  for (const Band& b : {pass, Band::constant(0.25, 0.5, 0.0)}) {
    firfront::UserBand u;
    u.lo = b.lo;
    u.hi = b.hi;
    u.gain = b.desired;
    r.bands.push_back(u);
  }
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  const char* name = argc > 1 ? argv[1] : "";
  const double limit = argc > 2 ? std::atof(argv[2]) : 2.0;
  firfront::DesignRequest request;
  if (std::strcmp(name, "taps20000x200") == 0)
    request = multiband(20000, 200, false);
  else if (std::strcmp(name, "bands2000") == 0)
    request = multiband(8001, 2000, false);
  else if (std::strcmp(name, "auto1000") == 0)
    request = multiband(0, 1000, true);
  else if (std::strcmp(name, "profile30000") == 0)
    request = profiled(30000);
  else if (std::strcmp(name, "profile100001") == 0)
    request = profiled(100001);
  else {
    std::fprintf(stderr,
                 "usage: firoverrun CASE [LIMIT_S], CASE one of taps20000x200 bands2000 auto1000 "
                 "profile30000 profile100001\n");
    return 2;
  }
  firfront::RunOptions options;
  const auto start = std::chrono::steady_clock::now();
  options.deadline = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                 std::chrono::duration<double>(limit));
  const firfront::Outcome o = firfront::run(request, options);
  const auto end = std::chrono::steady_clock::now();
  const double took = std::chrono::duration<double>(end - start).count();
  const char* how = o.refusal                              ? "refused"
                    : o.result.stop == fir::Stop::deadline ? "deadline"
                                                           : "finished";
  std::printf("%s: limit %.2f s, ended after %.3f s (%.3f s past the limit), %s\n", name, limit,
              took, took - limit, how);
  if (o.refusal) std::printf("  %s\n", o.refusal->c_str());
  return 0;
}

// The caller's reasons to stop early (Options::cancel, interrupted and
// deadline), looked at inside the steps that can take long.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <span>
#include <thread>

#include "fir/context.h"
#include "fir/fir.h"

namespace fir::detail {

// Once it has said stop, it says so at every later look, in every thread,
// so that each step and its caller agree.  The flag and the deadline are
// looked at from any thread; the predicate only on the thread that made the
// Halt (the caller's: Python answers for its signals there alone), at most
// every kInterruptPeriod.  A look costs a clock reading: steps look once
// per slice of work of a few microseconds or more.
class Halt {
 public:
  Halt() = default;  // never stops
  explicit Halt(const Options& options);
  Halt(const Halt&) = delete;
  Halt& operator=(const Halt&) = delete;

  bool operator()() const;  // whether to stop now
  // Whether it has said stop, without looking again.
  bool has_stopped() const { return stopped_.load(); }
  // Stop::cancelled or Stop::deadline, once operator() has said stop.
  Stop reason() const { return reason_.load(); }

 private:
  using Clock = std::chrono::steady_clock;
  const std::atomic<bool>* cancel_ = nullptr;
  const std::function<bool()>* interrupted_ = nullptr;
  std::optional<Clock::time_point> deadline_;
  std::thread::id owner_;
  mutable Clock::time_point next_ask_{};  // touched by the owner's thread alone
  mutable std::atomic<bool> stopped_{false};
  mutable std::atomic<Stop> reason_{Stop::cancelled};
};

// How many points of a sequential loop over the reference or the
// candidates pass between two looks: each costs a profile lookup or more.
constexpr std::size_t kLookEvery = 256;

// Whether `halt`, if any, says stop.
inline bool halted(const Halt* halt) {
  return halt != nullptr && (*halt)();
}

// verify() in a context, with the caller's reasons to stop (verify.cpp, which
// stands apart from the exchange): once `halt` says stop, a verification
// whose refusal says so.
Verification verify_with(std::span<const double> taps, const Spec& spec, const Context& context,
                         const Halt* halt);

}  // namespace fir::detail

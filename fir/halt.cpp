// Halt: the caller's cancel flag, interrupt predicate and deadline as one
// look (halt.h).
#include "fir/halt.h"

namespace fir::detail {

// The flag and predicate are kept as pointers into the caller's objects, so those must outlive
// this Halt; the deadline is copied.
Halt::Halt(const Options& options)
    : cancel_(options.cancel),
      interrupted_(options.interrupted ? &options.interrupted : nullptr),
      deadline_(options.deadline),
      owner_(std::this_thread::get_id()) {}

bool Halt::operator()() const {
  if (stopped_.load()) return true;
  const auto stop = [this](Stop why) {
    // The reason is stored before the flag, so a thread that sees stopped_ set finds a reason
    // already there.
    reason_.store(why);
    stopped_.store(true);
    return true;
  };
  if (cancel_ && cancel_->load(std::memory_order_relaxed)) return stop(Stop::cancelled);
  // With only a cancel flag to watch, the look ends without a clock reading.
  if (!deadline_ && !interrupted_) return false;
  const Clock::time_point now = Clock::now();
  if (deadline_ && now >= *deadline_) return stop(Stop::deadline);
  if (interrupted_ && now >= next_ask_ && std::this_thread::get_id() == owner_) {
    next_ask_ = now + kInterruptPeriod;
    if ((*interrupted_)()) return stop(Stop::cancelled);
  }
  return false;
}

}  // namespace fir::detail

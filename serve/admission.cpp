// The design admission counter.
#include "serve/admission.h"

namespace firserve {

// Admits callers under one mutex: enter() claims a slot at once only while nobody waits, otherwise
// it joins waiting_ and sleeps until leave() frees a slot or the deadline passes.
Admission::Entry Admission::enter(std::chrono::steady_clock::time_point until) {
  std::unique_lock lock(mutex_);
  if (running_ < slots_ && waiting_ == 0) {
    ++running_;
    return Entry::admitted;
  }
  if (waiting_ >= queue_) return Entry::queue_full;
  ++waiting_;
  const bool free = freed_.wait_until(lock, until, [this] { return running_ < slots_; });
  --waiting_;
  if (!free) return Entry::timed_out;
  ++running_;
  return Entry::admitted;
}

void Admission::leave() {
  {
    std::lock_guard lock(mutex_);
    --running_;
  }
  // One departure frees one slot, so one waiter is woken.
  freed_.notify_one();
}

Admission::Counts Admission::counts() const {
  std::lock_guard lock(mutex_);
  return {running_, waiting_};
}

}  // namespace firserve

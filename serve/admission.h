// Admission of designs: at most `slots` run at once (one per core), up to
// `queue` more wait their turn, and any beyond that are turned away at once.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace firserve {

class Admission {
 public:
  Admission(std::size_t slots, std::size_t queue) : slots_(slots), queue_(queue) {}

  enum class Entry { admitted, queue_full, timed_out };

  // Takes a slot, waiting in the queue until `until` if none is free.  Every
  // `admitted` entry is paired with one leave().
  Entry enter(std::chrono::steady_clock::time_point until);
  void leave();

  // A slot held for the life of a scope.
  class Slot {
   public:
    Slot(Admission& admission, std::chrono::steady_clock::time_point until)
        : admission_(admission), entry_(admission.enter(until)) {}
    ~Slot() {
      if (entry_ == Entry::admitted) admission_.leave();
    }
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
    Entry entry() const { return entry_; }

   private:
    Admission& admission_;
    Entry entry_;
  };

  struct Counts {
    std::size_t running = 0, waiting = 0;
  };
  Counts counts() const;

 private:
  const std::size_t slots_, queue_;
  mutable std::mutex mutex_;
  std::condition_variable freed_;
  std::size_t running_ = 0, waiting_ = 0;
};

}  // namespace firserve

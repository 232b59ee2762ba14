// The design admission counter: slots, the bounded queue, and the wait's end.
#include "serve/admission.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using firserve::Admission;

void wait_for_waiting(const Admission& a, std::size_t n) {
  for (int k = 0; k < 5000 && a.counts().waiting != n; ++k)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(a.counts().waiting, n);
}

TEST(Admission, SlotsThenTheQueueThenRefusal) {
  Admission a(2, 1);
  const auto later = Clock::now() + std::chrono::seconds(30);
  auto first = std::make_unique<Admission::Slot>(a, later);
  Admission::Slot second(a, later);
  EXPECT_EQ(first->entry(), Admission::Entry::admitted);
  EXPECT_EQ(second.entry(), Admission::Entry::admitted);

  // The third waits in the queue; a fourth finds the queue full at once.
  Admission::Entry queued = Admission::Entry::queue_full;
  std::thread waiter([&] {
    Admission::Slot third(a, later);
    queued = third.entry();
  });
  wait_for_waiting(a, 1);
  EXPECT_EQ(a.enter(later), Admission::Entry::queue_full);

  first.reset();  // frees a slot: the waiter takes it
  waiter.join();
  EXPECT_EQ(queued, Admission::Entry::admitted);
  EXPECT_EQ(a.counts().running, 1u);
  EXPECT_EQ(a.counts().waiting, 0u);
}

TEST(Admission, AWaitEndsAtItsTime) {
  Admission a(1, 4);
  Admission::Slot held(a, Clock::now());
  const auto start = Clock::now();
  EXPECT_EQ(a.enter(start + std::chrono::milliseconds(20)), Admission::Entry::timed_out);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(20));
  EXPECT_EQ(a.counts().waiting, 0u);
  EXPECT_EQ(a.counts().running, 1u);
}

TEST(Admission, NoQueueRefusesAtOnce) {
  Admission a(1, 0);
  Admission::Slot held(a, Clock::now());
  EXPECT_EQ(a.enter(Clock::now() + std::chrono::seconds(30)), Admission::Entry::queue_full);
}

}  // namespace

/*
 * Checks when a CloseGuard closes the window, asks the page or keeps waiting. The callbacks only
 * count, so each case compares how often the page was asked and the window closed. The guard is
 * given the context of the test's own loop, and the cases about time turn that loop with
 * run_until.
 */
#include "shell/close_guard.h"

#include <chrono>

#include <gtest/gtest.h>

#include "shell/loop_test_support.h"

namespace tarvelo::shell {
namespace {

using std::chrono::milliseconds;

struct Counts {
  int asked = 0;
  int closed = 0;
};

struct Fixture {
  // Members are destroyed in reverse order, so the guard goes first, while the context it was
  // given and the counts its callbacks write to still exist.
  OwnedContext loop;
  Counts counts;
  CloseGuard guard;
  explicit Fixture(milliseconds wait = milliseconds(200))
      : guard([this] { ++counts.asked; }, [this] { ++counts.closed; }, wait, loop.get()) {}
};

TEST(CloseGuard, WithoutTheGuardTheWindowClosesAtOnce) {
  for (const bool ever_set : {false, true}) {
    Fixture f;
    if (ever_set) {
      f.guard.set_active(true);
      f.guard.set_active(false);
    }
    EXPECT_TRUE(f.guard.request_close());
    EXPECT_EQ(f.counts.asked, 0);
    EXPECT_FALSE(f.guard.waiting());
  }
}

TEST(CloseGuard, TheGuardAsksThePageOnceAndClosesWhenItIsReady) {
  // Far longer than the test takes, so the one close counted below comes from page_ready and not
  // from the timeout.
  Fixture f(std::chrono::seconds(30));
  f.guard.set_active(true);
  EXPECT_FALSE(f.guard.request_close());
  EXPECT_FALSE(f.guard.request_close());
  EXPECT_EQ(f.counts.asked, 1);
  EXPECT_EQ(f.counts.closed, 0);
  f.guard.page_ready();
  EXPECT_EQ(f.counts.closed, 1);
  EXPECT_FALSE(f.guard.waiting());
  // Closing is under way: later requests and a late answer change nothing.
  EXPECT_FALSE(f.guard.request_close());
  f.guard.page_ready();
  EXPECT_EQ(f.counts.asked, 1);
  EXPECT_EQ(f.counts.closed, 1);
}

TEST(CloseGuard, APageThatNeverAnswersIsWaitedForAtMostTheLimit) {
  Fixture f(milliseconds(200));
  f.guard.set_active(true);
  const gint64 start = g_get_monotonic_time();
  EXPECT_FALSE(f.guard.request_close());
  ASSERT_TRUE(f.loop.run_until([&] { return f.counts.closed > 0; }));
  // Monotonic time is in microseconds: 190'000 is 190 ms, which leaves the 200 ms wait 10 ms of
  // slack for rounding.
  EXPECT_GE(g_get_monotonic_time() - start, 190'000);
  EXPECT_EQ(f.counts.asked, 1);
  EXPECT_EQ(f.counts.closed, 1);
}

TEST(CloseGuard, ReadyWithoutACloseRequestDoesNothing) {
  Fixture f;
  f.guard.set_active(true);
  f.guard.page_ready();
  EXPECT_EQ(f.counts.closed, 0);
  // The early answer was not remembered: this request still asks the page and waits.
  EXPECT_FALSE(f.guard.request_close());
  EXPECT_EQ(f.counts.asked, 1);
}

TEST(CloseGuard, TheTimerDiesWithTheGuard) {
  OwnedContext loop;
  int closed = 0;
  {
    CloseGuard guard([] {}, [&] { ++closed; }, milliseconds(50), loop.get());
    guard.set_active(true);
    EXPECT_FALSE(guard.request_close());
  }
  // The guard went out of scope with its 50 ms wait pending. Turning the loop for 200 ms would
  // give a surviving timer time to fire and be counted.
  EXPECT_FALSE(loop.run_until([&] { return closed > 0; }, milliseconds(200)));
}

}  // namespace
}  // namespace tarvelo::shell

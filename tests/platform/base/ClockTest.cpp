/*
 * Checks how a manual clock moves wall and monotonic time, how sleeps, timed waits and listeners
 * follow its advances, and how poll timeouts differ between clock kinds. The threaded tests
 * install a manual clock as the current one, so one thread can wait on it while another moves time
 * on. Nothing tells the test when a thread has begun to wait, so it advances repeatedly with short
 * real pauses, within a bound. Threads are joined before the clock and the locals they use are
 * destroyed.
 */
#include "platform/base/Clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace zuvo::platform;

TEST(ManualClockTest, AdvanceMovesWallAndMonotonicTogether) {
  ManualClock c(1000.25);
  const double mono = c.monotonic();
  c.advance(2.5);
  EXPECT_DOUBLE_EQ(c.now(), 1002.75);
  EXPECT_DOUBLE_EQ(c.monotonic(), mono + 2.5);
  c.advance(-5);  // never goes back
  EXPECT_DOUBLE_EQ(c.monotonic(), mono + 2.5);
}

TEST(ManualClockTest, MillisTruncateTowardZero) {
  // 1.9999 s is 1999.9 ms, which rounding would turn into 2000.
  ManualClock c(1.9999);
  EXPECT_EQ(c.nowMillis(), 1999);
  c.setWallTime(1767225600.0009);
  EXPECT_EQ(c.nowMillis(), 1767225600000);
}

TEST(ManualClockTest, SetWallTimeLeavesMonotonicAlone) {
  ManualClock c;
  const double mono = c.monotonic();
  c.setWallTime(5.0);
  EXPECT_DOUBLE_EQ(c.now(), 5.0);
  EXPECT_DOUBLE_EQ(c.monotonic(), mono);
}

TEST(ManualClockTest, SleeperWakesOnlyWhenItsDeadlinePasses) {
  ScopedManualClock clk;
  std::atomic<bool> woke{false};
  std::thread sleeper([&] {
    currentClock().sleepFor(10);
    woke = true;
  });
  // Give the sleeper time to start sleeping; it must not wake on a short advance.
  for (int i = 0; i < 50 && !woke; ++i) {
    // Fifty steps of 0.1 add up to about 5 s, well short of the 10 s sleep whenever it began.
    clk->advance(0.1);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_FALSE(woke.load());
  // Advance far enough, repeatedly, until the sleeper reports (bounded).
  for (int i = 0; i < 2000 && !woke; ++i) {
    // The deadline counts from the moment sleepFor begins, so an advance made before that does not
    // help the sleeper. Hence the repeats.
    clk->advance(10);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  sleeper.join();
  EXPECT_TRUE(woke.load());
}

TEST(ManualClockTest, WaitUntilReturnsOnPredicateBeforeDeadline) {
  ScopedManualClock clk;
  std::mutex m;
  std::condition_variable cv;
  bool flag = false;
  std::thread setter([&] {
    std::lock_guard l(m);
    flag = true;
    cv.notify_all();
  });
  std::unique_lock lock(m);
  // Nobody advances the clock, so only the flag can end this wait. It is set and checked under the
  // same mutex, so the change cannot slip between the check and the wait.
  EXPECT_TRUE(currentClock().waitUntil(lock, cv, currentClock().monotonic() + 3600, [&] { return flag; }));
  lock.unlock();
  setter.join();
}

TEST(ManualClockTest, WaitUntilTimesOutWhenAdvancedPastDeadline) {
  ScopedManualClock clk;
  std::mutex m;
  std::condition_variable cv;
  std::atomic<bool> done{false};
  // Starts as true so that only a wait that really returned false passes. It is read after the
  // join, which makes the plain bool sound.
  bool result = true;
  std::thread waiter([&] {
    std::unique_lock lock(m);
    result = currentClock().waitUntil(lock, cv, currentClock().monotonic() + 5, [] { return false; });
    done = true;
  });
  for (int i = 0; i < 2000 && !done; ++i) {
    clk->advance(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  waiter.join();
  EXPECT_FALSE(result);
}

TEST(ClockTest, PollTimeoutFollowsTheClockKind) {
  SystemClock sys;
  EXPECT_EQ(sys.pollTimeoutMillis(sys.monotonic() - 1), 0);
  // Half a second is 500 ms, with one more allowed for rounding up. The lower limit leaves room
  // for time passing between the two clock readings.
  const int ms = sys.pollTimeoutMillis(sys.monotonic() + 0.5);
  EXPECT_GT(ms, 400);
  EXPECT_LE(ms, 501);
  ManualClock man;
  EXPECT_EQ(man.pollTimeoutMillis(man.monotonic()), 0);
  // To poll, -1 means no time limit: real time passing does not bring a manual deadline nearer.
  EXPECT_EQ(man.pollTimeoutMillis(man.monotonic() + 1), -1);
}

TEST(ClockTest, ScopedManualClockRestoresThePrevious) {
  Clock* before = &currentClock();
  {
    ScopedManualClock clk;
    EXPECT_TRUE(currentClock().isManual());
    EXPECT_EQ(&currentClock(), clk.ptr().get());
  }
  EXPECT_EQ(&currentClock(), before);
}

TEST(ManualClockTest, NoListenerCallAfterRemovalReturns) {
  // Sleepers keep their wait state on the stack: a call racing with removal would touch freed memory.
  ManualClock c;
  std::atomic<bool> stop{false};
  std::thread advancer([&] {
    while (!stop) c.advance(0.001);
  });
  std::atomic<int> lateCalls{0};
  for (int i = 0; i < 500; ++i) {
    // The listener shares this flag, which turns true only after removal has returned. A call that
    // finds it true therefore ran too late.
    auto removed = std::make_shared<std::atomic<bool>>(false);
    const auto id = c.addAdvanceListener([removed, &lateCalls] {
      if (*removed) ++lateCalls;
      std::this_thread::yield();
    });
    std::this_thread::yield();
    c.removeAdvanceListener(id);
    *removed = true;
  }
  stop = true;
  advancer.join();
  EXPECT_EQ(lateCalls.load(), 0);
}

TEST(ManualClockTest, SleepersRacingAnAdvancerWakeOnlyAfterTheirDeadline) {
  ScopedManualClock clk;
  std::atomic<bool> stop{false};
  // Must keep advancing until all 200 sleeps are done, as nothing else would wake them.
  std::thread advancer([&] {
    while (!stop) clk->advance(0.01);
  });
  int early = 0;
  for (int i = 0; i < 200; ++i) {
    const double before = currentClock().monotonic();
    currentClock().sleepFor(0.02);
    // The small tolerance absorbs rounding from adding 0.01 many times.
    if (currentClock().monotonic() - before < 0.02 - 1e-9) ++early;
  }
  stop = true;
  advancer.join();
  EXPECT_EQ(early, 0);
}

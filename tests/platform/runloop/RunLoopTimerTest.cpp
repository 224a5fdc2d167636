/*
 * Checks when run loop timers fire, driving them with a manual clock instead of real waiting. The
 * fixture's add() schedules a timer that appends the elapsed clock time to a vector owned by the
 * test; the test then moves the clock and turns the loop, together through advanceAndRun or
 * separately through advance and runUntilIdle. Advancing alone runs no main loop callback, which
 * is how the tests make timers late. The last test blocks a worker thread's loop instead.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/base/Clock.h"
#include "platform/runloop/RunLoop.h"
#include "tests/platform/runloop/LoopTestUtil.h"
#include "tests/support/RunLoopPump.h"

using namespace zuvo::platform;
using zuvo::testing::advanceAndRun;
using zuvo::testing::eventually;

namespace {

class RunLoopTimerTest : public ::testing::Test {
protected:
  // The main loop outlives the fixture, and the callbacks refer to the fixture and to vectors
  // local to a test body, so a timer left valid could write to dead objects in a later test.
  void TearDown() override {
    for (auto& t : timers_) t->invalidate();
  }

  // Adds a timer on the main loop that records the clock time of each firing.
  std::shared_ptr<Timer> add(double interval, bool repeats, std::vector<double>& fired,
                             RunLoopMode mode = RunLoopMode::Default) {
    auto t = loop_.addTimer(
        interval, repeats, [this, &fired](Timer&) { fired.push_back(clk_->monotonic() - start_); }, mode);
    timers_.push_back(t);
    return t;
  }

  // Must stay above start_: members are initialized in declaration order, and start_ reads this
  // clock.
  ScopedManualClock clk_;
  RunLoop& loop_ = RunLoop::main();
  const double start_ = clk_->monotonic();
  std::vector<std::shared_ptr<Timer>> timers_;
};

}  // namespace

TEST_F(RunLoopTimerTest, OneShotFiresOnceAtItsTime) {
  std::vector<double> fired, now;
  auto t = add(20, false, fired);
  EXPECT_DOUBLE_EQ(t->fireTime(), start_ + 20);
  EXPECT_DOUBLE_EQ(loop_.nextTimerTime().value_or(0), start_ + 20);
  advanceAndRun(*clk_, 19.9);
  EXPECT_TRUE(fired.empty());
  EXPECT_TRUE(t->isValid());
  // 19.9 + 0.1 reaches the fire time itself, so a timer is due at its time, not only after it.
  advanceAndRun(*clk_, 0.1);
  EXPECT_EQ(fired, (std::vector<double>{20}));
  EXPECT_FALSE(t->isValid());
  EXPECT_FALSE(loop_.nextTimerTime().has_value());
  advanceAndRun(*clk_, 100);
  EXPECT_EQ(fired.size(), 1u);

  add(0, false, now);  // zero interval: the next turn
  EXPECT_EQ(loop_.runUntilIdle(), 1);
  EXPECT_EQ(now.size(), 1u);
}

TEST_F(RunLoopTimerTest, RepeatingFiresEveryPeriodAndSkipsMissedOnes) {
  std::vector<double> fired;
  auto t = add(2, true, fired);
  // One call yields firings at 2, 4 and 6, so the helper has to turn the loop at the fire times it
  // passes rather than only at the end.
  advanceAndRun(*clk_, 7);
  EXPECT_EQ(fired, (std::vector<double>{2, 4, 6}));
  // Ten seconds pass without the loop turning: one late firing, then back on the 2 s grid.
  clk_->advance(10);
  // The clock stands at 17. The firings due at 8, 10, 12, 14 and 16 collapse into this one, and
  // the next stays on the grid at 18 instead of moving to 19.
  EXPECT_EQ(loop_.runUntilIdle(), 1);
  EXPECT_EQ(fired, (std::vector<double>{2, 4, 6, 17}));
  EXPECT_DOUBLE_EQ(t->fireTime(), start_ + 18);
  advanceAndRun(*clk_, 1);
  EXPECT_EQ(fired.back(), 18);
  EXPECT_TRUE(t->isValid());
}

TEST_F(RunLoopTimerTest, LateOneShotFiresOnceAtTheNextTurn) {
  std::vector<double> fired;
  add(5, false, fired);
  clk_->advance(50);
  EXPECT_EQ(loop_.runUntilIdle(), 1);
  EXPECT_EQ(loop_.runUntilIdle(), 0);
  EXPECT_EQ(fired, (std::vector<double>{50}));
}

TEST_F(RunLoopTimerTest, InvalidateFromCallbacksStopsFiring) {
  int count = 0;
  auto repeating = loop_.addTimer(1, true, [&](Timer& self) {
    if (++count == 2) self.invalidate();
  });
  timers_.push_back(repeating);
  // Two timers due in the same turn: the first invalidates the second, which must not fire.
  std::vector<double> secondFired;
  // Declared before the callback that captures it by reference and assigned after it; that is fine
  // because callbacks run only once the loop turns. The test relies on timers with equal fire
  // times running in the order they were added.
  std::shared_ptr<Timer> second;
  timers_.push_back(loop_.addTimer(5, false, [&](Timer&) { second->invalidate(); }));
  second = add(5, false, secondFired);

  advanceAndRun(*clk_, 10);
  EXPECT_EQ(count, 2);
  EXPECT_FALSE(repeating->isValid());
  EXPECT_TRUE(secondFired.empty());
  EXPECT_FALSE(second->isValid());
  EXPECT_FALSE(loop_.nextTimerTime().has_value());
}

TEST_F(RunLoopTimerTest, ModeDecidesWhichRunsFireTheTimer) {
  struct Case {
    RunLoopMode timerMode;
    bool firesInDefault;
    bool firesInTracking;
  };
  const Case cases[] = {
      {RunLoopMode::Default, true, false},
      {RunLoopMode::Tracking, false, true},
      {RunLoopMode::Common, true, true},
  };
  for (const auto& c : cases) {
    for (RunLoopMode runMode : {RunLoopMode::Default, RunLoopMode::Tracking}) {
      SCOPED_TRACE(::testing::Message() << "timer mode " << static_cast<int>(c.timerMode) << ", run mode "
                                        << static_cast<int>(runMode));
      std::vector<double> fired;
      auto t = add(1, false, fired, c.timerMode);
      clk_->advance(1);
      loop_.runUntilIdle(runMode);
      const bool expected = runMode == RunLoopMode::Default ? c.firesInDefault : c.firesInTracking;
      EXPECT_EQ(fired.size(), expected ? 1u : 0u);
      // A timer whose mode did not match is still due and would fire in a later pass, writing to a
      // vector that no longer exists.
      t->invalidate();
    }
  }
}

TEST_F(RunLoopTimerTest, TimerWakesALoopBlockedInRunForWhenTheClockAdvances) {
  zuvo::testing::LoopThread worker;
  std::atomic<int> fired{0};
  auto t = worker.loop().addTimer(10, false, [&](Timer&) { fired++; });
  clk_->advance(9.9);
  // Real time, so that the worker has a chance to fire wrongly at 9.9.
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(fired.load(), 0);
  clk_->advance(0.1);
  EXPECT_TRUE(eventually([&] { return fired.load() == 1; }));
}

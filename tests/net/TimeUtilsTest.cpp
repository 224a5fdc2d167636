// The control thread's sleeps: one-second steps of wall-clock time, each a sign of life, ending early
// on a network change (and in the foreground, for the background sleep).

#include "net/TimeUtils.h"

#include <gtest/gtest.h>

#include <functional>
#include <regex>

#include "net/ReachabilityObserver.h"
#include "net/UiState.h"
#include "platform/net/FakeReachability.h"
#include "platform/runloop/RunLoop.h"
#include "tests/net/support/SteppingClock.h"

namespace zuvo::testing {
namespace {

using platform::ReachabilityStatus;

// Each sleep step calls back into the fixture, which counts it and then runs onStep, so a test can
// change the world in the middle of a sleep. Member order matters: the clock comes first so that
// start reads the stepping clock, and the observer, steps and onStep exist before the sleeps that
// use them.
class TimeUtilsTest : public ::testing::Test {
protected:
  TimeUtilsTest()
      : observer(reach.ptr(), platform::RunLoop::current()), sleeps(observer, [this] {
          ++steps;
          if (onStep) onStep(steps);
        }) {}
  // The foreground flag outlives the fixture, so it is reset for the next test.
  ~TimeUtilsTest() override { UiState::setIsFg(false); }

  double elapsed() const { return platform::currentClock().monotonic() - start; }

  ScopedSteppingClock clock;
  platform::ScopedFakeReachability reach;
  ReachabilityObserver observer;
  int steps = 0;
  std::function<void(int)> onStep;
  TimeUtils sleeps;
  const double start = platform::currentClock().monotonic();
};

TEST_F(TimeUtilsTest, ASleepTakesItsWholeSecondsInSteps) {
  sleeps.realTimeSleep(5);
  EXPECT_EQ(elapsed(), 5.0);
  EXPECT_EQ(steps, 5);
  sleeps.bgSleep(3);
  EXPECT_EQ(elapsed(), 8.0);
  // The counter runs on across both sleeps: 5 steps, then 3 more.
  EXPECT_EQ(steps, 8);
}

TEST_F(TimeUtilsTest, NoTimeOrLessReturnsAtOnce) {
  sleeps.realTimeSleep(0);
  sleeps.realTimeSleep(-4);
  sleeps.bgSleep(0);
  EXPECT_EQ(elapsed(), 0.0);
  EXPECT_EQ(steps, 0);
}

TEST_F(TimeUtilsTest, TheBackgroundSleepInTheForegroundStillSleepsOneStep) {
  UiState::setIsFg(true);
  // The foreground is looked at after a step and not before the first, so one of the 30 seconds
  // still passes.
  sleeps.bgSleep(30);
  EXPECT_EQ(elapsed(), 1.0);
  EXPECT_EQ(steps, 1);
  // The real-time sleep ignores the foreground.
  sleeps.realTimeSleep(3);
  EXPECT_EQ(elapsed(), 4.0);
}

TEST_F(TimeUtilsTest, TheForegroundArrivingMidSleepEndsItAfterThatStep) {
  onStep = [](int step) {
    if (step == 3) UiState::setIsFg(true);
  };
  sleeps.bgSleep(30);
  EXPECT_EQ(elapsed(), 3.0);
}

TEST_F(TimeUtilsTest, AChangeIntoAReachableNetworkEndsBothSleepsAndOneToNotReachableDoesNot) {
  struct Case {
    ReachabilityStatus status;
    bool background;
    double expected;
  };
  const Case cases[] = {{ReachabilityStatus::ReachableViaWiFi, false, 2.0},
                        {ReachabilityStatus::ReachableViaWWAN, true, 2.0},
                        {ReachabilityStatus::NotReachable, false, 10.0},
                        {ReachabilityStatus::NotReachable, true, 10.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.status));
    // The count restarts for each row so that the change comes at that row's second step. The
    // clock is not reset, which is why each row measures from its own starting time.
    steps = 0;
    onStep = [&](int step) {
      if (step == 2) observer.reachabilityChanged(c.status);
    };
    const double before = platform::currentClock().monotonic();
    if (c.background) {
      sleeps.bgSleep(10);
    } else {
      sleeps.realTimeSleep(10);
    }
    EXPECT_EQ(platform::currentClock().monotonic() - before, c.expected);
  }
}

TEST_F(TimeUtilsTest, ASleepSpanningASuspensionEndsAtItsFirstStepAfter) {
  onStep = [this](int step) {
    // Only the wall clock jumps. About 602 of the 30 seconds asked for have then passed by wall
    // time, so the sleep ends, while the monotonic clock shows just the 2 seconds stepped.
    if (step == 2) clock->jumpWall(600);  // the process was suspended for ten minutes
  };
  sleeps.realTimeSleep(30);
  EXPECT_EQ(elapsed(), 2.0);
}

TEST_F(TimeUtilsTest, AnInterruptEndsEverySleepAtOnce) {
  // The interrupt comes before the sleeps and is not used up by the first: all three return
  // without time passing.
  sleeps.interrupt();
  sleeps.realTimeSleep(30);
  sleeps.bgSleep(30);
  sleeps.sleepNoRunLoop(30);
  EXPECT_EQ(elapsed(), 0.0);
}

TEST_F(TimeUtilsTest, TheDiagnosticTimeIsPacificTime) {
  const std::string text = TimeUtils::currentTimeString();
  // 2026-01-01T00:00:00Z is 16:00 of the day before in Pacific standard time.
  EXPECT_TRUE(std::regex_match(text, std::regex("16:00:00 PST"))) << text;
}

}  // namespace
}  // namespace zuvo::testing

/*
 * Checks what ends a run, when queued work executes and on which thread. Tests of a blocking run
 * put it on a second thread through BodyOnThread, while the test thread advances a manual clock or
 * calls stop(). Tests of queued work turn the main loop themselves or post to a LoopThread.
 * Results kept in plain variables are read only after a join, an atomic flag or a finished
 * performAndWait() has ordered them. Two tests use the real clock, with time limits far above the
 * expected duration.
 */
#include "platform/runloop/RunLoop.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/Clock.h"
#include "platform/base/Log.h"
#include "platform/runloop/Thread.h"
#include "tests/platform/runloop/LoopTestUtil.h"

using namespace zuvo::platform;
using zuvo::testing::eventually;
using zuvo::testing::LoopThread;
using RunResult = RunLoop::RunResult;

namespace {

// Runs `body` on a plain thread with that thread's loop. finish() (also on destruction) stops
// every run until the body has returned, so a failed expectation cannot leave the test hanging.
class BodyOnThread {
public:
  // Waits until the new thread has handed over its loop, so loop() is valid once construction
  // ends. The body may not have entered its run by then, which is why tests wait for isRunning()
  // first.
  explicit BodyOnThread(std::function<void(RunLoop&)> body) {
    std::promise<std::shared_ptr<RunLoop>> made;
    auto future = made.get_future();
    // Started here and not in an initialiser, because done_ is declared after thread_ and must
    // exist before the body can set it.
    thread_ = std::thread([this, &made, body = std::move(body)] {
      auto loop = RunLoop::currentPtr();
      made.set_value(loop);
      body(*loop);
      done_ = true;
    });
    loop_ = future.get();
  }
  ~BodyOnThread() { finish(); }
  void finish() {
    // Lets the destructor follow an explicit finish() without joining twice.
    if (!thread_.joinable()) return;
    for (int i = 0; i < 5000 && !done_; ++i) {
      // Repeated because a stop ends only the run in progress: one that lands between two runs is
      // lost, and the body would then block in the next.
      loop_->stop();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    thread_.join();
  }
  RunLoop& loop() const { return *loop_; }

private:
  std::thread thread_;
  std::shared_ptr<RunLoop> loop_;
  std::atomic<bool> done_{false};
};

}  // namespace

TEST(RunLoopRunTest, RunForWithNothingAttachedLastsItsWholeManualTime) {
  ScopedManualClock clk;
  std::atomic<bool> returned{false};
  RunResult result = RunResult::Stopped;
  double started = 0, ended = 0;
  BodyOnThread body([&](RunLoop& l) {
    started = clk->monotonic();
    result = l.runFor(5);
    ended = clk->monotonic();
    returned = true;
  });
  // Advancing the clock before the run has begun would shift its deadline too, and the steps below
  // would no longer add up to it.
  ASSERT_TRUE(eventually([&] { return body.loop().isRunning(); }));
  // Wake-ups that do not reach the deadline must not end the run.
  clk->advance(4.999);
  // Wakes the loop at 4.999 of its 5 seconds, forcing it to look at the clock again and go back to
  // waiting for the rest.
  body.loop().perform([] {});
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(returned.load());
  clk->advance(0.001);
  EXPECT_TRUE(eventually([&] { return returned.load(); }));
  // Joins the thread, after which the plain variables written by the body can be read.
  body.finish();
  EXPECT_EQ(result, RunResult::TimedOut);
  EXPECT_GE(ended - started, 5.0);
}

TEST(RunLoopRunTest, StopFromAnotherThreadEndsOnlyTheRunInProgress) {
  ScopedManualClock clk;
  std::atomic<int> phase{0};
  // Each starts with the opposite of the expected result, so a run that never stores its value
  // fails the test.
  RunResult first = RunResult::TimedOut, second = RunResult::Stopped;
  std::atomic<bool> go{false};
  BodyOnThread body([&](RunLoop& l) {
    first = l.runFor(100);
    phase = 1;
    // Holds the body between its two runs, so that the second stop() finds no run to end.
    eventually([&] { return go.load(); });
    second = l.runFor(1);
    phase = 2;
  });
  ASSERT_TRUE(eventually([&] { return body.loop().isRunning(); }));
  body.loop().stop();
  ASSERT_TRUE(eventually([&] { return phase.load() == 1; }));
  EXPECT_EQ(first, RunResult::Stopped);

  body.loop().stop();  // no run in progress: must not carry over to the next run
  go = true;
  ASSERT_TRUE(eventually([&] { return body.loop().isRunning(); }));
  // Leaves time for a leftover stop to end the second run, which would move phase to 2 before the
  // clock is advanced.
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(phase.load(), 1);
  clk->advance(1);
  EXPECT_TRUE(eventually([&] { return phase.load() == 2; }));
  body.finish();
  EXPECT_EQ(second, RunResult::TimedOut);
}

TEST(RunLoopRunTest, StopInsideANestedRunEndsOnlyTheInnermost) {
  // Real clock: each run ends by stop() at once; a broken stop shows as a 2-second time-out.
  RunLoop& loop = RunLoop::main();
  std::vector<std::string> log;
  loop.perform([&] {
    // Only queued here; it executes inside the nested runFor() below, which it then stops.
    loop.perform([&] {
      log.push_back("inner stop");
      loop.stop();
    });
    log.push_back(loop.runFor(2) == RunResult::Stopped ? "inner stopped" : "inner timed out");
    EXPECT_TRUE(loop.isRunning());  // the outer run goes on
    // Queued after the nested run has ended, so the outer run picks it up and is the one stopped.
    loop.perform([&] {
      log.push_back("outer stop");
      loop.stop();
    });
  });
  EXPECT_EQ(loop.runFor(2), RunResult::Stopped);
  EXPECT_FALSE(loop.isRunning());
  EXPECT_EQ(log, (std::vector<std::string>{"inner stop", "inner stopped", "outer stop"}));
}

TEST(RunLoopPerformTest, WorkRunsAtTheNextTurnFirstInFirstOut) {
  ScopedManualClock clk;
  RunLoop& loop = RunLoop::main();
  std::vector<int> order;
  // The first turn takes this item and the next, giving 1 and 2. The item that adds 3 is queued
  // while that turn is under way and is left for runUntilIdle().
  loop.perform([&] {
    order.push_back(1);
    loop.perform([&] { order.push_back(3); });  // queued during a turn: waits for the next one
  });
  loop.perform([&] { order.push_back(2); });
  EXPECT_TRUE(order.empty());                      // never inline
  EXPECT_EQ(loop.runFor(0), RunResult::TimedOut);  // exactly one turn
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_EQ(loop.runUntilIdle(), 1);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(RunLoopPerformTest, WorkFromSeveralThreadsKeepsEachThreadsOrder) {
  constexpr int kThreads = 4;
  constexpr int kEach = 200;
  RunLoop& loop = RunLoop::main();
  std::vector<std::pair<int, int>> seen;  // touched only on this thread
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&loop, &seen, t] {
      // The posting threads only pass on a reference to `seen`; the append happens on the loop's
      // thread, so no lock is needed.
      for (int i = 0; i < kEach; ++i) loop.perform([&seen, t, i] { seen.emplace_back(t, i); });
    });
  }
  for (int i = 0; i < 2000 && seen.size() < kThreads * kEach; ++i) {
    if (loop.runUntilIdle() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  for (auto& p : posters) p.join();
  // After the joins everything has been queued, so this last drain collects whatever arrived after
  // the polling ended.
  loop.runUntilIdle();
  ASSERT_EQ(seen.size(), static_cast<size_t>(kThreads * kEach));
  std::vector<int> next(kThreads, 0);
  // Threads may interleave freely, but each one's numbers must rise by one from 0: (0,0), (2,0),
  // (0,1) passes, while (0,1) ahead of (0,0) fails.
  for (auto [t, i] : seen) {
    ASSERT_EQ(i, next[t]) << "thread " << t;
    ++next[t];
  }
}

TEST(RunLoopPerformTest, PerformAndWaitRunsOnTheLoopsThreadOrInline) {
  ScopedManualClock clk;  // the worker waits in epoll with no time-out; only the perform wakes it
  LoopThread worker;
  int value = 0;
  std::thread::id ranOn;
  // Capturing locals by reference works without atomics because the call returns only after the
  // work has run on the worker.
  worker.loop().performAndWait([&] {
    ranOn = std::this_thread::get_id();
    value = 42;
    EXPECT_TRUE(worker.loop().isCurrent());
  });
  EXPECT_EQ(value, 42);
  EXPECT_NE(ranOn, std::this_thread::get_id());

  std::atomic<int> count{0};
  std::vector<std::thread> callers;
  for (int t = 0; t < 4; ++t) {
    callers.emplace_back([&] {
      // 4 callers with 50 waits each must give exactly 200, with no work lost or run twice.
      for (int i = 0; i < 50; ++i) worker.loop().performAndWait([&] { count++; });
    });
  }
  for (auto& c : callers) c.join();
  EXPECT_EQ(count.load(), 200);

  // On the loop's own thread it runs inline (a nested call cannot deadlock).
  worker.loop().performAndWait([&] { worker.loop().performAndWait([&] { value = 7; }); });
  EXPECT_EQ(value, 7);
  bool ranInline = false;
  // This thread owns the main loop and nobody is turning it, so queueing the work and waiting
  // would block for good.
  RunLoop::main().performAndWait([&] { ranInline = true; });
  EXPECT_TRUE(ranInline);

  // The exception has to cross from the worker to the caller and leave the worker's loop turning,
  // since LoopThread's destructor still posts to it.
  EXPECT_THROW(worker.loop().performAndWait([] { throw std::runtime_error("fails"); }), std::runtime_error);
}

TEST(RunLoopPerformTest, PerformAndWaitOnTheLoopOfAnEndedThreadReturns) {
  LogCapture logs;
  auto thread = Thread::start("short", [] {});
  thread->join();
  bool ran = false;
  // The loop object outlives its thread but nobody turns it any more, so the wait must return
  // without running the work, and the later perform() must drop its own.
  thread->runLoop()->performAndWait([&] { ran = true; });
  thread->runLoop()->perform([&] { ran = true; });
  EXPECT_FALSE(ran);
  EXPECT_TRUE(logs.contains("ended thread"));
}

TEST(RunLoopRunTest, RealClockRunForLastsItsTimeAndWakesForReadyFd) {
  RunLoop& loop = RunLoop::main();
  using std::chrono::steady_clock;
  auto t0 = steady_clock::now();
  EXPECT_EQ(loop.runFor(0.03), RunResult::TimedOut);
  EXPECT_GE(steady_clock::now() - t0, std::chrono::milliseconds(30));

  int fds[2];
  ASSERT_EQ(pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
  // The byte is never read, so the descriptor stays ready and it is stop() that has to end the
  // run.
  auto source = loop.addFdSource(fds[0], kFdReadable, [&](unsigned events) {
    EXPECT_TRUE(events & kFdReadable);
    loop.stop();
  });
  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(write(fds[1], "x", 1), 1);
  });
  t0 = steady_clock::now();
  EXPECT_EQ(loop.runFor(2), RunResult::Stopped);
  // The byte is written after about 5 ms, so finishing within a second shows that the descriptor
  // woke the loop, not the 2-second limit.
  EXPECT_LT(steady_clock::now() - t0, std::chrono::seconds(1));
  writer.join();
  // Removed before its descriptor is closed, so the loop never watches a number that may be
  // reused.
  source->remove();
  close(fds[0]);
  close(fds[1]);
}

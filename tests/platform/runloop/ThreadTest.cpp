/*
 * Follows started threads from their first moment to their end: name, handle and run loop,
 * cancellation, bounded waits, detaching, and the release of loop work. Bodies that have to stay
 * alive poll a flag with a limit, so a failing test ends instead of hanging. Plain variables
 * written by a body are read only after join(), while flags used by two running threads are
 * atomic.
 */
#include "platform/runloop/Thread.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "platform/base/Clock.h"
#include "platform/runloop/RunLoop.h"
#include "tests/platform/runloop/LoopTestUtil.h"

using namespace zuvo::platform;
using zuvo::testing::eventually;

namespace {

// Waits (bounded) for `flag` on the calling thread.
void awaitFlag(const std::atomic<bool>& flag) {
  // Gives up after 5000 sleeps of 1 ms, at least five seconds, without telling the caller.
  for (int i = 0; i < 5000 && !flag; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace

TEST(ThreadTest, StartedThreadHasItsNameHandleAndRunLoopBeforeTheBody) {
  struct Case {
    std::string name;
    std::string kernelName;  // the kernel keeps 15 bytes, cut at a character boundary
  };
  // The last name is eight two-byte characters, 16 bytes. Cutting at 15 would split the eighth, so
  // seven characters, 14 bytes, remain.
  const Case cases[] = {
      {"short", "short"},
      {"exactly15chars!", "exactly15chars!"},
      {"zuvo-control-thread", "zuvo-control-th"},
      {"\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4",
       "\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::shared_ptr<Thread> seenSelf;
    std::shared_ptr<RunLoop> seenLoop;
    std::string kernelName;
    // Starts as true so that the check below fails if the body never stores its answer.
    bool seenMain = true;
    auto t = Thread::start(c.name, [&] {
      seenSelf = Thread::current();
      seenLoop = RunLoop::currentPtr();
      seenMain = RunLoop::isMainThread();
      char buf[32] = {};
      pthread_getname_np(pthread_self(), buf, sizeof buf);
      kernelName = buf;
    });
    ASSERT_NE(t->runLoop(), nullptr);  // usable as soon as start() returns
    t->join();
    t->join();  // idempotent
    EXPECT_TRUE(t->isFinished());
    EXPECT_FALSE(t->isDetached());
    EXPECT_EQ(seenSelf, t);
    EXPECT_EQ(seenLoop, t->runLoop());
    EXPECT_NE(seenLoop.get(), &RunLoop::main());
    EXPECT_FALSE(seenMain);
    EXPECT_EQ(t->name(), c.name);
    EXPECT_EQ(kernelName, c.kernelName);
  }
  // The test's own thread was not started through Thread, so it has no handle and counts as not
  // cancelled.
  EXPECT_EQ(Thread::current(), nullptr);
  EXPECT_FALSE(Thread::currentIsCancelled());
  EXPECT_TRUE(RunLoop::isMainThread());
  EXPECT_TRUE(RunLoop::main().isCurrent());
}

TEST(ThreadTest, CancelIsSeenByTheBodyAndWaitForEndFollowsTheManualClock) {
  ScopedManualClock clk;
  auto t = Thread::start("cancellable", [] {
    for (int i = 0; i < 5000 && !Thread::currentIsCancelled(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  const double start = clk->monotonic();
  std::atomic<bool> done{false};
  // waitForEnd blocks this thread, so another one has to move the clock. At 0.25 s a step, 20
  // steps cover the 5 s timeout.
  std::thread ticker([&] {
    for (int i = 0; i < 2000 && !done; ++i) {
      clk->advance(0.25);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  EXPECT_FALSE(t->waitForEnd(5));
  // The ticker may step on before this is read, hence a lower bound rather than an exact 5.
  const double waited = clk->monotonic() - start;
  done = true;
  ticker.join();
  EXPECT_GE(waited, 5.0);
  EXPECT_FALSE(t->isFinished());

  t->cancel();
  EXPECT_TRUE(t->isCancelled());
  EXPECT_TRUE(t->waitForEnd(3600));  // ends by itself; no clock time is needed
  EXPECT_TRUE(t->isFinished());
  t->join();
}

TEST(ThreadTest, DetachedThreadIsWaitedForNotJoined) {
  ScopedManualClock clk;
  std::atomic<bool> release{false};
  auto t = Thread::start(
      "detached", [&] { awaitFlag(release); }, true);
  EXPECT_TRUE(t->isDetached());
  t->join();  // returns at once
  // The body still waits for release, so join() cannot have waited for its end.
  EXPECT_FALSE(t->isFinished());
  release = true;
  // The body reads a local flag by reference, so the test must not return before the thread has
  // ended.
  EXPECT_TRUE(t->waitForEnd(3600));
}

TEST(ThreadTest, DroppingTheLastHandleLetsAJoinableThreadRunOn) {
  std::atomic<bool> release{false};
  std::promise<void> ended;
  auto future = ended.get_future();
  // The returned handle is dropped at the end of this statement, while the body is still waiting
  // for release.
  Thread::start("dropped", [&] {
    awaitFlag(release);
    ended.set_value();
  });
  release = true;
  EXPECT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready);
}

TEST(ThreadTest, PendingLoopWorkIsReleasedWhenTheThreadEnds) {
  // A timer whose callback holds its own loop would keep it alive forever; the thread's end
  // drops it, and work performed later is refused.
  std::weak_ptr<RunLoop> weakLoop;
  std::shared_ptr<Timer> timer;
  {
    auto t = Thread::start("ends", [&] {
      auto loop = RunLoop::currentPtr();
      timer = loop->addTimer(60, true, [loop](Timer&) {});
      weakLoop = loop;
    });
    // The inner block also drops the handle, which gives access to the loop. The timer is still
    // held outside, so the loop can expire only if the callback that captured it is destroyed too.
    t->join();
  }
  EXPECT_FALSE(timer->isValid());
  EXPECT_TRUE(weakLoop.expired());
}

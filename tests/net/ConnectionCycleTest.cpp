// The connection cycle on a real control thread, over fake streams and a fake network, on the
// manual clock: registration, liveness checks, restarts, network changes, inactivity, back-off.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "net/ControlNotifications.h"
#include "platform/base/Log.h"
#include "platform/foundation/NotificationRecorder.h"
#include "platform/runloop/Thread.h"
#include "tests/net/support/ControlHarness.h"
#include "tests/net/support/WireFrames.h"

namespace zuvo::testing {
namespace {

using platform::ReachabilityStatus;

std::vector<std::string> writtenPayloads(const std::shared_ptr<FakeControlStream>& stream) {
  return payloadNames(stream->writtenMessages());
}

// Runs the liveness check on a thread of its own (it blocks its caller on the clock).
class CheckThread {
public:
  explicit CheckThread(ControlRxTx& front)
      : thread_([this, &front] {
          front.checkTcpConnection();
          done_ = true;
        }) {}
  ~CheckThread() {
    if (thread_.joinable()) thread_.join();
  }
  bool done() const { return done_.load(); }

private:
  std::atomic<bool> done_{false};
  std::thread thread_;
};

TEST(ConnectionCycleTest, ARegistrationGoesOutOnceWhenTheStreamFirstAcceptsBytes) {
  platform::NotificationRecorder recorder(
      {std::string(control_notifications::kConnecting), std::string(control_notifications::kConnected)});
  ControlHarness h;
  auto stream = h.start();
  ASSERT_TRUE(stream);
  EXPECT_EQ(stream->host(), "127.0.0.1");
  EXPECT_EQ(stream->port(), 47101);
  EXPECT_TRUE(stream->voip());
  ASSERT_TRUE(h.connect(stream));
  EXPECT_TRUE(h.front().isConnected());
  EXPECT_EQ(recorder.names(), (std::vector<std::string>{"Connecting", "Connected"}));
  EXPECT_EQ(h.sessions->reopenCount(), 1);

  // A second can-accept event (as after every write) sends nothing.
  stream->fireCanAcceptBytes();
  ASSERT_TRUE(h.tick());
  ASSERT_TRUE(h.tick());
  EXPECT_EQ(writtenPayloads(stream), (std::vector<std::string>{"registerReqM"}));
  EXPECT_FALSE(h.impl().isRegistered());

  stream->deliver(registerResponse());
  EXPECT_TRUE(waitUntil([&] { return h.impl().isRegistered(); }));
  // The contact time is saved right after the registered mark, on the control thread.
  EXPECT_TRUE(waitUntil([&] { return h.contacts->count() == 1; })) << h.contacts->count();
  EXPECT_EQ(h.sessions->reopenCount(), 1);
}

TEST(ConnectionCycleTest, ACheckOnWiFiSendsOneKeepAliveAndARegistrationOnlyWhenUnregistered) {
  ControlHarness h;
  auto stream = h.start();
  ASSERT_TRUE(h.connect(stream));
  {
    CheckThread check(h.front());
    ASSERT_TRUE(h.advanceUntil([&] { return check.done(); }, 0.25, 400));
  }
  EXPECT_EQ(writtenPayloads(stream), (std::vector<std::string>{"registerReqM", "keepAliveReqM", "registerReqM"}));

  stream->deliver(registerResponse());
  ASSERT_TRUE(waitUntil([&] { return h.impl().isRegistered(); }));
  {
    CheckThread check(h.front());
    ASSERT_TRUE(h.advanceUntil([&] { return check.done(); }, 0.25, 400));
  }
  EXPECT_EQ(writtenPayloads(stream),
            (std::vector<std::string>{"registerReqM", "keepAliveReqM", "registerReqM", "keepAliveReqM"}));
  // The thread answered; nothing was restarted.
  EXPECT_EQ(h.streams->count(), 1u);
  EXPECT_EQ(h.front().liveThreadCount(), 1);
}

TEST(ConnectionCycleTest, ACheckOnCellularDropsTheConnectionAndTheNextCycleUsesTheCache) {
  ControlHarness h;
  auto first = h.start();
  ASSERT_TRUE(h.connectRegistered(first));
  h.reachability().setStatus(ReachabilityStatus::ReachableViaWWAN, /*notify=*/false);
  {
    CheckThread check(h.front());
    ASSERT_TRUE(h.advanceUntil([&] { return check.done(); }, 0.25, 400));
  }
  EXPECT_TRUE(first->isClosed());
  EXPECT_EQ(writtenPayloads(first), (std::vector<std::string>{"registerReqM"}));  // no keep-alive on cellular
  auto second = h.streams->waitForStream(1);
  ASSERT_TRUE(second);
  // The first discovery was forced (nothing connected before); the one after a connected cycle not.
  EXPECT_EQ(h.discovery->forceFlags(), (std::vector<bool>{true, false}));
  ASSERT_TRUE(h.connect(second));
  EXPECT_EQ(writtenPayloads(second), (std::vector<std::string>{"registerReqM"}));
}

TEST(ConnectionCycleTest, AChangeIntoAReachableNetworkClosesTheConnectionWithinATick) {
  struct Case {
    ReachabilityStatus status;
    bool closes;
  };
  const Case cases[] = {{ReachabilityStatus::ReachableViaWiFi, true},
                        {ReachabilityStatus::ReachableViaWWAN, true},
                        {ReachabilityStatus::NotReachable, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.status));
    ControlHarness h;
    auto stream = h.start();
    ASSERT_TRUE(h.connectRegistered(stream));
    h.reachability().setStatus(c.status);
    h.pumpMainLoop();
    ASSERT_TRUE(h.tick());
    if (c.closes) {
      EXPECT_TRUE(waitUntil([&] { return stream->isClosed(); }));
      EXPECT_TRUE(h.streams->waitForStream(1));
    } else {
      ASSERT_TRUE(h.tick());
      ASSERT_TRUE(h.tick());
      EXPECT_FALSE(stream->isClosed());
      EXPECT_TRUE(h.front().isConnected());
      EXPECT_EQ(h.streams->count(), 1u);
    }
  }
}

TEST(ConnectionCycleTest, A1080SecondSilenceRecyclesTheConnectionAndAKeepAliveAnswerPostponesIt) {
  {
    ControlHarness h;
    auto stream = h.start();
    ASSERT_TRUE(h.connectRegistered(stream));
    ASSERT_TRUE(h.tick(1079));
    EXPECT_FALSE(stream->isClosed());
    ASSERT_TRUE(h.tick(2));
    EXPECT_TRUE(waitUntil([&] { return stream->isClosed(); }));
    EXPECT_TRUE(h.streams->waitForStream(1));
  }
  {
    ControlHarness h;
    auto stream = h.start();
    ASSERT_TRUE(h.connectRegistered(stream));
    ASSERT_TRUE(h.tick(1000));
    const int contactsBefore = h.contacts->count();
    stream->deliver(keepAliveResponse());
    ASSERT_TRUE(waitUntil([&] { return h.contacts->count() == contactsBefore + 1; }));
    ASSERT_TRUE(h.tick(81));  // 1081 s after the connection, 81 s after the answer
    ASSERT_TRUE(h.tick(998));
    EXPECT_FALSE(stream->isClosed());
    EXPECT_TRUE(h.front().isConnected());
    ASSERT_TRUE(h.tick(2));  // 1080 s after the answer
    EXPECT_TRUE(waitUntil([&] { return stream->isClosed(); }));
  }
}

// A check while the cycle waits for its TCP connection finds no sign of life: the thread is replaced
// 4 + 3 s later. When the old cycle's wait ends, it closes only its own stream: one live connection
// remains, and it stays connected.
TEST(ConnectionCycleTest, ACheckDuringTheConnectWaitRestartsTheThreadAndOneConnectionRemains) {
  ControlHarness h;
  auto first = h.start();
  ASSERT_TRUE(first);
  ASSERT_TRUE(h.waitConnecting());
  auto oldThread = h.front().thread();
  const double t0 = h.clock().monotonic();
  double restartedAt = 0;
  {
    CheckThread check(h.front());
    ASSERT_TRUE(h.advanceUntil([&] { return h.streams->count() == 2; }, 0.25, 200));
    restartedAt = h.clock().monotonic() - t0;
    ASSERT_TRUE(waitUntil([&] { return check.done(); }));
  }
  EXPECT_GE(restartedAt, 7.0);
  EXPECT_LE(restartedAt, 9.0);
  EXPECT_TRUE(oldThread->isCancelled());
  EXPECT_NE(h.front().thread(), oldThread);

  auto second = h.streams->stream(1);
  ASSERT_TRUE(h.connect(second));
  // The old cycle's 30-second wait ends; it must leave the new connection alone.
  ASSERT_TRUE(h.tick(25));
  EXPECT_TRUE(waitUntil([&] { return oldThread->isFinished(); }));
  EXPECT_TRUE(first->isClosed());
  EXPECT_FALSE(second->isClosed());
  ASSERT_TRUE(h.tick());
  EXPECT_TRUE(h.front().isConnected());
  EXPECT_EQ(h.front().liveThreadCount(), 1);
  EXPECT_EQ(h.streams->count(), 2u);
  EXPECT_TRUE(first->writtenMessages().empty());
  EXPECT_EQ(writtenPayloads(second), (std::vector<std::string>{"registerReqM"}));
}

// Connects that fail at once are retried after 1, 2, 4, 8, 16, 30, 30 s, not in a busy loop; a cycle
// that connected brings the wait back to 1 s. (Each gap is at least its wait; the clock is stepped in
// half seconds while the control thread catches up, so a gap may come out somewhat longer.)
TEST(ConnectionCycleTest, CyclesThatNeverConnectBackOffUpTo30Seconds) {
  ControlHarness h;
  std::vector<double> openedAt;
  auto stream = h.start();
  ASSERT_TRUE(stream);
  const double t0 = h.clock().monotonic();
  openedAt.push_back(0);
  for (std::size_t i = 1; i <= 7; ++i) {
    stream->fail();
    ASSERT_TRUE(h.advanceUntil([&] { return h.streams->count() > i; }, 0.5, 200)) << i;
    openedAt.push_back(h.clock().monotonic() - t0);
    stream = h.streams->stream(i);
  }
  const double expected[] = {1, 2, 4, 8, 16, 30, 30};
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    const double gap = openedAt[i + 1] - openedAt[i];
    EXPECT_GE(gap, expected[i]);
    EXPECT_LE(gap, expected[i] * 1.25 + 1.5);
  }
  // Connected and registered once: the next failure waits 1 s again.
  ASSERT_TRUE(h.connectRegistered(stream));
  h.front().forceRestart();
  ASSERT_TRUE(h.tick());
  auto next = h.streams->waitForStream(8);
  ASSERT_TRUE(next);
  const double before = h.clock().monotonic();
  next->fail();
  ASSERT_TRUE(h.advanceUntil([&] { return h.streams->count() > 9; }, 0.5, 20));
  // The same slack as above; without the reset the wait would be 30 s.
  EXPECT_LE(h.clock().monotonic() - before, 1 * 1.25 + 1.5);
}

// A connection that served a while and is then ended by the server is followed by a new one at once
// (the clock does not move while the test waits for it).
TEST(ConnectionCycleTest, TheServerEndingTheStreamStartsAFreshCycle) {
  platform::NotificationRecorder recorder({std::string(control_notifications::kConnecting)});
  ControlHarness h;
  auto first = h.start();
  ASSERT_TRUE(h.connectRegistered(first));
  ASSERT_TRUE(h.tick(ControlRxTxImpl::kShortConnectionSeconds + 1));
  first->end();
  auto second = h.streams->waitForStream(1);
  ASSERT_TRUE(second);
  EXPECT_TRUE(first->isClosed());
  EXPECT_TRUE(waitUntil([&] { return recorder.count(control_notifications::kConnecting) == 2; }));
  ASSERT_TRUE(h.connect(second));
  EXPECT_EQ(writtenPayloads(second), (std::vector<std::string>{"registerReqM"}));
}

TEST(ConnectionCycleTest, NoConnectingNoticeWhileASessionRuns) {
  platform::NotificationRecorder recorder({std::string(control_notifications::kConnecting)});
  ControlHarness h;
  h.sessions->setInSession(true);
  auto first = h.start();
  ASSERT_TRUE(h.connect(first));
  EXPECT_EQ(recorder.count(control_notifications::kConnecting), 0u);
}


// An idle served connection sleeps until its deadline: seconds passing wake nothing (no tick per
// second), the 1080-second silence still ends it by itself, and a drop from another thread ends the
// wait at once.
TEST(ConnectionCycleTest, AnIdleServedConnectionWakesOnlyAtItsDeadlinesAndEvents) {
  ControlHarness h;
  auto stream = h.start();
  ASSERT_TRUE(h.connectRegistered(stream));
  ASSERT_TRUE(h.waitServing());
  const std::uint64_t before = h.impl().serveTickCount();
  for (int i = 0; i < 10; ++i) {
    h.clock().advance(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
  }
  EXPECT_EQ(h.impl().serveTickCount(), before);
  EXPECT_TRUE(h.front().isConnected());

  h.clock().advance(1071);  // 1081 s after the connection came up
  EXPECT_TRUE(waitUntil([&] { return stream->isClosed(); }));
  auto second = h.streams->waitForStream(1);
  ASSERT_TRUE(second);
  ASSERT_TRUE(h.connectRegistered(second));
  h.front().forceRestart();
  EXPECT_TRUE(waitUntil([&] { return second->isClosed(); }));
}

// A server that accepts and closes at once (or resets) gives cycles that end before their
// registration is answered: each is a failed cycle, so the next one waits 1, 2, 4, 8 s, and the
// repeated failure is logged once per step instead of every routine line of every attempt.
TEST(ConnectionCycleTest, ConnectionsEndingBeforeTheirRegistrationBackOffAndAreLoggedOncePerStep) {
  enum class Ending { Closed, Reset };
  for (Ending ending : {Ending::Closed, Ending::Reset}) {
    SCOPED_TRACE(ending == Ending::Closed ? "closed" : "reset");
    platform::LogCapture log;
    ControlHarness h;
    auto stream = h.start();
    ASSERT_TRUE(stream);
    std::vector<double> openedAt{h.clock().monotonic()};
    std::vector<std::size_t> controlLines;
    for (std::size_t i = 1; i <= 4; ++i) {
      ASSERT_TRUE(h.connect(stream));
      if (ending == Ending::Closed) {
        stream->end();
      } else {
        stream->fail();
      }
      ASSERT_TRUE(h.advanceUntil([&] { return h.streams->count() > i; }, 0.5, 100)) << i;
      openedAt.push_back(h.clock().monotonic());
      std::size_t lines = 0;
      for (const auto& e : log.entries()) lines += e.tag == "control" ? 1 : 0;
      controlLines.push_back(lines);
      stream = h.streams->waitForStream(i);
      ASSERT_TRUE(stream);
    }
    const double expected[] = {1, 2, 4, 8};
    for (std::size_t i = 0; i < std::size(expected); ++i) {
      SCOPED_TRACE(i);
      const double gap = openedAt[i + 1] - openedAt[i];
      EXPECT_GE(gap, expected[i]);
      EXPECT_LE(gap, expected[i] * 1.25 + 1.5);
    }
    // After the first failure, one line per failed attempt, naming the wait.
    for (std::size_t i = 1; i < controlLines.size(); ++i) EXPECT_EQ(controlLines[i] - controlLines[i - 1], 1u) << i;
    int again = 0;
    for (const auto& e : log.entries()) again += e.text.find("again (") != std::string::npos ? 1 : 0;
    EXPECT_EQ(again, 3);
    EXPECT_TRUE(log.contains("next attempt in 8 s"));
    EXPECT_EQ(h.sessions->reopenCount(), 4);
  }
}

// A server that answers the registration and then ends the connection (at once, by a reset, or 9 s
// later) gives failed cycles like one that ends before its answer: the next connect waits 1, 2, 4, 8,
// 16 s instead of following at once. When the server keeps a connection again it comes up after no
// more than the current step (the last gap), and once one has lasted past 10 s, the server ending it
// is followed by a new connection at once and the next failure waits 1 s again.
TEST(ConnectionCycleTest, ConnectionsTheServerEndsSoonAfterTheirRegistrationBackOffUntilOneLasts) {
  enum class Ending { Closed, Reset };
  struct Case {
    Ending ending;
    double servedSeconds;
  };
  const Case cases[] = {{Ending::Closed, 0}, {Ending::Reset, 0}, {Ending::Closed, 9}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.ending == Ending::Closed ? "closed" : "reset") + " after " +
                 std::to_string(c.servedSeconds) + " s");
    ControlHarness h;
    auto end = [&](const std::shared_ptr<FakeControlStream>& stream, Ending ending) {
      if (ending == Ending::Closed) {
        stream->end();
      } else {
        stream->fail();
      }
    };
    auto stream = h.start();
    ASSERT_TRUE(stream);
    std::vector<double> gaps;
    for (std::size_t i = 1; i <= 5; ++i) {
      ASSERT_TRUE(h.connectRegistered(stream)) << i;
      if (c.servedSeconds > 0) {
        ASSERT_TRUE(h.tick(c.servedSeconds)) << i;
      }
      const double endedAt = h.clock().monotonic();
      end(stream, c.ending);
      ASSERT_TRUE(h.advanceUntil([&] { return h.streams->count() > i; }, 0.5, 100)) << i;
      gaps.push_back(h.clock().monotonic() - endedAt);
      stream = h.streams->waitForStream(i);
      ASSERT_TRUE(stream);
    }
    const double expected[] = {1, 2, 4, 8, 16};
    for (std::size_t i = 0; i < std::size(expected); ++i) {
      SCOPED_TRACE(i);
      EXPECT_GE(gaps[i], expected[i]);
      EXPECT_LE(gaps[i], expected[i] * 1.25 + 1.5);
    }
    // This connection lasts.
    ASSERT_TRUE(h.connectRegistered(stream));
    ASSERT_TRUE(h.tick(ControlRxTxImpl::kShortConnectionSeconds + 1));
    end(stream, c.ending);
    auto next = h.streams->waitForStream(6);
    ASSERT_TRUE(next) << "no new connection at once after one that lasted";
    const double before = h.clock().monotonic();
    next->fail();
    ASSERT_TRUE(h.advanceUntil([&] { return h.streams->count() > 7; }, 0.5, 20));
    EXPECT_LE(h.clock().monotonic() - before, 1 * 1.25 + 1.5);
  }
}

// A control thread that was cancelled while it waited out a 30-second sleep still steps through that
// sleep; its steps are no sign of life for the thread that replaced it. Here the new thread is stuck
// waiting for its connection, so a check must restart it.
TEST(ConnectionCycleTest, ACancelledThreadsSleepIsNoSignOfLifeForItsReplacement) {
  ControlHarness h;
  h.discovery->setAddress("127.0.0.1", 0);  // not a usable address: the open fails, a 30 s sleep follows
  h.front().start();
  auto sleeper = h.front().thread();
  ASSERT_TRUE(waitUntil([&] { return h.impl().phase() == ControlRxTxImpl::Phase::Waiting; }));
  h.discovery->setAddress("127.0.0.1", 47101);
  {
    std::thread restarter([&] { h.front().restart(); });
    const bool started = h.advanceUntil([&] { return h.streams->count() == 1; }, 0.25, 100);
    restarter.join();
    ASSERT_TRUE(started);
  }
  ASSERT_TRUE(h.waitConnecting());
  EXPECT_TRUE(sleeper->isCancelled());
  EXPECT_FALSE(sleeper->isFinished());  // still in its sleep
  {
    CheckThread check(h.front());
    ASSERT_TRUE(h.advanceUntil([&] { return check.done(); }, 0.25, 400));
  }
  // The check returns once it has started the new thread; that thread opens its stream a moment later.
  EXPECT_TRUE(waitUntil([&] { return h.streams->count() >= 2u; })) << "the stuck thread was not restarted";
  EXPECT_EQ(h.streams->count(), 2u);
}

}  // namespace
}  // namespace zuvo::testing

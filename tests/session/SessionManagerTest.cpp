/*
 * Drives the session manager from the test's thread against fake sessions that run on threads the
 * manager spawns. Since the two sides race, results are polled from the records the fakes keep and
 * from the notifications caught by the recorder. The manager's one-second gap runs on a manual
 * clock that moves just when a test advances it, while the polling helpers sleep in real time.
 * Gates on the fakes hold a session thread while its session is made or winds down, so that a stop
 * or another start lands in a known phase. The last test has no fixture and works on the
 * process-wide instance through the static front.
 */
#include "session/SessionManagerImpl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/Clock.h"
#include "platform/base/Log.h"
#include "platform/foundation/Localized.h"
#include "platform/foundation/NotificationRecorder.h"
#include "session/SessionManager.h"
#include "tests/session/FakeMediaSessionFactory.h"

using namespace zuvo;
using namespace zuvo::platform;
using zuvo::testing::FakeMediaSessionFactory;
using zuvo::testing::FakeSessionRecord;

namespace {

const char* const kStart = "SESSION_DID_START";
const char* const kEnd = "SESSION_DID_END";

// Polls `pred` up to 2000 times, 1 ms apart.
bool eventually(const std::function<bool()>& pred) {
  for (int i = 0; i < 2000; ++i) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // A last look after the final sleep, so a change that came during it still counts. The whole
  // wait is at least two seconds of real time and leaves the manual clock alone.
  return pred();
}

// Gives another thread a short real while to do what it must not do; true when `pred` held throughout.
bool staysTrue(const std::function<bool()>& pred) {
  // A true result covers about 100 ms of real time, and a single false look ends the wait at once.
  for (int i = 0; i < 100; ++i) {
    if (!pred()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return pred();
}

// Null or a value that is no array gives an empty list. An item that is not text becomes "?", so
// the list keeps its length and a comparison shows which place was wrong.
std::vector<std::string> listOf(const Value* value) {
  std::vector<std::string> out;
  if (!value || !value->asArray()) return out;
  for (const auto& item : *value->asArray()) out.push_back(item.asText() ? *item.asText() : "?");
  return out;
}

class SessionManagerTest : public ::testing::Test {
protected:
  void SetUp() override { manager = std::make_unique<SessionManagerImpl>(fakes.factory()); }

  void TearDown() override {
    // Must come before the reset, which waits for the session threads: a test that stopped at a
    // failed ASSERT may have left a gate closed, and a held session would keep its thread from
    // ending.
    fakes.releaseAll();
    manager.reset();  // stops the session and waits for its threads
  }

  // The port follows from the id, so 7 gives 40007 and each id has a port of its own.
  void start(std::int32_t id, bool userDidInitiate = true, std::vector<std::string> destinations = {"5551234"}) {
    manager->startSessionImpl(id, "127.0.0.1", 40000 + id, userDidInitiate, std::move(destinations));
  }

  // Starts a session and waits until its fake runs.
  std::shared_ptr<FakeSessionRecord> startRunning(std::int32_t id, bool userDidInitiate = true) {
    // Both counts are read before the start because the session thread may create its session at
    // once. The old count is also the index of the new record: with two sessions made so far, the
    // next is number 2.
    const int before = fakes.created();
    const size_t startsBefore = recorder.count(kStart);
    start(id, userDidInitiate);
    // Waits for the notification as well as the creation, so a caller can count notifications from
    // a settled state. A function that returns a value cannot use ASSERT, so the callers check the
    // pointer.
    EXPECT_TRUE(
        eventually([&] { return fakes.created() == before + 1 && recorder.count(kStart) == startsBefore + 1; }));
    return fakes.session(before);
  }

  bool threadEnds() {
    return eventually([&] { return !manager->isSessionThreadAlive(); });
  }

  // Members are destroyed in reverse order, so the clock, the recorder and the fakes outlive the
  // manager whose threads use them.
  ScopedManualClock clock;
  NotificationRecorder recorder{{kStart, kEnd}};
  FakeMediaSessionFactory fakes;
  std::unique_ptr<SessionManagerImpl> manager;
};

TEST_F(SessionManagerTest, StartRunsTheSessionOnItsOwnThreadAndStopEndsIt) {
  EXPECT_FALSE(manager->isInSessionImpl());
  manager->startSessionImpl(7, "10.0.0.5", 5004, true, {"5551234", "5555678"});
  // Checked without polling: the start sets the flags, id, host and port before it returns,
  // whatever its thread has done by then.
  EXPECT_TRUE(manager->isInSessionImpl());
  EXPECT_TRUE(manager->isUserInitiatedImpl());
  EXPECT_EQ(manager->sessionId(), 7);
  EXPECT_EQ(manager->sessionHost(), "10.0.0.5");
  EXPECT_EQ(manager->sessionPort(), 5004);

  // The notification comes after the session was made, so the record can be fetched without a
  // further wait.
  ASSERT_TRUE(eventually([&] { return recorder.count(kStart) == 1; }));
  auto session = fakes.session(0);
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(session->params.host, "10.0.0.5");
  EXPECT_EQ(session->params.port, 5004);
  EXPECT_TRUE(session->params.userDidInitiateSession);
  EXPECT_EQ(listOf(recorder.last(kStart)->info("PTTDestinationsKey")),
            (std::vector<std::string>{"5551234", "5555678"}));
  EXPECT_NE(session->runThread, std::this_thread::get_id());

  manager->stopSessionImpl();
  // Cleared at once, before the session has wound down.
  EXPECT_FALSE(manager->isInSessionImpl());
  EXPECT_FALSE(manager->isUserInitiatedImpl());
  // Also read without polling, since the stop deactivates the session on the caller's own thread.
  EXPECT_EQ(session->deactivateCalls, 1);
  ASSERT_TRUE(eventually([&] { return recorder.count(kEnd) == 1; }));
  ASSERT_TRUE(threadEnds());
  // The session thread freed its own session.
  EXPECT_TRUE(session->destroyed);
  EXPECT_EQ(session->destroyThread, session->runThread);
  EXPECT_EQ(fakes.alive(), 0);
  EXPECT_FALSE(manager->isInSessionImpl());
}

// The second start differs from the first in every argument, so each value checked below shows
// which of the two it came from.
TEST_F(SessionManagerTest, StartWhileASessionIsCurrentOnlyReplacesTheDestinations) {
  auto first = startRunning(7, true);
  ASSERT_NE(first, nullptr);
  manager->startSessionImpl(9, "10.9.9.9", 6000, false, {"5550000"});

  // Counts entries into the factory, not finished sessions, so a second session still being made
  // would show too.
  EXPECT_TRUE(staysTrue([&] { return fakes.entered() == 1; }));
  EXPECT_EQ(recorder.count(kStart), 1u);
  EXPECT_TRUE(manager->isInSessionImpl());
  EXPECT_TRUE(manager->isUserInitiatedImpl());
  EXPECT_EQ(manager->sessionId(), 7);
  EXPECT_EQ(manager->sessionHost(), "127.0.0.1");
  EXPECT_EQ(*manager->destinations(), (std::vector<std::string>{"5550000"}));
  // The running session keeps the list it was made with.
  EXPECT_EQ(*first->params.destinations, (std::vector<std::string>{"5551234"}));
  EXPECT_EQ(first->deactivateCalls, 0);
}

TEST_F(SessionManagerTest, SimultaneousStartsSpawnOneSession) {
  // A press and an incoming call at the same moment.
  std::atomic<bool> go{false};
  // Both threads spin on the flag, so their calls fall as close together as the scheduler allows
  // rather than one thread start apart.
  std::thread press([&] {
    while (!go) std::this_thread::yield();
    manager->startSessionImpl(1, "127.0.0.1", 41001, true, {"5551111"});
  });
  std::thread incoming([&] {
    while (!go) std::this_thread::yield();
    manager->startSessionImpl(2, "127.0.0.1", 41002, false, {"5552222"});
  });
  go = true;
  press.join();
  incoming.join();

  ASSERT_TRUE(eventually([&] { return recorder.count(kStart) == 1; }));
  EXPECT_TRUE(staysTrue([&] { return fakes.entered() == 1; }));
  auto session = fakes.session(0);
  ASSERT_NE(session, nullptr);
  // The session is the winner's, whole: its id, port and initiator flag belong together.
  const std::int32_t id = manager->sessionId();
  // The ports are 41001 and 41002, so a winner with id 2 must have port 41002 and a false
  // initiator flag. A mix of the two starts fails one of the checks below.
  ASSERT_TRUE(id == 1 || id == 2);
  EXPECT_EQ(session->params.port, 41000 + id);
  EXPECT_EQ(session->params.userDidInitiateSession, id == 1);
  EXPECT_EQ(manager->isUserInitiatedImpl(), id == 1);
}

TEST_F(SessionManagerTest, NextSessionWaitsForThePreviousThreadAndOneSecondAfterRetiringIt) {
  // Set just around the first start, so the second session is not held when its turn comes.
  fakes.holdWindDown(true);
  auto first = startRunning(7, /*userDidInitiate=*/false);
  ASSERT_NE(first, nullptr);
  fakes.holdWindDown(false);

  // The stop clears the current session, so the start after it counts as a new one instead of just
  // replacing the destinations.
  manager->stopSessionImpl();
  start(8, /*userDidInitiate=*/true);
  // The new thread retires the leftover (a second deactivate) before it waits.
  ASSERT_TRUE(eventually([&] { return first->deactivateCalls == 2; }));
  EXPECT_TRUE(manager->isInSessionImpl());

  // The old session ending itself late does not end the newer start.
  manager->stopSessionGeneration(first->params.generation);
  EXPECT_TRUE(manager->isInSessionImpl());

  // More than the gap has passed, but the previous thread still winds down: no new session.
  clock->advance(0.5);
  // Now 1.25 s have passed since the retire, so the gap is over and the previous thread alone
  // holds the new start back.
  clock->advance(0.75);
  EXPECT_TRUE(staysTrue([&] { return fakes.entered() == 1; }));

  first->windDown.open();
  ASSERT_TRUE(eventually([&] { return first->destroyed.load(); }));
  ASSERT_TRUE(eventually([&] { return fakes.created() == 2; }));
  auto second = fakes.session(1);
  EXPECT_EQ(second->aliveAtCreation, 0);  // the previous session was freed first
  ASSERT_TRUE(eventually([&] { return recorder.count(kStart) == 2; }));
  // The end of the first session is posted before the start of the second, and the late end by
  // generation added none.
  EXPECT_EQ(recorder.names(), (std::vector<std::string>{kStart, kEnd, kStart}));
  // The ending thread left the newer start's flags alone.
  EXPECT_TRUE(manager->isInSessionImpl());
  EXPECT_TRUE(manager->isUserInitiatedImpl());
  EXPECT_EQ(manager->sessionId(), 8);
}

// The reverse of the test before: here the previous thread is gone halfway through the gap, and
// the clock alone holds the start back.
TEST_F(SessionManagerTest, NextSessionStartsNoEarlierThanOneSecondAfterTheRetire) {
  auto first = startRunning(7);
  ASSERT_NE(first, nullptr);
  first->windDown.close();

  manager->stopSessionImpl();
  start(8);
  // The clock stands still until the retire has been seen. An earlier advance could fall before
  // the moment the gap counts from.
  ASSERT_TRUE(eventually([&] { return first->deactivateCalls == 2; }));
  clock->advance(0.5);
  first->windDown.open();
  ASSERT_TRUE(eventually([&] { return first->destroyed.load(); }));
  // The previous session is freed at 0.5 s, yet the new thread must not enter the factory, nor at
  // 0.75 s below.
  EXPECT_TRUE(staysTrue([&] { return fakes.entered() == 1; }));
  clock->advance(0.25);
  EXPECT_TRUE(staysTrue([&] { return fakes.entered() == 1; }));
  clock->advance(0.25);  // one second after the retire
  ASSERT_TRUE(eventually([&] { return fakes.created() == 2; }));
  ASSERT_TRUE(eventually([&] { return recorder.count(kStart) == 2; }));
  EXPECT_EQ(recorder.names(), (std::vector<std::string>{kStart, kEnd, kStart}));
  EXPECT_TRUE(manager->isInSessionImpl());
}

// Where the start is when the stop or end comes.
enum class Phase { MakingTheSession, WaitingForPreviousThread, InTheGapAfterIt };
// Stop takes whatever is current, while EndById must name the id of the start that is still
// pending.
enum class Ending { Stop, EndById };

// Runs each of the three phases with both endings on one manager, so a case also shows that the
// one before left nothing behind.
TEST_F(SessionManagerTest, StopOrEndWhileStartingLeavesNoSessionRunning) {
  struct Case {
    const char* name;
    Phase phase;
    Ending ending;
  };
  const Case cases[] = {
      {"stop while the session is made", Phase::MakingTheSession, Ending::Stop},
      {"end while the session is made", Phase::MakingTheSession, Ending::EndById},
      {"stop while the previous thread winds down", Phase::WaitingForPreviousThread, Ending::Stop},
      {"end while the previous thread winds down", Phase::WaitingForPreviousThread, Ending::EndById},
      {"stop in the gap after the previous thread", Phase::InTheGapAfterIt, Ending::Stop},
      {"end in the gap after the previous thread", Phase::InTheGapAfterIt, Ending::EndById},
  };
  // Each start gets an id of its own, so ending by id can mean one start only. The first case uses
  // 100 and 101, the third 104 for the previous session, 105 for the cancelled start and 106 for
  // the next.
  std::int32_t nextId = 100;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The fakes and the recorder keep counting across the cases, so the checks compare with the
    // counts at the start of each case.
    const int createdBefore = fakes.created();
    const size_t startsBefore = recorder.count(kStart);
    std::shared_ptr<FakeSessionRecord> previous;
    if (c.phase == Phase::MakingTheSession) {
      fakes.holdCreation();
    } else {
      previous = startRunning(nextId++);
      ASSERT_NE(previous, nullptr);
      // Closed before the stop, so the previous thread cannot finish before the new start has to
      // wait for it.
      previous->windDown.close();
      manager->stopSessionImpl();
    }
    // Taken after the previous session was made, so one more entry can only be the start under
    // test.
    const int entered = fakes.entered();
    const std::int32_t id = nextId++;
    start(id);

    // Waits until the new thread has really reached the phase. Without this the ending could come
    // before the thread got there, and the cases would all test the same early moment.
    switch (c.phase) {
      case Phase::MakingTheSession: ASSERT_TRUE(eventually([&] { return fakes.entered() == entered + 1; })); break;
      case Phase::WaitingForPreviousThread:
        // The first deactivate came from the stop, the second comes from the new thread as it
        // retires the leftover, just before it waits.
        ASSERT_TRUE(eventually([&] { return previous->deactivateCalls == 2; }));
        break;
      case Phase::InTheGapAfterIt:
        ASSERT_TRUE(eventually([&] { return previous->deactivateCalls == 2; }));
        previous->windDown.open();
        // With the previous session freed and the clock not moved, the new thread cannot get past
        // the gap.
        ASSERT_TRUE(eventually([&] { return previous->destroyed.load(); }));
        break;
    }
    if (c.ending == Ending::Stop) {
      manager->stopSessionImpl();
    } else {
      manager->endSessionById(id);
    }
    // Checked while the gates are still closed, so the flags must be cleared by the call itself
    // and not by the session thread.
    EXPECT_FALSE(manager->isInSessionImpl());
    fakes.releaseCreation();
    if (previous) previous->windDown.open();

    // No clock advance: a cancelled start does not sit out the gap.
    ASSERT_TRUE(threadEnds());
    EXPECT_FALSE(manager->isInSessionImpl());
    EXPECT_EQ(fakes.alive(), 0);
    // One start notification belongs to the previous session where there is one. The cancelled
    // start posts none.
    EXPECT_EQ(recorder.count(kStart), startsBefore + (previous ? 1 : 0));
    // A stop does not interrupt the factory: the session is still made, then freed without having
    // run.
    if (c.phase == Phase::MakingTheSession) {
      auto made = fakes.session(createdBefore);
      ASSERT_NE(made, nullptr);
      EXPECT_FALSE(made->runStarted);
      EXPECT_TRUE(made->destroyed);
    } else {
      EXPECT_EQ(fakes.created(), createdBefore + 1);  // only the previous one
    }
    manager->reopenSessionSocket();  // reaches nothing

    // The manager is not wedged: the next start runs.
    auto next = startRunning(nextId++);
    // It runs with the clock still unmoved: no session thread is left, so there is nothing to
    // retire and no gap to wait out.
    ASSERT_NE(next, nullptr);
    EXPECT_TRUE(manager->isInSessionImpl());
    manager->stopSessionImpl();
    // The next case needs a manager with no thread left, or its start would meet a leftover it did
    // not plan for.
    ASSERT_TRUE(threadEnds());
  }
}

TEST_F(SessionManagerTest, EndSessionByIdActsOnlyOnTheCurrentId) {
  auto session = startRunning(7);
  ASSERT_NE(session, nullptr);

  manager->endSessionById(8);
  EXPECT_TRUE(manager->isInSessionImpl());
  EXPECT_TRUE(manager->isUserInitiatedImpl());
  EXPECT_EQ(session->deactivateCalls, 0);
  // An end would be posted from the session's thread, so one look right after the call would prove
  // little.
  EXPECT_TRUE(staysTrue([&] { return recorder.count(kEnd) == 0; }));

  manager->endSessionById(7);
  EXPECT_FALSE(manager->isInSessionImpl());
  EXPECT_FALSE(manager->isUserInitiatedImpl());
  EXPECT_EQ(session->deactivateCalls, 1);
  ASSERT_TRUE(eventually([&] { return recorder.count(kEnd) == 1; }));
  ASSERT_TRUE(threadEnds());
}

TEST_F(SessionManagerTest, ASessionThatEndsByItselfClearsTheFlags) {
  auto session = startRunning(7);
  ASSERT_NE(session, nullptr);
  // Nobody calls stop here, so the flags can only be cleared by the session thread on its way out.
  session->active = false;  // as an empty datagram from the media server does
  ASSERT_TRUE(eventually([&] { return recorder.count(kEnd) == 1; }));
  ASSERT_TRUE(threadEnds());
  EXPECT_FALSE(manager->isInSessionImpl());
  EXPECT_FALSE(manager->isUserInitiatedImpl());
  EXPECT_EQ(fakes.alive(), 0);
}

TEST_F(SessionManagerTest, StopSessionsAndWaitReturnsOnlyOnceTheSessionThreadHasEnded) {
  auto session = startRunning(7);
  ASSERT_NE(session, nullptr);
  session->windDown.close();  // the session is still winding down (its talk-end tail)
  // -1 means the call has not returned, 0 that it gave up waiting and 1 that the thread ended.
  std::atomic<int> result{-1};
  // The call blocks until the session thread ends, so it needs a thread of its own while the test
  // holds the gate.
  std::thread exitPath([&] { result = manager->stopSessionsAndWait(10) ? 1 : 0; });
  EXPECT_TRUE(eventually([&] { return session->deactivateCalls.load() == 1; }));
  EXPECT_TRUE(staysTrue([&] { return result.load() == -1; })) << "returned while the session thread still ran";
  EXPECT_FALSE(session->destroyed);
  // A limit of zero just reports the present state: false while the thread runs, true after it has
  // ended.
  EXPECT_FALSE(manager->waitForSessionThreadEnd(0));
  session->windDown.open();
  exitPath.join();
  EXPECT_EQ(result.load(), 1);
  EXPECT_TRUE(manager->waitForSessionThreadEnd(0)) << "nothing runs any more";
  // Everything the session used may go now: it is freed and its thread is over.
  EXPECT_TRUE(session->destroyed);
  EXPECT_FALSE(manager->isSessionThreadAlive());
  EXPECT_EQ(recorder.count(kEnd), 1u);

  // The client is stopping: a call arriving now starts nothing.
  start(8, false);
  EXPECT_FALSE(manager->isInSessionImpl());
  EXPECT_TRUE(staysTrue([&] { return fakes.created() == 1; }));
  EXPECT_TRUE(manager->stopSessionsAndWait(1)) << "nothing left to wait for";
}

TEST_F(SessionManagerTest, ReopenSessionSocketReachesOnlyTheRunningSession) {
  manager->reopenSessionSocket();  // no session: harmless

  auto session = startRunning(7);
  ASSERT_NE(session, nullptr);
  // Keeps the session in existence after the stop below, so the second re-open finds it winding
  // down rather than gone.
  session->windDown.close();
  manager->reopenSessionSocket();
  EXPECT_EQ(session->reopenCalls, 1);

  manager->stopSessionImpl();  // winding down
  manager->reopenSessionSocket();
  EXPECT_EQ(session->reopenCalls, 1);

  session->windDown.open();
  ASSERT_TRUE(threadEnds());
  manager->reopenSessionSocket();
  EXPECT_EQ(session->reopenCalls, 1);
}

TEST_F(SessionManagerTest, TheRunningSessionSeesTheTalkButton) {
  auto session = startRunning(7);
  ASSERT_NE(session, nullptr);
  EXPECT_FALSE(manager->buttonDown());
  manager->setButtonDownImpl(true);
  EXPECT_TRUE(manager->buttonDown());
  // The release waits until the session has seen the press. A shorter press could pass between two
  // looks at the button.
  ASSERT_TRUE(eventually([&] { return session->sawButtonDown.load(); }));
  manager->setButtonDownImpl(false);
  ASSERT_TRUE(eventually([&] { return session->sawButtonUpAfterDown.load(); }));

  // A stop leaves the button to the screen.
  manager->setButtonDownImpl(true);
  manager->stopSessionImpl();
  EXPECT_TRUE(manager->buttonDown());

  manager->setRestartPlayer(true);
  EXPECT_TRUE(manager->restartPlayer());
  manager->setRestartPlayer(false);
  EXPECT_FALSE(manager->restartPlayer());
}

TEST_F(SessionManagerTest, AStartWithoutAMediaSessionIsUndone) {
  manager->setMediaSessionFactory({});
  LogCapture log;
  // Uses the plain start, since startRunning would wait for a fake that is never made.
  start(7);
  ASSERT_TRUE(threadEnds());
  EXPECT_FALSE(manager->isInSessionImpl());
  EXPECT_FALSE(manager->isUserInitiatedImpl());
  EXPECT_TRUE(log.contains("no media session"));

  manager->setMediaSessionFactory(fakes.factory());
  EXPECT_NE(startRunning(8), nullptr);
}

TEST_F(SessionManagerTest, MessageReadersGetWholeTexts) {
  // The texts differ in letter and length, so a mixture of the two, or one cut short, equals
  // neither.
  const std::string a(200, 'a');
  const std::string b(300, 'b');
  std::thread writer([&] {
    for (int i = 0; i < 2000; ++i) manager->setMessageImpl(i % 2 ? a : b);
  });
  int torn = 0;
  for (int i = 0; i < 2000; ++i) {
    const std::string m = manager->getMessageImpl();
    // The third text is what a reader gets before the writer's first message has been stored.
    if (m != a && m != b && m != localized("Registration in progress")) ++torn;
  }
  writer.join();
  EXPECT_EQ(torn, 0);
}

TEST(SessionManagerFrontTest, MessageAndAllowSessionComeFromTheStateObject) {
  const std::string waiting = localized("Registration in progress");
  // The stored word "uninitialized" stands for no message yet. If the shown text were the same
  // word, the second case below could not tell whether it had been replaced.
  ASSERT_NE(waiting, "uninitialized");
  // Before any discovery.
  EXPECT_EQ(SessionManagerImpl().getMessageImpl(), waiting);
  // Each check makes a fresh manager, so it sees the defaults whatever was set on the shared
  // instance.
  EXPECT_FALSE(SessionManagerImpl().getAllowSessionImpl());

  struct Case {
    const char* stored;
    std::string shown;
  };
  // Only the exact word "uninitialized" is replaced. An empty message stays empty, and percent
  // signs come back as they went in, not read as a format.
  const Case cases[] = {
      {"Service unavailable in your region", "Service unavailable in your region"},
      {"uninitialized", waiting},
      {"", ""},
      {"%@ %s %n", "%@ %s %n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    SessionManagerImpl::instance().setMessageImpl(c.stored);
    // Written through the instance and read through the static front, so both must reach the same
    // state.
    EXPECT_EQ(SessionManager::getMessage(), c.shown);
  }

  SessionManagerImpl::instance().setAllowSessionImpl(true);
  EXPECT_TRUE(SessionManager::getAllowSession());
  SessionManagerImpl::instance().setAllowSessionImpl(false);
  EXPECT_FALSE(SessionManager::getAllowSession());

  SessionManager::setButtonDown(true);
  EXPECT_TRUE(SessionManagerImpl::instance().buttonDown());
  SessionManager::setButtonDown(false);
  EXPECT_FALSE(SessionManagerImpl::instance().buttonDown());

  // Without a media session plugged in, a start through the front is undone by its thread.
  auto plugged = SessionManagerImpl::instance().setMediaSessionFactory({});
  SessionManager::startSession(3, "127.0.0.1", 5000, true, {"5551234"});
  // The id stays readable after the start, whether or not its thread has undone it yet.
  EXPECT_EQ(SessionManagerImpl::instance().sessionId(), 3);
  EXPECT_TRUE(eventually([] { return !SessionManager::isInSession(); }));
  // The flag and the thread are waited for separately, so the thread is gone before the factory is
  // put back.
  EXPECT_TRUE(eventually([] { return !SessionManagerImpl::instance().isSessionThreadAlive(); }));
  SessionManager::stopSession();
  EXPECT_FALSE(SessionManager::isInSession());
  // The instance outlives this test, so the factory that the earlier call handed back goes in
  // again.
  SessionManagerImpl::instance().setMediaSessionFactory(std::move(plugged));
}

}  // namespace

/*
 * Exercises the delivery rules of NotificationCenter: who receives a post, in which order, on
 * which thread, and what happens when observers are added, removed or throw while a post is
 * running. Posting is synchronous, so most tests append to a list in the callbacks and compare it
 * right after post returns. The threaded tests use atomics instead, because their callbacks run on
 * the posting threads. NotificationRecorder, which observers are also tested with, subscribes to a
 * set of names and keeps what it receives.
 */
#include "platform/foundation/NotificationCenter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/base/Log.h"
#include "platform/foundation/NotificationRecorder.h"

using namespace zuvo::platform;

namespace {

// A fresh centre per test, so tests never see each other's observers.
class NotificationCenterTest : public ::testing::Test {
protected:
  NotificationCenter center;
  std::vector<std::string> calls;  // only touched on the test thread
};

// Checks up to 2000 times with a pause of 1 ms, then once more, so a condition that never comes
// true ends in false after roughly two seconds or more instead of hanging the test.
bool pollUntil(const std::function<bool()>& done) {
  for (int i = 0; i < 2000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

}  // namespace

TEST_F(NotificationCenterTest, ObserversRunInRegistrationOrderWithTheNotification) {
  // Only the address matters: it serves as the identity under which observers are registered.
  int owner = 0;
  // Owner and name are the same each time, yet this gives three separate registrations; a repeated
  // pair does not replace the earlier one.
  for (const char* tag : {"first", "second", "third"}) {
    center.addObserver(&owner, "SESSION_DID_START", nullptr, [this, tag](const Notification& n) {
      calls.push_back(std::string(tag) + ":" + n.name + ":" + n.info("PTTDestinationsKey")->textOr());
    });
  }
  center.addObserver(&owner, "SESSION_DID_END", nullptr, [this](const Notification&) { calls.push_back("end"); });
  int sender = 0;
  center.post("SESSION_DID_START", &sender, {{"PTTDestinationsKey", Value("us#5551234")}});
  EXPECT_EQ(calls,
            (std::vector<std::string>{"first:SESSION_DID_START:us#5551234", "second:SESSION_DID_START:us#5551234",
                                      "third:SESSION_DID_START:us#5551234"}));
  center.post("SESSION_DID_START_", nullptr);  // no prefix or fuzzy matching of names
  EXPECT_EQ(calls.size(), 3u);
}

TEST_F(NotificationCenterTest, ObjectFilterPassesOnlyThatSender) {
  int a = 0, b = 0;
  std::vector<std::pair<std::string, const void*>> seen;
  center.addObserver(nullptr, "Connected", &a, [&](const Notification& n) { seen.push_back({"onlyA", n.object}); });
  center.addObserver(nullptr, "Connected", nullptr, [&](const Notification& n) { seen.push_back({"any", n.object}); });
  center.post("Connected", &a);
  center.post("Connected", &b);
  center.post("Connected", nullptr);
  // The first post reaches both observers. The posts from b and from no sender pass only the
  // observer without a filter, since a missing sender does not match a filter on a.
  const std::vector<std::pair<std::string, const void*>> expected = {
      {"onlyA", &a}, {"any", &a}, {"any", &b}, {"any", nullptr}};
  EXPECT_EQ(seen, expected);
}

// hasObservers answers as a post would be delivered: by name and sender filter, live entries only.
TEST_F(NotificationCenterTest, HasObserversMatchesWhatAPostWouldReach) {
  int a = 0, b = 0;
  EXPECT_FALSE(center.hasObservers("Connected", &a));
  auto onlyA = center.addObserver(nullptr, "Connected", &a, [](const Notification&) {});
  struct Case {
    const char* name;
    const void* object;
    bool expected;
  };
  // With only the filtered observer present, a null sender is answered with false: null means "no
  // sender" here, not "any sender".
  const Case withOnlyA[] = {
      {"Connected", &a, true}, {"Connected", &b, false}, {"Connected", nullptr, false}, {"Disconnected", &a, false}};
  for (const Case& c : withOnlyA) EXPECT_EQ(center.hasObservers(c.name, c.object), c.expected) << c.name;
  auto any = center.addObserver(nullptr, "Connected", nullptr, [](const Notification&) {});
  EXPECT_TRUE(center.hasObservers("Connected", &b));
  EXPECT_TRUE(center.hasObservers("Connected", nullptr));
  center.removeObserver(any);
  center.removeObserver(onlyA);
  EXPECT_FALSE(center.hasObservers("Connected", &a));
}

TEST_F(NotificationCenterTest, RemovalByTokenAndByOwner) {
  int ownerA = 0, ownerB = 0;
  auto t1 = center.addObserver(&ownerA, "N", nullptr, [this](const Notification&) { calls.push_back("a1"); });
  center.addObserver(&ownerA, "M", nullptr, [this](const Notification&) { calls.push_back("a2"); });
  center.addObserver(&ownerB, "N", nullptr, [this](const Notification&) { calls.push_back("b"); });
  center.addObserver(&ownerA, "N", nullptr, [this](const Notification&) { calls.push_back("a3"); });
  // A real registration never yields the default token, which can therefore stand for "not
  // registered".
  EXPECT_NE(t1, ObserverToken{});

  // Takes away a single entry; a3, with the same owner and name, stays.
  center.removeObserver(t1);
  center.post("N");
  EXPECT_EQ(calls, (std::vector<std::string>{"b", "a3"}));

  calls.clear();
  // Removes what ownerA still has under both names, a2 and a3. The cast makes the argument an
  // owner address, apart from the form that takes a token.
  center.removeObserver(static_cast<const void*>(&ownerA));
  center.removeObserver(static_cast<const void*>(nullptr));  // removes nothing
  center.post("N");
  center.post("M");
  EXPECT_EQ(calls, (std::vector<std::string>{"b"}));
  EXPECT_EQ(center.observerCount(), 1u);
}

TEST_F(NotificationCenterTest, RemovalByOwnerNameAndObject) {
  int owner = 0, x = 0, y = 0;
  center.addObserver(&owner, "N", &x, [this](const Notification&) { calls.push_back("nx"); });
  center.addObserver(&owner, "N", &y, [this](const Notification&) { calls.push_back("ny"); });
  center.addObserver(&owner, "M", nullptr, [this](const Notification&) { calls.push_back("m"); });
  // All three must match, so the registration for y under the same owner and name survives.
  center.removeObserver(&owner, "N", &x);
  center.post("N", &x);
  center.post("N", &y);
  center.post("M");
  EXPECT_EQ(calls, (std::vector<std::string>{"ny", "m"}));
  calls.clear();
  center.removeObserver(&owner, "N");  // every sender
  center.post("N", &y);
  center.post("M");
  EXPECT_EQ(calls, (std::vector<std::string>{"m"}));
}

TEST_F(NotificationCenterTest, ObserverRemovedDuringAPostIsNotCalledAfterwards) {
  LogCapture log;
  // Declared ahead of the callbacks, which capture them by reference and read them only during the
  // post, when both have been assigned.
  ObserverToken second, fourth;
  int selfOwner = 0;
  center.addObserver(nullptr, "N", nullptr, [&](const Notification&) {
    calls.push_back("1 removes 2");
    center.removeObserver(second);
  });
  second = center.addObserver(nullptr, "N", nullptr, [&](const Notification&) { calls.push_back("2"); });
  center.addObserver(&selfOwner, "N", nullptr, [&](const Notification&) {
    calls.push_back("3 removes itself and 4");
    // Runs inside the very callback it removes. Removal waits for calls on other threads, but
    // waiting for its own call here would never end.
    center.removeObserver(static_cast<const void*>(&selfOwner));
    center.removeObserver(fourth);
  });
  fourth = center.addObserver(nullptr, "N", nullptr, [&](const Notification&) { calls.push_back("4"); });
  center.addObserver(nullptr, "N", nullptr, [&](const Notification&) { calls.push_back("5"); });

  // Observers 2 and 4 are registered when the post starts but removed before their turn, so
  // delivery must check each entry again just before calling it.
  center.post("N");
  EXPECT_EQ(calls, (std::vector<std::string>{"1 removes 2", "3 removes itself and 4", "5"}));
  calls.clear();
  // Observer 1 now removes a token that is already gone, which has no effect on the others.
  center.post("N");
  EXPECT_EQ(calls, (std::vector<std::string>{"1 removes 2", "5"}));
  EXPECT_TRUE(log.entries().empty());  // removed callbacks were skipped, not called and failed
}

TEST_F(NotificationCenterTest, ObserverAddedDuringAPostWaitsForTheNextPost) {
  center.addObserver(nullptr, "N", nullptr, [&](const Notification&) {
    calls.push_back("adder");
    // The size is 1 only in the very first call, so exactly one observer is added however often
    // the adder runs.
    if (calls.size() == 1) {
      center.addObserver(nullptr, "N", nullptr, [&](const Notification&) { calls.push_back("added"); });
    }
  });
  center.post("N");
  EXPECT_EQ(calls, (std::vector<std::string>{"adder"}));
  center.post("N");
  EXPECT_EQ(calls, (std::vector<std::string>{"adder", "adder", "added"}));
}

TEST_F(NotificationCenterTest, ReentrantPostFromACallbackDoesNotDeadlock) {
  center.addObserver(nullptr, "Outer", nullptr, [&](const Notification& n) {
    calls.push_back("outer " + n.info("depth")->debugString());
    const auto depth = n.info("depth")->intOr(0);
    // Depth 0 posts 1, and 1 posts 2, which stops. Each level posts "Inner" only after its nested
    // post has returned, so the three "inner" entries come last, as the calls unwind.
    if (depth < 2) center.post("Outer", nullptr, {{"depth", Value(depth + 1)}});
    center.post("Inner");
  });
  center.addObserver(nullptr, "Inner", nullptr, [&](const Notification&) { calls.push_back("inner"); });
  center.post("Outer", nullptr, {{"depth", Value(0)}});
  EXPECT_EQ(calls, (std::vector<std::string>{"outer 0", "outer 1", "outer 2", "inner", "inner", "inner"}));
}

TEST_F(NotificationCenterTest, ThrowingObserverDoesNotStopLaterObservers) {
  LogCapture log;
  // Registered first, so that the exception would cut off the second observer if it escaped from
  // its own call.
  center.addObserver(nullptr, "N", nullptr, [](const Notification&) { throw std::runtime_error("boom"); });
  center.addObserver(nullptr, "N", nullptr, [&](const Notification&) { calls.push_back("after"); });
  center.post("N");
  EXPECT_EQ(calls, (std::vector<std::string>{"after"}));
  EXPECT_TRUE(log.contains("an observer of N threw"));
}

// Every thread has its own copy. Each poster stores its number here, and the callback compares it
// with the number in the notification to tell whether it runs on the thread that posted.
thread_local int tPosterIndex = -1;

TEST_F(NotificationCenterTest, ConcurrentPostsReachEveryObserverOnThePostingThread) {
  constexpr int kThreads = 8, kPosts = 500;
  std::atomic<int> received{0};
  std::atomic<int> wrongThread{0};
  center.addObserver(nullptr, "Tick", nullptr, [&](const Notification& n) {
    // The fallback of -2 differs from the initial -1, so a missing entry counts as a mismatch even
    // on a thread that never set its index.
    if (n.info("thread")->intOr(-2) != tPosterIndex) wrongThread++;
    received++;
  });
  // Given this test's centre explicitly, and it adds a second steady observer that must also miss
  // nothing.
  NotificationRecorder recorder({"Tick"}, center);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      tPosterIndex = t;
      for (int i = 0; i < kPosts; ++i) center.post("Tick", nullptr, {{"thread", Value(t)}, {"i", Value(i)}});
    });
  }
  // Observers come and go while the posts run.
  for (int i = 0; i < 200; ++i) {
    // Changes the list of observers under the running posts; the two steady observers must still
    // receive all 8 * 500 = 4000 notifications.
    auto token = center.addObserver(nullptr, "Tick", nullptr, [](const Notification&) {});
    center.removeObserver(token);
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(received.load(), kThreads * kPosts);
  EXPECT_EQ(wrongThread.load(), 0);
  EXPECT_EQ(recorder.count("Tick"), static_cast<size_t>(kThreads * kPosts));
}

TEST_F(NotificationCenterTest, RemovalWaitsForACallRunningOnAnotherThread) {
  // The flags put the threads in order: inside says that the callback has begun, release lets it
  // end, finished marks its last step, and removed is set once the removal has returned.
  std::atomic<bool> inside{false}, release{false}, finished{false}, removed{false};
  int owner = 0;
  center.addObserver(&owner, "Slow", nullptr, [&](const Notification&) {
    inside = true;
    pollUntil([&] { return release.load(); });
    finished = true;
  });
  std::thread poster([&] { center.post("Slow"); });
  // The removal must start only when the callback is running; before that there would be no call
  // to wait for.
  ASSERT_TRUE(pollUntil([&] { return inside.load(); }));
  std::thread remover([&] {
    center.removeObserver(static_cast<const void*>(&owner));
    removed = true;
  });
  // The remover stays blocked while the callback runs on the poster's thread.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(removed.load());
  // Only now can the callback end, which in turn lets the remover return.
  release = true;
  remover.join();
  EXPECT_TRUE(finished.load());  // removal returned only after the call ended
  poster.join();
  center.post("Slow");
  EXPECT_EQ(center.observerCount(), 0u);
}

TEST(NotificationRecorderTest, RecordsOnlyItsNamesAndStopsWhenGone) {
  // The default centre is shared by the whole process, so the count at the end is compared with
  // the one before, not with zero.
  auto& center = NotificationCenter::defaultCenter();
  const size_t before = center.observerCount();
  {
    // Without a centre argument the recorder listens on the default one.
    NotificationRecorder rec({"DID_RECEIVE_CHAT_NOTIFICATION", "DID_DELIVER_CHAT_NOTIFICATION"});
    int chat = 0;
    center.post("DID_RECEIVE_CHAT_NOTIFICATION", &chat, {{"ChatKey", Value("c1")}, {"ChatMsgKey", Value("m1")}});
    center.post("SESSION_DID_END");
    center.post("DID_DELIVER_CHAT_NOTIFICATION", nullptr, {{"ChatMsgKey", Value("m2")}});
    center.post("DID_RECEIVE_CHAT_NOTIFICATION", &chat, {{"ChatKey", Value("c1")}, {"ChatMsgKey", Value("m3")}});
    EXPECT_EQ(rec.names(), (std::vector<std::string>{"DID_RECEIVE_CHAT_NOTIFICATION", "DID_DELIVER_CHAT_NOTIFICATION",
                                                     "DID_RECEIVE_CHAT_NOTIFICATION"}));
    EXPECT_EQ(rec.count("DID_RECEIVE_CHAT_NOTIFICATION"), 2u);
    auto last = rec.last("DID_RECEIVE_CHAT_NOTIFICATION");
    ASSERT_TRUE(last);
    EXPECT_EQ(last->object, &chat);
    EXPECT_EQ(last->info("ChatMsgKey")->textOr(), "m3");
    // This name was posted above but is not among the recorder's names, so there is nothing to
    // return.
    EXPECT_FALSE(rec.last("SESSION_DID_END"));
    rec.clear();
    EXPECT_TRUE(rec.notifications().empty());
  }
  // The recorder's destructor has to take its observers off again.
  EXPECT_EQ(center.observerCount(), before);
}

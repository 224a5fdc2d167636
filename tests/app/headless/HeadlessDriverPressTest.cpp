// The talk button of the headless driver: the press processing on its own thread against fake
// session manager and control channel operations.

#include "app/headless/HeadlessDriverPress.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "platform/base/Clock.h"
#include "tests/app/headless/HeadlessTestSupport.h"

using namespace zuvo;

namespace {

// Lets a fake operation block until the test opens it.
class Gate {
public:
  // Nothing clears open_, so the gate stays open: a pass() that comes later returns at once, and
  // one already waiting is woken by the notify.
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    cv_.notify_all();
  }
  // Marks the arrival before blocking, so that waitEntered() can report it while the caller is
  // still held. There is no timeout here: the test has to call open(), or the calling thread stays
  // blocked.
  void pass() {
    std::unique_lock lock(mutex_);
    entered_ = true;
    cv_.notify_all();
    cv_.wait(lock, [&] { return open_; });
  }
  // Gives false after ten seconds instead of hanging the test. An arrival before the call counts
  // too, because entered_ stays set.
  bool waitEntered() {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, std::chrono::seconds(10), [&] { return entered_; });
  }

private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool open_ = false;
  bool entered_ = false;
};

// Filled from the processing thread and read by the test, so calls and lines are guarded by the
// mutex. The settings below them have no lock: change them only before a press starts or after
// waitIdle().
struct Fake {
  std::mutex mutex;
  std::vector<std::string> calls;
  std::vector<std::string> lines;
  bool allow = true;
  bool inSession = false;
  std::int32_t result = 0;
  std::string message;
  Gate* messageGate = nullptr;  // holds the processing before it sets the button down
  Gate* requestGate = nullptr;  // holds the request

  void add(std::string call) {
    std::lock_guard lock(mutex);
    calls.push_back(std::move(call));
  }
  // Returns a copy taken under the lock, so the test can search it while the processing may still
  // be adding calls.
  std::vector<std::string> taken() {
    std::lock_guard lock(mutex);
    return calls;
  }
  std::vector<std::string> output() {
    std::lock_guard lock(mutex);
    return lines;
  }

  // The operations capture this, so the Fake has to outlive the press. The tests declare the Fake
  // first, and the press is then destroyed before it.
  std::shared_ptr<HeadlessDriverPress> make() {
    HeadlessDriverPress::Operations ops;
    ops.getAllowSession = [this] { return allow; };
    ops.getMessage = [this] {
      if (messageGate) messageGate->pass();
      return message;
    };
    ops.isInSession = [this] { return inSession; };
    ops.setButtonDown = [this](bool down) { add(down ? "down" : "up"); };
    ops.requestSession = [this](const std::vector<std::string>& numbers) {
      // Recorded before the gate blocks, so the request is already in the calls while it is held.
      // Only the first number is kept, which needs a list that is not empty.
      add("request " + numbers.front());
      if (requestGate) requestGate->pass();
      return result;
    };
    ops.startRequestedSession = [this](const std::vector<std::string>& numbers) { add("start " + numbers.front()); };
    ops.stopSession = [this] { add("stop"); };
    ops.waitForSessionEnd = [](double) { return true; };
    ops.forceRestart = [this] { add("restart"); };
    ops.buttonUpSound = [this] { add("beep"); };
    auto out = std::make_shared<HeadlessDriverOutput>([this](std::string_view line) {
      std::lock_guard lock(mutex);
      lines.push_back(zuvo::testing::withoutStamp(line));
    });
    return std::make_shared<HeadlessDriverPress>(std::move(ops), out);
  }
};

TEST(HeadlessDriverPressTest, TalkActsOnTheRequestResult) {
  struct Case {
    const char* name;
    bool allow;
    bool inSession;
    std::int32_t result;
    std::vector<std::string> calls;
    std::vector<std::string> lines;
  };
  // Result 0 goes on to start the session, 1 is only reported, and 2 restarts the control channel
  // and shows a toast. In a running session the talk just holds the button; when not allowed, the
  // message becomes an alert and no operation is recorded.
  const Case cases[] = {
      {"proceed", true, false, 0, {"down", "request 5550002", "start 5550002"}, {"talk-result 0"}},
      {"peers not on the service", true, false, 1, {"down", "request 5550002"}, {"talk-result 1"}},
      {"no answer",
       true,
       false,
       2,
       {"down", "request 5550002", "restart"},
       {"talk-result 2", "toast Failed to connect - Try again later"}},
      {"session running", true, true, 0, {"down"}, {}},
      {"not allowed", false, false, 0, {}, {"alert Registration in progress"}},
  };
  for (const auto& c : cases) {
    Fake fake;
    fake.allow = c.allow;
    fake.inSession = c.inSession;
    fake.result = c.result;
    if (!c.allow) fake.message = "Registration in progress";
    auto press = fake.make();
    press->talk({"5550002"});
    // The processing runs on its own thread, so the record is complete only once it is idle.
    ASSERT_TRUE(press->waitIdle(10)) << c.name;
    EXPECT_EQ(fake.taken(), c.calls) << c.name;
    EXPECT_EQ(fake.output(), c.lines) << c.name;
  }
}

TEST(HeadlessDriverPressTest, AReleaseBeforeTheButtonGoesDownWins) {
  Fake fake;
  Gate beforeDown;
  fake.messageGate = &beforeDown;
  auto press = fake.make();
  press->talk({"5550002"});
  // Pins the order: the processing is inside getMessage, so the release comes after talk() but
  // before the button would be set down.
  ASSERT_TRUE(beforeDown.waitEntered());
  press->release();  // the processing has not set the button yet
  beforeDown.open();
  ASSERT_TRUE(press->waitIdle(10));
  const auto calls = fake.taken();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "down"), 0) << "the button went down after the release";
  // This "up" comes from release() itself, recorded while the processing was still held at the
  // gate.
  EXPECT_EQ(calls.front(), "up");
  EXPECT_EQ(calls.back(), "start 5550002") << "the session still starts, listening";
}

TEST(HeadlessDriverPressTest, ASecondTalkWhileARequestWaitsOnlyHoldsTheButton) {
  Fake fake;
  Gate request;
  fake.requestGate = &request;
  auto press = fake.make();
  press->talk({"5550002"});
  ASSERT_TRUE(request.waitEntered());
  press->release();
  press->talk({"5550002"});  // held again: the button is up until the processing is over
  EXPECT_TRUE(press->isBusy());
  request.open();
  ASSERT_TRUE(press->waitIdle(10));
  const auto calls = fake.taken();
  // One request for two talks: the second neither started a request of its own nor queued one for
  // later.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "request 5550002"), 1);
  const auto lines = fake.output();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "talk-busy a press is being processed; the button is held"),
            lines.end());
  // Once the processing is over, a press talks in the running session.
  fake.inSession = true;
  press->press();
  EXPECT_EQ(fake.taken().back(), "down");
}

TEST(HeadlessDriverPressTest, FailedRequestsRestartTheControlChannelAtMostOnceAMinute) {
  // Time moves only through advance(), so the gaps between the failures are exact.
  platform::ScopedManualClock clock;
  Fake fake;
  fake.result = 2;
  auto press = fake.make();
  auto restarts = [&] {
    const auto calls = fake.taken();
    return std::count(calls.begin(), calls.end(), "restart");
  };
  press->talk({"5550002"});
  ASSERT_TRUE(press->waitIdle(10));
  EXPECT_EQ(restarts(), 1) << "the first failure restarts";
  clock->advance(30);
  press->talk({"5550002"});
  ASSERT_TRUE(press->waitIdle(10));
  EXPECT_EQ(restarts(), 1);
  // Now 61 seconds after the first restart, but only 31 after the second failure: the minute runs
  // from the last restart, and a failure without one does not extend it.
  clock->advance(31);
  press->talk({"5550002"});
  ASSERT_TRUE(press->waitIdle(10));
  EXPECT_EQ(restarts(), 2);
}

}  // namespace

namespace {

TEST(HeadlessDriverPressTest, PressReleaseAndEndWithNoSessionAreRefused) {
  using Act = void (HeadlessDriverPress::*)();
  struct Case {
    const char* name;
    Act act;
    std::vector<std::string> inSessionCalls;
  };
  // The calls expected while a session runs. For release the order counts: the button goes up
  // before the sound is played.
  const Case cases[] = {
      {"press", &HeadlessDriverPress::press, {"down"}},
      {"release", &HeadlessDriverPress::release, {"up", "beep"}},
      {"end", &HeadlessDriverPress::endSession, {"stop"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fake idle;
    auto press = idle.make();
    (press.get()->*c.act)();
    EXPECT_TRUE(idle.taken().empty()) << "nothing changed, nothing played";
    EXPECT_EQ(idle.output(), (std::vector<std::string>{"refused: no session"}));

    Fake running;
    running.inSession = true;
    auto inSession = running.make();
    (inSession.get()->*c.act)();
    // Read without waitIdle(): these three acts have made their calls by the time they return.
    EXPECT_EQ(running.taken(), c.inSessionCalls);
    EXPECT_TRUE(running.output().empty());
  }
}

}  // namespace

// Session requests: the request written, the polls on the clock, the busy indications on the main
// thread, the three results, and answers matched to requests in order on each connection.

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "net/SessionRequest.h"
#include "net/SessionRequestController.h"
#include "platform/runloop/RunLoop.h"
#include "tests/net/support/ControlFixture.h"
#include "tests/net/support/ControlHarness.h"
#include "tests/net/support/WireFrames.h"

namespace zuvo::testing {
namespace {

namespace ctl = zuvo::wire::control;

// Records when (seconds after `origin` on the clock) and on which thread its indication was shown.
class WheelController final : public SessionRequestController {
public:
  explicit WheelController(bool responds) : responds_(responds) {}
  bool respondsToShowResponseWheel() const override { return responds_; }
  void showResponseWheel() override {
    std::lock_guard l(mutex_);
    times_.push_back(platform::currentClock().monotonic() - origin);
    allOnMain_ = allOnMain_ && platform::RunLoop::isMainThread();
  }
  std::vector<double> times() const {
    std::lock_guard l(mutex_);
    return times_;
  }
  bool allOnMain() const {
    std::lock_guard l(mutex_);
    return allOnMain_;
  }
  double origin = 0;

private:
  const bool responds_;
  mutable std::mutex mutex_;
  std::vector<double> times_;
  bool allOnMain_ = true;
};

// One requestSession on a thread of its own. Its end moves the clock on until the request has
// returned, so a failed test cannot leave it sleeping.
class RequestRunner {
public:
  RequestRunner(platform::ManualClock& clock, ControlRxTxImpl& impl, std::vector<std::string> destinations,
                std::shared_ptr<SessionRequestController> controller)
      : clock_(clock),
        thread_([this, &impl, destinations = std::move(destinations), controller = std::move(controller)] {
          result_ = impl.sessionRequest().requestSession(destinations, controller);
          finishedAt_ = platform::currentClock().monotonic();
          done_ = true;
        }) {}
  ~RequestRunner() {
    for (int i = 0; i < 100 && !waitUntil([this] { return done(); }, 5); ++i) clock_.advance(0.25);
    thread_.join();
  }
  bool done() const { return done_.load(); }
  std::int32_t result() const { return result_.load(); }
  double finishedAt() const { return finishedAt_.load(); }

private:
  platform::ManualClock& clock_;
  std::atomic<bool> done_{false};
  std::atomic<std::int32_t> result_{-1};
  std::atomic<double> finishedAt_{0};
  std::thread thread_;
};

// A write stream that hands the server's answer to the read side while the request is written.
class AnsweringStream final : public ControlStream {
public:
  std::function<void()> onWrite;
  void setVoipServiceType(bool) override {}
  bool open(platform::RunLoop&, EventHandler) override { return true; }
  std::ptrdiff_t read(std::span<std::uint8_t>) override { return platform::TcpStreamPair::kWouldBlock; }
  std::ptrdiff_t write(std::span<const std::uint8_t> bytes) override {
    written.insert(written.end(), bytes.begin(), bytes.end());
    if (onWrite) onWrite();
    return static_cast<std::ptrdiff_t>(bytes.size());
  }
  void close() override {}
  platform::StreamStatus status() const override { return platform::StreamStatus::Open; }
  std::vector<std::uint8_t> written;
};

class SessionRequestTest : public ControlFixture {
protected:
  // Moves the clock 250 ms at a time, each step once the request has made its poll there, running
  // the main loop's work and then `at(seconds since the write)`, until request number `number` is
  // done.
  void drive(const RequestRunner& runner, std::uint64_t number, const std::function<void(double)>& at = {}) {
    SessionRequest& request = impl->sessionRequest();
    ASSERT_TRUE(waitUntil([&] { return request.requestCount() >= number; }));
    for (int step = 0; step <= SessionRequest::kPolls; ++step) {
      ASSERT_TRUE(waitUntil([&] { return runner.done() || request.polls() > step; })) << "step " << step;
      platform::RunLoop::main().runUntilIdle();
      if (runner.done()) return;
      if (at) at(step * SessionRequest::kPollSeconds);
      clock->advance(SessionRequest::kPollSeconds);
    }
    ASSERT_TRUE(waitUntil([&] { return runner.done(); }));
  }
  void answer(const ctl::ZuvoMessage& message) { receive(*readSide(), frameOf(message)); }
  // Replaces the fake stream by an answering one on a new connection.
  std::shared_ptr<AnsweringStream> useAnsweringStream() {
    auto answering = std::make_shared<AnsweringStream>();
    impl->sender().unpublish(stream.get());
    generation = impl->state().beginAttempt();
    impl->sender().publish(answering, generation);
    impl->state().markConnected(generation);
    return answering;
  }
  std::size_t requestsWritten() const {
    std::size_t n = 0;
    for (const auto& m : written()) n += m.has_sessionreqm() ? 1 : 0;
    return n;
  }
};

TEST_F(SessionRequestTest, AnAnswerArrivingWithTheWriteIsTakenAtTheFirstPoll) {
  auto answering = useAnsweringStream();
  answering->onWrite = [this] { answer(sessionProceed(5, "127.0.0.1", 47102)); };

  auto wheel = std::make_shared<WheelController>(true);
  const double start = clock->monotonic();
  RequestRunner runner(*clock, *impl, {"5550000001", "5550000002"}, wheel);
  const bool returned = waitUntil([&] { return runner.done(); });
  ASSERT_TRUE(returned) << "the request slept although its answer was there";
  EXPECT_EQ(runner.result(), 0);
  EXPECT_EQ(runner.finishedAt(), start);
  EXPECT_EQ(impl->getSessionId(), 5);
  platform::RunLoop::main().runUntilIdle();
  EXPECT_TRUE(wheel->times().empty());

  const auto frames = parseFrames(answering->written);
  ASSERT_EQ(frames.size(), 1u);
  ASSERT_TRUE(frames[0].has_sessionreqm());
  const ctl::SessionReqM& request = frames[0].sessionreqm();
  EXPECT_EQ(request.source().countrycode(), "us");
  EXPECT_EQ(request.source().phonenumber(), "5551234567");
  EXPECT_EQ(std::vector<std::string>(request.destinations().begin(), request.destinations().end()),
            (std::vector<std::string>{"5550000001", "5550000002"}));
}

TEST_F(SessionRequestTest, TheResultAndTheBusyIndicationsFollowTheAnswer) {
  enum class Answer { None, Proceed, UnknownPeers };
  enum class Controller { Wheel, NoWheel, Null };
  struct Case {
    const char* name;
    Answer answer;
    double answerAt;
    Controller controller;
    bool connected;
    std::int32_t result;
    std::vector<double> wheels;
    double returnsAt;
  };
  const Case cases[] = {
      {"proceed after 3 s", Answer::Proceed, 3.0, Controller::Wheel, true, 0, {2.0}, 3.25},
      {"unknown peers after 3 s", Answer::UnknownPeers, 3.0, Controller::Wheel, true, 1, {2.0}, 3.25},
      {"proceed after 7 s", Answer::Proceed, 7.0, Controller::Wheel, true, 0, {2.0, 6.0}, 7.25},
      {"just before the end", Answer::Proceed, 9.5, Controller::Wheel, true, 0, {2.0, 6.0}, 9.75},
      {"no answer", Answer::None, 0, Controller::Wheel, true, 2, {2.0, 6.0}, 10.0},
      {"no indication offered", Answer::None, 0, Controller::NoWheel, true, 2, {}, 10.0},
      {"no controller", Answer::None, 0, Controller::Null, true, 2, {}, 10.0},
      {"connection down", Answer::None, 0, Controller::Wheel, false, 2, {2.0, 6.0}, 10.0},
  };
  std::uint64_t number = 0;
  std::int32_t sessionId = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.connected) impl->dropControlConnection();
    const std::size_t writtenBefore = requestsWritten();
    auto wheel = std::make_shared<WheelController>(c.controller == Controller::Wheel);
    wheel->origin = clock->monotonic();
    std::shared_ptr<SessionRequestController> controller;
    if (c.controller != Controller::Null) controller = wheel;
    ++sessionId;
    {
      RequestRunner runner(*clock, *impl, {"5550000001"}, controller);
      drive(runner, ++number, [&](double t) {
        if (t != c.answerAt) return;
        if (c.answer == Answer::Proceed) answer(sessionProceed(sessionId, "127.0.0.9", 47000 + sessionId));
        if (c.answer == Answer::UnknownPeers) answer(sessionUnknownPeers({"us#5559999999"}));
      });
      EXPECT_EQ(runner.result(), c.result);
      EXPECT_DOUBLE_EQ(runner.finishedAt() - wheel->origin, c.returnsAt);
    }
    EXPECT_EQ(wheel->times(), c.wheels);
    EXPECT_TRUE(wheel->allOnMain());
    EXPECT_EQ(requestsWritten() - writtenBefore, c.connected ? 1u : 0u);
    if (c.answer == Answer::Proceed) {
      EXPECT_EQ(impl->getSessionId(), sessionId);
      EXPECT_EQ(impl->getMediaServerHost(), "127.0.0.9");
      EXPECT_EQ(impl->getMediaServerPort(), 47000 + sessionId);
    }
    if (!c.connected) connectStream();
  }
}

TEST_F(SessionRequestTest, ALateAnswerIsNotTakenForTheNextRequest) {
  auto answering = useAnsweringStream();
  {
    RequestRunner first(*clock, *impl, {"5550000001"}, nullptr);
    drive(first, 1);
    EXPECT_EQ(first.result(), 2);
  }
  {
    // The first request's answer comes at last, while the second is written.
    answering->onWrite = [this] { answer(sessionProceed(10, "127.0.0.1", 47010)); };
    RequestRunner second(*clock, *impl, {"5550000002"}, nullptr);
    drive(second, 2);
    answering->onWrite = nullptr;
    EXPECT_EQ(second.result(), 2);
  }
  {
    // The second request's answer comes during the third's wait, then the third's.
    const double origin = clock->monotonic();
    RequestRunner third(*clock, *impl, {"5550000003"}, nullptr);
    drive(third, 3, [&](double t) {
      if (t == 1.0) answer(sessionProceed(20, "127.0.0.1", 47020));
      if (t == 2.0) answer(sessionProceed(30, "127.0.0.1", 47030));
    });
    EXPECT_EQ(third.result(), 0);
    EXPECT_DOUBLE_EQ(third.finishedAt() - origin, 2.25);
    EXPECT_EQ(impl->getSessionId(), 30);
    EXPECT_EQ(impl->getMediaServerPort(), 47030);
  }

  // A new connection starts counting afresh; the old one's answers no longer count.
  const ConnectionState::Generation old = generation;
  {
    RequestRunner lost(*clock, *impl, {"5550000004"}, nullptr);
    drive(lost, 4);
    EXPECT_EQ(lost.result(), 2);
  }
  connectStream();
  {
    RequestRunner fifth(*clock, *impl, {"5550000005"}, nullptr);
    drive(fifth, 5, [&](double t) {
      if (t == 0.5) {
        auto stale = std::make_shared<ControlConnection>(old, nullptr, nullptr);
        receive(*stale, frameOf(sessionProceed(40, "127.0.0.1", 47040)));
      }
      if (t == 1.0) answer(sessionProceed(50, "127.0.0.1", 47050));
    });
    EXPECT_EQ(fifth.result(), 0);
    EXPECT_EQ(impl->getSessionId(), 50);
  }
}

TEST_F(SessionRequestTest, ConcurrentRequestsAreWrittenOneAtATime) {
  SessionRequest& request = impl->sessionRequest();
  RequestRunner a(*clock, *impl, {"5550000001"}, nullptr);
  RequestRunner b(*clock, *impl, {"5550000002"}, nullptr);
  ASSERT_TRUE(waitUntil([&] { return requestsWritten() == 1 && request.polls() >= 1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(requestsWritten(), 1u) << "a second request went out while the first waited";

  answer(sessionProceed(1, "127.0.0.1", 47001));
  clock->advance(SessionRequest::kPollSeconds);
  ASSERT_TRUE(waitUntil([&] { return a.done() != b.done(); }));
  ASSERT_TRUE(waitUntil([&] { return request.requestCount() == 2 && request.polls() >= 1; }));
  EXPECT_EQ(requestsWritten(), 2u);
  EXPECT_EQ(impl->getSessionId(), 1);

  answer(sessionProceed(2, "127.0.0.1", 47002));
  clock->advance(SessionRequest::kPollSeconds);
  ASSERT_TRUE(waitUntil([&] { return a.done() && b.done(); }));
  EXPECT_EQ(a.result(), 0);
  EXPECT_EQ(b.result(), 0);
  EXPECT_EQ(impl->getSessionId(), 2);
}


// One request whose answer never comes does not poison the later ones: retried after the written-off
// answer stopped being expected, the next request takes its own answer; retried at once, the next
// one may refuse its answer as the lost one's late answer, but then the channel is whole again.
// An answer while no request waits is dropped.
TEST_F(SessionRequestTest, ALostAnswerDoesNotPoisonTheLaterRequests) {
  struct Case {
    const char* name;
    double pauseAfterLoss;      // seconds between the lost request's time-out and the next request
    bool answerWhileIdle;       // an answer arrives during that pause
    std::vector<std::int32_t> results;  // of the requests after the lost one, each answered at 0.5 s
  };
  const Case cases[] = {
      {"retried later", SessionRequest::kLateAnswerSeconds, false, {0, 0, 0}},
      {"retried at once", 0, false, {2, 0, 0}},
      {"an answer while none waits", SessionRequest::kLateAnswerSeconds, true, {0, 0, 0}},
  };
  std::uint64_t number = 0;
  std::int32_t sessionId = 1000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    connectStream();
    {
      RequestRunner lost(*clock, *impl, {"5550000001"}, nullptr);
      drive(lost, ++number);
      EXPECT_EQ(lost.result(), 2);
    }
    if (c.answerWhileIdle) answer(sessionProceed(999, "127.0.0.1", 47999));
    clock->advance(c.pauseAfterLoss);
    if (c.answerWhileIdle) answer(sessionProceed(998, "127.0.0.1", 47998));
    for (std::size_t i = 0; i < c.results.size(); ++i) {
      SCOPED_TRACE(i);
      const std::int32_t id = ++sessionId;
      RequestRunner next(*clock, *impl, {"5550000002"}, nullptr);
      drive(next, ++number, [&](double t) {
        if (t == 0.5) answer(sessionProceed(id, "127.0.0.1", 47000));
      });
      EXPECT_EQ(next.result(), c.results[i]);
      if (c.results[i] == 0) {
        EXPECT_EQ(impl->getSessionId(), id);
      }
    }
  }
}

// The late answer of a timed-out request that lands exactly while the next request opens (before it,
// between the clearing of the answer flag and the counting of the request, and after both, before
// the write) is refused: the new request returns its own answer, not the old session.
TEST_F(SessionRequestTest, ALateAnswerLandingAsTheNextRequestOpensIsNotTaken) {
  using Step = SessionRequest::Step;
  std::uint64_t number = 0;
  const std::pair<Step, const char*> steps[] = {
      {Step::BeforeOpen, "before the open"},
      {Step::FlagCleared, "between the clearing of the flag and the counting of the request"},
      {Step::Opened, "after the open"}};
  for (const auto& [at, where] : steps) {
    SCOPED_TRACE(where);
    connectStream();
    {
      RequestRunner first(*clock, *impl, {"5550000001"}, nullptr);
      drive(first, ++number);
      EXPECT_EQ(first.result(), 2);
    }
    impl->sessionRequest().setStepHookForTest([&](Step step) {
      if (step == at) answer(sessionProceed(10, "127.0.0.1", 47010));
    });
    const double origin = clock->monotonic();
    {
      RequestRunner second(*clock, *impl, {"5550000002"}, nullptr);
      drive(second, ++number, [&](double t) {
        if (t == 1.0) answer(sessionProceed(20, "127.0.0.1", 47020));
      });
      EXPECT_EQ(second.result(), 0);
      EXPECT_DOUBLE_EQ(second.finishedAt() - origin, 1.25);
    }
    impl->sessionRequest().setStepHookForTest(nullptr);
    EXPECT_EQ(impl->getSessionId(), 20);
    EXPECT_EQ(impl->getMediaServerPort(), 47020);
  }
}

}  // namespace
}  // namespace zuvo::testing

// The server discovery against the discovery stand-in on loopback: what each kind of answer leaves
// in the session manager and how long the next attempt waits (the sleeps pass at once on a stepping
// clock, so the gaps between requests are exact), the hour-long cache, and the control channel
// finding the control stand-in through it.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>

#include "net/ControlServerDiscovery.h"
#include "net/UiState.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Localized.h"
#include "platform/net/FakeReachability.h"
#include "platform/net/HttpGet.h"
#include "platform/runloop/RunLoop.h"
#include "services/ControlStandIn.h"
#include "services/DiscoveryStandIn.h"
#include "tests/net/support/ControlHarness.h"
#include "tests/net/support/SteppingClock.h"

namespace zuvo::testing {
namespace {

constexpr std::uint16_t kControlPort = 47123;
// The tenth recorded request asks the channel to shut down, and the last fixture test expects
// exactly this many. It has to stay above 2, because the failure cases need their second request
// to receive the healed answer.
constexpr int kMaxRequests = 10;

std::string noNetwork() { return platform::localized(ControlServerDiscovery::kNoNetworkText); }
std::string webUnreachable() { return platform::localized(ControlServerDiscovery::kWebUnreachableText); }

class DiscoveryLoopbackTest : public ::testing::Test {
protected:
  struct Request {
    // Taken from the stepping clock, so the difference between two records is the wait the
    // discovery asked for, not the real time spent.
    double at;  // monotonic seconds
    // Read before the request is sent. In the first record it is the reset value, in a later one
    // what the previous answer left.
    bool allowBefore;
    std::string messageBefore;
  };

  DiscoveryLoopbackTest() : standIn(standInOptions()) {
    std::string error;
    // Started before the stepping clock: its slow answers take real time.
    if (!standIn.start(error)) ADD_FAILURE() << "discovery stand-in: " << error;
    stepping = std::make_unique<ScopedSteppingClock>();
    // Built before the channel, which is handed the bare pointer. The member order keeps this
    // valid at the end too: `impl` is declared later and so is destroyed first.
    observer = std::make_unique<ReachabilityObserver>(reach.ptr(), platform::RunLoop::current());
    ControlHooks::Parts parts;
    // The channel shares this manager with the test, which is how the tests see the flag and the
    // message a discovery sets.
    parts.sessionManager = sessions;
    impl = std::make_unique<ControlRxTxImpl>(std::move(parts), observer.get());
    // The foreground flag is static and outlives a test, so it is put back at both ends; the waits
    // after a failure depend on it.
    UiState::setIsFg(false);
  }
  ~DiscoveryLoopbackTest() override {
    UiState::setIsFg(false);
    // Stopped while the members still exist, because its port callback reads `controlPort` through
    // `this`.
    standIn.stop();
  }

  services::DiscoveryStandInOptions standInOptions() {
    services::DiscoveryStandInOptions o;
    o.controlPort = [this] { return controlPort.load(); };
    return o;
  }

  // Requests go to the stand-in through a recorder; the second request first calls `heal`. After
  // kMaxRequests the channel is shut down, so a discovery that never succeeds still returns.
  ControlServerDiscovery::Options options() {
    ControlServerDiscovery::Options o;
    o.discoveryHost = "127.0.0.1:" + std::to_string(standIn.port());
    // Far below the 5 second delay of the slow case, so that case ends in a time-out without
    // holding the test up for long.
    o.requestTimeoutSeconds = 0.3;
    // A random value of 0 gives a pause of 0 seconds in `pauseSeconds`, so the measured gaps hold
    // the wait alone.
    o.random32 = [] { return 0u; };
    o.httpGet = [this](const std::string& url, double timeoutSeconds) {
      std::size_t count;
      {
        // The lock covers only the record and the count. `heal` and the network call run after it
        // is released, and the decisions below use the local count.
        std::lock_guard l(mutex);
        requests.push_back({(*stepping)->monotonic(), sessions->getAllowSession(), sessions->message()});
        count = requests.size();
      }
      // Runs before the second request is sent, so the first meets the failure and the second the
      // healed answer. The exact comparison makes it run once per round.
      if (count == 2 && heal) heal();
      // The tenth request is still sent after the shutdown is asked for, so the record ends at ten
      // and not at nine.
      if (count >= kMaxRequests) impl->requestShutdown();
      return platform::httpGet(url, timeoutSeconds);
    };
    return o;
  }

  // Puts the flag to false and the message to "before", values that a successful answer changes. A
  // test can then tell "set to empty" from "not touched".
  void resetRecords() {
    std::lock_guard l(mutex);
    requests.clear();
    heal = nullptr;
    sessions->setAllowSession(false);
    sessions->setMessage("before");
  }

  platform::ScopedFakeReachability reach;
  // Declared before `standIn`, whose options read it through `this`; it is thus built earlier and
  // destroyed later.
  std::atomic<std::uint16_t> controlPort{kControlPort};
  services::DiscoveryStandIn standIn;
  std::unique_ptr<ScopedSteppingClock> stepping;
  std::unique_ptr<ReachabilityObserver> observer;
  std::shared_ptr<RecordingSessionManager> sessions = std::make_shared<RecordingSessionManager>();
  std::unique_ptr<ControlRxTxImpl> impl;
  std::mutex mutex;
  std::vector<Request> requests;
  std::function<void()> heal;
};

TEST_F(DiscoveryLoopbackTest, ANormalAnswerNamesTheControlServerAndAllowsSessions) {
  // Reason sent, message expected. The first row shows that success without a reason replaces
  // "before" with empty text; the second that a reason is shown even though sessions are allowed.
  const std::pair<std::string, std::string> cases[] = {{"", ""}, {"Maintenance at 22:00", "Maintenance at 22:00"}};
  for (const auto& [reason, message] : cases) {
    SCOPED_TRACE(reason);
    resetRecords();
    standIn.setNormal(reason);
    // A new discovery for each case starts without a cached address. A shared one would answer the
    // second case from its cache, and the new reason would not arrive.
    ControlServerDiscovery discovery(options());
    const ServerAddress address = discovery.discoverControlServer(*impl, false);
    EXPECT_EQ(address.host, "127.0.0.1");
    EXPECT_EQ(address.port, kControlPort);
    EXPECT_EQ(requests.size(), 1u);
    EXPECT_TRUE(sessions->getAllowSession());
    EXPECT_EQ(sessions->message(), message);
  }
  const std::string version = "iphone" + platform::Bundle::main().version();
  EXPECT_EQ(standIn.lastClientVersion(), version);
  // The URL is empty until a discovery has run; this temporary object has made no request.
  EXPECT_EQ(ControlServerDiscovery(options()).url(), "");
  ControlServerDiscovery discovery(options());
  discovery.discoverControlServer(*impl, true);
  EXPECT_EQ(discovery.url(),
            "http://127.0.0.1:" + std::to_string(standIn.port()) + "/zuvo/v1.0?clientVersion=" + version);
}

// One call to `discoverControlServer` covers the failed request, the wait and the second request.
// The second record, made before that request goes out, holds what the failure left.
TEST_F(DiscoveryLoopbackTest, AFailedAnswerSetsItsMessageAndIsAskedAgainAfterItsWait) {
  struct Case {
    const char* name;
    std::function<void()> setUp;
    std::function<void()> heal;
    bool foreground;
    std::string message;
    double wait;
  };
  // The returned function keeps its own copy of the text, because it is called later, in the loop
  // over the cases.
  auto body = [this](std::string text) { return [this, text] { standIn.setBody(text); }; };
  auto normal = [this] { standIn.setNormal(); };
  // The rows fall into three groups. No readable answer (an error status, an empty body, bad
  // bytes, a time-out) gives the no-network text and 30 seconds, or 1 in the foreground. A body
  // that does not report success gives its reason, or the web-unreachable text, and 600 seconds,
  // foreground or not. Success without a usable host and port gives the web-unreachable text and
  // 30 seconds.
  const Case cases[] = {
      {"refusal with a reason", [&] { standIn.setRefuse("Closed for repairs"); }, normal, false, "Closed for repairs",
       600},
      {"refusal without a reason", [&] { standIn.setRefuse(""); }, normal, false, webUnreachable(), 600},
      {"refusal in the foreground", [&] { standIn.setRefuse("Closed"); }, normal, true, "Closed", 600},
      {"status 500", [&] { standIn.setErrorStatus(500); }, normal, false, noNetwork(), 30},
      {"status 500 in the foreground", [&] { standIn.setErrorStatus(500); }, normal, true, noNetwork(), 1},
      {"status 404", [&] { standIn.setErrorStatus(404); }, normal, false, noNetwork(), 30},
      {"empty body", [&] { standIn.setEmptyBody(); }, normal, false, noNetwork(), 30},
      {"bytes that are not UTF-8", [&] { standIn.setGarbage(); }, normal, false, noNetwork(), 30},
      {"text without a success line", body("hello world\n"), normal, false, webUnreachable(), 600},
      {"no port", body("success=true\nhost=127.0.0.1\n"), normal, false, webUnreachable(), 30},
      {"port out of range", body("success=true\nhost=127.0.0.1\nport=70000\n"), normal, false, webUnreachable(), 30},
      {"port without digits", body("success=true\nhost=127.0.0.1\nport=x\n"), normal, false, webUnreachable(), 30},
      {"host with a blank", body("success=true\nhost=127.0.0.1 x\nport=1\n"), normal, false, webUnreachable(), 30},
      {"host with a control byte", body("success=true\nhost=127.0.0.1\x7f\nport=1\n"), normal, false, webUnreachable(),
       30},
      {"slower than the time-out", [&] { standIn.setDelay(5); }, [&] { standIn.setDelay(0); }, false, noNetwork(), 30},
      {"down",
       [&] {
         std::string error;
         standIn.setDown(true, error);
       },
       [&] {
         std::string error;
         EXPECT_TRUE(standIn.setDown(false, error)) << error;
       },
       false, noNetwork(), 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    resetRecords();
    // The slow and the down case heal only the delay or the listener, so their second answer is
    // normal because of this call.
    standIn.setNormal();
    c.setUp();
    heal = c.heal;
    UiState::setIsFg(c.foreground);
    ControlServerDiscovery discovery(options());
    const ServerAddress address = discovery.discoverControlServer(*impl, false);
    UiState::setIsFg(false);

    // Stops the test here if there was no second request, as the lines below index `requests[1]`.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_FALSE(requests[1].allowBefore);
    EXPECT_EQ(requests[1].messageBefore, c.message);
    // The gap can be compared without a tolerance for real time: the sleeps move the stepping
    // clock. For status 500 it is 30 in the background and 1 in the foreground.
    EXPECT_DOUBLE_EQ(requests[1].at - requests[0].at, c.wait);
    // The second answer is a normal one.
    EXPECT_EQ(address.host, "127.0.0.1");
    EXPECT_EQ(address.port, kControlPort);
    EXPECT_TRUE(sessions->getAllowSession());
    EXPECT_EQ(sessions->message(), "");
  }
}

TEST_F(DiscoveryLoopbackTest, TheAddressIsCachedForAnHourUnlessForced) {
  ControlServerDiscovery discovery(options());
  // The state before the first answer. The host is compared as spelled here, and the port is -1,
  // which no usable answer can have.
  EXPECT_EQ(discovery.cachedAddress().host, "uninitalized");
  EXPECT_EQ(discovery.cachedAddress().port, -1);
  resetRecords();
  ASSERT_EQ(discovery.discoverControlServer(*impl, false).port, kControlPort);
  ASSERT_EQ(requests.size(), 1u);

  // A cache hit asks nothing and changes neither the flag nor the message.
  resetRecords();
  // A new request would now bring 47124, so 47123 below can only come from the cache, 3599 seconds
  // after it was filled.
  controlPort = 47124;
  (*stepping)->jumpWall(3599);
  ServerAddress address = discovery.discoverControlServer(*impl, false);
  EXPECT_EQ(address.port, kControlPort);
  EXPECT_TRUE(requests.empty());
  EXPECT_FALSE(sessions->getAllowSession());
  EXPECT_EQ(sessions->message(), "before");

  // Forced: asked, and the hour counts from here.
  address = discovery.discoverControlServer(*impl, true);
  EXPECT_EQ(address.port, 47124);
  EXPECT_EQ(requests.size(), 1u);
  (*stepping)->jumpWall(3599.5);
  // The forced answer is 3599.5 seconds old here, so 47124 is still expected and no request is
  // added.
  controlPort = 47125;
  EXPECT_EQ(discovery.discoverControlServer(*impl, false).port, 47124);
  EXPECT_EQ(requests.size(), 1u);
  (*stepping)->jumpWall(0.5);
  // 3599.5 + 0.5 is the full hour: at 3600 seconds the cached address is no longer used, and the
  // new port arrives.
  EXPECT_EQ(discovery.discoverControlServer(*impl, false).port, 47125);
  EXPECT_EQ(requests.size(), 2u);

  // An answer with a host and no port updates the cached host but is no address: the cached port
  // does not complete it, and the service is asked again.
  resetRecords();
  standIn.setBody("success=true\nhost=127.0.0.2\n");
  heal = [this] { standIn.setNormal(); };
  address = discovery.discoverControlServer(*impl, true);
  EXPECT_EQ(requests.size(), 2u);
  EXPECT_EQ(address.host, "127.0.0.1");
  EXPECT_EQ(address.port, 47125);
  EXPECT_EQ(discovery.cachedAddress().host, "127.0.0.1");
}

TEST_F(DiscoveryLoopbackTest, AShutdownEndsADiscoveryThatFindsNothing) {
  resetRecords();
  // No `heal` is set, so each request gets 503 and only the shutdown can end the search.
  standIn.setErrorStatus(503);
  ControlServerDiscovery discovery(options());
  const ServerAddress address = discovery.discoverControlServer(*impl, false);
  // An empty host is how the caller learns that no server was found.
  EXPECT_TRUE(address.host.empty());
  EXPECT_EQ(requests.size(), static_cast<std::size_t>(kMaxRequests));
  // Failed answers leave the cache in its starting state, so a later discovery cannot take them
  // for an address.
  EXPECT_EQ(discovery.cachedAddress().port, -1);
}

// The control channel finds the control stand-in through the discovery stand-in, and reuses the
// cached address only after a cycle that connected.
TEST(DiscoveryChannelTest, TheChannelFindsTheControlServerAndUsesTheCacheOnlyAfterAConnection) {
  constexpr const char* kUserKey = "us#5551234567";
  ControlHarness h(ControlHarness::Streams::Tcp);
  services::ControlStandIn control;
  std::string error;
  ASSERT_TRUE(control.start(error)) << error;
  services::DiscoveryStandInOptions o;
  o.controlPort = [&control] { return control.port(); };
  services::DiscoveryStandIn discovery(o);
  ASSERT_TRUE(discovery.start(error)) << error;
  ControlServerDiscovery::Options d;
  d.discoveryHost = "127.0.0.1:" + std::to_string(discovery.port());
  d.random32 = [] { return 0u; };
  // Set before `h.start()`, so the first connection cycle already uses this discovery.
  h.impl().hooks().setDiscovery(std::make_shared<ControlServerDiscovery>(d));

  auto registeredAfter = [&](ConnectionState::Generation generation) {
    return h.advanceUntil(
        [&] {
          const auto numbers = control.registeredNumbers();
          return h.impl().state().current() != generation && h.impl().isRegistered() &&
                 std::find(numbers.begin(), numbers.end(), kUserKey) != numbers.end();
        },
        0.5, 400);
  };
  h.start();
  ASSERT_TRUE(registeredAfter(0));
  EXPECT_EQ(discovery.requestCount(), 1u);
  EXPECT_TRUE(h.sessions->getAllowSession());
  EXPECT_EQ(h.sessions->message(), "");

  // The connection had come up: the next cycle takes the cached address.
  ConnectionState::Generation generation = h.impl().state().current();
  control.dropConnections();
  ASSERT_TRUE(registeredAfter(generation));
  // Still one request although the channel has connected twice, so the second address came from
  // the cache.
  EXPECT_EQ(discovery.requestCount(), 1u);

  // A cycle that does not connect: the next discovery asks the service.
  control.setRefuseConnections(true);
  generation = h.impl().state().current();
  // Refusal is switched on before the drop. In the other order the channel could reconnect at
  // once, and there would be no failed cycle.
  control.dropConnections();
  // At least 2, since more failed cycles may have asked again by the time the condition is
  // checked.
  ASSERT_TRUE(h.advanceUntil([&] { return discovery.requestCount() >= 2; }, 0.5, 400));
  control.setRefuseConnections(false);
  ASSERT_TRUE(registeredAfter(generation));

  // The channel goes down before the two servers, so it does not start new cycles against servers
  // that have stopped.
  h.front().shutdown();
  discovery.stop();
  control.stop();
}

}  // namespace
}  // namespace zuvo::testing

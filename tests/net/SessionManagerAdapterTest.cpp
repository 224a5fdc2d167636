// The control channel with the real session manager behind it, over TCP against the control
// stand-in: an incoming call starts a push-to-talk session (a fake media session), a reconnection
// makes it re-open its media socket, the server's end ends it; and session requests through the
// stand-in give each of their results.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "net/ControlMessageBuilder.h"
#include "net/ControlNotifications.h"
#include "net/SessionManagerAdapter.h"
#include "platform/foundation/NotificationRecorder.h"
#include "services/ControlStandIn.h"
#include "session/SessionManagerImpl.h"
#include "tests/net/support/ControlHarness.h"
#include "tests/net/support/PeerClient.h"
#include "tests/session/FakeMediaSessionFactory.h"

namespace zuvo::testing {
namespace {

namespace ctl = zuvo::wire::control;
constexpr const char* kUserKey = "us#5551234567";
constexpr const char* kPeerNumber = "5550000001";
constexpr std::uint16_t kMediaPort = 47555;
constexpr double kRealWait = 5.0;

services::ControlStandInOptions standInOptions() {
  services::ControlStandInOptions o;
  o.switchboard.mediaPort = [] { return kMediaPort; };
  return o;
}

class SessionManagerAdapterTest : public ::testing::Test {
protected:
  SessionManagerAdapterTest()
      : h(ControlHarness::Streams::Tcp),
        server(standInOptions()),
        manager(std::make_unique<SessionManagerImpl>(factory.factory())) {
    std::string error;
    if (!server.start(error)) ADD_FAILURE() << "control stand-in: " << error;
    h.discovery->setAddress("127.0.0.1", server.port());
    h.impl().hooks().setSessionManager(std::make_shared<SessionManagerAdapter>(*manager));
  }
  ~SessionManagerAdapterTest() override {
    // The channel goes first: it calls the manager.
    h.front().shutdown();
    factory.releaseAll();
    manager.reset();
    server.stop();
  }

  // The client is registered on a connection after `generation` (the clock moves meanwhile).
  bool registeredAfter(ConnectionState::Generation generation) {
    return h.advanceUntil(
        [&] {
          const auto numbers = server.registeredNumbers();
          return h.impl().state().current() != generation && h.impl().isRegistered() &&
                 std::find(numbers.begin(), numbers.end(), kUserKey) != numbers.end();
        },
        0.5, 400);
  }
  bool peerRegistered() {
    return peer.connect(server.port()) && peer.registerAs("us", kPeerNumber) &&
           server.waitForRegistration(std::string("us#") + kPeerNumber, kRealWait);
  }
  // requestSession on a thread of its own, the manual clock stepped until it returns.
  std::int32_t request(const std::vector<std::string>& destinations) {
    std::atomic<bool> done{false};
    std::int32_t result = -1;
    std::thread t([&] {
      result = h.front().requestSession(destinations, nullptr);
      done = true;
    });
    // 100 steps of 250 ms outlast the request's 10 s, so the thread always ends.
    h.advanceUntil([&] { return done.load(); }, 0.25, 100);
    t.join();
    return result;
  }

  ControlHarness h;
  services::ControlStandIn server;
  FakeMediaSessionFactory factory;
  std::unique_ptr<SessionManagerImpl> manager;
  PeerClient peer;
};

TEST_F(SessionManagerAdapterTest, AnIncomingCallRunsARealSessionUntilTheServerEndsIt) {
  h.start();
  ASSERT_TRUE(registeredAfter(0));
  ASSERT_TRUE(peerRegistered());

  ctl::ZuvoMessage call;
  ControlMessageBuilder::fillMessageHeader(call);
  ctl::SessionReqM* req = call.mutable_sessionreqm();
  req->mutable_source()->set_countrycode("us");
  req->mutable_source()->set_phonenumber(kPeerNumber);
  req->add_destinations("5551234567");
  ASSERT_TRUE(peer.send(call));

  ASSERT_TRUE(waitUntil([&] { return factory.created() == 1 && factory.session(0)->runStarted; }, 5000));
  const auto sessions = server.sessions();
  ASSERT_EQ(sessions.size(), 1u);
  const std::int32_t id = sessions[0].id;
  const auto session = factory.session(0);
  EXPECT_TRUE(manager->isInSessionImpl());
  EXPECT_FALSE(manager->isUserInitiatedImpl());
  EXPECT_EQ(manager->sessionId(), id);
  EXPECT_EQ(session->params.host, "127.0.0.1");
  EXPECT_EQ(session->params.port, kMediaPort);
  EXPECT_EQ(*session->params.destinations, (std::vector<std::string>{kPeerNumber}));
  EXPECT_FALSE(session->params.userDidInitiateSession);
  EXPECT_EQ(session->reopenCalls, 0);

  // A new connection: the running session re-opens its media socket.
  const auto generation = h.impl().state().current();
  ASSERT_TRUE(server.dropConnection(kUserKey));
  ASSERT_TRUE(registeredAfter(generation));
  ASSERT_TRUE(waitUntil([&] { return session->reopenCalls >= 1; }));
  EXPECT_TRUE(manager->isInSessionImpl());

  // The server's EndSessionS with the session's id ends it and the session thread frees it.
  ASSERT_TRUE(server.endSession(id));
  ASSERT_TRUE(waitUntil([&] { return session->destroyed.load(); }, 5000));
  EXPECT_FALSE(manager->isInSessionImpl());
  EXPECT_GE(session->deactivateCalls, 1);
  EXPECT_TRUE(session->runEnded);
  EXPECT_EQ(factory.created(), 1);
}

TEST_F(SessionManagerAdapterTest, SessionRequestsThroughTheStandInGiveEachResult) {
  h.start();
  ASSERT_TRUE(registeredAfter(0));
  ASSERT_TRUE(peerRegistered());

  EXPECT_EQ(request({kPeerNumber}), 0);
  const auto sessions = server.sessions();
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(h.front().getSessionId(), sessions[0].id);
  EXPECT_EQ(h.front().getMediaServerHost(), "127.0.0.1");
  EXPECT_EQ(h.front().getMediaServerPort(), kMediaPort);
  EXPECT_TRUE(peer.waitForPayloads("joinSessionS", 1, kRealWait));

  platform::NotificationRecorder recorder({std::string(control_notifications::kContactsNotOnZuvo)});
  EXPECT_EQ(request({"5559990000"}), 1);
  EXPECT_EQ(recorder.count(control_notifications::kContactsNotOnZuvo), 1u);
  EXPECT_EQ(h.front().getSessionId(), sessions[0].id);

  // A silent server: no answer within 10 s.
  server.setSilent(true);
  EXPECT_EQ(request({kPeerNumber}), 2);
}

}  // namespace
}  // namespace zuvo::testing

// The control channel over real TCP on loopback against the control stand-in: registration on every
// connection, restarts of the server, silence, and the server's awkward ways of writing frames.

#include <gtest/gtest.h>

#include "net/ControlMessageBuilder.h"
#include "services/ControlStandIn.h"
#include "tests/net/support/ControlHarness.h"
#include "tests/net/support/PeerClient.h"
#include "tests/net/support/WireFrames.h"

namespace zuvo::testing {
namespace {

namespace ctl = zuvo::wire::control;
constexpr const char* kUserKey = "us#5551234567";
constexpr double kRealWait = 5.0;

class ControlLoopbackTest : public ::testing::Test {
protected:
  ControlLoopbackTest() : h(ControlHarness::Streams::Tcp) {
    std::string error;
    if (!server.start(error)) ADD_FAILURE() << "control stand-in: " << error;
    h.discovery->setAddress("127.0.0.1", server.port());
  }
  ~ControlLoopbackTest() override { server.stop(); }

  // The client registered and knows it (the answer arrived).
  bool registered() {
    return server.waitForRegistration(kUserKey, kRealWait) && waitUntil([&] { return h.impl().isRegistered(); }, 5000);
  }
  // Steps the manual clock until a connection attempt after `generation` is registered (the client
  // may wait between cycles).
  bool registersAgain(ConnectionState::Generation generation) {
    return h.advanceUntil(
        [&] {
          const auto numbers = server.registeredNumbers();
          return h.impl().state().current() != generation && h.impl().isRegistered() &&
                 std::find(numbers.begin(), numbers.end(), kUserKey) != numbers.end();
        },
        0.5, 400);
  }
  std::size_t received(const char* payload) {
    std::size_t n = 0;
    for (const auto& m : server.receivedMessages()) n += payloadName(m) == payload ? 1 : 0;
    return n;
  }

  ControlHarness h;
  services::ControlStandIn server;
};

TEST_F(ControlLoopbackTest, TheClientRegistersOnEveryConnection) {
  h.start();
  ASSERT_TRUE(registered());
  EXPECT_TRUE(h.front().isConnected());
  // The contact time is saved right after the registered mark, on the control thread.
  EXPECT_TRUE(waitUntil([&] { return h.contacts->count() == 1; })) << h.contacts->count();

  const auto generation = h.impl().state().current();
  server.dropConnections();
  ASSERT_TRUE(registersAgain(generation));
  EXPECT_EQ(server.counters().registrations, 2u);
  EXPECT_EQ(received("registerReqM"), 2u);
}

TEST_F(ControlLoopbackTest, AfterTwentyServerRestartsTheClientIsRegisteredEachTime) {
  h.start();
  ASSERT_TRUE(registered());
  for (int i = 1; i <= 20; ++i) {
    SCOPED_TRACE("restart " + std::to_string(i));
    const auto generation = h.impl().state().current();
    server.stop();
    // The connection ends with the server; a connect in between is refused.
    ASSERT_TRUE(waitUntil([&] { return !h.front().isConnected(); }, 5000));
    std::string error;
    ASSERT_TRUE(server.start(error)) << error;
    ASSERT_TRUE(registersAgain(generation));
    ASSERT_TRUE(server.waitForRegistration(kUserKey, kRealWait));
  }
  EXPECT_EQ(h.front().liveThreadCount(), 1);
}

TEST_F(ControlLoopbackTest, ASilentServerIsRecycledAfter1080Seconds) {
  h.start();
  ASSERT_TRUE(registered());
  server.setSilent(true);
  const auto accepted = server.counters().connectionsAccepted;
  ASSERT_TRUE(h.tick(1079));
  EXPECT_EQ(server.counters().connectionsAccepted, accepted);
  ASSERT_TRUE(h.tick(2));
  ASSERT_TRUE(waitUntil([&] { return server.counters().connectionsAccepted == accepted + 1; }, 5000));
  // Silent, the new connection is up but never registered; once the server answers again it is.
  ASSERT_TRUE(h.waitServing());
  EXPECT_FALSE(h.impl().isRegistered());
  server.setSilent(false);
  const auto generation = h.impl().state().current();
  server.dropConnections();
  ASSERT_TRUE(registersAgain(generation));
}

TEST_F(ControlLoopbackTest, AFrameOf1500BytesReachesTheServerAndOneByteMoreIsNotSent) {
  h.start();
  ASSERT_TRUE(registered());
  const auto before = server.counters().framesReceived;
  ctl::ZuvoMessage fits;
  ControlMessageBuilder::buildTextChatMessage(fits, "", 21, {"5550000001"});
  ctl::ZuvoMessage over = fits;
  for (std::size_t text = 0; fits.ByteSizeLong() < 1498; ++text)
    fits.mutable_chatmessage()->set_message(std::string(text, 'x'));
  ASSERT_EQ(fits.ByteSizeLong(), 1498u);
  over = fits;
  over.mutable_chatmessage()->set_message(fits.chatmessage().message() + "x");
  ASSERT_EQ(over.ByteSizeLong(), 1499u);

  EXPECT_EQ(h.impl().sender().transmitChatMessage(fits), ControlSender::SendResult::Sent);
  EXPECT_EQ(h.impl().sender().transmitChatMessage(over), ControlSender::SendResult::TooLarge);
  ctl::ZuvoMessage after;
  ControlMessageBuilder::buildTextChatMessage(after, "after", 22, {"5550000001"});
  EXPECT_EQ(h.impl().sender().transmitChatMessage(after), ControlSender::SendResult::Sent);

  ASSERT_TRUE(waitUntil([&] { return server.counters().framesReceived == before + 2; }, 5000));
  std::vector<std::int32_t> ids;
  for (const auto& m : server.receivedMessages()) {
    if (m.has_chatmessage()) ids.push_back(m.chatmessage().msgid());
  }
  EXPECT_EQ(ids, (std::vector<std::int32_t>{21, 22}));
  EXPECT_EQ(server.receivedMessages()[server.receivedMessages().size() - 2].ByteSizeLong(), 1498u);
  EXPECT_TRUE(h.front().isConnected());
  EXPECT_EQ(server.connectionCount(), 1u);
}

// The server writing one byte at a time, many frames in one write, or frames over the client's cap
// before each real one: every frame is found, in order, and the stream stays in step. A second client
// sends the chats; the server relays them through the knob, and the client's acknowledgements back.
TEST_F(ControlLoopbackTest, ServerFramesCutOrBatchedAnyWayAreEachHandledOnce) {
  struct Case {
    const char* name;
    std::function<void(services::ControlStandIn&, bool)> knob;
  };
  const Case cases[] = {
      {"single-byte writes", [](services::ControlStandIn& s, bool on) { s.setSplitWrites(on); }},
      {"oversize frames before each", [](services::ControlStandIn& s, bool on) { s.setOversizeFrames(on); }},
      {"several frames per write", [](services::ControlStandIn& s, bool on) { s.setCoalesceWrites(on); }},
  };
  h.start();
  ASSERT_TRUE(registered());
  PeerClient peer;
  ASSERT_TRUE(peer.connect(server.port()));
  ASSERT_TRUE(peer.registerAs("us", "5550000001"));
  ASSERT_TRUE(server.waitForRegistration("us#5550000001", kRealWait));
  std::int32_t id = 1;
  std::size_t acks = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.knob(server, true);
    // The registration answer of a fresh connection comes through the knob.
    const auto generation = h.impl().state().current();
    ASSERT_TRUE(server.dropConnection(kUserKey));
    ASSERT_TRUE(registersAgain(generation));

    const std::size_t before = h.chats->messages().size();
    for (int i = 0; i < 5; ++i) {
      ctl::ZuvoMessage chat = chatFrom(id++, "us", "5550000001", std::string(150 * i + 1, 'z'));
      ASSERT_TRUE(peer.send(chat));
    }
    ASSERT_TRUE(waitUntil([&] { return h.chats->messages().size() == before + 5; }, 5000));
    const auto messages = h.chats->messages();
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(messages[before + i].message.msgid(), id - 5 + i);
      EXPECT_EQ(messages[before + i].message.message(), std::string(150 * i + 1, 'z'));
    }
    // Each was acknowledged back to its sender through the server.
    acks += 5;
    EXPECT_TRUE(peer.waitForPayloads("chatMessageAck", acks, kRealWait));
    EXPECT_TRUE(h.front().isConnected());
    c.knob(server, false);
  }
}

TEST_F(ControlLoopbackTest, GarbageAnswersAreSkippedAndTheConnectionStaysUp) {
  server.setGarbageAnswers(true);
  h.start();
  ASSERT_TRUE(server.waitForRegistration(kUserKey, kRealWait));
  ASSERT_TRUE(h.waitServing());
  ASSERT_TRUE(h.tick());
  EXPECT_FALSE(h.impl().isRegistered());
  EXPECT_TRUE(h.front().isConnected());
  EXPECT_EQ(server.connectionCount(), 1u);
}

}  // namespace
}  // namespace zuvo::testing

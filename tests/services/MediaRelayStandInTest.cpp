// The media relay through real UDP sockets: members learned from punches, voice forwarded to the
// other members of the session only, session ends, knobs.

#include "services/MediaRelayStandIn.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/base/Clock.h"
#include "services/RelayDatagram.h"

using namespace zuvo;
using namespace zuvo::services;

namespace {

using Bytes = std::vector<std::uint8_t>;

// A client's media socket on loopback.
class UdpPeer {
public:
  explicit UdpPeer(std::uint16_t relayPort) : relayPort_(relayPort) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  }
  ~UdpPeer() { ::close(fd_); }
  UdpPeer(const UdpPeer&) = delete;
  UdpPeer& operator=(const UdpPeer&) = delete;

  void send(const Bytes& bytes) const {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(relayPort_);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  }
  void punch(const std::string& identity) const {
    const std::string p = RelayDatagram::punch(identity);
    send(Bytes(p.begin(), p.end()));
  }
  // The next datagram within the time, or nullopt.
  std::optional<Bytes> receive(double timeoutSeconds = 2.0) const {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(timeoutSeconds * 1000)) <= 0) return std::nullopt;
    Bytes buffer(4096);
    const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), 0);
    if (n < 0) return std::nullopt;
    buffer.resize(static_cast<std::size_t>(n));
    return buffer;
  }

private:
  int fd_ = -1;
  std::uint16_t relayPort_;
};

// A datagram of one voice kind: length decides, the first byte marks it for the test.
Bytes voice(std::size_t length, std::uint8_t mark) {
  Bytes b(length, 0);
  b[0] = 0x00;
  b[1] = 0xBC;
  b[2] = 0x61;
  b[3] = 0x4E;
  b[9] = mark;
  return b;
}

// Polls `pred` every millisecond, at most 2000 times.
template <class Pred>
bool eventuallyCounted(Pred pred) {
  for (int i = 0; i < 2000; ++i) {
    if (pred()) return true;
    platform::SystemClock().sleepFor(0.001);
  }
  return pred();
}

class MediaRelayTest : public ::testing::Test {
protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(relay_.start(error)) << error;
    a_ = std::make_unique<UdpPeer>(relay_.port());
    b_ = std::make_unique<UdpPeer>(relay_.port());
    relay_.openSession(1, {"us#5551110001", "us#5551110002"});
    a_->punch("us#5551110001");
    b_->punch("us#5551110002");
    ASSERT_TRUE(relay_.waitForMember("us#5551110001", 2.0));
    ASSERT_TRUE(relay_.waitForMember("us#5551110002", 2.0));
  }

  MediaRelayStandIn relay_;
  std::unique_ptr<UdpPeer> a_, b_;
};

TEST_F(MediaRelayTest, ForwardsVoiceToTheOtherMemberOnly) {
  for (std::size_t length :
       {RelayDatagram::kTalkStartBytes, RelayDatagram::kAudioBytes, RelayDatagram::kTalkEndBytes}) {
    const Bytes sent = voice(length, static_cast<std::uint8_t>(length));
    a_->send(sent);
    auto got = b_->receive();
    ASSERT_TRUE(got) << length;
    EXPECT_EQ(*got, sent) << "forwarded unchanged";
  }
  // Nothing came back to A: the first datagram A sees is B's.
  const Bytes fromB = voice(RelayDatagram::kAudioBytes, 0xB0);
  b_->send(fromB);
  auto atA = a_->receive();
  ASSERT_TRUE(atA);
  EXPECT_EQ(*atA, fromB);
  EXPECT_EQ(relay_.counters().forwarded, 4u);
}

TEST_F(MediaRelayTest, IgnoresStrangersAndOtherKinds) {
  UdpPeer stranger(relay_.port());
  stranger.punch("us#5551110003");  // known address, but in no session
  ASSERT_TRUE(relay_.waitForMember("us#5551110003", 2.0));
  stranger.send(voice(RelayDatagram::kAudioBytes, 1));
  UdpPeer silent(relay_.port());  // never punched
  silent.send(voice(RelayDatagram::kAudioBytes, 2));
  a_->send(voice(60, 3));  // a kind the relay does not forward
  a_->send(Bytes{});       // empty
  // A punch is never forwarded, even when its length is that of an audio datagram.
  UdpPeer lengthy(relay_.port());
  lengthy.punch("us#5551110002" + std::string(39 - 4 - 13, 'x'));
  const Bytes marker = voice(RelayDatagram::kAudioBytes, 4);
  a_->send(marker);
  auto got = b_->receive();
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, marker);
  const auto c = relay_.counters();
  EXPECT_EQ(c.unknownSender, 2u);
  EXPECT_EQ(c.ignored, 2u);
  EXPECT_EQ(c.forwarded, 1u);
}

TEST_F(MediaRelayTest, AReopenedSocketIsLearnedFromItsPunch) {
  const auto oldPort = relay_.memberPort("us#5551110001");
  UdpPeer reopened(relay_.port());
  reopened.punch("us#5551110001");
  for (int i = 0; i < 2000 && relay_.memberPort("us#5551110001") == oldPort; ++i)
    platform::SystemClock().sleepFor(0.001);
  ASSERT_NE(relay_.memberPort("us#5551110001"), oldPort);
  const Bytes sent = voice(RelayDatagram::kAudioBytes, 9);
  b_->send(sent);
  auto got = reopened.receive();
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, sent);
  EXPECT_FALSE(a_->receive(0.1));
  // Audio from the old socket no longer counts as the member's.
  a_->send(voice(RelayDatagram::kAudioBytes, 10));
  EXPECT_FALSE(b_->receive(0.1));
}

TEST_F(MediaRelayTest, EndingASessionSendsEachMemberAnEmptyDatagram) {
  relay_.endSession(1);
  auto atA = a_->receive();
  auto atB = b_->receive();
  ASSERT_TRUE(atA && atB);
  EXPECT_TRUE(atA->empty());
  EXPECT_TRUE(atB->empty());
  // The session is gone: voice is no longer forwarded.
  a_->send(voice(RelayDatagram::kAudioBytes, 1));
  EXPECT_FALSE(b_->receive(0.1));
  EXPECT_EQ(relay_.counters().sessionEndsSent, 2u);
}

TEST_F(MediaRelayTest, AMemberInANewerSessionIsNotEndedByTheOlder) {
  UdpPeer c(relay_.port());
  c.punch("us#5551110003");
  ASSERT_TRUE(relay_.waitForMember("us#5551110003", 2.0));
  relay_.openSession(2, {"us#5551110003", "us#5551110002"});  // B moves on to session 2
  relay_.endSession(1);
  auto atA = a_->receive();
  ASSERT_TRUE(atA);
  EXPECT_TRUE(atA->empty());
  EXPECT_FALSE(b_->receive(0.1));
  const Bytes sent = voice(RelayDatagram::kAudioBytes, 5);
  c.send(sent);
  auto atB = b_->receive();
  ASSERT_TRUE(atB);
  EXPECT_EQ(*atB, sent);
  relay_.forgetSession(2);
  EXPECT_FALSE(b_->receive(0.1));
}

TEST_F(MediaRelayTest, KnobsDropOrSilenceEverything) {
  relay_.setDropAll(true);
  a_->send(voice(RelayDatagram::kAudioBytes, 1));
  EXPECT_FALSE(b_->receive(0.2));
  EXPECT_EQ(relay_.counters().dropped, 1u);
  relay_.setDropAll(false);

  relay_.setDropShare(1.0);
  a_->send(voice(RelayDatagram::kAudioBytes, 2));
  EXPECT_FALSE(b_->receive(0.2));
  relay_.setDropShare(0.0);

  relay_.setSilent(true);
  a_->send(voice(RelayDatagram::kAudioBytes, 3));
  relay_.endSession(1);
  EXPECT_FALSE(b_->receive(0.2));
  EXPECT_FALSE(a_->receive(0.05));
  EXPECT_EQ(relay_.counters().forwarded, 0u);
}

// The timed knobs on a manual clock: a delay and a reorder hold move only with advance().
class MediaRelayTimedKnobTest : public MediaRelayTest {
protected:
  platform::ScopedManualClock clock_;  // made before SetUp starts the relay
};

TEST_F(MediaRelayTimedKnobTest, DelayHoldsEachDatagramAndKeepsTheOrder) {
  relay_.setDelay(1.0);
  a_->send(voice(RelayDatagram::kAudioBytes, 1));
  a_->send(voice(RelayDatagram::kAudioBytes, 2));
  ASSERT_TRUE(eventuallyCounted([&] { return relay_.counters().voiceReceived == 2; }));
  clock_->advance(0.9);
  EXPECT_FALSE(b_->receive(0.1)) << "sent before its time";
  clock_->advance(0.1);
  auto first = b_->receive();
  auto second = b_->receive();
  ASSERT_TRUE(first && second);
  EXPECT_EQ((*first)[9], 1);
  EXPECT_EQ((*second)[9], 2);
}

TEST_F(MediaRelayTimedKnobTest, ReorderSwapsNeighboursAndSendsALoneOneAfterItsHold) {
  relay_.setReorder(true);
  a_->send(voice(RelayDatagram::kAudioBytes, 1));
  a_->send(voice(RelayDatagram::kAudioBytes, 2));
  auto first = b_->receive();
  auto second = b_->receive();
  ASSERT_TRUE(first && second);
  EXPECT_EQ((*first)[9], 2);
  EXPECT_EQ((*second)[9], 1);
  a_->send(voice(RelayDatagram::kAudioBytes, 3));
  ASSERT_TRUE(eventuallyCounted([&] { return relay_.counters().voiceReceived == 3; }));
  EXPECT_FALSE(b_->receive(0.1)) << "the lone datagram waits for a neighbour";
  clock_->advance(MediaRelayStandIn::kReorderHoldSeconds);
  auto lone = b_->receive();
  ASSERT_TRUE(lone);
  EXPECT_EQ((*lone)[9], 3);
  EXPECT_EQ(relay_.counters().reordered, 1u);
}

TEST_F(MediaRelayTest, DuplicateAndGarbageKnobs) {
  relay_.setDuplicate(true);
  const Bytes sent = voice(RelayDatagram::kAudioBytes, 7);
  a_->send(sent);
  auto one = b_->receive();
  auto two = b_->receive();
  ASSERT_TRUE(one && two);
  EXPECT_EQ(*one, sent);
  EXPECT_EQ(*two, sent);
  relay_.setDuplicate(false);

  relay_.setGarbageShare(1.0);
  a_->send(sent);
  auto garbage = b_->receive();
  auto real = b_->receive();
  ASSERT_TRUE(garbage && real);
  EXPECT_GE(garbage->size(), 1u);
  EXPECT_LE(garbage->size(), MediaRelayStandIn::kMaxGarbageBytes);
  EXPECT_NE(*garbage, sent);
  EXPECT_EQ(*real, sent);
  const auto c = relay_.counters();
  EXPECT_EQ(c.duplicated, 1u);
  EXPECT_EQ(c.garbageSent, 1u);
}

TEST_F(MediaRelayTest, AClosedPortRefusesAndReopensOnTheSamePortWithItsMembers) {
  const std::uint16_t port = relay_.port();
  std::string error;
  ASSERT_TRUE(relay_.setPortClosed(true, error));
  // A connected socket learns of the closed port from the refusal.
  const int probe = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(probe, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  const std::uint8_t byte = 0;
  ::send(probe, &byte, 1, 0);
  pollfd p{probe, POLLIN, 0};
  ::poll(&p, 1, 2000);
  std::uint8_t sink[8];
  EXPECT_LT(::recv(probe, sink, sizeof sink, MSG_DONTWAIT), 0);
  EXPECT_EQ(errno, ECONNREFUSED);
  ::close(probe);

  ASSERT_TRUE(relay_.setPortClosed(false, error)) << error;
  EXPECT_EQ(relay_.port(), port);
  const Bytes sent = voice(RelayDatagram::kAudioBytes, 8);
  a_->send(sent);
  auto got = b_->receive();
  ASSERT_TRUE(got) << "members and the session survive the closing";
  EXPECT_EQ(*got, sent);
}

TEST(RelayDatagramTest, KindsByTagAndLength) {
  struct Case {
    Bytes bytes;
    RelayDatagram::Kind kind;
  };
  const std::string punch = RelayDatagram::punch("us#5551234567");
  const Case cases[] = {
      {{}, RelayDatagram::Kind::Empty},
      {Bytes(punch.begin(), punch.end()), RelayDatagram::Kind::Punch},
      {Bytes{0, 0, 0, 0, '#'}, RelayDatagram::Kind::Punch},  // nothing stored on the client
      {Bytes{0, 0, 0, 0}, RelayDatagram::Kind::Other},       // no identity
      {Bytes{0, 0, 0, 0, 'u', 0x01}, RelayDatagram::Kind::Other},
      {Bytes(4 + 65, 0), RelayDatagram::Kind::Other},  // tag 0 but no printable identity
      {voice(39, 0), RelayDatagram::Kind::Audio},
      {voice(75, 0), RelayDatagram::Kind::TalkStart},
      {voice(65, 0), RelayDatagram::Kind::TalkEnd},
      {voice(60, 0), RelayDatagram::Kind::Other},
      {voice(40, 0), RelayDatagram::Kind::Other},
  };
  for (const auto& c : cases) EXPECT_EQ(RelayDatagram::classify(c.bytes), c.kind) << c.bytes.size();
  EXPECT_EQ(RelayDatagram::punchIdentity(Bytes(punch.begin(), punch.end())), "us#5551234567");
}

}  // namespace

namespace {

// Each session has a port of its own: only the members who joined it there (by a punch at that
// port) hear it. A callee who did not take an invitation hears nothing of that caller.
TEST(MediaRelaySessionPortTest, OnlyMembersWhoJoinedASessionAtItsPortHearIt) {
  MediaRelayStandIn relay;
  std::string error;
  ASSERT_TRUE(relay.start(error)) << error;
  const std::string a = "us#5551110001", b = "us#5551110002", c = "us#5551110003";
  const std::uint16_t p1 = relay.openSession(11, {a, b});
  ASSERT_NE(p1, 0);
  ASSERT_NE(p1, relay.port());
  EXPECT_EQ(relay.sessionPort(11), p1);
  UdpPeer a1(p1), b1(p1);
  a1.punch(a);
  b1.punch(b);
  ASSERT_TRUE(eventuallyCounted([&] { return relay.counters().punches == 2; }));

  // C calls B, who is busy and does not take the invitation: C's session has a port of its own.
  const std::uint16_t p2 = relay.openSession(12, {c, b});
  ASSERT_NE(p2, 0);
  ASSERT_NE(p2, p1);
  UdpPeer c2(p2);
  c2.punch(c);
  ASSERT_TRUE(eventuallyCounted([&] { return relay.counters().punches == 3; }));
  c2.send(voice(RelayDatagram::kTalkStartBytes, 1));
  c2.send(voice(RelayDatagram::kAudioBytes, 2));
  EXPECT_FALSE(b1.receive(0.2)) << "the callee heard a caller whose invitation it did not take";
  EXPECT_FALSE(a1.receive(0.05));
  EXPECT_TRUE(eventuallyCounted([&] { return relay.counters().talkStartsUnheard == 1; }))
      << "C's talk start reached no one";

  // B's own session goes on, and its voice stays in it.
  const Bytes fromA = voice(RelayDatagram::kAudioBytes, 3);
  a1.send(fromA);
  auto atB = b1.receive();
  ASSERT_TRUE(atB);
  EXPECT_EQ(*atB, fromA);
  b1.send(voice(RelayDatagram::kAudioBytes, 4));
  ASSERT_TRUE(a1.receive());
  EXPECT_FALSE(c2.receive(0.1)) << "a member of another session heard B";

  // A stranger punching a session's port neither joins nor hears it.
  UdpPeer stranger(p1);
  stranger.punch("us#5559999999");
  ASSERT_TRUE(eventuallyCounted([&] { return relay.counters().strangerPunches == 1; }));
  a1.send(voice(RelayDatagram::kAudioBytes, 5));
  ASSERT_TRUE(b1.receive());
  EXPECT_FALSE(stranger.receive(0.1));

  // Once B takes C's invitation (a punch at its port), it hears C there.
  UdpPeer b2(p2);
  b2.punch(b);
  ASSERT_TRUE(relay.waitForMember(b, 2.0));
  ASSERT_TRUE(eventuallyCounted([&] { return relay.counters().punches == 5; }));
  const Bytes fromC = voice(RelayDatagram::kAudioBytes, 6);
  c2.send(fromC);
  auto atB2 = b2.receive();
  ASSERT_TRUE(atB2);
  EXPECT_EQ(*atB2, fromC);
  EXPECT_FALSE(b1.receive(0.05));
  c2.send(voice(RelayDatagram::kTalkStartBytes, 7));
  ASSERT_TRUE(b2.receive());
  EXPECT_EQ(relay.counters().talkStartsUnheard, 1u) << "a talk start B heard";

  // Ending a session tells those who joined it, from its port, and frees the port.
  relay.endSession(12);
  auto endC = c2.receive();
  auto endB = b2.receive();
  ASSERT_TRUE(endC && endB);
  EXPECT_TRUE(endC->empty());
  EXPECT_TRUE(endB->empty());
  EXPECT_FALSE(b1.receive(0.05)) << "B's other session was told to end";
  EXPECT_EQ(relay.sessionPort(12), 0);
}

}  // namespace

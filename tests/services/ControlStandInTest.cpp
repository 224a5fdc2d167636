// The control stand-in through real sockets: registration, keep-alive, chat relay, acknowledgements,
// sessions, storage slots, and each knob.

#include "services/ControlStandIn.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "platform/base/Clock.h"
#include "tests/services/RawControlClient.h"

using namespace zuvo;
using namespace zuvo::services;
using zuvo::testing::ClientMessages;
using zuvo::testing::RawControlClient;
using Envelope = wire::control::ZuvoMessage;

namespace {

// Runs a ControlStandIn server and talks to it through RawControlClient connections, checking the
// frames that come back as well as the server's counters, number lists and sessions. The fixture
// starts the server with three hooks: a fixed media port, a maker of storage addresses, and this
// recorder, which stands in for the media relay and writes each call into a journal. Server and
// test run side by side, so a test first waits for a reply frame or a close and only then reads
// server state. Knob tests switch one behaviour on, observe it, and usually switch it off to show
// normal service resumes. The last test builds its own server under a manual clock.
class RecordingMediaSessions : public MediaSessions {
public:
  std::uint16_t openSession(std::int32_t id, const std::vector<std::string>& members) override {
    std::string line = "open " + std::to_string(id);
    for (const auto& m : members) line += " " + m;
    add(line);
    // Returning 0 means the session has no port of its own, and the answer then names the
    // switchboard's mediaPort. With portBase 41000, session 3 would get 41003.
    return portBase == 0 ? 0 : static_cast<std::uint16_t>(portBase + id);
  }
  std::atomic<int> portBase{0};  // above 0: each session gets port portBase + id
  void endSession(std::int32_t id) override { add("end " + std::to_string(id)); }
  void forgetSession(std::int32_t id) override { add("forget " + std::to_string(id)); }
  std::vector<std::string> journal() const {
    // The list is copied out under the lock, so a test can compare it while the server may still
    // be adding lines.
    std::lock_guard l(mutex_);
    return journal_;
  }

private:
  void add(std::string line) {
    std::lock_guard l(mutex_);
    journal_.push_back(std::move(line));
  }
  // Mutable so that the const journal() can lock it.
  mutable std::mutex mutex_;
  std::vector<std::string> journal_;
};

constexpr std::uint16_t kMediaPort = 40123;
const std::string kA = "us#5551110001";
// The dashes are deliberate. Tests address this member as 5551110002 or 555 111 0002 and expect
// the server to match on the digits but write back the spelling used at registration.
const std::string kB = "us#555-111-0002";

// Turns a presence accessor such as has_chatmessage into a predicate for nextWhere. The member
// pointer is captured by value, so the predicate may outlive this call.
auto has(bool (Envelope::*presence)() const) {
  return [presence](const Envelope& m) { return (m.*presence)(); };
}

// GoogleTest builds a new fixture for each test, so counters, slot numbers and the journal start
// afresh and exact counts can be expected.
class ControlStandInTest : public ::testing::Test {
protected:
  void SetUp() override { startServer(); }

  void startServer() {
    ControlStandInOptions o;
    o.switchboard.mediaPort = [] { return kMediaPort; };
    // The increment comes before the conversion, so the first address ends in slot1.
    o.switchboard.newStorageUrl = [this] { return "http://127.0.0.1:9/objects/slot" + std::to_string(++slots_); };
    // The server gets a plain pointer to a fixture member, so media_ has to outlive it.
    o.switchboard.mediaSessions = &media_;
    server_ = std::make_unique<ControlStandIn>(o);
    std::string error;
    // ASSERT leaves only this function, but a fatal failure during SetUp also makes GoogleTest
    // skip the test body, so no test runs against a server that did not start.
    ASSERT_TRUE(server_->start(error)) << error;
  }

  std::unique_ptr<RawControlClient> connect() {
    auto c = std::make_unique<RawControlClient>();
    // ASSERT macros need a function returning void, hence EXPECT. A failed connect is reported
    // here, yet the caller still gets a non-null client.
    EXPECT_TRUE(c->connect(server_->port()));
    return c;
  }
  std::unique_ptr<RawControlClient> registered(const std::string& cc, const std::string& number) {
    auto c = connect();
    EXPECT_TRUE(c->registerAs(cc, number));
    return c;
  }
  // A round trip on `c`: everything the server wrote to it before is read by then.
  std::optional<Envelope> keepAliveRoundTrip(RawControlClient& c) {
    c.send(ClientMessages::keepAlive());
    // Takes the first unread frame. Anything unexpected that the server sent earlier would turn up
    // here instead of the keep-alive answer, which is how tests show that a client was sent
    // nothing else.
    return c.next();
  }

  RecordingMediaSessions media_;
  std::atomic<int> slots_{0};
  // Declared last and so destroyed first: its hooks use slots_ and media_, which must still exist
  // while the server goes down.
  std::unique_ptr<ControlStandIn> server_;
};

TEST_F(ControlStandInTest, RegistersAndAnswersKeepAlivesWithFullHeaders) {
  auto a = connect();
  ASSERT_TRUE(a->send(ClientMessages::registration("us", "5551110001")));
  auto answer = a->next();
  ASSERT_TRUE(answer && answer->has_registerresps());
  EXPECT_TRUE(answer->registerresps().ok());
  EXPECT_EQ(answer->devicetype(), "server");
  EXPECT_EQ(answer->version(), 0);
  EXPECT_GT(answer->timestamp(), 1'600'000'000'000);  // milliseconds, not seconds
  EXPECT_TRUE(server_->waitForRegistration(kA, 2.0));
  EXPECT_EQ(server_->registeredNumbers(), std::vector<std::string>{kA});

  auto alive = keepAliveRoundTrip(*a);
  ASSERT_TRUE(alive && alive->has_keepaliveresps());
  EXPECT_EQ(server_->counters().keepAlives, 1u);

  // A number without digits is answered but not registered.
  auto nobody = connect();
  nobody->send(ClientMessages::registration("us", ""));
  auto refused = nobody->next();
  ASSERT_TRUE(refused && refused->has_registerresps());
  EXPECT_FALSE(refused->registerresps().ok());
  EXPECT_EQ(server_->registeredNumbers().size(), 1u);

  // Closing the connection ends the registration.
  a->close();
  // The server notices the close in its own time, so this polls with 1 ms sleeps, up to 2000 of
  // them, and leaves as soon as the list is empty.
  for (int i = 0; i < 2000 && !server_->registeredNumbers().empty(); ++i) platform::SystemClock().sleepFor(0.001);
  EXPECT_TRUE(server_->registeredNumbers().empty());
}

TEST_F(ControlStandInTest, RelaysChatWithTheRegisteredSenderAndItsTimeStamp) {
  auto a = registered("us", "5551110001");
  auto b = registered("us", "555-111-0002");
  server_->addKnownUser({"us", "5551110003"});  // known, not connected

  // The sender claims another number; the relay writes the registered one.
  const std::int64_t sentAt = 1'767'225'600'123;
  ASSERT_TRUE(a->send(ClientMessages::chat(7, "us", "5550000000", {"5551110002", "5551110003"}, "hello", sentAt)));
  auto got = b->nextWhere(has(&Envelope::has_chatmessage));
  ASSERT_TRUE(got);
  const auto& chat = got->chatmessage();
  EXPECT_EQ(chat.msgid(), 7);
  EXPECT_EQ(chat.message(), "hello");
  EXPECT_EQ(chat.from().countrycode(), "us");
  EXPECT_EQ(chat.from().phonenumber(), "5551110001");
  // The relayed envelope is a mix: the time stamp stays the sender's, while the device type is the
  // server's.
  EXPECT_EQ(got->timestamp(), sentAt);
  EXPECT_EQ(got->devicetype(), "server");
  ASSERT_EQ(chat.to_size(), 2);
  // Recipients come back in their registered form, so each finds its own number in the list.
  EXPECT_EQ(chat.to(0).phonenumber(), "555-111-0002");
  EXPECT_EQ(chat.to(1).phonenumber(), "5551110003");

  const auto c = server_->counters();
  EXPECT_EQ(c.chatsRelayed, 1u);
  // One chat with two recipients raises both counters by one: B received it, and the known number
  // without a connection could not.
  EXPECT_EQ(c.chatsUndeliverable, 1u);
  // Nothing is echoed to the sender.
  auto first = keepAliveRoundTrip(*a);
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->has_keepaliveresps());
}

TEST_F(ControlStandInTest, DropsChatsFromConnectionsThatHaveNotRegistered) {
  auto a = registered("us", "5551110001");
  auto b = registered("us", "555-111-0002");
  auto stranger = connect();
  // Claims A's registered number as sender. The claim does not help, because what counts is
  // whether this connection has registered.
  ASSERT_TRUE(stranger->send(ClientMessages::chat(1, "us", "5551110001", {"5551110002"}, "spoof", 1000)));
  ASSERT_TRUE(keepAliveRoundTrip(*stranger));  // the stranger's chat has been handled by now
  ASSERT_TRUE(a->send(ClientMessages::chat(2, "us", "5551110001", {"5551110002"}, "real", 1000)));
  auto got = b->nextWhere(has(&Envelope::has_chatmessage));
  ASSERT_TRUE(got);
  // Chat 1 was handled before chat 2 was sent, so B seeing 2 as its first chat shows that 1 was
  // dropped and not merely late.
  EXPECT_EQ(got->chatmessage().msgid(), 2);
  EXPECT_EQ(server_->counters().droppedFromUnregistered, 1u);
}

TEST_F(ControlStandInTest, RelaysAcknowledgementsBackToTheSender) {
  auto a = registered("us", "5551110001");
  auto b = registered("us", "555-111-0002");
  ASSERT_TRUE(a->send(ClientMessages::chat(9, "us", "5551110001", {"5551110002"}, "hi", 1000)));
  auto chat = b->nextWhere(has(&Envelope::has_chatmessage));
  ASSERT_TRUE(chat);
  // B acknowledges to the `from` it received, claiming to be someone else.
  ASSERT_TRUE(b->send(ClientMessages::ack(9, "us", "5559999999", chat->chatmessage().from().phonenumber())));
  auto ack = a->nextWhere(has(&Envelope::has_chatmessageack));
  ASSERT_TRUE(ack);
  EXPECT_EQ(ack->chatmessageack().msgid(), 9);
  // As with chats, the claimed sender is replaced by the registered one, in the spelling B
  // registered with.
  EXPECT_EQ(ack->chatmessageack().from().phonenumber(), "555-111-0002");
  EXPECT_EQ(ack->chatmessageack().to().phonenumber(), "5551110001");
  EXPECT_EQ(server_->counters().acksRelayed, 1u);
}

TEST_F(ControlStandInTest, SessionProceedsAndInvitesTheOtherMembers) {
  auto a = registered("us", "5551110001");
  auto b = registered("us", "555-111-0002");
  ASSERT_TRUE(a->send(ClientMessages::sessionRequest("us", "5551110001", {"5551110002"})));
  auto answer = a->nextWhere(has(&Envelope::has_sessionresps));
  ASSERT_TRUE(answer);
  const auto& resp = answer->sessionresps();
  ASSERT_TRUE(resp.proceed());
  EXPECT_GT(resp.sessionid(), 0);
  EXPECT_EQ(resp.udpserver(), "127.0.0.1");
  EXPECT_EQ(resp.destport(), kMediaPort);
  EXPECT_EQ(resp.unknownpeers_size(), 0);

  auto join = b->nextWhere(has(&Envelope::has_joinsessions));
  ASSERT_TRUE(join);
  const auto& j = join->joinsessions();
  EXPECT_EQ(j.sessionid(), resp.sessionid());
  EXPECT_EQ(j.requester().phonenumber(), "5551110001");
  // The group list leaves out the requester, who is named in its own field, so a session of two
  // lists one member.
  ASSERT_EQ(j.grouplist_size(), 1);
  EXPECT_EQ(j.grouplist(0).phonenumber(), "555-111-0002");  // the member's own number, as it registered
  EXPECT_EQ(j.serverhost(), "127.0.0.1");
  EXPECT_EQ(j.serverport(), kMediaPort);
  EXPECT_FALSE(j.connectprotocol().empty());
  const std::string id = std::to_string(resp.sessionid());
  // The requester comes first, then the others, all as registered. Reading the journal here is not
  // a race: the port in the answer depends on what openSession returned, so that call is already
  // recorded.
  EXPECT_EQ(media_.journal(), std::vector<std::string>{"open " + id + " " + kA + " " + kB});

  // A second request by the same requester ends the first session for the others.
  ASSERT_TRUE(a->send(ClientMessages::sessionRequest("us", "5551110001", {"555 111 0002"})));
  auto second = a->nextWhere(has(&Envelope::has_sessionresps));
  ASSERT_TRUE(second && second->sessionresps().proceed());
  auto end = b->nextWhere(has(&Envelope::has_endsessions));
  ASSERT_TRUE(end);
  EXPECT_EQ(end->endsessions().sessionid(), resp.sessionid());
  auto join2 = b->nextWhere(has(&Envelope::has_joinsessions));
  ASSERT_TRUE(join2);
  EXPECT_EQ(join2->joinsessions().sessionid(), second->sessionresps().sessionid());

  // endSession tells every member and the relay; the requester disconnecting ends nothing.
  const std::int32_t id2 = second->sessionresps().sessionid();
  ASSERT_TRUE(server_->endSession(id2));
  auto endA = a->nextWhere(has(&Envelope::has_endsessions));
  auto endB = b->nextWhere(has(&Envelope::has_endsessions));
  ASSERT_TRUE(endA && endB);
  EXPECT_EQ(endA->endsessions().sessionid(), id2);
  EXPECT_EQ(endB->endsessions().sessionid(), id2);
  EXPECT_EQ(media_.journal().back(), "end " + std::to_string(id2));
  // A session can be ended once; after that its id is unknown and the call reports false.
  EXPECT_FALSE(server_->endSession(id2));
  EXPECT_TRUE(server_->sessions().empty());
}

TEST_F(ControlStandInTest, ASessionWithARelayPortOfItsOwnIsNamedByItInAnswerAndInvitation) {
  // Set before the request, since openSession reads it when the session is opened.
  media_.portBase = 41000;
  auto a = registered("us", "5551110001");
  auto b = registered("us", "555-111-0002");
  ASSERT_TRUE(a->send(ClientMessages::sessionRequest("us", "5551110001", {"5551110002"})));
  auto answer = a->nextWhere(has(&Envelope::has_sessionresps));
  ASSERT_TRUE(answer && answer->sessionresps().proceed());
  const std::int32_t id = answer->sessionresps().sessionid();
  // Session ids are positive, so 41000 + id cannot equal the shared kMediaPort of 40123, and a
  // fallback to that port would fail here.
  EXPECT_EQ(answer->sessionresps().destport(), 41000 + id);
  auto join = b->nextWhere(has(&Envelope::has_joinsessions));
  ASSERT_TRUE(join);
  EXPECT_EQ(join->joinsessions().serverport(), 41000 + id) << "the invitation names the same session port";
}

TEST_F(ControlStandInTest, SessionWithUnknownPeersDoesNotProceed) {
  auto a = registered("us", "5551110001");
  auto b = registered("us", "555-111-0002");
  // B is registered and the second number is unknown; one unknown peer is enough to stop the whole
  // session.
  ASSERT_TRUE(a->send(ClientMessages::sessionRequest("us", "5551110001", {"5551110002", "(555) 999-0000"})));
  auto answer = a->nextWhere(has(&Envelope::has_sessionresps));
  ASSERT_TRUE(answer);
  EXPECT_FALSE(answer->sessionresps().proceed());
  ASSERT_EQ(answer->sessionresps().unknownpeers_size(), 1);
  // An unknown peer has no registered spelling to return, so it is named by country code and bare
  // digits: (555) 999-0000 becomes us#5559990000.
  EXPECT_EQ(answer->sessionresps().unknownpeers(0), "us#5559990000");
  // B is not invited: its next frame is the answer to its own keep-alive.
  auto next = keepAliveRoundTrip(*b);
  ASSERT_TRUE(next);
  EXPECT_TRUE(next->has_keepaliveresps());
  // The refusal happens without opening anything on the media relay.
  EXPECT_TRUE(media_.journal().empty());

  // A requester that has not registered is refused, naming nobody.
  auto stranger = connect();
  stranger->send(ClientMessages::sessionRequest("us", "5551110009", {"5551110002"}));
  auto refused = stranger->nextWhere(has(&Envelope::has_sessionresps));
  ASSERT_TRUE(refused);
  EXPECT_FALSE(refused->sessionresps().proceed());
  EXPECT_EQ(refused->sessionresps().unknownpeers_size(), 0);
}

TEST_F(ControlStandInTest, StorageRequestGetsTwoSlotsInOrder) {
  auto a = registered("us", "5551110001");
  ASSERT_TRUE(a->send(ClientMessages::storageRequest()));
  auto answer = a->nextWhere(has(&Envelope::has_storageresps));
  ASSERT_TRUE(answer);
  const auto& r = answer->storageresps();
  ASSERT_EQ(r.urlpairs_size(), 2);
  EXPECT_EQ(r.urlpairs(0).geturl(), "http://127.0.0.1:9/objects/slot1");
  // Both addresses of a pair come from a single call of the newStorageUrl hook. A call for each
  // address would use up four slots, and the second pair would not be slot2.
  EXPECT_EQ(r.urlpairs(0).puturl(), r.urlpairs(0).geturl());
  EXPECT_EQ(r.urlpairs(1).geturl(), "http://127.0.0.1:9/objects/slot2");
  EXPECT_FALSE(r.uses3rrs());
}

TEST_F(ControlStandInTest, AcceptsClientFramesCutAnywhere) {
  auto c = connect();
  const auto bytes = ClientMessages::frameBytes(ClientMessages::registration("us", "5551110001"));
  // One send per byte lets the length prefix and the body arrive in pieces, so the server has to
  // keep a partial frame between reads. TCP may still join some of the bytes.
  for (std::uint8_t byte : bytes) ASSERT_TRUE(c->sendBytes(std::vector<std::uint8_t>{byte}));
  EXPECT_TRUE(c->nextWhere(has(&Envelope::has_registerresps)));
}

TEST_F(ControlStandInTest, BadClientFramesCloseOnlyThatConnection) {
  auto a = registered("us", "5551110001");
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
  };
  // Each frame starts with a varint length, seven bits per byte, low bits first. 0xD1 0x0F gives
  // 0x51 + (0x0F << 7) = 81 + 1920 = 2001, one over the limit, and no body follows, so the server
  // must close on the prefix alone. 0x00 announces an empty body, which lacks the required header
  // fields. In the last case the fifth byte still has its continuation bit set, so the length is
  // unfinished after five bytes.
  const std::vector<Case> cases = {
      {"body that does not parse", {0x04, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"required header missing", {0x00}},
      {"body over 2000 bytes", {0xD1, 0x0F}},  // 2001
      {"prefix over five bytes", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}},
  };
  for (const auto& c : cases) {
    auto bad = connect();
    ASSERT_TRUE(bad->sendBytes(c.bytes)) << c.what;
    EXPECT_TRUE(bad->waitClosed()) << c.what;
  }
  // One count for each bad connection; A's well-formed registration adds none.
  EXPECT_EQ(server_->counters().malformedFrames, cases.size());
  auto alive = keepAliveRoundTrip(*a);
  ASSERT_TRUE(alive);
  EXPECT_TRUE(alive->has_keepaliveresps());
}

TEST_F(ControlStandInTest, SilentReadsButAnswersNothing) {
  auto a = registered("us", "5551110001");
  server_->setSilent(true);
  a->send(ClientMessages::keepAlive());
  EXPECT_FALSE(a->next(0.2));
  // The keep-alive was read and counted although no answer went out. The wait above also gives the
  // server time to count it.
  EXPECT_EQ(server_->counters().keepAlives, 1u);
  server_->setSilent(false);
  auto alive = keepAliveRoundTrip(*a);
  ASSERT_TRUE(alive);
  EXPECT_TRUE(alive->has_keepaliveresps());
}

TEST_F(ControlStandInTest, DropsConnectionsAndRefusesNewOnes) {
  auto a = registered("us", "5551110001");
  auto b = registered("us", "555-111-0002");
  // Connections are addressed by registered identity, in the spelling used at registration.
  EXPECT_TRUE(server_->dropConnection(kA));
  EXPECT_TRUE(a->waitClosed());
  EXPECT_EQ(server_->registeredNumbers(), std::vector<std::string>{kB});
  server_->dropConnections();
  EXPECT_TRUE(b->waitClosed());
  // No connection is registered under this identity any more, so there is nothing to drop.
  EXPECT_FALSE(server_->dropConnection(kB));

  server_->setRefuseConnections(true);
  RawControlClient refused;
  EXPECT_FALSE(refused.connect(server_->port()));
  server_->setRefuseConnections(false);
  EXPECT_TRUE(registered("us", "5551110001"));
}

TEST_F(ControlStandInTest, CloseAfterRegistrationAnswersEachRegistrationThenCloses) {
  server_->setCloseAfterRegistration(true);
  // Each round uses a new connection with the same number, which shows that the setting lasts
  // beyond one registration and that the number can register again.
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    RawControlClient c;
    ASSERT_TRUE(c.connect(server_->port()));
    EXPECT_TRUE(c.registerAs("us", "5551110001")) << "the answer goes out before the close";
    EXPECT_TRUE(c.waitClosed());
  }
  server_->setCloseAfterRegistration(false);
  auto a = registered("us", "5551110001");
  ASSERT_TRUE(a);
  // Shows that the connection stays open, so a passing run spends the full 0.3 s here.
  EXPECT_FALSE(a->waitClosed(0.3));
}

TEST_F(ControlStandInTest, GarbageAnswersKeepTheStreamInStep) {
  auto a = registered("us", "5551110001");
  server_->setGarbageAnswers(true);
  a->send(ClientMessages::keepAlive());
  EXPECT_FALSE(a->next(0.3));
  // The client counted exactly one complete frame whose body did not parse. The length prefix was
  // therefore right, and the next answer can be read from a clean frame boundary.
  EXPECT_EQ(a->unparsedFrames(), 1u);
  server_->setGarbageAnswers(false);
  auto alive = keepAliveRoundTrip(*a);
  ASSERT_TRUE(alive);
  EXPECT_TRUE(alive->has_keepaliveresps());
}

TEST_F(ControlStandInTest, SplitsFramesIntoSingleByteWrites) {
  auto a = registered("us", "5551110001");
  // Taken after registration, so that the reads for that answer are not counted below.
  const std::size_t readsBefore = a->readSizes().size();
  server_->setSplitWrites(true, 0.005);
  auto alive = keepAliveRoundTrip(*a);
  ASSERT_TRUE(alive);
  EXPECT_TRUE(alive->has_keepaliveresps());
  // Bytes 5 ms apart: the reader sees them in several reads (how many depends on its scheduling).
  EXPECT_GT(a->readSizes().size() - readsBefore, 2u);
}

TEST_F(ControlStandInTest, OversizeFramesPrecedeEachAnswer) {
  auto a = registered("us", "5551110001");
  server_->setOversizeFrames(true);
  auto alive = keepAliveRoundTrip(*a);
  ASSERT_TRUE(alive);
  EXPECT_TRUE(alive->has_keepaliveresps());
  // The client passes over the overlong frame by itself, so next() returned the real answer and
  // the extra frame shows only in this count.
  EXPECT_EQ(a->skippedTooLong(), 1u);
}

TEST_F(ControlStandInTest, SeveralFramesInOneWrite) {
  // Connected but not registered, so that no read has happened yet and the registration answer can
  // be part of the joined write.
  auto a = connect();
  server_->setCoalesceWrites(true);
  // Two requests in one write: both answers come due together and leave in one write.
  auto bytes = ClientMessages::frameBytes(ClientMessages::registration("us", "5551110001"));
  const auto more = ClientMessages::frameBytes(ClientMessages::keepAlive());
  bytes.insert(bytes.end(), more.begin(), more.end());
  ASSERT_TRUE(a->sendBytes(bytes));
  auto first = a->next();
  auto second = a->next();
  ASSERT_TRUE(first && second);
  EXPECT_TRUE(first->has_registerresps());
  EXPECT_TRUE(second->has_keepaliveresps());
  ASSERT_EQ(a->readSizes().size(), 1u);
  // The single read holds everything received so far, which is both answers.
  EXPECT_EQ(a->readSizes()[0], a->bytesReceived().size());

  // Injected frames go out in one write as well.
  server_->setCoalesceWrites(false);
  auto b = registered("us", "555-111-0002");
  const std::size_t readsBefore = b->readSizes().size();
  const std::size_t bytesBefore = b->bytesReceived().size();
  // header() fills in the envelope fields that a frame must have. Session 5 was never opened:
  // injected frames are sent as given.
  Envelope end = ClientMessages::header();
  end.mutable_endsessions()->set_sessionid(5);
  ASSERT_TRUE(server_->injectFrames(kB, {end, end, end}));
  for (int i = 0; i < 3; ++i) {
    auto m = b->next();
    ASSERT_TRUE(m && m->has_endsessions());
  }
  // Three frames arrived in one read with coalescing switched off, so the joining comes from
  // injectFrames itself.
  ASSERT_EQ(b->readSizes().size(), readsBefore + 1);
  EXPECT_EQ(b->readSizes().back(), b->bytesReceived().size() - bytesBefore);
  // An identity without a connection is reported as false.
  EXPECT_FALSE(server_->injectFrame("us#nobody", end));
}

TEST_F(ControlStandInTest, RestartsOnTheSamePort) {
  auto a = registered("us", "5551110001");
  const std::uint16_t port = server_->port();
  server_->stop();
  EXPECT_TRUE(a->waitClosed());
  std::string error;
  ASSERT_TRUE(server_->start(error)) << error;
  // The same object is started again and must return to its earlier port, so that clients which
  // remember the port can reconnect.
  EXPECT_EQ(server_->port(), port);
  EXPECT_TRUE(registered("us", "5551110001"));
}

TEST(ControlStandInClockTest, DelayedAnswersFollowTheManualClock) {
  // Installed before the server is built, so the server runs on manual time from the start, and
  // removed after the server is destroyed.
  platform::ScopedManualClock clock;
  ControlStandIn server;
  std::string error;
  ASSERT_TRUE(server.start(error)) << error;
  RawControlClient a;
  ASSERT_TRUE(a.connect(server.port()));
  a.send(ClientMessages::registration("us", "5551110001"));
  auto registered = a.next();
  ASSERT_TRUE(registered);
  EXPECT_EQ(registered->timestamp(), 1'767'225'600'000);  // the clock's time, in milliseconds

  // Set only after the registration answer has arrived; with the delay already on, that answer too
  // would wait for the clock to move.
  server.setAnswerDelay(5.0);
  a.send(ClientMessages::keepAlive());
  // This wait runs in real time while the manual clock stands still. It also lets the server read
  // the keep-alive before the clock moves: handled only after the 4.9 s step, the answer would be
  // due at 9.9 instead of 5.0.
  EXPECT_FALSE(a.next(0.1));
  clock->advance(4.9);
  EXPECT_FALSE(a.next(0.1));
  // Brings the total to 5.1 s, past the 5.0 s delay; the 4.9 s before was just short of it.
  clock->advance(0.2);
  auto alive = a.next();
  ASSERT_TRUE(alive);
  EXPECT_TRUE(alive->has_keepaliveresps());
  server.stop();
}

}  // namespace

// The working stand-ins the control channel uses until the real parts install themselves, and the
// small guarded slots the threads share.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "contacts/Md5HexString.h"
#include "net/ControlMessageBuilder.h"
#include "net/PushToken.h"
#include "net/ReachabilityObserver.h"
#include "net/SessionAnswer.h"
#include "net/SettingsServerDiscovery.h"
#include "net/StandInChatManager.h"
#include "platform/foundation/Settings.h"
#include "platform/net/FakeReachability.h"
#include "platform/runloop/RunLoop.h"
#include "tests/net/support/ControlFixture.h"

namespace zuvo::testing {
namespace {

namespace ctl = zuvo::wire::control;
using platform::Settings;
using platform::Value;

// The refused rows bracket the port range: 0 and 65536 fail while 1 passes. A port needs digits
// right to the end of the text, so "50x" is refused whole rather than read as 50. Brackets are
// taken off an IPv6 host, and a colon must follow the closing one.
TEST(SettingsServerDiscoveryTest, HostAndPortTexts) {
  struct Case {
    const char* text;
    const char* host;  // nullptr: refused
    int port;
  };
  const Case cases[] = {
      {"127.0.0.1:47101", "127.0.0.1", 47101},
      {"[::1]:9", "::1", 9},
      {"control.local:1", "control.local", 1},
      {"127.0.0.1", nullptr, 0},
      {"127.0.0.1:", nullptr, 0},
      {":5000", nullptr, 0},
      {"127.0.0.1:0", nullptr, 0},
      {"127.0.0.1:65536", nullptr, 0},
      {"127.0.0.1:50x", nullptr, 0},
      {"[::1]5000", nullptr, 0},
      {"", nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto address = SettingsServerDiscovery::parseHostPort(c.text);
    // This assertion ends the test on a mismatch, so the block below reads an address only in rows
    // that expect one.
    ASSERT_EQ(address.has_value(), c.host != nullptr);
    if (address) {
      EXPECT_EQ(address->host, c.host);
      EXPECT_EQ(address->port, c.port);
    }
  }
}

TEST(SettingsServerDiscoveryTest, TheControlServerFollowsTheDiscoveryPortUnlessNamed) {
  // The current settings are shared by the process, so the earlier ones are kept here and put back
  // at the end for the tests that follow.
  const auto previous = Settings::current();
  Settings::setCurrent(
      std::make_shared<Settings>(Settings::fromDictionary({{"discoveryHost", Value("10.1.2.3:48300")}})));
  // With no controlHost the address is derived: the discovery host is kept and its port raised by
  // one, 48300 to 48301.
  auto address = SettingsServerDiscovery::addressFromSettings();
  ASSERT_TRUE(address);
  EXPECT_EQ(address->host, "10.1.2.3");
  EXPECT_EQ(address->port, 48301);
  Settings::setCurrent(std::make_shared<Settings>(Settings::fromDictionary(
      {{"discoveryHost", Value("10.1.2.3:48300")}, {"controlHost", Value("127.0.0.2:5555")}})));
  // A controlHost wins over the derived address, and its port is taken as written, with nothing
  // added: 5555 stays 5555.
  address = SettingsServerDiscovery::addressFromSettings();
  ASSERT_TRUE(address);
  EXPECT_EQ(address->host, "127.0.0.2");
  EXPECT_EQ(address->port, 5555);
  Settings::setCurrent(previous);
}

class StandInsTest : public ControlFixture {};

TEST_F(StandInsTest, TheSettingsDiscoveryAllowsSessionsWithAnEmptyMessage) {
  // Seeding a text that is not empty makes the check below meaningful: an empty message afterwards
  // can only come from the discovery call.
  sessions->setMessage("uninitialized");
  SettingsServerDiscovery discovery;
  const ServerAddress address = discovery.discoverControlServer(*impl, true);
  EXPECT_EQ(address.host, "127.0.0.1");
  EXPECT_EQ(address.port, 47101);  // the defaults' discovery port plus one
  EXPECT_TRUE(sessions->getAllowSession());
  EXPECT_EQ(sessions->message(), "");
  EXPECT_TRUE(impl->isAlive());
}

TEST_F(StandInsTest, ThePeopleOfAMessageAreTheOtherRecipientsThenTheSource) {
  ctl::ChatMessage chat;
  chat.mutable_from()->set_phonenumber("5550000001");
  for (const char* n : {"5550000002", "5551234567", "5550000003"}) chat.add_to()->set_phonenumber(n);
  // The own number drops out of the recipients, the other two keep their order, and the source
  // goes last, giving 0002, 0003, 0001 by their endings.
  EXPECT_EQ(StandInChatManager::peopleOfMessage("5551234567", chat.from(), chat.to()),
            (std::vector<std::string>{"5550000002", "5550000003", "5550000001"}));
  // The source stays even when it is the own number (plain equality on the recipients only).
  EXPECT_EQ(StandInChatManager::peopleOfMessage("5550000001", chat.from(), chat.to()),
            (std::vector<std::string>{"5550000002", "5551234567", "5550000003", "5550000001"}));
}

TEST_F(StandInsTest, AStandInChatIsNamedByItsSortedStrippedNumbers) {
  StandInChatManager chats;
  // Both calls reduce to the same list: the dashes go from the first number, the "+1" and spaces
  // from the second, and sorting puts 5550000001 ahead. The id hashes the numbers joined by a bare
  // comma, while the shown names use a comma and a space.
  const ChatSummary a = chats.chatWithParticipantNumbers({"555-000-0002", "+1 555 000 0001"});
  const ChatSummary b = chats.chatWithParticipantNumbers({"5550000001", "5550000002"});
  EXPECT_EQ(a.id, b.id);
  EXPECT_EQ(a.id, md5HexString("5550000001,5550000002"));
  EXPECT_EQ(a.participantFullNames, "5550000001, 5550000002");
}

TEST(ReachabilityObserverTest, CountsChangesIntoReachableStatesAndTellsCellular) {
  platform::ScopedFakeReachability reach(platform::ReachabilityStatus::ReachableViaWiFi);
  ReachabilityObserver observer(reach.ptr(), platform::RunLoop::current());
  EXPECT_EQ(observer.networkEvents(), 0);
  EXPECT_FALSE(observer.isOn3g());
  // Of these four changes only the ones to WWAN and WiFi count, which gives the 2 expected below;
  // the two losses of the network add nothing.
  for (auto status : {platform::ReachabilityStatus::NotReachable, platform::ReachabilityStatus::ReachableViaWWAN,
                      platform::ReachabilityStatus::ReachableViaWiFi, platform::ReachabilityStatus::NotReachable}) {
    reach->setStatus(status);
  }
  // The change notices arrive through this thread's run loop, so the count is read only after the
  // loop has drained.
  platform::RunLoop::current().runUntilIdle();
  EXPECT_EQ(observer.networkEvents(), 2);
  reach->setStatus(platform::ReachabilityStatus::ReachableViaWWAN, false);
  // The loop is not run after the last change, so this answer cannot depend on a notice still
  // queued there.
  EXPECT_TRUE(observer.isOn3g());
  EXPECT_EQ(ReachabilityObserver::status2String(0), "Not Reachable");
  EXPECT_EQ(ReachabilityObserver::status2String(1), "Reachable via WiFi");
  EXPECT_EQ(ReachabilityObserver::status2String(2), "Reachable via WWAN");
  EXPECT_EQ(ReachabilityObserver::status2String(7), "Unknown");
}

// The push token is written on one thread and read for registrations on another.
TEST_F(StandInsTest, ThePushTokenIsSafeToReplaceWhileRegistrationsAreBuilt) {
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    // Odd rounds set 40 copies of one letter and even rounds clear the token: round 1 gives forty
    // "b", round 2 nothing, round 3 forty "d". A mix of two neighbouring tokens would therefore
    // show as unequal letters.
    for (int i = 0; i < 2000; ++i)
      PushToken::set(i % 2 ? std::optional<std::string>(std::string(40, 'a' + i % 26)) : std::nullopt);
    stop = true;
  });
  int built = 0;
  // The minimum of 100 keeps the test building requests even when the writer finishes before this
  // loop gets going.
  while (!stop || built < 100) {
    ctl::ZuvoMessage m;
    ControlMessageBuilder::buildRegisterRequest(m);
    const auto& r = m.registerreqm();
    // A request without a token is a valid outcome, because the writer clears it every other
    // round.
    if (r.has_pushtoken()) {
      ASSERT_EQ(r.pushtoken().size(), 40u);
      ASSERT_EQ(r.pushtoken(), std::string(40, r.pushtoken()[0]));
    }
    ++built;
  }
  writer.join();
  // The writer's last round, 1999, is odd and leaves a token set. Clearing it after the join keeps
  // it out of later tests.
  PushToken::set(std::nullopt);
}

// A late session answer stored on the control thread never tears what another thread reads.
TEST(SessionAnswerTest, ReadersSeeWholeAnswers) {
  SessionAnswer answer;
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (int i = 1; i <= 5000; ++i) {
      answer.storeProceed(i, "10.0.0." + std::to_string(i % 250) + std::string(i % 40, 'x'), i);
      answer.markReceived();
    }
    stop = true;
  });
  while (!stop) {
    const SessionAnswer::Fields f = answer.fields();
    // Ids start at 1, so a zero id means nothing has been stored yet and there is nothing to
    // compare.
    if (f.sessionId == 0) continue;
    ASSERT_EQ(f.mediaPort, f.sessionId);
    ASSERT_EQ(f.mediaHost, "10.0.0." + std::to_string(f.sessionId % 250) + std::string(f.sessionId % 40, 'x'));
    const std::string host = answer.mediaHost();  // a copy of one whole answer
    // The writer may have stored a newer answer since the fields were read, so only the prefix
    // common to all hosts can be checked here.
    ASSERT_EQ(host.rfind("10.0.0.", 0), 0u);
  }
  writer.join();
  EXPECT_EQ(answer.sessionId(), 5000);
  EXPECT_EQ(answer.result(), SessionAnswer::kProceed);
}

}  // namespace
}  // namespace zuvo::testing

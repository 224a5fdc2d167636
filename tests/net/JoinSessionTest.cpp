// Incoming calls: always acknowledged; taken only outside a session and without do-not-disturb.

#include <gtest/gtest.h>

#include "net/ControlDispatcher.h"
#include "platform/foundation/Preferences.h"
#include "tests/net/support/ControlFixture.h"
#include "tests/net/support/WireFrames.h"

namespace zuvo::testing {
namespace {

namespace ctl = zuvo::wire::control;

// Adds nothing to the fixture; it names the suite. The tests hand calls straight to the
// dispatcher, without a read from the stream, and look at what the recording managers were told.
class JoinSessionTest : public ControlFixture {};

TEST_F(JoinSessionTest, ACallDuringASessionOrWithDoNotDisturbIsOnlyAcknowledged) {
  struct Case {
    const char* name;
    bool inSession;
    bool doNotDisturb;
  };
  const Case cases[] = {{"in a session", true, false}, {"do not disturb", false, true}, {"both", true, true}};
  // The written messages and the analytics events pile up over the cases within this one test, so
  // the expected count grows with them.
  int expectedAcks = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sessions->setInSession(c.inSession);
    platform::Preferences::standard().setBool("donotdisturbpref", c.doNotDisturb);
    ctl::ZuvoMessage call = joinSession(31, "us", "5550000001", {"5551234567"});
    // The result names the payload that was handled, not whether the call was taken: it is
    // `JoinSession` here although no session starts.
    EXPECT_EQ(impl->dispatcher().dispatch(call, generation), ControlDispatcher::Handled::JoinSession);
    ++expectedAcks;
    const auto out = written();
    ASSERT_EQ(out.size(), static_cast<std::size_t>(expectedAcks));
    EXPECT_TRUE(out.back().has_joinsessionackm());
    EXPECT_EQ(out.back().joinsessionackm().sessionid(), 31);
    EXPECT_EQ(analytics.count("Call Incoming-JoinSession"), static_cast<std::size_t>(expectedAcks));
  }
  // Checked once after the loop, as the recorders keep what they were told in all three cases.
  EXPECT_TRUE(sessions->starts().empty());
  EXPECT_TRUE(sessions->buttonDowns().empty());
  EXPECT_TRUE(chats->chatRequests().empty());
  EXPECT_TRUE(notifications->presented().empty());
}

TEST_F(JoinSessionTest, ATakenCallStartsTheSessionWithTheRequesterInTheOwnPlace) {
  // These names reach the notification text below; without them the requester's number is used.
  chats->setParticipantNames("Ada Lee, Bo Chen");
  // The own number appears in the group.
  ctl::ZuvoMessage call = joinSession(42, "us", "5550000001", {"5550000002", "5551234567", "5550000003"});
  impl->dispatcher().dispatch(call, generation);

  const auto starts = sessions->starts();
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].sessionId, 42);
  EXPECT_EQ(starts[0].host, "127.0.0.1");
  EXPECT_EQ(starts[0].port, 47102);
  EXPECT_FALSE(starts[0].userDidInitiateSession);
  // The own number was second, and the requester stands in that place; the others keep their
  // order. The session thus lists the people to talk to, without oneself.
  EXPECT_EQ(starts[0].destinations, (std::vector<std::string>{"5550000002", "5550000001", "5550000003"}));
  EXPECT_EQ(sessions->buttonDowns(), (std::vector<bool>{false}));

  // The chat of everyone but the own number, the requester last.
  ASSERT_EQ(chats->chatRequests().size(), 1u);
  // A different order from `destinations` above: the own number is dropped and the requester
  // appended, so the two lists cannot be swapped for one another.
  EXPECT_EQ(chats->chatRequests()[0], (std::vector<std::string>{"5550000002", "5550000003", "5550000001"}));

  const auto presented = notifications->presented();
  ASSERT_EQ(presented.size(), 1u);
  EXPECT_EQ(presented[0].alertBody, "Incoming ZuVO call from Ada Lee, Bo Chen\n");
  EXPECT_EQ(presented[0].soundName, "default");
  // The id is built from the numbers in the order of the chat request, which ties the notification
  // to that chat.
  EXPECT_EQ(*presented[0].userInfo.at("IncomingChatId").asText(), "CHAT-5550000002-5550000003-5550000001");
  EXPECT_EQ(presented[0].userInfo.at("MissedChatType"), platform::Value(0LL));
  // Acknowledged before anything else.
  ASSERT_EQ(written().size(), 1u);
  EXPECT_EQ(written()[0].joinsessionackm().caller().phonenumber(), "5550000001");
}

// Calls `callMembers` directly, with letters in place of digits so that the case of the text
// matters.
TEST_F(JoinSessionTest, MembersReplaceTheOwnNumberIgnoringCaseAndNeverHoldIt) {
  ctl::ZuvoMessage call = joinSession(1, "us", "REQ", {"abc", "ABC", "x", "Abc"});
  // "abc", "ABC" and "Abc" all match the own "aBc", so the requester appears three times. Repeats
  // are not merged; the list keeps its length and order.
  EXPECT_EQ(ControlDispatcher::callMembers(call.joinsessions(), "aBc"),
            (std::vector<std::string>{"REQ", "REQ", "x", "REQ"}));
  // An empty list stays empty: the requester only replaces the own number and is not added.
  EXPECT_TRUE(ControlDispatcher::callMembers(joinSession(1, "us", "REQ", {}).joinsessions(), "abc").empty());
}

// The text falls back to the requester's bare phone number, without the country code.
TEST_F(JoinSessionTest, WithoutParticipantNamesTheNotificationNamesTheRequester) {
  ctl::ZuvoMessage call = joinSession(9, "us", "5550000001", {"5551234567"});
  impl->dispatcher().dispatch(call, generation);
  ASSERT_EQ(notifications->presented().size(), 1u);
  EXPECT_EQ(notifications->presented()[0].alertBody, "Incoming ZuVO call from 5550000001\n");
}

TEST_F(JoinSessionTest, AnEndWithTheSessionsIdEndsItAndAnotherIdDoesNot) {
  ctl::ZuvoMessage call = joinSession(5, "us", "5550000001", {"5551234567"});
  impl->dispatcher().dispatch(call, generation);
  // Makes sure the call was taken; otherwise the check after the wrong id would fail for another
  // reason.
  ASSERT_TRUE(sessions->isInSession());
  ctl::ZuvoMessage other = endSession(6);
  impl->dispatcher().dispatch(other, generation);
  // Id 6 is not the running session 5, so an end that arrives for another session does not cut off
  // this one.
  EXPECT_TRUE(sessions->isInSession());
  ctl::ZuvoMessage end = endSession(5);
  impl->dispatcher().dispatch(end, generation);
  EXPECT_FALSE(sessions->isInSession());
}

}  // namespace
}  // namespace zuvo::testing

// The builders: header, identities, payload fields, and that every message they build is complete.

#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "net/ControlMessageBuilder.h"
#include "net/PushToken.h"
#include "platform/base/Clock.h"
#include "platform/base/Crypto.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Preferences.h"
#include "tests/net/support/ControlFixture.h"
#include "tests/net/support/WireFrames.h"

namespace zuvo::testing {
namespace {

namespace ctl = zuvo::wire::control;
using B = ControlMessageBuilder;

class MessageBuilderTest : public ControlFixture {
protected:
  // The token is static and would otherwise still be set in tests that run later in the same
  // process.
  ~MessageBuilderTest() override { PushToken::set(std::nullopt); }
};

TEST_F(MessageBuilderTest, TheHeaderCarriesTheTimeInWholeMilliseconds) {
  // A manual clock fixes the time. The .1239 seconds are 123.9 milliseconds, and the stamp ends in
  // 123, so the fraction is cut off and not rounded.
  platform::ScopedManualClock exact(1767225600.1239);
  ctl::ZuvoMessage a, b;
  B::fillMessageHeader(a);
  B::fillMessageHeader(b);
  EXPECT_EQ(a.devicetype(), "iPhone");
  EXPECT_EQ(a.version(), 0);
  // The value 0 alone could be the default of an unset field; this shows that it was set.
  EXPECT_TRUE(a.has_version());
  EXPECT_EQ(a.timestamp(), 1767225600123);
  EXPECT_EQ(b.timestamp(), a.timestamp());  // same millisecond, same stamp
  // One millisecond later the time is 124.9 milliseconds past the second, which again is cut, to
  // 124.
  exact->advance(0.001);
  ctl::ZuvoMessage c;
  B::fillMessageHeader(c);
  EXPECT_EQ(c.timestamp(), 1767225600124);
}

// The acknowledgement names the requester as caller and the own identity as callee. Only the
// callee changes for the one special country code.
TEST_F(MessageBuilderTest, TheJoinAcknowledgementUsesTheFixedIdentityOnlyForFb) {
  struct Case {
    const char* requesterCountry;
    bool fixed;
  };
  // The near misses show an exact comparison: another case, a blank on either side, a shorter and
  // a longer text all get the ordinary identity.
  const Case cases[] = {{"fb", true}, {"FB", false},  {"Fb", false}, {"fb ", false}, {" fb", false},
                        {"f", false}, {"fbb", false}, {"", false},   {"us", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("'") + c.requesterCountry + "'");
    ctl::GlobalizedNumber requester;
    requester.set_countrycode(c.requesterCountry);
    requester.set_phonenumber("987");
    ctl::ZuvoMessage m;
    B::buildJoinSessionAck(m, 12, requester);
    // True only when the required fields are set, down through the nested messages; the checks
    // below then look at their values.
    ASSERT_TRUE(m.IsInitialized());
    const ctl::JoinSessionAckM& ack = m.joinsessionackm();
    EXPECT_EQ(ack.sessionid(), 12);
    // The caller is copied as received, even for a country code that is not a real one or is
    // empty.
    EXPECT_EQ(ack.caller().countrycode(), c.requesterCountry);
    EXPECT_EQ(ack.caller().phonenumber(), "987");
    EXPECT_EQ(ack.callee().countrycode(), c.fixed ? "fb" : "us");
    EXPECT_EQ(ack.callee().phonenumber(), c.fixed ? "123456789" : "5551234567");
  }
}

TEST_F(MessageBuilderTest, ARegistrationCarriesThePushTokenOnlyWhenThereIsOne) {
  // Runs without a token first and then with one, in the same process, so the second round shows
  // that the builder reads the current token.
  for (const std::optional<std::string>& token : {std::optional<std::string>(), std::optional<std::string>("ab12")}) {
    SCOPED_TRACE(token.value_or("no token"));
    PushToken::set(token);
    ctl::ZuvoMessage m;
    B::buildRegisterRequest(m);
    ASSERT_TRUE(m.IsInitialized());
    const ctl::RegisterReqM& r = m.registerreqm();
    EXPECT_EQ(r.magicnumber(), 1);
    EXPECT_EQ(r.mynumber().countrycode(), "us");
    EXPECT_EQ(r.mynumber().phonenumber(), "5551234567");
    EXPECT_EQ(r.clientversion(), platform::Bundle::main().version());
    // Without a token the field is absent, not present with empty text.
    EXPECT_EQ(r.has_pushtoken(), token.has_value());
    if (token) {
      EXPECT_EQ(r.pushtoken(), *token);
    }
    // Nothing else is set.
    EXPECT_FALSE(r.has_deviceid() || r.has_devicemodel() || r.has_apptype() || r.has_displayname() || r.has_email() ||
                 r.has_c2dmregistrationid());
  }
}

TEST_F(MessageBuilderTest, WithoutAStoredIdentityTheOwnNumberIsEmptyText) {
  // Removes both parts of the identity; the builder still has to fill the two fields, since the
  // message would not be complete without them.
  platform::Preferences::standard().remove("myPhoneNumber");
  platform::Preferences::standard().remove("myCountryCode");
  ctl::ZuvoMessage m;
  B::buildRegisterRequest(m);
  ASSERT_TRUE(m.IsInitialized());  // present, empty
  EXPECT_EQ(m.registerreqm().mynumber().countrycode(), "");
  EXPECT_EQ(m.registerreqm().mynumber().phonenumber(), "");
}

// The extensions follow from the media type alone, while the preview URL follows from the
// argument, so every type is built with and without one.
TEST_F(MessageBuilderTest, MediaMessagesCarryTheExtensionsOfTheirType) {
  struct Case {
    std::int32_t mediaType;
    const char* previewExt;     // nullptr: absent
    const char* attachmentExt;  // nullptr: absent
  };
  // 11 has an attachment extension and no preview extension, 20 and 30 have both, and 12 has
  // neither, which shows that a type without known extensions still gives a complete message.
  const Case cases[] = {{11, nullptr, "zvm"}, {20, "jpg", "jpg"}, {30, "jpg", "3gp"}, {12, nullptr, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mediaType);
    for (bool withPreview : {false, true}) {
      ctl::ZuvoMessage m;
      B::buildMediaChatMessage(m, 5, {"5550000001", "5550000002"}, c.mediaType, "http://s/get/1",
                               withPreview ? std::optional<std::string>("http://s/get/2") : std::nullopt, 7, 8, 9);
      ASSERT_TRUE(m.IsInitialized());
      const ctl::ChatMessage& chat = m.chatmessage();
      EXPECT_EQ(chat.mediatype(), c.mediaType);
      // The text field holds this fixed sentence for each media type; the media itself travels as
      // the URL.
      EXPECT_EQ(chat.message(), "Please upgrade to the newest version of ZuVO");
      EXPECT_EQ(chat.url(), "http://s/get/1");
      EXPECT_EQ(chat.has_previewurl(), withPreview);
      EXPECT_EQ(chat.length(), 7);
      EXPECT_EQ(chat.previewsize(), 8);
      EXPECT_EQ(chat.attachmentsize(), 9);
      // Checked for both values of `withPreview`: type 20 names "jpg" even when there is no
      // preview URL.
      EXPECT_EQ(chat.has_previewext(), c.previewExt != nullptr);
      if (c.previewExt) {
        EXPECT_EQ(chat.previewext(), c.previewExt);
      }
      EXPECT_EQ(chat.has_attachmentext(), c.attachmentExt != nullptr);
      if (c.attachmentExt) {
        EXPECT_EQ(chat.attachmentext(), c.attachmentExt);
      }
      // Ends the test if the list is short, because `to(1)` below reads the second recipient.
      ASSERT_EQ(chat.to_size(), 2);
      EXPECT_EQ(chat.to(1).countrycode(), "us");
      EXPECT_EQ(chat.to(1).phonenumber(), "5550000002");
      EXPECT_EQ(chat.from().phonenumber(), "5551234567");
    }
  }
}

TEST_F(MessageBuilderTest, StorageRequestsCarryIndependentDecimalClientIds) {
  // The seed makes the 64 ids the same in each run, so the checks for repeats and for a negative
  // id do not depend on luck.
  platform::ScopedSeededRandom seeded(7);
  // Plain decimal: a minus sign is allowed, a plus sign and leading zeros are not.
  const std::regex decimal("-?(0|[1-9][0-9]*)");
  std::set<std::string> ids;
  bool negative = false;
  for (int i = 0; i < 64; ++i) {
    ctl::ZuvoMessage m;
    B::buildStorageRequest(m);
    ASSERT_TRUE(m.IsInitialized());
    const std::string& id = m.storagereqm().clientid();
    ASSERT_TRUE(std::regex_match(id, decimal)) << id;
    // Parsed as a wider type, so that a value outside 32 bits is still seen as such by the two
    // range checks.
    const long long value = std::stoll(id);
    EXPECT_GE(value, std::numeric_limits<std::int32_t>::min());
    EXPECT_LE(value, std::numeric_limits<std::int32_t>::max());
    negative = negative || value < 0;
    EXPECT_EQ(m.storagereqm().urlcount(), 2);
    ids.insert(id);
  }
  EXPECT_EQ(ids.size(), 64u);
  // At least one id is below zero, so the range in use includes the negative half and the ids are
  // not merely positive numbers.
  EXPECT_TRUE(negative);
}

TEST_F(MessageBuilderTest, EveryBuiltMessageIsCompleteWithOnePayload) {
  ctl::GlobalizedNumber to;
  to.set_countrycode("us");
  to.set_phonenumber("5550000001");
  // The position in this list ties each message to its entry in `payloads`, and position 2 is
  // named in the completeness check; a new builder needs both kept in step.
  std::vector<std::pair<const char*, ctl::ZuvoMessage>> built(9);
  B::buildRegisterRequest(built[0].second);
  B::buildSessionRequest(built[1].second, {"5550000001", "5550000002"});
  // The base is built alone on purpose, with no recipients, to show what the text builder adds.
  B::buildChatMessageBase(built[2].second, 1, {});
  B::buildTextChatMessage(built[3].second, "hi", 2, {"5550000001"});
  B::buildChatMessageAck(built[4].second, -1, to);
  B::buildStorageRequest(built[5].second);
  B::buildKeepAliveRequest(built[6].second);
  B::buildEventMessage(built[7].second, 1);
  B::buildJoinSessionAck(built[8].second, 3, to);
  const char* payloads[] = {"registerReqM", "sessionReqM",   "chatMessage", "chatMessage",    "chatMessageAck",
                            "storageReqM",  "keepAliveReqM", "eventM",      "joinSessionAckM"};
  for (std::size_t i = 0; i < built.size(); ++i) {
    SCOPED_TRACE(payloads[i]);
    const ctl::ZuvoMessage& m = built[i].second;
    EXPECT_EQ(payloadName(m), payloads[i]);
    // A chat base alone lacks its text; the text builder completes it.
    EXPECT_EQ(m.IsInitialized(), i != 2);
  }
  // The two numbers given become two destinations; the source is the own number, which the caller
  // did not pass.
  EXPECT_EQ(built[1].second.sessionreqm().destinations_size(), 2);
  EXPECT_EQ(built[1].second.sessionreqm().source().phonenumber(), "5551234567");
  EXPECT_EQ(built[3].second.chatmessage().mediatype(), 0);
  // A negative message id goes through unchanged.
  EXPECT_EQ(built[4].second.chatmessageack().msgid(), -1);
  EXPECT_TRUE(built[6].second.keepalivereqm().alive());
  // The optional fields are left unset, here and in the event below, so the server receives only
  // what the builder was given.
  EXPECT_FALSE(built[6].second.keepalivereqm().has_invitessent() || built[6].second.keepalivereqm().has_sessid());
  EXPECT_EQ(built[7].second.eventm().eventtype(), 1);
  EXPECT_FALSE(built[7].second.eventm().has_eventvalue() || built[7].second.eventm().has_eventstring());
}

}  // namespace
}  // namespace zuvo::testing

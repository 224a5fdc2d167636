/*
 * Fills caller-owned envelopes for the control connection and sends nothing itself. Each payload
 * builder stamps the common header, then creates its one payload through a mutable accessor and
 * writes into it in place. The text and media builders first run the shared chat base and then
 * complete the same chat payload. No state is kept between calls: the clock, the own number, the
 * push token and the random source are read anew for each message.
 */
#include "net/ControlMessageBuilder.h"

#include <limits>

#include "contacts/PhoneContacts.h"
#include "net/PushToken.h"
#include "platform/base/Clock.h"
#include "platform/base/Crypto.h"
#include "platform/foundation/Bundle.h"

namespace zuvo {

void ControlMessageBuilder::fillMessageHeader(wire::control::ZuvoMessage& message) {
  // The clock gives seconds as a double, and the cast drops the fraction of a millisecond: 12.3456
  // s becomes 12345.
  const double now = platform::currentClock().now();
  message.set_devicetype(std::string(kDeviceType));
  message.set_timestamp(static_cast<std::int64_t>(now * 1000.0));
  message.set_version(kVersion);
}

// Both fields are written on either path. A number or country code that is not set becomes an
// empty string instead of an absent field, so the message still counts as complete when its fields
// are required.
void ControlMessageBuilder::fillOwnNumber(wire::control::GlobalizedNumber& number, bool fixedIdentity) {
  if (fixedIdentity) {
    number.set_countrycode(std::string(kFixedCountryCode));
    number.set_phonenumber(std::string(kFixedPhoneNumber));
    return;
  }
  number.set_countrycode(PhoneContacts::getMyCountryCode().value_or(std::string()));
  number.set_phonenumber(PhoneContacts::getMyNumber().value_or(std::string()));
}

void ControlMessageBuilder::buildRegisterRequest(wire::control::ZuvoMessage& message) {
  fillMessageHeader(message);
  wire::control::RegisterReqM* request = message.mutable_registerreqm();
  request->set_magicnumber(1);
  fillOwnNumber(*request->mutable_mynumber(), false);
  request->set_clientversion(platform::Bundle::main().version());
  // Without a token the field stays absent, which the receiver can tell from an empty token.
  if (auto token = PushToken::get()) request->set_pushtoken(*token);
}

void ControlMessageBuilder::buildSessionRequest(wire::control::ZuvoMessage& message,
                                                const std::vector<std::string>& destinations) {
  fillMessageHeader(message);
  wire::control::SessionReqM* request = message.mutable_sessionreqm();
  fillOwnNumber(*request->mutable_source(), false);
  // Destinations go out as bare strings in the caller's order, duplicates included, with no
  // country code attached; the chat messages below pair each number with one. An empty list gives
  // a request without destinations.
  for (const std::string& destination : destinations) request->add_destinations(destination);
}

// Leaves the media type and the text unset, so the result is not a finished chat message: the
// caller has to add them, as the text and media builders do.
void ControlMessageBuilder::buildChatMessageBase(wire::control::ZuvoMessage& message, std::int32_t msgId,
                                                 const std::vector<std::string>& destinations) {
  fillMessageHeader(message);
  wire::control::ChatMessage* chat = message.mutable_chatmessage();
  fillOwnNumber(*chat->mutable_from(), false);
  // Recipients are given as numbers alone and are all taken to be in the user's own country. With
  // own country "49", destinations "111" and "222" become the pairs 49/111 and 49/222.
  const std::string ownCountry = PhoneContacts::getMyCountryCode().value_or(std::string());
  for (const std::string& destination : destinations) {
    wire::control::GlobalizedNumber* to = chat->add_to();
    to->set_countrycode(ownCountry);
    to->set_phonenumber(destination);
  }
  chat->set_msgid(msgId);
}

void ControlMessageBuilder::buildTextChatMessage(wire::control::ZuvoMessage& message, const std::string& text,
                                                 std::int32_t msgId, const std::vector<std::string>& destinations) {
  buildChatMessageBase(message, msgId, destinations);
  // The accessor returns the payload the base has just filled, not a new one, so the sender,
  // recipients and id stay in place.
  wire::control::ChatMessage* chat = message.mutable_chatmessage();
  chat->set_mediatype(kMediaText);
  chat->set_message(text);
}

void ControlMessageBuilder::buildMediaChatMessage(wire::control::ZuvoMessage& message, std::int32_t msgId,
                                                  const std::vector<std::string>& destinations, std::int32_t mediaType,
                                                  const std::string& url, const std::optional<std::string>& previewUrl,
                                                  std::int32_t length, std::int32_t previewSize,
                                                  std::int32_t attachmentSize) {
  buildChatMessageBase(message, msgId, destinations);
  wire::control::ChatMessage* chat = message.mutable_chatmessage();
  chat->set_mediatype(mediaType);
  chat->set_message(std::string(kMediaFallbackText));
  chat->set_url(url);
  // Absent and empty differ here: no value leaves the field out, while an empty string is sent as
  // a present, empty field.
  if (previewUrl) chat->set_previewurl(*previewUrl);
  chat->set_length(length);
  chat->set_previewsize(previewSize);
  chat->set_attachmentsize(attachmentSize);
  // The file extensions follow from the media type alone, not from the URLs. A voice note has no
  // preview extension, and a type not listed here gets neither extension, though its URL and sizes
  // are still sent.
  switch (mediaType) {
    case kMediaVoiceNote: chat->set_attachmentext("zvm"); break;
    case kMediaImage:
      chat->set_previewext("jpg");
      chat->set_attachmentext("jpg");
      break;
    case kMediaVideo:
      chat->set_previewext("jpg");
      chat->set_attachmentext("3gp");
      break;
    default: break;
  }
}

void ControlMessageBuilder::buildChatMessageAck(wire::control::ZuvoMessage& message, std::int32_t msgId,
                                                const wire::control::GlobalizedNumber& to) {
  fillMessageHeader(message);
  wire::control::ChatMessageAck* ack = message.mutable_chatmessageack();
  fillOwnNumber(*ack->mutable_from(), false);
  // Only the country code and the number are copied from the given peer, and the own number goes
  // in as the sender, so the acknowledgement runs opposite to the message it answers.
  ack->mutable_to()->set_countrycode(to.countrycode());
  ack->mutable_to()->set_phonenumber(to.phonenumber());
  ack->set_msgid(msgId);
}

void ControlMessageBuilder::buildStorageRequest(wire::control::ZuvoMessage& message) {
  fillMessageHeader(message);
  wire::control::StorageReqM* request = message.mutable_storagereqm();
  // A new id is drawn for each request from the signed 32-bit range and sent as decimal text, so
  // it can carry a minus sign, as in "-42". The 64-bit variable holds either bound without
  // overflow.
  const std::int64_t id = platform::currentRandom().nextInt(std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max());
  request->set_clientid(std::to_string(id));
  request->set_urlcount(2);
}

void ControlMessageBuilder::buildKeepAliveRequest(wire::control::ZuvoMessage& message) {
  fillMessageHeader(message);
  message.mutable_keepalivereqm()->set_alive(true);
}

void ControlMessageBuilder::buildEventMessage(wire::control::ZuvoMessage& message, std::int32_t eventType) {
  fillMessageHeader(message);
  message.mutable_eventm()->set_eventtype(eventType);
}

void ControlMessageBuilder::buildJoinSessionAck(wire::control::ZuvoMessage& message, std::int32_t sessionId,
                                                const wire::control::GlobalizedNumber& requester) {
  fillMessageHeader(message);
  wire::control::JoinSessionAckM* ack = message.mutable_joinsessionackm();
  ack->set_sessionid(sessionId);
  ack->mutable_caller()->set_countrycode(requester.countrycode());
  ack->mutable_caller()->set_phonenumber(requester.phonenumber());
  // The callee depends on the requester's country code, compared exactly: "fb" yields the fixed
  // identity, while "49", or an empty code, yields the own number.
  fillOwnNumber(*ack->mutable_callee(), requester.countrycode() == kFixedCountryCode);
}

}  // namespace zuvo

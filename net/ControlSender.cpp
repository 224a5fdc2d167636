/*
 * Builds control messages and writes them as single frames to the stream that the connection cycle
 * publishes here. The send operations differ in the condition they test and the builder they call;
 * they all end in sendControlMessage, which holds writeMutex_ from the connection test to the
 * write. The stream is stored with the generation of its attempt, and the connected flag is tested
 * and cleared for that generation, so a late failure does not take down a newer attempt. A failed
 * write does not close the stream: it clears the flag and leaves the closing to the cycle.
 */
#include "net/ControlSender.h"

#include <array>
#include <exception>

#include "ProtoBuf/Framing.h"
#include "contacts/PhoneContacts.h"
#include "net/ControlHooks.h"
#include "net/ControlMessageBuilder.h"
#include "platform/base/Analytics.h"
#include "platform/base/Log.h"
#include "platform/foundation/Preferences.h"

namespace zuvo {

using platform::StreamStatus;

namespace {
constexpr const char* kTag = "control";
constexpr std::string_view kSendDailyUserEventKey = "sendDailyUserEvent";
}  // namespace

ControlSender::ControlSender(ConnectionState& state, ControlHooks& hooks) : state_(state), hooks_(hooks) {}

void ControlSender::publish(std::shared_ptr<ControlStream> stream, ConnectionState::Generation generation) {
  std::lock_guard l(writeMutex_);
  stream_ = std::move(stream);
  generation_ = generation;
}

// The pointer is compared first, so a cycle that ends late and takes back its own stream leaves a
// successor's stream in place.
void ControlSender::unpublish(const ControlStream* stream) {
  // Declared outside the locked block: if this is the last reference, the stream is destroyed
  // after writeMutex_ is released, not under it.
  std::shared_ptr<ControlStream> released;
  {
    std::lock_guard l(writeMutex_);
    if (stream_.get() != stream) return;
    released = std::move(stream_);
    stream_.reset();
    generation_ = 0;
  }
}

std::shared_ptr<ControlStream> ControlSender::writeStream() const {
  std::lock_guard l(writeMutex_);
  return stream_;
}

// The answer is a snapshot: the connection can go down once the lock is released, so
// sendControlMessage tests again. Must not be called with writeMutex_ held, because the mutex is
// not recursive.
bool ControlSender::canSend() const {
  std::lock_guard l(writeMutex_);
  return stream_ && state_.isConnected(generation_);
}

ControlSender::SendResult ControlSender::sendControlMessage(const wire::control::ZuvoMessage& message) {
  std::lock_guard l(writeMutex_);
  if (!stream_ || !state_.isConnected(generation_)) return SendResult::NotConnected;
  try {
    // The connected flag can still be set when the stream has already ended, so the stream itself
    // is asked before anything is serialised.
    const StreamStatus status = stream_->status();
    if (status == StreamStatus::AtEnd || status == StreamStatus::Closed || status == StreamStatus::Error) {
      state_.clearConnected(generation_);
      return SendResult::StreamDown;
    }
    std::array<std::uint8_t, wire::kMaxSendFrameBytes> buffer;
    const wire::WriteResult frame = wire::writeFrame(message, buffer);
    // Tested before the general failure below, which would otherwise report a missing required
    // field as TooLarge.
    if (frame.status == wire::WriteStatus::Uninitialized) return SendResult::Uninitialized;
    // Too large for one frame: refusing it here keeps the connection up for everyone else; a chat
    // message's own time-outs then mark it unconfirmed.
    if (!frame.ok()) return SendResult::TooLarge;
    // One call has to take the whole frame; the rest is not retried. If 120 of 200 bytes are
    // taken, or a negative count comes back, the comparison below fails.
    const std::ptrdiff_t written = stream_->write(std::span<const std::uint8_t>(buffer.data(), frame.bytesWritten));
    if (written != static_cast<std::ptrdiff_t>(frame.bytesWritten)) {
      // A frame cut short would put the server's reader out of step with every later frame: the
      // connection is replaced instead.
      platform::logWarning(kTag, "write of a " + std::to_string(frame.bytesWritten) + "-byte frame took " +
                                     std::to_string(written) + ": dropping the connection");
      state_.clearConnected(generation_);
      return SendResult::WriteFailed;
    }
    return SendResult::Sent;
  } catch (const std::exception& e) {
    platform::logError(kTag, std::string("sending failed: ") + e.what());
  } catch (...) {
    platform::logError(kTag, "sending failed");
  }
  // Both handlers arrive here. An exception leaves open how much of the frame went out, so it is
  // treated like a short write.
  state_.clearConnected(generation_);
  return SendResult::WriteFailed;
}

void ControlSender::sendRegistration() {
  if (!canSend()) return;
  wire::control::ZuvoMessage message;
  ControlMessageBuilder::buildRegisterRequest(message);
  sendControlMessage(message);
}

const char* ControlSender::chatOutgoingEventName(std::int32_t mediaType) {
  if (mediaType == ControlMessageBuilder::kMediaImage) return "Chat Outgoing-Image";
  if (mediaType == ControlMessageBuilder::kMediaVoiceNote) return "Chat Outgoing-Audio";
  // A media type of -1 is counted as text, not as unknown.
  if (mediaType == ControlMessageBuilder::kMediaText || mediaType == -1) return "Chat Outgoing-Text";
  if (mediaType == ControlMessageBuilder::kMediaVideo) return "Chat Outgoing-Video";
  return "Chat Outgoing-Unknown-Type";
}

// The generic event is logged before the write and the typed one after it, whatever the result, so
// they count attempts and not deliveries.
ControlSender::SendResult ControlSender::transmitChatMessage(const wire::control::ZuvoMessage& message) {
  if (!canSend()) return SendResult::NotConnected;
  platform::Analytics::logEvent("Chat Outgoing-Generic");
  const SendResult result = sendControlMessage(message);
  if (message.has_chatmessage()) {
    platform::Analytics::logEvent(chatOutgoingEventName(message.chatmessage().mediatype()));
  }
  return result;
}

void ControlSender::sendChatAck(std::int32_t msgId, const wire::control::GlobalizedNumber& to) {
  wire::control::ZuvoMessage message;
  ControlMessageBuilder::buildChatMessageAck(message, msgId, to);
  sendControlMessage(message);
  platform::Analytics::logEvent("Chat - AckIncomingMsg");
}

// The country code is looked up once for the whole list and is empty when unknown. A number listed
// twice gets two acknowledgements.
void ControlSender::sendRefresherAcks(const std::vector<std::string>& numbers) {
  const std::string ownCountry = PhoneContacts::getMyCountryCode().value_or(std::string());
  for (const std::string& number : numbers) {
    wire::control::GlobalizedNumber to;
    to.set_countrycode(ownCountry);
    to.set_phonenumber(number);
    sendChatAck(-1, to);
  }
}

void ControlSender::sendStorageReq() {
  wire::control::ZuvoMessage message;
  ControlMessageBuilder::buildStorageRequest(message);
  sendControlMessage(message);
}

void ControlSender::sendKeepAlive() {
  if (!hooks_.sessionManager()->getAllowSession()) return;
  wire::control::ZuvoMessage message;
  ControlMessageBuilder::buildKeepAliveRequest(message);
  sendControlMessage(message);
}

void ControlSender::sendDailyUserEventIfDue() {
  platform::Preferences& prefs = platform::Preferences::standard();
  // A key that was never set counts as not due. The flag is cleared before the send, so one mark
  // leads to one attempt at most.
  if (!prefs.boolForKey(kSendDailyUserEventKey).value_or(false)) return;
  prefs.setBool(kSendDailyUserEventKey, false);
  wire::control::ZuvoMessage message;
  ControlMessageBuilder::buildEventMessage(message, ControlMessageBuilder::kDailyUserEventType);
  sendControlMessage(message);
  prefs.synchronize();
}

void ControlSender::sendJoinSessionAck(const wire::control::JoinSessionS& join) {
  wire::control::ZuvoMessage message;
  // A join without a requester is still acknowledged, with an empty number.
  ControlMessageBuilder::buildJoinSessionAck(
      message, join.sessionid(), join.has_requester() ? join.requester() : wire::control::GlobalizedNumber());
  sendControlMessage(message);
}

}  // namespace zuvo

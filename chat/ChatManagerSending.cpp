// Sending of ChatManager: texts go out at once, every chat message waits 20 s for its
// acknowledgement, is written once more, and ends delivered or unconfirmed.
#include <algorithm>
#include <array>

#include "ProtoBuf/Framing.h"
#include "chat/ChatControlLink.h"
#include "chat/ChatManager.h"
#include "chat/ChatNotifications.h"
#include "chat/ZuvoMessagePair.h"
#include "contacts/PhoneContacts.h"
#include "net/ControlMessageBuilder.h"
#include "platform/base/Log.h"
#include "platform/foundation/NotificationCenter.h"

namespace zuvo {
namespace {

constexpr std::string_view kTag = "ChatManager";

// Whether the envelope makes one frame of the control stream (length prefix included).
bool fitsInOneFrame(const wire::control::ZuvoMessage& envelope) {
  if (envelope.ByteSizeLong() + wire::kMaxPrefixBytes <= wire::kMaxSendFrameBytes) return envelope.IsInitialized();
  std::array<std::uint8_t, wire::kMaxSendFrameBytes> buffer;
  return wire::writeFrame(envelope, buffer).ok();
}

// The globalized form of a wire number: its country code and its national digits.
std::string globalizedForm(const wire::control::GlobalizedNumber& number) {
  return PhoneContacts::canonicalizeWithCountry(number.countrycode(), number.phonenumber());
}

// Whether the acknowledging user is one of the envelope's recipients, by the full globalized forms.
// A recipient is written with the sender's country code and the number as the sender's contacts
// hold it (a person abroad with a country prefix), so its digits are also read in the acknowledging
// user's country: "us" + "447599123456" and "gb" + "7599123456" are the same person.
bool isDestination(const wire::control::ZuvoMessage& envelope, const wire::control::GlobalizedNumber& acker) {
  if (PhoneContacts::strip(acker.phonenumber()).empty()) return false;
  const std::string ackerForm = globalizedForm(acker);
  for (const auto& to : envelope.chatmessage().to()) {
    if (PhoneContacts::strip(to.phonenumber()).empty()) continue;
    if (globalizedForm(to) == ackerForm) return true;
    if (PhoneContacts::canonicalizeWithCountry(acker.countrycode(), to.phonenumber()) == ackerForm) return true;
  }
  return false;
}

}  // namespace

void ChatManager::sendMessage(const std::shared_ptr<ChatMediaMessage>& message, const std::shared_ptr<Chat>& chat) {
  if (!message || !chat) return;
  message->setStatus(ChatMessageStatus::InTransit);
  saveChat(chat);
  sendMessage(message, chat->participantNumbers(), kNumResends);
}

void ChatManager::sendMessage(const std::shared_ptr<ChatMediaMessage>& message,
                              const std::vector<std::string>& destinations, int numResends) {
  if (!message) return;
  switch (message->type()) {
    case ChatMessageType::Text: {
      wire::control::ZuvoMessage envelope;
      ControlMessageBuilder::buildTextChatMessage(envelope, message->message().value_or(std::string()), message->Id(),
                                                  destinations);
      transmitMessageWithPair(ZuvoMessagePair::initWithChatMediaMessage(message, envelope), numResends);
      return;
    }
    case ChatMessageType::Image:
    case ChatMessageType::Video:
    case ChatMessageType::VoiceNote: {
      {
        std::lock_guard lock(urlsMutex_);
        waitingForUrls_.push_back(message);
      }
      sendStorageRequest(message, kNumStorageRequestResends);
      return;
    }
  }
  platform::logWarning(kTag, "message " + std::to_string(message->Id()) + " of unknown type " +
                                 std::to_string(static_cast<int>(message->type())) + " not sent");
}

bool ChatManager::isWaitingForAckLocked(const ZuvoMessagePair* pair) const {
  return std::any_of(waitingForAcks_.begin(), waitingForAcks_.end(), [&](const auto& p) { return p.get() == pair; });
}

void ChatManager::transmitMessageWithPair(const std::shared_ptr<ZuvoMessagePair>& pair, int numResends) {
  if (!pair || !pair->message()) return;
  const auto message = pair->message();
  if (!fitsInOneFrame(pair->envelope())) {
    // It could never reach the server: nothing to wait for, and the connection is not touched.
    failMessage(message, "does not fit one frame of the control stream");
    return;
  }
  {
    std::lock_guard lock(acksMutex_);
    const bool tracked = std::any_of(waitingForAcks_.begin(), waitingForAcks_.end(),
                                     [&](const auto& p) { return p->message() == message; });
    if (tracked) {
      // One pending acknowledgement per message: a second send would track it (and time it out) twice.
      platform::logInfo(kTag, "message " + std::to_string(message->Id()) + " already waits for its acknowledgement");
      return;
    }
    waitingForAcks_.push_back(pair);
  }
  writeAndArm(pair, numResends);
}

void ChatManager::writeAndArm(const std::shared_ptr<ZuvoMessagePair>& pair, int numResends) {
  const auto result = controlLink()->transmitChatMessage(pair->zuvoMessage());
  if (result == ControlSender::SendResult::TooLarge || result == ControlSender::SendResult::Uninitialized) {
    std::shared_ptr<ChatMediaMessage> message;
    {
      std::lock_guard lock(acksMutex_);
      std::erase(waitingForAcks_, pair);
      message = pair->message();
    }
    failMessage(message, "refused by the control channel");
    return;
  }
  // The timer holds the pair until it fires, on the main thread whichever thread transmits.
  addMainTimer(kAckTimeoutSeconds, [this, pair, numResends] { sendMessageDidTimeout(pair, numResends); });
}

void ChatManager::sendMessageDidTimeout(const std::shared_ptr<ZuvoMessagePair>& pair, int numRemainingResends) {
  if (!pair) return;
  const auto message = pair->message();
  std::shared_ptr<Chat> chat;
  {
    // Decided and announced under the announcement lock, so that an acknowledgement is either
    // before (the pair is gone) or after (it turns the message delivered and its notification
    // follows this one). The list's lock is held only for the test.
    std::lock_guard announce(announceMutex_);
    {
      std::lock_guard lock(acksMutex_);
      // Gone from the list: acknowledged in the meantime.
      if (!isWaitingForAckLocked(pair.get())) return;
      if (message->status() == ChatMessageStatus::Delivered) return;
      // Unconfirmed now, also when a screen already marked it so.
      if (numRemainingResends < 1) message->setStatus(ChatMessageStatus::Unconfirmed);
    }
    if (numRemainingResends < 1) {
      chat = chatForMessage(message);
      postFailure(message, chat);
    }
  }
  if (numRemainingResends >= 1) {
    // Still in the list (tested under its lock); the same envelope again, with a new time-out. An
    // acknowledgement that arrives in between removes the pair, and that time-out then does nothing.
    writeAndArm(pair, numRemainingResends - 1);
    return;
  }
  platform::logInfo(kTag, "message " + std::to_string(message->Id()) + " unconfirmed");
  if (chat) saveChat(chat);
}

void ChatManager::postFailure(const std::shared_ptr<ChatMediaMessage>& message, const std::shared_ptr<Chat>& chat) {
  platform::ValueDict info{{std::string(chat_notifications::kChatMsgKey), platform::Value(message->Id())}};
  if (chat) info.emplace(std::string(chat_notifications::kChatKey), platform::Value(chat->Id()));
  platform::NotificationCenter::defaultCenter().post(chat_notifications::kDidFailToConfirmChatDelivery, nullptr,
                                                     std::move(info));
}

void ChatManager::failMessage(const std::shared_ptr<ChatMediaMessage>& message, std::string_view reason) {
  if (!message) return;
  platform::logWarning(kTag, "message " + std::to_string(message->Id()) + " unconfirmed: " + std::string(reason));
  removeFromWaitingForUrls(message.get());
  message->setStatus(ChatMessageStatus::Unconfirmed);
  const auto chat = chatForMessage(message);
  postFailure(message, chat);
  if (chat) saveChat(chat);
}

void ChatManager::didReceiveMessageAck(const wire::control::ChatMessageAck& ack) {
  // -1 marks a refresher acknowledgement; no message has that id.
  if (ack.msgid() == -1) return;
  std::shared_ptr<ChatMediaMessage> message;
  {
    std::lock_guard announce(announceMutex_);
    {
      std::lock_guard lock(acksMutex_);
      auto it = std::find_if(waitingForAcks_.begin(), waitingForAcks_.end(), [&](const auto& pair) {
        return pair->message()->Id() == ack.msgid() && isDestination(pair->envelope(), ack.from());
      });
      if (it == waitingForAcks_.end()) {
        platform::logDebug(kTag, "acknowledgement of " + std::to_string(ack.msgid()) + " matches no waiting message");
        return;
      }
      message = (*it)->message();
      waitingForAcks_.erase(it);
      message->setStatus(ChatMessageStatus::Delivered);
    }
    // Posted with the list's lock released: an observer may call back into the manager.
    platform::NotificationCenter::defaultCenter().post(
        chat_notifications::kDidDeliverChat, nullptr,
        platform::ValueDict{{std::string(chat_notifications::kChatMsgKey), platform::Value(message->Id())}});
  }
  // Resolved through the registry: a chat deleted meanwhile is not written again.
  if (const auto chat = chatForMessage(message)) saveChat(chat);
}

void ChatManager::sendRefresherAckForChat(const std::shared_ptr<Chat>& chat) {
  if (!chat) return;
  controlLink()->sendRefresherAcks(chat->participantNumbers());
}

size_t ChatManager::numWaitingForAcks() const {
  std::lock_guard lock(acksMutex_);
  return waitingForAcks_.size();
}

}  // namespace zuvo

// Incoming messages of ChatManager: a received chat message finds (or makes) the chat of its people,
// becomes a model message (photos and videos after their preview download), is refused when its id
// is already there, and is announced, saved and shown as a local notification.
#include "chat/ChatControlLink.h"
#include "chat/ChatManager.h"
#include "chat/ChatNotifications.h"
#include "chat/ChatUtil.h"
#include "chat/ZuvoChatPair.h"
#include "platform/base/Analytics.h"
#include "platform/base/Log.h"
#include "platform/foundation/Localized.h"
#include "platform/foundation/NotificationCenter.h"

namespace zuvo {
namespace {

constexpr std::string_view kTag = "ChatManager";

const char* incomingEventName(std::int32_t mediaType) {
  switch (mediaType) {
    case kWireMediaTypeImage: return "Chat Incoming-Image";
    case kWireMediaTypeVoiceNote: return "Chat Incoming-Audio";
    case kWireMediaTypeText:
    case -1: return "Chat Incoming-Text";
    case kWireMediaTypeVideo: return "Chat Incoming-Video";
    default: return "Chat Recevied-Unknown-Type";
  }
}

}  // namespace

std::string ChatManager::senderName(const std::string& phoneNumber) const {
  auto name = contactNames()->lookupPhoneNumberAsFullName(phoneNumber);
  return name && !name->empty() ? *name : phoneNumber;
}

void ChatManager::didReceiveMessage(const wire::control::ChatMessage& message, platform::Date dateSent) {
  const auto people = ChatUtil::destinationStringsWithSource(message.from(), message.to());
  // Made and saved here even when the message is then ignored.
  auto chat = chatWithParticipantNumbers(people);
  const std::optional<std::int32_t> mediaType =
      message.has_mediatype() ? std::optional<std::int32_t>(message.mediatype()) : std::nullopt;
  if (mediaType) platform::Analytics::logEvent(incomingEventName(*mediaType));

  const IncomingAck ack{message.msgid(), message.from().countrycode(), message.from().phonenumber()};
  const auto type = chatMessageTypeForWireMediaType(mediaType);
  if (!type) {
    platform::logInfo(kTag, "message " + std::to_string(message.msgid()) + " of media type " +
                                std::to_string(*mediaType) + " ignored");
    // Nothing of it is kept: it is taken as it is, so that the sender does not send it again.
    acknowledge(ack);
    return;
  }
  if (*type == ChatMessageType::Image || *type == ChatMessageType::Video) {
    fetchThumbnailForPair(ZuvoChatPair::initWithChat(chat, message), dateSent, kNumPreviewResends);
    return;
  }

  const std::string name = senderName(message.from().phonenumber());
  ChatMediaMessage::Fields f;
  f.Id = message.msgid();
  f.type = *type;
  f.fromName = name;
  if (*type == ChatMessageType::Text) {
    f.message = message.message();
  } else {
    if (message.has_url()) f.contentUrl = message.url();
    f.contentLength = message.length();
    f.unheardAudio = true;
  }
  f.dateSentOrReceived = dateSent;
  f.isOutgoing = false;
  f.status = ChatMessageStatus::Received;
  // A chat deleted since it was looked up is found or made again, so the message is not lost.
  if (chat->isDeleted()) chat = chatWithParticipantNumbers(people);
  deliverReceivedMessage(chat, ChatMediaMessage::initWithId(std::move(f)), name, ack);
}

bool ChatManager::deliverReceivedMessage(const std::shared_ptr<Chat>& chat,
                                         const std::shared_ptr<ChatMediaMessage>& message, const std::string& fromName,
                                         std::optional<IncomingAck> ack) {
  if (!chat || !message) return false;
  if (!chat->addMessage(message)) {
    platform::logInfo(kTag, "message " + std::to_string(message->Id()) + " is already in its chat: refused");
    // The sender's resend: acknowledged once the message the chat holds is on disk (at once when
    // it is; after the save under way or a new one when an earlier save failed).
    if (ack) saveAndAcknowledge(chat, std::move(ack));
    return false;
  }
  // Marked before the badge is counted, so the badge includes the chat that just received.
  chat->setHasUnread(true);
  platform::NotificationCenter::defaultCenter().post(
      chat_notifications::kDidReceiveChat, nullptr,
      platform::ValueDict{{std::string(chat_notifications::kChatMsgKey), platform::Value(message->Id())},
                          {std::string(chat_notifications::kChatKey), platform::Value(chat->Id())}});
  saveAndAcknowledge(chat, std::move(ack));
  postLocalNotificationForMissedChat(chat, fromName);
  return true;
}

void ChatManager::saveAndAcknowledge(const std::shared_ptr<Chat>& chat, std::optional<IncomingAck> ack) {
  if (ack) {
    saveQueue_->save(chat, std::move(*ack));
  } else {
    saveQueue_->save(chat, ChatSaveQueue::Done{});
  }
}

void ChatManager::acknowledge(const IncomingAck& ack) {
  wire::control::GlobalizedNumber to;
  to.set_countrycode(ack.countryCode);
  to.set_phonenumber(ack.phoneNumber);
  controlLink()->sendChatAck(ack.msgId, to);
}

void ChatManager::waitForSaves() { saveQueue_->flush(); }

std::uint64_t ChatManager::numIncomingSaveWrites() const { return saveQueue_->numWrites(); }

void ChatManager::postLocalNotificationForMissedChat(const std::shared_ptr<Chat>& chat, const std::string& fromName) {
  if (!chat) return;
  ControlLocalNotification notification;
  notification.alertBody = platform::formatString(platform::localized(kIncomingChatFormat), {fromName});
  notification.soundName = std::string(LocalNotificationPresenter::kDefaultSoundName);
  notification.userInfo =
      platform::ValueDict{{"IncomingChatId", platform::Value(chat->Id())}, {"MissedChatType", platform::Value(1)}};
  notification.applicationIconBadgeNumber = static_cast<int>(numUnreadChats());
  notificationPresenter()->presentLocalNotificationNow(notification);
}

}  // namespace zuvo

#pragma once
// Names and user-info keys of the notifications the chat manager posts on the default centre, with
// no sender object. User info holds identifiers, not objects: "ChatMsgKey" is the message's Id
// (integer) and "ChatKey" the chat's Id (text); an observer finds the chat with
// ChatManager::getChat() and the message in it by its id.
//
// Observers are called on the posting thread (the control thread for acknowledgements and received
// texts and voice notes, the main thread otherwise) and should only hand work to the main thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Notification.h"

namespace zuvo::chat_notifications {

// An acknowledgement marked a message delivered. "ChatMsgKey".
inline constexpr std::string_view kDidDeliverChat = "DID_DELIVER_CHAT_NOTIFICATION";
// A message could not be confirmed (no acknowledgement, or its media never reached storage).
// "ChatMsgKey"; "ChatKey" while a chat still holds the message.
inline constexpr std::string_view kDidFailToConfirmChatDelivery = "DID_FAIL_TO_CONFIRM_CHAT_DELIVERY_NOTIFICATION";
// A received message was added to its chat. "ChatMsgKey" and "ChatKey".
inline constexpr std::string_view kDidReceiveChat = "DID_RECEIVE_CHAT_NOTIFICATION";

inline constexpr std::string_view kChatMsgKey = "ChatMsgKey";
inline constexpr std::string_view kChatKey = "ChatKey";

// The message id of a notification of this family, if present.
inline std::optional<std::int32_t> messageId(const platform::Notification& n) {
  const platform::Value* v = n.info(kChatMsgKey);
  if (!v) return std::nullopt;
  const auto id = v->asInt();
  if (!id) return std::nullopt;
  return static_cast<std::int32_t>(*id);
}

// The chat id of a notification of this family, if present.
inline std::optional<std::string> chatId(const platform::Notification& n) {
  const platform::Value* v = n.info(kChatKey);
  if (!v || !v->asText()) return std::nullopt;
  return *v->asText();
}

}  // namespace zuvo::chat_notifications

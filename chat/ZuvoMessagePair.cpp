/*
 * Pairs a sent message with the envelope built for it; the envelope is fixed at construction,
 * while the message is read and replaced under a lock, and a caller's pointer keeps the earlier
 * message alive after a swap.
 */
#include "chat/ZuvoMessagePair.h"

namespace zuvo {

std::shared_ptr<ZuvoMessagePair> ZuvoMessagePair::initWithChatMediaMessage(
    std::shared_ptr<ChatMediaMessage> message, const wire::control::ZuvoMessage& zuvoMessage) {
  return std::make_shared<ZuvoMessagePair>(std::move(message), zuvoMessage);
}

ZuvoMessagePair::ZuvoMessagePair(std::shared_ptr<ChatMediaMessage> message, wire::control::ZuvoMessage zuvoMessage)
    : envelope_(std::move(zuvoMessage)), message_(std::move(message)) {}

std::shared_ptr<ChatMediaMessage> ZuvoMessagePair::message() const {
  std::lock_guard lock(mutex_);
  return message_;
}

void ZuvoMessagePair::setMessage(std::shared_ptr<ChatMediaMessage> message) {
  std::lock_guard lock(mutex_);
  message_ = std::move(message);
}

}  // namespace zuvo

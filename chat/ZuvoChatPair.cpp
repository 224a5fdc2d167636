/*
 * Pairs a received message with its chat, where the message is fixed at construction and the chat
 * can be replaced under a lock; a chat already handed out stays alive through its own shared
 * pointer.
 */
#include "chat/ZuvoChatPair.h"

namespace zuvo {

std::shared_ptr<ZuvoChatPair> ZuvoChatPair::initWithChat(std::shared_ptr<Chat> chat,
                                                         const wire::control::ChatMessage& chatMessage) {
  return std::make_shared<ZuvoChatPair>(std::move(chat), chatMessage);
}

ZuvoChatPair::ZuvoChatPair(std::shared_ptr<Chat> chat, wire::control::ChatMessage chatMessage)
    : message_(std::move(chatMessage)), chat_(std::move(chat)) {}

std::shared_ptr<Chat> ZuvoChatPair::chat() const {
  std::lock_guard lock(mutex_);
  return chat_;
}

void ZuvoChatPair::setChat(std::shared_ptr<Chat> chat) {
  std::lock_guard lock(mutex_);
  chat_ = std::move(chat);
}

}  // namespace zuvo

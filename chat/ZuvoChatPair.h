#pragma once
// One received photo or video whose preview is being downloaded: the chat it belongs to and the
// received wire message. The wire message never changes after construction; the chat is swapped
// under a lock.

#include <memory>
#include <mutex>

#include "ProtoBuf/ZuvoMessages.pb.h"
#include "chat/Chat.h"

namespace zuvo {

class ZuvoChatPair {
public:
  // Copies the message in.
  static std::shared_ptr<ZuvoChatPair> initWithChat(std::shared_ptr<Chat> chat,
                                                    const wire::control::ChatMessage& chatMessage);

  ZuvoChatPair(std::shared_ptr<Chat> chat, wire::control::ChatMessage chatMessage);
  ZuvoChatPair(const ZuvoChatPair&) = delete;
  ZuvoChatPair& operator=(const ZuvoChatPair&) = delete;

  // A copy of the received message.
  wire::control::ChatMessage chatMessage() const { return message_; }
  const wire::control::ChatMessage& wireMessage() const { return message_; }

  std::shared_ptr<Chat> chat() const;
  void setChat(std::shared_ptr<Chat> chat);

private:
  const wire::control::ChatMessage message_;
  mutable std::mutex mutex_;
  std::shared_ptr<Chat> chat_;
};

}  // namespace zuvo

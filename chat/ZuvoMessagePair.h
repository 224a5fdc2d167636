#pragma once
// One sent chat message waiting for its acknowledgement: the model message and the complete wire
// envelope built for it. A resend writes the same envelope again (same msgId, same time stamp).
// The envelope never changes after construction, so any thread may read it; the message is
// swapped under a lock.

#include <memory>
#include <mutex>

#include "ProtoBuf/ZuvoMessages.pb.h"
#include "chat/ChatMediaMessage.h"

namespace zuvo {

class ZuvoMessagePair {
public:
  // Copies the envelope in.
  static std::shared_ptr<ZuvoMessagePair> initWithChatMediaMessage(std::shared_ptr<ChatMediaMessage> message,
                                                                   const wire::control::ZuvoMessage& zuvoMessage);

  ZuvoMessagePair(std::shared_ptr<ChatMediaMessage> message, wire::control::ZuvoMessage zuvoMessage);
  ZuvoMessagePair(const ZuvoMessagePair&) = delete;
  ZuvoMessagePair& operator=(const ZuvoMessagePair&) = delete;

  // A copy of the stored envelope.
  wire::control::ZuvoMessage zuvoMessage() const { return envelope_; }
  // The stored envelope itself, read-only.
  const wire::control::ZuvoMessage& envelope() const { return envelope_; }

  std::shared_ptr<ChatMediaMessage> message() const;
  void setMessage(std::shared_ptr<ChatMediaMessage> message);

private:
  const wire::control::ZuvoMessage envelope_;
  mutable std::mutex mutex_;
  std::shared_ptr<ChatMediaMessage> message_;
};

}  // namespace zuvo

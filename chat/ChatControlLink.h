#pragma once
// What the chat manager asks of the control channel: write a chat message's envelope, ask for
// storage slots, send refresher acknowledgements and acknowledge received messages. The process's control channel serves by default
// (ControlChannelChatLink); tests install a recording fake. Any thread.

#include <cstdint>
#include <string>
#include <vector>

#include "ProtoBuf/ZuvoMessages.pb.h"
#include "net/ControlSender.h"

namespace zuvo {

class ChatControlLink {
public:
  virtual ~ChatControlLink() = default;
  // Writes the envelope, or nothing while the connection is down.
  virtual ControlSender::SendResult transmitChatMessage(const wire::control::ZuvoMessage& envelope) = 0;
  // A StorageReqM with a fresh request id and two slots.
  virtual void sendStorageReq() = 0;
  // An acknowledgement of no message (id -1) to each number.
  virtual void sendRefresherAcks(const std::vector<std::string>& numbers) = 0;
  // The acknowledgement of a received chat message to its sender.
  virtual void sendChatAck(std::int32_t msgId, const wire::control::GlobalizedNumber& to) = 0;
};

// The process-wide control channel's send operations.
class ControlChannelChatLink final : public ChatControlLink {
public:
  ControlSender::SendResult transmitChatMessage(const wire::control::ZuvoMessage& envelope) override;
  void sendStorageReq() override;
  void sendRefresherAcks(const std::vector<std::string>& numbers) override;
  void sendChatAck(std::int32_t msgId, const wire::control::GlobalizedNumber& to) override;
};

}  // namespace zuvo

/*
 * Hands each outgoing chat request to the sender of the shared control channel, which is looked up
 * on every call and not kept; only transmitChatMessage() passes a result back to its caller.
 */
#include "chat/ChatControlLink.h"

#include "net/ControlRxTxImpl.h"

namespace zuvo {

ControlSender::SendResult ControlChannelChatLink::transmitChatMessage(const wire::control::ZuvoMessage& envelope) {
  return ControlRxTxImpl::shared().sender().transmitChatMessage(envelope);
}

void ControlChannelChatLink::sendStorageReq() { ControlRxTxImpl::shared().sender().sendStorageReq(); }

void ControlChannelChatLink::sendRefresherAcks(const std::vector<std::string>& numbers) {
  ControlRxTxImpl::shared().sender().sendRefresherAcks(numbers);
}

void ControlChannelChatLink::sendChatAck(std::int32_t msgId, const wire::control::GlobalizedNumber& to) {
  ControlRxTxImpl::shared().sender().sendChatAck(msgId, to);
}

}  // namespace zuvo

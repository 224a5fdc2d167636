#pragma once
// The chat manager as the control channel sees it (ControlChatManager): received chat messages,
// acknowledgements and storage answers go to the manager, incoming calls find their chat through it.
// The application installs one at start-up:
//   ControlRxTxImpl::shared().hooks().setChatManager(std::make_shared<ChatControlAdapter>(ChatManager::instance()));
// Nothing thrown below it reaches the control thread.

#include "chat/ChatManager.h"
#include "net/ControlChatManager.h"

namespace zuvo {

class ChatControlAdapter final : public ControlChatManager {
public:
  // The manager must outlive the adapter (ChatManager::instance() always does).
  explicit ChatControlAdapter(ChatManager& manager) : manager_(manager) {}

  std::vector<std::string> destinationStringsWithSource(const wire::control::GlobalizedNumber& source,
                                                        const GlobalizedNumbers& destinations) override;
  ChatSummary chatWithParticipantNumbers(const std::vector<std::string>& numbers) override;
  // The manager acknowledges each received message itself, once it is on disk.
  bool acknowledgesChatMessages() const override { return true; }
  void didReceiveMessage(wire::control::ChatMessage message, platform::Date dateSent) override;
  void didReceiveMessageAck(wire::control::ChatMessageAck ack) override;
  void didReceiveStorageResponse(wire::control::StorageRespS response) override;

private:
  ChatManager& manager_;
};

}  // namespace zuvo

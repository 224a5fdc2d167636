#pragma once
// A chat manager without chats on disk: it names a chat by the MD5 of its sorted participant numbers,
// logs what arrives and keeps count. It serves until the chat subsystem installs itself.

#include <atomic>
#include <cstdint>

#include "net/ControlChatManager.h"

namespace zuvo {

class StandInChatManager final : public ControlChatManager {
public:
  std::vector<std::string> destinationStringsWithSource(const wire::control::GlobalizedNumber& source,
                                                        const GlobalizedNumbers& destinations) override;
  ChatSummary chatWithParticipantNumbers(const std::vector<std::string>& numbers) override;
  void didReceiveMessage(wire::control::ChatMessage message, platform::Date dateSent) override;
  void didReceiveMessageAck(wire::control::ChatMessageAck ack) override;
  void didReceiveStorageResponse(wire::control::StorageRespS response) override;

  // The people of a message: recipients other than `ownNumber` (plain equality), then the source.
  static std::vector<std::string> peopleOfMessage(const std::string& ownNumber,
                                                  const wire::control::GlobalizedNumber& source,
                                                  const GlobalizedNumbers& destinations);

  std::uint64_t messagesReceived() const { return messages_.load(); }

private:
  std::atomic<std::uint64_t> messages_{0};
};

}  // namespace zuvo

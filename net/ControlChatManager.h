#pragma once
// What the control channel hands to the chat manager, which lives above it: received chat messages,
// acknowledgements and storage answers, and the chat of an incoming call. Each message is the
// receiver's own object (moved out of the received envelope, never shared with it).

#include <string>
#include <vector>

#include "ProtoBuf/ZuvoMessages.pb.h"
#include "platform/base/Value.h"

namespace zuvo {

// The parts of a chat the control channel reads: its id and its participants' names.
struct ChatSummary {
  std::string id;
  std::string participantFullNames;  // joined with ", "; may be empty
};

class ControlChatManager {
public:
  using GlobalizedNumbers = google::protobuf::RepeatedPtrField<wire::control::GlobalizedNumber>;

  virtual ~ControlChatManager() = default;

  // The numbers of the people of a message or call: the recipients other than the own number, then
  // the source.
  virtual std::vector<std::string> destinationStringsWithSource(const wire::control::GlobalizedNumber& source,
                                                                const GlobalizedNumbers& destinations) = 0;
  // The chat of exactly these people, made and saved when there is none.
  virtual ChatSummary chatWithParticipantNumbers(const std::vector<std::string>& numbers) = 0;

  // True when the chat manager sends the acknowledgement of each received chat message itself (once
  // it has stored it); otherwise the control channel acknowledges it at once, before handing it on.
  virtual bool acknowledgesChatMessages() const { return false; }
  virtual void didReceiveMessage(wire::control::ChatMessage message, platform::Date dateSent) = 0;
  virtual void didReceiveMessageAck(wire::control::ChatMessageAck ack) = 0;
  virtual void didReceiveStorageResponse(wire::control::StorageRespS response) = 0;
};

}  // namespace zuvo

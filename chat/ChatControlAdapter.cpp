/*
 * Passes calls from the control channel on to the chat manager and stops exceptions on the way
 * back. Each call runs as a lambda inside guarded(), which logs a failure under the method's name.
 * Results are declared outside the lambda, so a failed call still returns a usable default.
 */
#include "chat/ChatControlAdapter.h"

#include <exception>

#include "chat/ChatUtil.h"
#include "platform/base/Log.h"

namespace zuvo {
namespace {

constexpr std::string_view kTag = "ChatManager";

template <class Fn>
void guarded(const char* what, Fn&& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    // Types not derived from std::exception have no message to log and fall to the handler below.
    platform::logError(kTag, std::string(what) + " failed: " + e.what());
  } catch (...) {
    platform::logError(kTag, std::string(what) + " failed");
  }
}

}  // namespace

std::vector<std::string> ChatControlAdapter::destinationStringsWithSource(const wire::control::GlobalizedNumber& source,
                                                                          const GlobalizedNumbers& destinations) {
  std::vector<std::string> out;
  // `out` is assigned only when the call returns, so a failure leaves it empty.
  guarded("destinationStringsWithSource", [&] { out = ChatUtil::destinationStringsWithSource(source, destinations); });
  return out;
}

ChatSummary ChatControlAdapter::chatWithParticipantNumbers(const std::vector<std::string>& numbers) {
  ChatSummary summary;
  guarded("chatWithParticipantNumbers", [&] {
    // No chat for these numbers is not an error: the summary keeps its default values, the same as
    // after a failure here.
    if (const auto chat = manager_.chatWithParticipantNumbers(numbers)) {
      summary.id = chat->Id();
      summary.participantFullNames = chat->participantFullNamesAsString();
    }
  });
  return summary;
}

void ChatControlAdapter::didReceiveMessage(wire::control::ChatMessage message, platform::Date dateSent) {
  // Capturing the parameters by reference is fine because guarded() runs the lambda before it
  // returns.
  guarded("didReceiveMessage", [&] { manager_.didReceiveMessage(message, dateSent); });
}

void ChatControlAdapter::didReceiveMessageAck(wire::control::ChatMessageAck ack) {
  guarded("didReceiveMessageAck", [&] { manager_.didReceiveMessageAck(ack); });
}

void ChatControlAdapter::didReceiveStorageResponse(wire::control::StorageRespS response) {
  guarded("didReceiveStorageResponse", [&] { manager_.didReceiveStorageResponse(response); });
}

}  // namespace zuvo

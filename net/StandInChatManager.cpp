/*
 * Gives the control connection just enough chat behaviour to identify conversations and record
 * arrivals. destinationStringsWithSource() looks up the own number and lets peopleOfMessage() list
 * the other people. chatWithParticipantNumbers() turns such a list into a chat whose id depends on
 * the set of people, not on their order. The receiving methods write to the log and store no
 * content.
 */
#include "net/StandInChatManager.h"

#include <algorithm>

#include "contacts/Md5HexString.h"
#include "contacts/PhoneContacts.h"
#include "platform/base/Log.h"

namespace zuvo {

namespace {
constexpr const char* kTag = "chat";
}

std::vector<std::string> StandInChatManager::peopleOfMessage(const std::string& ownNumber,
                                                             const wire::control::GlobalizedNumber& source,
                                                             const GlobalizedNumbers& destinations) {
  std::vector<std::string> out;
  out.reserve(static_cast<std::size_t>(destinations.size()) + 1);
  for (const auto& to : destinations) {
    // Plain equality, so the own number in another notation stays in the list here.
    if (to.phonenumber() != ownNumber) out.push_back(to.phonenumber());
  }
  // The source is added without a comparison, even when it is the own number or already among the
  // recipients; chatWithParticipantNumbers() removes duplicates.
  out.push_back(source.phonenumber());
  return out;
}

std::vector<std::string> StandInChatManager::destinationStringsWithSource(const wire::control::GlobalizedNumber& source,
                                                                          const GlobalizedNumbers& destinations) {
  return peopleOfMessage(PhoneContacts::getMyNumber().value_or(std::string()), source, destinations);
}

ChatSummary StandInChatManager::chatWithParticipantNumbers(const std::vector<std::string>& numbers) {
  const auto own = PhoneContacts::getMyNumber();
  std::vector<std::string> stripped;
  stripped.reserve(numbers.size());
  // Numbers are brought to one form before sorting, so two notations that canonicalize alike count
  // as one person.
  for (const auto& n : numbers) stripped.push_back(PhoneContacts::canonicalize(n, own));
  std::sort(stripped.begin(), stripped.end());
  // unique() drops only adjacent duplicates, hence the sort first: B, A, B becomes A, B and the
  // joined text "A,B". Changing the order or the separator would change the id of existing chats.
  stripped.erase(std::unique(stripped.begin(), stripped.end()), stripped.end());
  ChatSummary chat;
  std::string joined;
  for (const auto& n : stripped) {
    if (!joined.empty()) joined += ",";
    joined += n;
    if (!chat.participantFullNames.empty()) chat.participantFullNames += ", ";
    // No names are looked up: the canonical numbers stand in for them.
    chat.participantFullNames += n;
  }
  chat.id = md5HexString(joined);
  return chat;
}

void StandInChatManager::didReceiveMessage(wire::control::ChatMessage message, platform::Date) {
  ++messages_;
  platform::logInfo(kTag, "chat message " + std::to_string(message.msgid()) + " from " + message.from().countrycode() +
                              "#" + message.from().phonenumber());
}

void StandInChatManager::didReceiveMessageAck(wire::control::ChatMessageAck ack) {
  platform::logInfo(kTag, "acknowledgement of chat message " + std::to_string(ack.msgid()));
}

void StandInChatManager::didReceiveStorageResponse(wire::control::StorageRespS response) {
  platform::logInfo(kTag, "storage answer with " + std::to_string(response.urlpairs_size()) + " URL pairs");
}

}  // namespace zuvo

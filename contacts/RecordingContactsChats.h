#pragma once
// A stand-in for the chat registry: records every chat asked for, and keeps one chat per distinct
// set of participants' numbers, as the registry would. Thread-safe.

#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "contacts/ContactsChats.h"

namespace zuvo {

class RecordingContactsChats final : public ContactsChats {
public:
  void chatWithParticipants(const std::vector<ContactsChatParticipant>& participants) override;
  void chatWithParticipantNumbers(const std::vector<std::string>& numbers) override;

  std::vector<std::vector<ContactsChatParticipant>> participantCalls() const;
  std::vector<std::vector<std::string>> numberCalls() const;
  // Distinct chats: the sorted participants' numbers of each.
  std::set<std::vector<std::string>> chats() const;
  void clear();

private:
  void remember(std::vector<std::string> numbers);

  mutable std::mutex mutex_;
  std::vector<std::vector<ContactsChatParticipant>> participantCalls_;
  std::vector<std::vector<std::string>> numberCalls_;
  std::set<std::vector<std::string>> chats_;
};

}  // namespace zuvo

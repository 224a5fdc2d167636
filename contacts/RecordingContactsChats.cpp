/*
 * Records the arguments of every call in order of arrival and reduces both kinds of call to a
 * sorted list of numbers in one set. Asking by participants and asking by numbers for the same
 * people therefore gives one chat. One mutex guards all three containers, and the getters return
 * copies made under it.
 */
#include "contacts/RecordingContactsChats.h"

#include <algorithm>

#include "platform/base/Log.h"

namespace zuvo {

void RecordingContactsChats::chatWithParticipants(const std::vector<ContactsChatParticipant>& participants) {
  std::vector<std::string> numbers;
  for (const auto& p : participants) numbers.push_back(p.phoneNumber);
  {
    // Released before remember(), which locks the same non-recursive mutex and would otherwise
    // deadlock.
    std::lock_guard lock(mutex_);
    participantCalls_.push_back(participants);
  }
  remember(std::move(numbers));
}

void RecordingContactsChats::chatWithParticipantNumbers(const std::vector<std::string>& numbers) {
  {
    std::lock_guard lock(mutex_);
    numberCalls_.push_back(numbers);
  }
  remember(numbers);
}

void RecordingContactsChats::remember(std::vector<std::string> numbers) {
  // Sorting makes the order of the request irrelevant: {"2", "1"} and {"1", "2"} become one entry.
  std::sort(numbers.begin(), numbers.end());
  std::lock_guard lock(mutex_);
  if (chats_.insert(numbers).second) {
    platform::logInfo("contacts", "chat made with " + std::to_string(numbers.size()) + " participant(s)");
  }
}

std::vector<std::vector<ContactsChatParticipant>> RecordingContactsChats::participantCalls() const {
  std::lock_guard lock(mutex_);
  return participantCalls_;
}

std::vector<std::vector<std::string>> RecordingContactsChats::numberCalls() const {
  std::lock_guard lock(mutex_);
  return numberCalls_;
}

std::set<std::vector<std::string>> RecordingContactsChats::chats() const {
  std::lock_guard lock(mutex_);
  return chats_;
}

void RecordingContactsChats::clear() {
  std::lock_guard lock(mutex_);
  participantCalls_.clear();
  numberCalls_.clear();
  chats_.clear();
}

}  // namespace zuvo

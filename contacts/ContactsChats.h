#pragma once
// What the contacts code asks of the chat registry, which lives above it: the chat with a user the
// lookup service found, and the chat of an older client's favourite. The chat manager installs
// itself here at start-up; until then (and in tests) a RecordingContactsChats takes the calls.
// Calls come from background threads.

#include <memory>
#include <string>
#include <vector>

namespace zuvo {

struct ContactsChatParticipant {
  std::string firstName;
  std::string lastName;
  std::string phoneNumber;  // the stripped form
  bool operator==(const ContactsChatParticipant&) const = default;
};

class ContactsChats {
public:
  virtual ~ContactsChats() = default;
  // The chat with exactly these participants, made and saved when there is none.
  virtual void chatWithParticipants(const std::vector<ContactsChatParticipant>& participants) = 0;
  // The same for numbers as the older client stored them.
  virtual void chatWithParticipantNumbers(const std::vector<std::string>& numbers) = 0;
};

// The installed registry (a RecordingContactsChats until one is installed). Any thread.
std::shared_ptr<ContactsChats> contactsChats();
void setContactsChats(std::shared_ptr<ContactsChats> chats);

}  // namespace zuvo

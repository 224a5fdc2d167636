#pragma once
// One other person of a chat: names, the number as digits and the number as it was given (for
// example as written in the address book). Thread-safe: the registry rewrites `phoneNumber` of
// participants it is given while other threads may read them.

#include <memory>
#include <mutex>
#include <string>

namespace zuvo {

class ChatParticipant {
public:
  // First and last name as given; `phoneNumber` the digits of `phoneNumber`, `addressBookNumber`
  // the number unchanged.
  static std::shared_ptr<ChatParticipant> initWithFirstName(std::string firstName, std::string lastName,
                                                            const std::string& phoneNumber);

  ChatParticipant(std::string firstName, std::string lastName, std::string phoneNumber, std::string addressBookNumber);

  std::string firstName() const;
  std::string lastName() const;
  std::string phoneNumber() const;
  std::string addressBookNumber() const;
  void setFirstName(std::string value);
  void setLastName(std::string value);
  void setPhoneNumber(std::string value);
  void setAddressBookNumber(std::string value);

  // First name, a blank and last name, without leading or trailing blanks and line breaks.
  std::string fullName() const;

private:
  mutable std::mutex mutex_;
  std::string firstName_;
  std::string lastName_;
  std::string phoneNumber_;
  std::string addressBookNumber_;
};

}  // namespace zuvo

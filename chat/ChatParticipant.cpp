/*
 * Holds the names and numbers of one chat participant and hands them out as copies.
 * initWithFirstName derives the stripped number once and keeps the given text beside it. After
 * that each getter and setter locks the same mutex, so a reader sees a whole old or a whole new
 * string, and setters do not keep the two numbers in step.
 */
#include "chat/ChatParticipant.h"

#include "contacts/PhoneContacts.h"

namespace zuvo {
namespace {

bool isBlankOrLineBreak(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string trimmed(const std::string& text) {
  // begin and end close in from both sides as a half-open range. For three blanks both stop at 3,
  // and substr(3, 0) gives an empty string.
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && isBlankOrLineBreak(text[begin])) ++begin;
  while (end > begin && isBlankOrLineBreak(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

}  // namespace

std::shared_ptr<ChatParticipant> ChatParticipant::initWithFirstName(std::string firstName, std::string lastName,
                                                                    const std::string& phoneNumber) {
  // The parameter is used twice, stripped to digits and unchanged, so it is taken by reference and
  // not moved.
  return std::make_shared<ChatParticipant>(std::move(firstName), std::move(lastName), PhoneContacts::strip(phoneNumber),
                                           phoneNumber);
}

ChatParticipant::ChatParticipant(std::string firstName, std::string lastName, std::string phoneNumber,
                                 std::string addressBookNumber)
    : firstName_(std::move(firstName)),
      lastName_(std::move(lastName)),
      phoneNumber_(std::move(phoneNumber)),
      addressBookNumber_(std::move(addressBookNumber)) {}

std::string ChatParticipant::firstName() const {
  std::lock_guard lock(mutex_);
  return firstName_;
}

std::string ChatParticipant::lastName() const {
  std::lock_guard lock(mutex_);
  return lastName_;
}

std::string ChatParticipant::phoneNumber() const {
  std::lock_guard lock(mutex_);
  return phoneNumber_;
}

std::string ChatParticipant::addressBookNumber() const {
  std::lock_guard lock(mutex_);
  return addressBookNumber_;
}

void ChatParticipant::setFirstName(std::string value) {
  std::lock_guard lock(mutex_);
  firstName_ = std::move(value);
}

void ChatParticipant::setLastName(std::string value) {
  std::lock_guard lock(mutex_);
  lastName_ = std::move(value);
}

void ChatParticipant::setPhoneNumber(std::string value) {
  std::lock_guard lock(mutex_);
  phoneNumber_ = std::move(value);
}

void ChatParticipant::setAddressBookNumber(std::string value) {
  std::lock_guard lock(mutex_);
  addressBookNumber_ = std::move(value);
}

std::string ChatParticipant::fullName() const {
  // Both names are read under one lock. With an empty last name, "Ann" and "" join to "Ann ",
  // which trimmed cuts to "Ann".
  std::lock_guard lock(mutex_);
  return trimmed(firstName_ + " " + lastName_);
}

}  // namespace zuvo

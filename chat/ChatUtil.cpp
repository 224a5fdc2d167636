/*
 * Builds the list of people that identifies a chat from a message's sender and recipients. The
 * wire variant extracts the number strings and passes them to the string variant, which drops the
 * user's own number.
 */
#include "chat/ChatUtil.h"

#include "contacts/PhoneContacts.h"

namespace zuvo {

bool ChatUtil::isOwnNumber(const std::string& number, const std::optional<std::string>& ownNumber) {
  // An own number that strips to nothing counts as not stored, so no recipient is dropped for it.
  if (!ownNumber || PhoneContacts::strip(*ownNumber).empty()) return false;
  return PhoneContacts::canonicalize(number, ownNumber) == PhoneContacts::canonicalize(*ownNumber, ownNumber);
}

std::vector<std::string> ChatUtil::destinationStringsWithSource(const wire::control::GlobalizedNumber& source,
                                                                const GlobalizedNumbers& destinations) {
  std::vector<std::string> numbers;
  numbers.reserve(static_cast<size_t>(destinations.size()));
  for (const wire::control::GlobalizedNumber& to : destinations) numbers.push_back(to.phonenumber());
  return destinationStringsWithNSSource(source.phonenumber(), numbers);
}

std::vector<std::string> ChatUtil::destinationStringsWithNSSource(const std::string& source,
                                                                  const std::vector<std::string>& destinations) {
  const auto own = PhoneContacts::getMyNumber();
  std::vector<std::string> out;
  out.reserve(destinations.size() + 1);
  for (const std::string& number : destinations) {
    if (!isOwnNumber(number, own)) out.push_back(number);
  }
  // The sender goes last and unchecked: recipients own and B with sender C give B, C.
  out.push_back(source);
  return out;
}

}  // namespace zuvo

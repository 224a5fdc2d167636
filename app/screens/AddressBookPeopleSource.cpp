/*
 * Turns address-book records into the picker's own people for the invitations; without a book or a
 * snapshot the list is empty.
 */
#include "app/screens/AddressBookPeopleSource.h"

#include <algorithm>

namespace zuvo {

using namespace platform::ui;

PickerPerson AddressBookPeopleSource::toPickerPerson(const platform::AddressBookPerson& person) {
  PickerPerson out;
  out.recordId = person.recordId;
  out.firstName = person.firstName.value_or("");
  out.lastName = person.lastName.value_or("");
  // The organization stands in as last name when both name parts are missing or empty.
  if (out.firstName.empty() && out.lastName.empty()) out.lastName = person.organization.value_or("");
  // Entry identifiers are unique within the person: numbers keep theirs, e-mail addresses follow.
  int next = 0;
  // Ends one past the highest phone identifier: phones 0 and 4 give the first e-mail 5 and the
  // second 6.
  for (const auto& n : person.phoneNumbers) next = std::max(next, n.identifier + 1);
  for (const auto& n : person.phoneNumbers) out.entries.push_back({PersonProperty::Phone, n.identifier, n.label, n.value});
  for (const auto& e : person.emailAddresses) out.entries.push_back({PersonProperty::Email, next++, e.label, e.value});
  return out;
}

std::vector<PickerPerson> AddressBookPeopleSource::people() {
  std::vector<PickerPerson> out;
  if (!book_) return out;
  auto snapshot = book_->snapshot();
  if (!snapshot) return out;
  out.reserve(snapshot->size());
  for (const auto& person : *snapshot) out.push_back(toPickerPerson(person));
  return out;
}

}  // namespace zuvo

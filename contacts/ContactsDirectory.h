#pragma once
// Names of the contacts store by number and by record, for the control channel, the chat manager
// and the screens. On the main thread the lookups read the main context, elsewhere a new context
// of their own. Numbers are bound as values, never put into query text.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "contacts/ContactsStore.h"
#include "platform/addressbook/AddressBookSource.h"

namespace zuvo {

class ContactsDirectory {
public:
  ContactsDirectory(std::shared_ptr<ContactsStore> store, std::shared_ptr<platform::AddressBookSource> addressBook);

  // The Person of one Phone with this stripped number (any one of several), or nullptr.
  platform::ObjectPtr lookupPhoneNumber(const std::string& strippedNumber) const;
  // That person's full name, or nothing.
  std::optional<std::string> lookupPhoneNumberAsFullName(const std::string& strippedNumber) const;
  // People marked as users of the service.
  std::size_t numberOfZuVoContacts() const;

  platform::ObjectPtr lookupRecord(std::int32_t record) const;
  std::optional<std::string> lookupRecordAsFullName(std::int32_t record) const;
  // The person with this record that has a Phone with this globalized number.
  platform::ObjectPtr lookupRecord(std::int32_t record, const std::string& globalizedNumber) const;
  std::optional<std::string> lookupRecordWithPhoneNumberAsFullName(std::int32_t record,
                                                                   const std::string& globalizedNumber) const;

  // "first last" (or "last first" when the address book puts last names first).
  std::string getFullNameFromFirstName(const std::string& first, const std::string& last) const;
  std::optional<std::string> fullNameOf(const platform::ObjectPtr& person) const;

private:
  std::shared_ptr<platform::ObjectContext> context() const;

  std::shared_ptr<ContactsStore> store_;
  std::shared_ptr<platform::AddressBookSource> addressBook_;
};

}  // namespace zuvo

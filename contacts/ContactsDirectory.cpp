/*
 * Answers lookups of people and their names by querying the store afresh in each call. A lookup
 * takes its context from context(), hands it to a contacts_store query and returns the person or
 * nullptr; the AsFullName forms pass that result through fullNameOf(). Both collaborators may be
 * null: without a store nothing is found and the count is 0, without an address book first names
 * come first.
 */
#include "contacts/ContactsDirectory.h"

#include "contacts/ContactNameRules.h"
#include "contacts/ContactsModel.h"
#include "contacts/ContactsStoreQueries.h"

namespace zuvo {

using namespace contacts_model;

ContactsDirectory::ContactsDirectory(std::shared_ptr<ContactsStore> store,
                                     std::shared_ptr<platform::AddressBookSource> addressBook)
    : store_(std::move(store)), addressBook_(std::move(addressBook)) {}

std::shared_ptr<platform::ObjectContext> ContactsDirectory::context() const {
  // Asked for on each call because the context depends on the calling thread; one kept in a member
  // could end up used on another thread.
  return store_ ? store_->contextForCallingThread() : nullptr;
}

platform::ObjectPtr ContactsDirectory::lookupPhoneNumber(const std::string& strippedNumber) const {
  auto ctx = context();
  if (!ctx) return nullptr;
  auto phone = contacts_store::phoneWithStrippedNumber(*ctx, strippedNumber);
  // The number belongs to the Phone, so the person is reached through the phone's to-one
  // relationship.
  return phone ? phone->toOne(kPersonRelationship) : nullptr;
}

std::optional<std::string> ContactsDirectory::lookupPhoneNumberAsFullName(const std::string& strippedNumber) const {
  // A failed lookup needs no test here, since fullNameOf() turns a null person into nothing.
  return fullNameOf(lookupPhoneNumber(strippedNumber));
}

std::size_t ContactsDirectory::numberOfZuVoContacts() const {
  auto ctx = context();
  return ctx ? static_cast<std::size_t>(contacts_store::countServiceUsers(*ctx)) : 0;
}

platform::ObjectPtr ContactsDirectory::lookupRecord(std::int32_t record) const {
  auto ctx = context();
  return ctx ? contacts_store::personWithRecord(*ctx, record) : nullptr;
}

std::optional<std::string> ContactsDirectory::lookupRecordAsFullName(std::int32_t record) const {
  return fullNameOf(lookupRecord(record));
}

platform::ObjectPtr ContactsDirectory::lookupRecord(std::int32_t record, const std::string& globalizedNumber) const {
  auto ctx = context();
  return ctx ? contacts_store::personWithRecordAndNumber(*ctx, record, globalizedNumber) : nullptr;
}

std::optional<std::string> ContactsDirectory::lookupRecordWithPhoneNumberAsFullName(
    std::int32_t record, const std::string& globalizedNumber) const {
  return fullNameOf(lookupRecord(record, globalizedNumber));
}

// Reads the name order from the address book each time instead of keeping a copy of it.
std::string ContactsDirectory::getFullNameFromFirstName(const std::string& first, const std::string& last) const {
  const auto format =
      addressBook_ ? addressBook_->compositeNameFormat() : platform::CompositeNameFormat::FirstNameFirst;
  return fullNameFromFirstName(first, last, format);
}

std::optional<std::string> ContactsDirectory::fullNameOf(const platform::ObjectPtr& person) const {
  if (!person) return std::nullopt;
  // Joins the two stored parts instead of reading the stored full name, so the result follows the
  // order the address book reports now. An unset part counts as empty but the blank remains: only
  // "Lee" as last name gives " Lee" when first names come first.
  return getFullNameFromFirstName(person->text(kFirstName).value_or(std::string()),
                                  person->text(kLastName).value_or(std::string()));
}

}  // namespace zuvo

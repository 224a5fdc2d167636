#pragma once
// One person of the address book: a record id, names, an organisation, multi-valued numbers and
// e-mail addresses (each entry with a label and an identifier unique within the person) and an
// optional picture.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Value.h"

namespace zuvo::platform {

// Status of the user's decision about address-book access; the values are those callers compare.
enum class AddressBookAuthorizationStatus { NotDetermined = 0, Restricted = 1, Denied = 2, Authorized = 3 };

// How the platform composes a full name: 0 first name first, 1 last name first.
enum class CompositeNameFormat { FirstNameFirst = 0, LastNameFirst = 1 };

struct AddressBookValue {
  int identifier = 0;  // unique within the person's multi-value
  std::string label;   // "mobile", "home", "work", ...
  std::string value;   // the number or address as written
  bool operator==(const AddressBookValue&) const = default;
};

struct AddressBookPerson {
  std::int32_t recordId = 0;  // positive, unique within the book
  std::optional<std::string> firstName;
  std::optional<std::string> lastName;
  std::optional<std::string> organization;
  std::vector<AddressBookValue> phoneNumbers;
  std::vector<AddressBookValue> emailAddresses;
  std::optional<Bytes> imageData;          // full size
  std::optional<Bytes> thumbnailData;      // small form, when the book holds one
  std::optional<std::string> uid;          // the UID of the vCard it was imported from, if it had one
  std::optional<std::string> vcardDigest;  // of the vCard it was imported from, as it read then
  bool operator==(const AddressBookPerson&) const = default;
};

}  // namespace zuvo::platform

#pragma once
// The address book as a JSON document (addressbook.json of the home folder):
//
//   {"authorization": "authorized",          optional: authorized, denied, restricted, notDetermined
//    "nameOrder": "firstLast",               optional: firstLast or lastFirst
//    "people": [{"id": 1, "firstName": "Ana", "lastName": "Silva", "organization": "...",
//                "phones": [{"label": "mobile", "value": "+1 555 123 4567"}],
//                "emails": [{"label": "home", "value": "ana@example.org"}],
//                "image": "<base64>", "thumbnail": "<base64>", "uid": "<vCard UID>",
//                "vcard": "<md5 of the vCard card it was imported from>"}],
//    "importedVCards": ["<md5 of an imported vCard file>"]}
//
// A bare array of people is read as {"people": [...]}. Reading is lenient with each person (a field
// of the wrong type is left out) and strict with the whole (text that is not such JSON is refused).
// Record ids that are absent, not positive 32-bit integers or repeated get fresh ids above the
// largest one; entries of a multi-value get identifiers 0, 1, 2, ... unless they carry unique ones.
// People come out sorted by record id.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/addressbook/AddressBookPerson.h"

namespace zuvo::platform {

struct AddressBookDocument {
  // The most people one document may hold, and the largest file read.
  static constexpr std::size_t kMaxPeople = 200000;
  static constexpr std::size_t kMaxFileBytes = 64u << 20;

  std::vector<AddressBookPerson> people;  // sorted by record id
  std::optional<AddressBookAuthorizationStatus> authorization;
  std::optional<CompositeNameFormat> nameFormat;
  std::vector<std::string> importedVCards;

  // nullopt, with a reason, for text that is not an address-book document.
  static std::optional<AddressBookDocument> parse(std::string_view text, std::string* error = nullptr);
  std::string toJson() const;

  // Adds people with fresh record ids above every id of the document (their own ids are ignored).
  void append(std::vector<AddressBookPerson> newPeople);
  std::int32_t largestRecordId() const;
};

// Gives every person a usable, unique record id and every multi-value entry a unique identifier,
// then sorts by record id. Ids that are already usable are kept.
void normalizeAddressBookPeople(std::vector<AddressBookPerson>& people);

// The text with every invalid UTF-8 sequence replaced by U+FFFD.
std::string validUtf8(std::string_view text);

}  // namespace zuvo::platform

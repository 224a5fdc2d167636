#pragma once
// How an address-book person is named in the contacts store. With first name F, last name L,
// organisation O, e-mail addresses and numbers:
//   L and F         first F, last L, full name F L (or L F when the book puts last names first), index L
//   only L or F     first "", last and full name that one name, index the same
//   neither; O      first "", last and full name O
//   then the first e-mail address, then the first number as written, in the same way
//   nothing at all  no names, an empty index text
// The index key is the index text's first character upper-cased ("#" for an empty text); the
// person's group is the title of the alphabetical section that key falls into.

#include <optional>
#include <string>
#include <string_view>

#include "platform/addressbook/AddressBookPerson.h"

namespace zuvo {

struct ContactNames {
  std::optional<std::string> firstName;
  std::optional<std::string> lastName;
  std::optional<std::string> fullName;
  std::string indexText;
};

// "first last", or "last first" in last-name-first order: always one blank between, so an empty
// first name leaves the blank at the front (or the back).
std::string fullNameFromFirstName(std::string_view first, std::string_view last, platform::CompositeNameFormat format);

ContactNames contactNamesFor(const platform::AddressBookPerson& person, platform::CompositeNameFormat format);

// The same names as views into the person, for comparing without copying: the first name, the
// last name (also the index text), and whether the full name joins the two (else it is the last
// name). `named` is false when the person has no names at all.
struct ContactNameParts {
  bool named = false;
  bool joined = false;
  std::string_view first;
  std::string_view last;
};
ContactNameParts contactNamePartsFor(const platform::AddressBookPerson& person);

// Whether `text` is the full name of `parts` in that name order.
bool isFullNameOf(std::string_view text, const ContactNameParts& parts, platform::CompositeNameFormat format);

// The first character of the index text, upper-cased; "#" for an empty text.
std::string indexKeyFor(std::string_view indexText);

// The section title of the current locale's alphabetical index for the index key; nothing when the
// index gives none.
std::optional<std::string> groupNameFor(std::string_view indexText);

}  // namespace zuvo

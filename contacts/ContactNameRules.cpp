/*
 * Picks the names of a person, compares a text with them and derives the alphabetical section.
 * contactNamePartsFor() makes the choice in one place, as views; contactNamesFor() copies these
 * into strings, while isFullNameOf() compares against them without building the joined name.
 * fullNameFromFirstName() and isFullNameOf() must therefore agree on order and blank.
 */
#include "contacts/ContactNameRules.h"

#include "platform/addressbook/IndexedCollation.h"
#include "platform/base/Text.h"

namespace zuvo {

namespace {

// Treats an empty string like a missing one, so that the choice moves on to the next source.
const std::string* present(const std::optional<std::string>& s) { return s && !s->empty() ? &*s : nullptr; }

ContactNameParts oneName(std::string_view name) { return ContactNameParts{true, false, std::string_view(), name}; }

}  // namespace

std::string fullNameFromFirstName(std::string_view first, std::string_view last, platform::CompositeNameFormat format) {
  if (format == platform::CompositeNameFormat::LastNameFirst) return std::string(last) + " " + std::string(first);
  return std::string(first) + " " + std::string(last);
}

// The views point into `person`: use the result only while that object lives and its strings are
// unchanged.
ContactNameParts contactNamePartsFor(const platform::AddressBookPerson& person) {
  const std::string* first = present(person.firstName);
  const std::string* last = present(person.lastName);
  if (last && first) return ContactNameParts{true, true, *first, *last};
  if (last) return oneName(*last);
  if (first) return oneName(*first);
  if (const std::string* org = present(person.organization)) return oneName(*org);
  for (const auto& e : person.emailAddresses)
    if (!e.value.empty()) return oneName(e.value);
  for (const auto& n : person.phoneNumbers)
    if (!n.value.empty()) return oneName(n.value);
  return ContactNameParts{};
}

ContactNames contactNamesFor(const platform::AddressBookPerson& person, platform::CompositeNameFormat format) {
  const ContactNameParts parts = contactNamePartsFor(person);
  // Leaves the three names unset, whereas a person with a single name gets a first name that is
  // set but empty.
  if (!parts.named) return ContactNames{};
  std::string last(parts.last);
  // A lone name is taken as it is, because joining it with the empty first name would add a blank
  // in front.
  std::string full = parts.joined ? fullNameFromFirstName(parts.first, parts.last, format) : last;
  return ContactNames{std::string(parts.first), last, std::move(full), last};
}

bool isFullNameOf(std::string_view text, const ContactNameParts& parts, platform::CompositeNameFormat format) {
  if (!parts.joined) return text == parts.last;
  const bool lastFirst = format == platform::CompositeNameFormat::LastNameFirst;
  const std::string_view head = lastFirst ? parts.last : parts.first;
  const std::string_view tail = lastFirst ? parts.first : parts.last;
  // The size test comes first and makes the index below valid. For "Ann" and "Lee" the text must
  // have 3 + 1 + 3 = 7 bytes, a blank at index 3 and the tail from index 4.
  return text.size() == head.size() + 1 + tail.size() && text.substr(0, head.size()) == head &&
         text[head.size()] == ' ' && text.substr(head.size() + 1) == tail;
}

std::string indexKeyFor(std::string_view indexText) {
  if (indexText.empty()) return std::string(platform::IndexedCollation::kOtherTitle);
  // An ASCII character followed by another one (or nothing) is a whole character on its own; most
  // names start so, and need no character breaking.
  const auto ascii = [](char c) { return static_cast<unsigned char>(c) < 0x80; };
  // A non-ASCII byte in second place may start a combining mark that belongs to the first letter,
  // and "\r" may form one character with "\n"; both take the slower path below. Otherwise "anna"
  // gives "A" and "7up" gives "7".
  if (ascii(indexText[0]) && indexText[0] != '\r' && (indexText.size() == 1 || ascii(indexText[1]))) {
    char c = indexText[0];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return std::string(1, c);
  }
  return platform::toUpperCase(platform::firstCharacter(indexText));
}

std::optional<std::string> groupNameFor(std::string_view indexText) {
  return platform::IndexedCollation::current()->sectionTitleForKey(indexKeyFor(indexText));
}

}  // namespace zuvo

#pragma once
// Reads vCard 3.0 (RFC 2426) and 2.1 text into address-book people: N (family;given;...), FN, ORG
// (its first component), UID, EMAIL and TEL with their TYPE parameters (or 2.1's bare ones) as
// labels. Folded lines (a line break followed by a blank or tab) are joined first; values marked
// QUOTED-PRINTABLE (ENCODING=QUOTED-PRINTABLE or the bare 2.1 parameter) are decoded, their soft
// line breaks ("=" at the end of a line) joined, and a CHARSET parameter names the bytes' charset
// (UTF-8 when there is none; an unknown one is read as UTF-8); "\n", "\,", "\;" and "\\" are
// unescaped; property groups ("item1.TEL") are accepted. Other properties are ignored.
//
// The input is outside data: its size, the number of cards and the length of one unfolded line are
// capped, invalid UTF-8 is replaced, and a card without BEGIN/END or without anything usable is
// skipped; entries past kMaxValuesPerCard are dropped. A card with neither N nor ORG but with FN takes FN as its first
// name.

#include <cstddef>
#include <string_view>
#include <vector>

#include "platform/addressbook/AddressBookPerson.h"

namespace zuvo::platform {

struct VCardImportResult {
  std::vector<AddressBookPerson> people;  // in file order, record ids 0 (the book assigns them)
  std::size_t skippedCards = 0;           // cards that held nothing usable
  bool truncated = false;                 // the input passed a cap and the rest was not read
};

class VCardImport {
public:
  static constexpr std::size_t kMaxInputBytes = 16u << 20;
  static constexpr std::size_t kMaxCards = 100000;
  static constexpr std::size_t kMaxLineBytes = 64u << 10;
  static constexpr std::size_t kMaxValuesPerCard = 100;

  static VCardImportResult parse(std::string_view text);

  // The label a TEL or EMAIL entry gets for its TYPE parameters (lower-case).
  static std::string phoneLabel(const std::vector<std::string>& types);
  static std::string emailLabel(const std::vector<std::string>& types);
};

}  // namespace zuvo::platform

#pragma once
// The users the control stand-in has seen register, and the rule that finds the user a number names.
//
// Clients name other users loosely: session destinations and chat recipients carry the number as the
// sender's contacts hold it (digits in the sender's own national form, sometimes with a country
// prefix or punctuation), and the country code beside it is the sender's, not the recipient's. So a
// destination matches a registered user by digits:
//   1. "cc#number" takes cc as the country; a bare number takes the sender's country.
//   2. Only the digits of the number count; a number without digits matches nobody.
//   3. A user matches exactly when the digits of its registered number are the same, and loosely when,
//      with leading zeros dropped on both sides, one digit string ends with the other and the shorter
//      has at least 7 digits (a country prefix or trunk zero on either side, a local number).
//   4. Exact beats loose; within each, a user of the same country beats one of another country;
//      among equals the one registered first wins.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "services/UserNumber.h"

namespace zuvo::services {

class NumberDirectory {
public:
  // The shortest digit string that may match a longer one by its end.
  static constexpr std::size_t kMinLooseDigits = 7;

  // Remembers a user; adding a known user again changes nothing.
  void add(const UserNumber& user);
  bool contains(const std::string& key) const { return index_.count(key) != 0; }
  const std::vector<UserNumber>& users() const { return users_; }
  std::size_t size() const { return users_.size(); }

  // The user `destination` names, by the rule above; `senderCountry` is the sender's country code.
  std::optional<UserNumber> match(std::string_view destination, std::string_view senderCountry) const;

  // How a destination that matched nobody is reported back: "cc#digits" (lower-case country).
  static std::string unknownPeerText(std::string_view destination, std::string_view senderCountry);

  // The characters "0" to "9" of a text, in order.
  static std::string digitsOf(std::string_view text);

private:
  std::vector<UserNumber> users_;
  std::unordered_map<std::string, std::size_t> index_;
};

}  // namespace zuvo::services

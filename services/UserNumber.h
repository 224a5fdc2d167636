#pragma once
// A user of the service as the control stand-in knows it: the country code and phone number the user
// registered with, kept exactly as sent.

#include <string>

namespace zuvo::services {

struct UserNumber {
  std::string countryCode;
  std::string phoneNumber;

  // "countryCode#phoneNumber": the user's key, the same text as the identity in its punch datagrams.
  std::string key() const { return countryCode + "#" + phoneNumber; }
  bool operator==(const UserNumber&) const = default;
};

}  // namespace zuvo::services

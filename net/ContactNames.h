#pragma once
// Names of the contacts store, by stripped number: the control channel names peers that do not use
// the service. Numbers come from the server; the store binds them as parameters, never into SQL text.

#include <optional>
#include <string>

namespace zuvo {

class ContactNames {
public:
  virtual ~ContactNames() = default;
  // The full name of the person with this stripped number, or nothing.
  virtual std::optional<std::string> lookupPhoneNumberAsFullName(const std::string& strippedNumber) = 0;
};

}  // namespace zuvo

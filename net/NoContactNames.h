#pragma once

#include "net/ContactNames.h"

namespace zuvo {

// Knows no one: every number stands for itself. Serves until the contacts store installs itself.
class NoContactNames final : public ContactNames {
public:
  std::optional<std::string> lookupPhoneNumberAsFullName(const std::string&) override { return std::nullopt; }
};

}  // namespace zuvo

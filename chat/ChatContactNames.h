#pragma once
// How the chat manager reaches the names of people in the contacts store. The store installs its
// own answer at start-up; until then (and in tests that install nothing) every number is unknown,
// and the manager names a person by the number itself.

#include <optional>
#include <string>

namespace zuvo {

class ChatContactNames {
public:
  struct Name {
    std::string firstName;
    std::string lastName;
  };

  virtual ~ChatContactNames() = default;
  // The person with this number (in stripped form); nullopt when the store does not know it.
  virtual std::optional<Name> lookupPhoneNumber(const std::string& strippedNumber) = 0;
  // The full name of the person with this number; nullopt when unknown.
  virtual std::optional<std::string> lookupPhoneNumberAsFullName(const std::string& number) = 0;
};

// Knows nobody.
class NoChatContactNames final : public ChatContactNames {
public:
  std::optional<Name> lookupPhoneNumber(const std::string&) override { return std::nullopt; }
  std::optional<std::string> lookupPhoneNumberAsFullName(const std::string&) override { return std::nullopt; }
};

}  // namespace zuvo

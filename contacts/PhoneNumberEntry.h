#pragma once
// The entry rules for the own phone number on the profile screen: an example number of the region
// as the field's placeholder, and a check of each proposed text against the length of a complete
// number of that region.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zuvo {

// What a keystroke check answers.
enum KeyStrokeResult : std::int32_t {
  kKeyStrokeRefuse = 0,    // play the error sound and refuse the change
  kKeyStrokeAccept = 1,    // take the change; the number is not complete yet
  kKeyStrokeComplete = 2,  // take the change; the number is complete
};

struct PhoneNumberEntryRule {
  std::optional<std::string> placeHolder;  // absent for a region without a row
  std::int32_t allowedDigits = 0;          // 0 for a region without a row
  bool supported = false;
};

// The rule of a region (two-letter code, compared ignoring case); unsupported regions give the
// empty rule.
PhoneNumberEntryRule phoneNumberEntryRuleForCountry(std::string_view countryCode);

// The keystroke check for a proposed field text, counted in characters (code points).
std::int32_t checkPhoneNumberKeyStroke(std::int32_t allowedDigits, std::string_view countryCode,
                                       std::string_view proposedText);

class PhoneNumberEntry {
public:
  // Reads the own country code as stored now (nullopt when none is stored).
  using CountryCodeSource = std::function<std::optional<std::string>()>;

  // For the own country code stored in the preferences; fills the fields at once, as
  // calculatePhoneNumberByCountry() does.
  PhoneNumberEntry();
  // The same with another source of the country code (tests).
  explicit PhoneNumberEntry(CountryCodeSource countryCode);

  // Fills both fields for the own country code as stored now; the profile screen calls it again
  // after the user picks another region. A region without a row keeps the previous placeholder.
  void calculatePhoneNumberByCountry();

  const std::optional<std::string>& getPlaceHolder() const { return placeHolder_; }
  std::int32_t allowedDigits() const { return allowedDigits_; }

  // 0 refuse, 1 accept, 2 accept and the number is complete.
  std::int32_t checkKeyStroke(std::string_view proposedText) const;

private:
  CountryCodeSource countryCodeSource_;
  std::string countryCode_;
  std::optional<std::string> placeHolder_;
  std::int32_t allowedDigits_ = 0;
};

}  // namespace zuvo

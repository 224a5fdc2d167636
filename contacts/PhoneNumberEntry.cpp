/*
 * Supplies the length and example number of a region's phone numbers and judges each proposed
 * field text by that length. A PhoneNumberEntry copies the row for the own country code into its
 * fields on construction and on every recalculation. The keystroke check reads only those fields,
 * so a newly stored country code has no effect until calculatePhoneNumberByCountry() runs again.
 */
#include "contacts/PhoneNumberEntry.h"

#include <array>
#include <cctype>

#include "contacts/PhoneContacts.h"
#include "platform/base/Log.h"
#include "platform/base/Text.h"

namespace zuvo {

namespace {

struct RegionRow {
  const char* region;
  const char* placeHolder;
  std::int32_t allowedDigits;
};

// The regions the region picker offers, in the order they are tested.
constexpr std::array<RegionRow, 14> kRegions = {{
    {"US", "5551234567", 10},
    {"CA", "5551234567", 10},
    {"GB", "7599123456", 10},
    {"KR", "01044445555", 11},
    {"JP", "09044445555", 11},
    {"MX", "1234567890", 10},
    {"SG", "83334444", 8},
    {"ES", "611222333", 9},
    {"FR", "0611222333", 10},
    {"IT", "3123456789", 10},
    {"BR", "1171234567", 10},
    {"IN", "9891234567", 10},
    {"SA", "501234567", 9},
    {"CN", "13901234567", 11},
}};

// The casts to unsigned char matter: std::tolower is undefined for a negative char, which a
// non-ASCII byte can be.
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

}  // namespace

PhoneNumberEntryRule phoneNumberEntryRuleForCountry(std::string_view countryCode) {
  PhoneNumberEntryRule rule;
  for (const RegionRow& row : kRegions) {
    if (equalsIgnoringAsciiCase(row.region, countryCode)) {
      rule.placeHolder = row.placeHolder;
      rule.allowedDigits = row.allowedDigits;
      rule.supported = true;
    }
  }
  return rule;
}

// With 10 allowed digits, 9 characters are accepted, 10 complete the number and 11 are refused. An
// allowance of 0 refuses every non-empty text.
std::int32_t checkPhoneNumberKeyStroke(std::int32_t allowedDigits, std::string_view countryCode,
                                       std::string_view proposedText) {
  const auto n = static_cast<std::int64_t>(platform::codePointCount(proposedText));
  if (n == allowedDigits) return kKeyStrokeComplete;
  if (n > allowedDigits) return kKeyStrokeRefuse;
  // A US national number never starts with a trunk or country prefix digit.
  if (n == 1 && equalsIgnoringAsciiCase(countryCode, "us") && (proposedText == "0" || proposedText == "1")) {
    return kKeyStrokeRefuse;
  }
  return kKeyStrokeAccept;
}

PhoneNumberEntry::PhoneNumberEntry() : PhoneNumberEntry([] { return PhoneContacts::getMyCountryCode(); }) {}

PhoneNumberEntry::PhoneNumberEntry(CountryCodeSource countryCode) : countryCodeSource_(std::move(countryCode)) {
  calculatePhoneNumberByCountry();
}

void PhoneNumberEntry::calculatePhoneNumberByCountry() {
  // An empty source and a code that is not stored both become "", which matches no row.
  countryCode_ = countryCodeSource_ ? countryCodeSource_().value_or("") : "";
  // Reset before the lookup, so that a region without a row does not go on with the previous
  // region's length.
  allowedDigits_ = 0;
  const PhoneNumberEntryRule rule = phoneNumberEntryRuleForCountry(countryCode_);
  if (rule.supported) {
    placeHolder_ = rule.placeHolder;
    allowedDigits_ = rule.allowedDigits;
  }
  platform::logInfo("PhoneNumberEntry", countryCode_ + ": Supported:" + (rule.supported ? "1" : "0"));
}

std::int32_t PhoneNumberEntry::checkKeyStroke(std::string_view proposedText) const {
  return checkPhoneNumberKeyStroke(allowedDigits_, countryCode_, proposedText);
}

}  // namespace zuvo

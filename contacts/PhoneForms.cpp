/*
 * Derives the stored forms of a number from the user's own number and country, which
 * OwnIdentity::current reads once so that many numbers can be converted against the same values.
 */
#include "contacts/PhoneForms.h"

#include "contacts/Md5HexString.h"
#include "contacts/PhoneContacts.h"
#include "platform/base/Crypto.h"

namespace zuvo {

OwnIdentity OwnIdentity::current() {
  OwnIdentity own;
  own.userNumber = PhoneContacts::getMyNumber();
  auto country = PhoneContacts::getMyCountryCode();
  // Only an absent country code leads to the guess; a stored empty one is kept.
  if (!country) country = PhoneContacts::guessMyCountryCode();
  own.country = country.value_or(std::string());
  for (char& c : own.country)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return own;
}

std::string lowerCaseMd5(std::string_view text) {
  // md5HexString's digits, written in lower case directly (it too hashes up to a first NUL).
  const size_t zero = text.find('\0');
  if (zero != std::string_view::npos) text = text.substr(0, zero);
  return platform::hexString(platform::md5Digest(text), /*upperCase=*/false);
}

PhoneForms phoneFormsFor(std::string_view fullNumber, const OwnIdentity& own) {
  PhoneForms forms;
  forms.stripped = PhoneContacts::canonicalize(fullNumber, own.userNumber, own.country);
  forms.globalized = PhoneContacts::canonicalizeWithCountry(own.country, fullNumber);
  // The hash covers the country part too: "+1 415 555 0100" in "us" is hashed as "us#4155550100".
  forms.hash = lowerCaseMd5(forms.globalized);
  return forms;
}

std::string ownNumberHash(const OwnIdentity& own) {
  // Without an own number this is the hash of the country and "#" alone, not an empty text.
  return lowerCaseMd5(PhoneContacts::canonicalizeWithCountry(own.country, own.userNumber.value_or(std::string())));
}

}  // namespace zuvo

/*
 * Keeps the user's identity in the preferences and reduces phone numbers to comparable forms. A
 * number is first stripped to its digits, then trimmed by its country's rule and joined to the
 * country code with "#". The stripped form is derived from that result: canonicalize cuts off the
 * country part and fills a short number from the front of the context. Both forms thus depend on
 * the same trimming rules, and changing one alters the hashes and comparisons built on them.
 */
#include "contacts/PhoneContacts.h"

#include <cstddef>

#include "platform/base/Text.h"
#include "platform/foundation/Preferences.h"

namespace zuvo {

using platform::Preferences;

namespace {

std::string asciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The first `count` code points of a UTF-8 text.
std::string_view leadingCodePoints(std::string_view text, std::size_t count) {
  std::size_t pos = 0;
  while (pos < text.size() && count > 0) {
    // Steps over the lead byte, then over its continuation bytes (binary 10xxxxxx), so the cut
    // never splits a character.
    ++pos;
    while (pos < text.size() && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80) ++pos;
    --count;
  }
  return text.substr(0, pos);
}

// The per-country trimming of the national digits; `d` holds digits only.
std::string trimForCountry(const std::string& c, const std::string& d) {
  // Most rules test the exact length together with the prefix, so a national number that merely
  // begins with the same digits stays whole. For "us", "14155550100" becomes "4155550100", while
  // ten digits are kept as they are.
  const std::size_t n = d.size();
  if (c == "us") {
    if (n == 11 && startsWith(d, "1")) return d.substr(1);
  } else if (c == "gb") {
    // The last ten digits drop either prefix: "447700900123" and "07700900123" both give
    // "7700900123".
    if (n >= 10) return d.substr(n - 10);
  } else if (c == "kr") {
    // The country prefix is replaced by the trunk zero: "821012345678" becomes "01012345678".
    if (n == 12 && startsWith(d, "82")) return "0" + d.substr(2);
  } else if (c == "mx") {
    if (n == 12 && startsWith(d, "52")) return d.substr(2);
  } else if (c == "sg") {
    if (n == 10 && startsWith(d, "65")) return d.substr(2);
  } else if (c == "es") {
    if (n == 11 && startsWith(d, "34")) return d.substr(2);
  } else if (c == "it") {
    if (n == 12 && startsWith(d, "39")) return d.substr(2);
  } else if (c == "in") {
    if (n == 12 && startsWith(d, "91")) return d.substr(2);
  } else if (c == "br") {
    // Eight digits lack an area code and get "11" in front, which makes them as long as a
    // twelve-digit number without its "55".
    if (n == 8) return "11" + d;
    if (n == 12 && startsWith(d, "55")) return d.substr(2);
  } else if (c == "sa") {
    // Both spellings meet in nine digits: "0501234567" and "966501234567" give "501234567".
    if (n == 10 && startsWith(d, "0")) return d.substr(1);
    if (n == 12 && startsWith(d, "966")) return d.substr(3);
  } else if (c == "cn") {
    if (n == 13 && startsWith(d, "86")) return d.substr(2);
  }
  return d;
}

void storeText(std::string_view key, const std::string& value) {
  Preferences& prefs = Preferences::standard();
  prefs.setString(key, value);
  prefs.synchronize();
}

}  // namespace

bool PhoneContacts::isPhoneContactsEnabled() {
  return Preferences::standard().boolForKey(kPhoneContactsKey).value_or(false);
}

void PhoneContacts::setPhoneNumber(const std::string& number) {
  Preferences& prefs = Preferences::standard();
  // Number and flag are both set before the one synchronize, so they are made durable together.
  prefs.setString(kMyPhoneNumberKey, number);
  prefs.setBool(kPhoneContactsKey, true);
  prefs.synchronize();
}

std::optional<std::string> PhoneContacts::getMyNumber() {
  return Preferences::standard().stringForKey(kMyPhoneNumberKey);
}

void PhoneContacts::setFirstName(const std::string& name) { storeText(kMyFirstNameKey, name); }

void PhoneContacts::setLastName(const std::string& name) { storeText(kMyLastNameKey, name); }

void PhoneContacts::setMyCountryCode(const std::string& countryCode) { storeText(kMyCountryCodeKey, countryCode); }

std::optional<std::string> PhoneContacts::getMyCountryCode() {
  return Preferences::standard().stringForKey(kMyCountryCodeKey);
}

std::optional<std::string> PhoneContacts::guessMyCountryCode() {
  auto region = platform::currentLocaleRegionCode();
  if (!region || region->empty()) return std::nullopt;
  return asciiLower(*region);
}

std::string PhoneContacts::strip(std::string_view text) {
  // Bytes of multi-byte UTF-8 characters are never ASCII digits, so a byte walk drops them whole.
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (canBeInputByPhonePad(static_cast<unsigned char>(c))) out.push_back(c);
  }
  return out;
}

std::string PhoneContacts::strip(const std::optional<std::string>& text) {
  return text ? strip(std::string_view(*text)) : std::string();
}

bool PhoneContacts::canBeInputByPhonePad(char32_t character) { return character >= U'0' && character <= U'9'; }

bool PhoneContacts::sanityCheckNumber(const std::optional<std::string>& number) { return number && !number->empty(); }

bool PhoneContacts::sanityCheckCountryCode(const std::optional<std::string>& countryCode) {
  return countryCode && platform::codePointCount(*countryCode) == 2;
}

std::string PhoneContacts::toStringWithCountry(std::string_view country, std::string_view number) {
  std::string out;
  out.reserve(country.size() + 1 + number.size());
  out.append(country).append("#").append(number);
  return out;
}

std::string PhoneContacts::canonicalizeWithCountry(std::string_view country, std::string_view number) {
  std::string c = asciiLower(country);
  const std::string d = strip(number);
  // Unusable input is not rejected but joined untrimmed: country "us" without digits gives "us#",
  // and an empty country gives "#" and the digits.
  if (!sanityCheckCountryCode(c) || !sanityCheckNumber(d)) return toStringWithCountry(c, d);
  // Canadian numbers take the "us" rule and code, so the same number entered under either country
  // has one globalized form.
  if (c == "ca") c = "us";
  return toStringWithCountry(c, trimForCountry(c, d));
}

std::string PhoneContacts::canonicalize(std::string_view number, const std::optional<std::string>& context) {
  return canonicalize(number, context, getMyCountryCode());
}

std::string PhoneContacts::canonicalize(std::string_view number, const std::optional<std::string>& context,
                                        const std::optional<std::string>& ownCountryCode) {
  const std::string own = ownCountryCode.value_or(std::string());
  const std::string g = canonicalizeWithCountry(own, number);
  // The digits after "#". With a two-letter own country this is g without its first three
  // characters; with no usable own country it still keeps every digit instead of cutting into them.
  const std::string r = g.substr(g.find('#') + 1);
  // Korean numbers of ten or more digits count as complete; a longer context would otherwise put
  // extra digits in front of them.
  if (asciiLower(own) == "kr" && r.size() > 9) return r;
  if (!context) return r;
  const std::size_t contextLength = platform::codePointCount(*context);
  if (contextLength > r.size()) {
    // Borrows only the missing length: with own country "us" and context "4155550100", "555-1234"
    // has seven digits, takes "415" and becomes "4155551234".
    std::string out(leadingCodePoints(*context, contextLength - r.size()));
    out += r;
    return out;
  }
  return r;
}

}  // namespace zuvo

#pragma once
// The user's own identity (number, country code, names) in the preferences, and the two canonical
// forms every phone number is brought into before it is compared, hashed or sent:
// - the globalized form "cc#digits": lower-case country code, "#", the national digits after a
//   per-country trimming of country and trunk prefixes (stored, hashed for the lookup service);
// - the stripped form: the national digits in the user's own country, completed at the front from
//   the own number when shorter (chat participants, chat ids, name lookups).
// Class operations only; callable from any thread (the preferences store is thread-safe).

#include <optional>
#include <string>
#include <string_view>

namespace zuvo {

class PhoneContacts {
public:
  // Preference keys.
  static constexpr std::string_view kPhoneContactsKey = "phoneContacts";
  static constexpr std::string_view kMyPhoneNumberKey = "myPhoneNumber";
  static constexpr std::string_view kMyFirstNameKey = "myFirstName";
  static constexpr std::string_view kMyLastNameKey = "myLastName";
  static constexpr std::string_view kMyCountryCodeKey = "myCountryCode";

  // "phoneContacts" is set: a number was stored before.
  static bool isPhoneContactsEnabled();
  // Each setter stores its value and makes the preferences durable before it returns.
  static void setPhoneNumber(const std::string& number);  // also sets "phoneContacts"
  static std::optional<std::string> getMyNumber();
  static void setFirstName(const std::string& name);
  static void setLastName(const std::string& name);
  static void setMyCountryCode(const std::string& countryCode);
  static std::optional<std::string> getMyCountryCode();
  // The current locale's region, lower-cased; nothing when the locale names no region.
  static std::optional<std::string> guessMyCountryCode();

  // The characters "0" to "9" of the text, in order; everything else is dropped.
  static std::string strip(std::string_view text);
  static std::string strip(const std::optional<std::string>& text);
  static std::string strip(const std::string& text) { return strip(std::string_view(text)); }
  static std::string strip(const char* text) { return strip(std::string_view(text)); }
  static bool canBeInputByPhonePad(char32_t character);
  // Present and at least one character long.
  static bool sanityCheckNumber(const std::optional<std::string>& number);
  // Present and exactly two characters long.
  static bool sanityCheckCountryCode(const std::optional<std::string>& countryCode);
  // "<country>#<number>".
  static std::string toStringWithCountry(std::string_view country, std::string_view number);

  // The globalized form of a number as written anywhere.
  static std::string canonicalizeWithCountry(std::string_view country, std::string_view number);
  // The stripped form, in the stored own country, completed from `context` (callers pass the own
  // number).
  static std::string canonicalize(std::string_view number, const std::optional<std::string>& context);
  // The same with an explicit own country code (the stored one is read by the overload above).
  static std::string canonicalize(std::string_view number, const std::optional<std::string>& context,
                                  const std::optional<std::string>& ownCountryCode);
};

}  // namespace zuvo

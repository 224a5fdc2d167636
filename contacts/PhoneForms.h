#pragma once
// The forms in which the contacts store keeps a number besides the number as written: the stripped
// form (completed from the own number), the globalized form in the own country, and the
// lower-case MD5 of the globalized form, which is all the lookup service ever sees.

#include <optional>
#include <string>
#include <string_view>

namespace zuvo {

struct PhoneForms {
  std::string stripped;
  std::string globalized;
  std::string hash;
};

// The user's own number and country code as the contacts code uses them.
struct OwnIdentity {
  std::optional<std::string> userNumber;
  std::string country;

  // The stored own number, and the stored own country code or else the locale's region, lower-cased.
  static OwnIdentity current();
};

PhoneForms phoneFormsFor(std::string_view fullNumber, const OwnIdentity& own);

// md5HexString lower-cased.
std::string lowerCaseMd5(std::string_view text);

// The hash of the own globalized number ("me" of a lookup).
std::string ownNumberHash(const OwnIdentity& own);

}  // namespace zuvo

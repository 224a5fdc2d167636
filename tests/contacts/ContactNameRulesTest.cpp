/*
 * Checks the rules that turn an address book entry into stored text: the names with their index
 * letter, and the three forms of a phone number. Each person built from a row goes through
 * contactNamesFor and groupNameFor, then through contactNamePartsFor and isFullNameOf, which must
 * agree with the first result. The phone tests work in a temporary home, where
 * OwnIdentity::current() picks up the own country and number or falls back to the locale.
 */
#include "contacts/ContactNameRules.h"

#include <gtest/gtest.h>

#include "contacts/Md5HexString.h"
#include "contacts/PhoneContacts.h"
#include "contacts/PhoneForms.h"
#include "platform/base/Text.h"
#include "platform/foundation/ScopedHome.h"
#include "tests/support/TempDir.h"

namespace zuvo {
namespace {

using platform::CompositeNameFormat;
using std::nullopt;
using std::optional;
using std::string;

TEST(ContactNameRulesTest, EachKindOfEntryGetsItsNames) {
  platform::ScopedLocale locale("en_US");
  // An entry with no usable name leaves wantFull, wantFirst and wantLast all unset. An entry known
  // by a single name wants an empty first name and that name in wantLast.
  struct Row {
    const char* what;
    optional<string> first, last, org;
    std::vector<string> emails, phones;
    CompositeNameFormat format;
    optional<string> wantFirst, wantLast, wantFull;
    string wantGroup;
  };
  const auto F = CompositeNameFormat::FirstNameFirst;
  const auto L = CompositeNameFormat::LastNameFirst;
  // Person names win over the organisation, that over an e-mail address, and that over a number.
  // The group follows the last name in both formats, so Ana Silva is under S even when shown first
  // name first. The accent of émile is folded to E, and a leading digit, a plus sign or no name
  // gives #.
  const Row rows[] = {
      {"both, first name first", "Ana", "Silva", "Acme", {"a@x.org"}, {"555"}, F, "Ana", "Silva", "Ana Silva", "S"},
      {"both, last name first", "Ana", "Silva", nullopt, {}, {}, L, "Ana", "Silva", "Silva Ana", "S"},
      {"last only", nullopt, "silva", nullopt, {}, {}, F, "", "silva", "silva", "S"},
      {"first only", "émile", nullopt, nullopt, {}, {}, F, "", "émile", "émile", "E"},
      {"an empty first name counts as none", "", "Lee", nullopt, {}, {}, F, "", "Lee", "Lee", "L"},
      {"organisation", nullopt, nullopt, "Acme", {"a@x.org"}, {}, F, "", "Acme", "Acme", "A"},
      {"e-mail", nullopt, nullopt, nullopt, {"zed@x.org", "b@x.org"}, {"555"}, F, "", "zed@x.org", "zed@x.org", "Z"},
      {"number", nullopt, nullopt, nullopt, {}, {"+1 555 0100", "2"}, F, "", "+1 555 0100", "+1 555 0100", "#"},
      {"a name that starts with a digit", "3M", nullopt, nullopt, {}, {}, F, "", "3M", "3M", "#"},
      {"nothing", nullopt, nullopt, nullopt, {}, {}, F, nullopt, nullopt, nullopt, "#"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    platform::AddressBookPerson p;
    p.firstName = r.first;
    p.lastName = r.last;
    p.organization = r.org;
    for (const auto& e : r.emails) p.emailAddresses.push_back({0, "home", e});
    for (const auto& n : r.phones) p.phoneNumbers.push_back({0, "mobile", n});
    const ContactNames names = contactNamesFor(p, r.format);
    EXPECT_EQ(names.firstName, r.wantFirst);
    EXPECT_EQ(names.lastName, r.wantLast);
    EXPECT_EQ(names.fullName, r.wantFull);
    EXPECT_EQ(groupNameFor(names.indexText), r.wantGroup);
    // The parts the sync compares the store with name the same.
    const ContactNameParts parts = contactNamePartsFor(p);
    EXPECT_EQ(parts.named, r.wantFull.has_value());
    if (r.wantFull) {
      // The wanted parts may be dereferenced here because each row with a full name also sets both
      // of them.
      EXPECT_EQ(parts.first, *r.wantFirst);
      EXPECT_EQ(parts.last, *r.wantLast);
      EXPECT_TRUE(isFullNameOf(*r.wantFull, parts, r.format));
      EXPECT_FALSE(isFullNameOf(*r.wantFull + " ", parts, r.format));
      EXPECT_FALSE(isFullNameOf(r.wantFull->substr(1), parts, r.format));
    }
  }
}

TEST(ContactNameRulesTest, FullNamesKeepOneBlankEvenWithAnEmptyPart) {
  // For the same person contactNamesFor gives Lee without a blank, so single names cannot simply
  // go through this join.
  EXPECT_EQ(fullNameFromFirstName("", "Lee", CompositeNameFormat::FirstNameFirst), " Lee");
  EXPECT_EQ(fullNameFromFirstName("", "Lee", CompositeNameFormat::LastNameFirst), "Lee ");
  EXPECT_EQ(fullNameFromFirstName("Ann", "Lee", CompositeNameFormat::LastNameFirst), "Lee Ann");
  EXPECT_EQ(indexKeyFor(""), "#");
  // The key is upper-cased but keeps its accent, unlike the group letter above, where é ends under
  // E.
  EXPECT_EQ(indexKeyFor("ñandú"), "Ñ");
  const ContactNameParts both{true, true, "Ann", "Lee"};
  for (const char* other : {"Lee Ann", "AnnLee", "Ann_Lee", "Ann  Lee", "Ann Le", "Ann Leee"})
    EXPECT_FALSE(isFullNameOf(other, both, CompositeNameFormat::FirstNameFirst)) << other;
  EXPECT_FALSE(isFullNameOf("Ann Lee", both, CompositeNameFormat::LastNameFirst));
}

TEST(PhoneFormsTest, ANumberIsKeptInThreeForms) {
  zuvo::testing::TempDir dir;
  platform::ScopedHome home(dir.path());
  struct Row {
    const char* country;
    const char* own;
    const char* number;
    const char* stripped;
    const char* globalized;
  };
  // Row two parts the forms: 123-4567 borrows the leading 555 of the own number when stripped, but
  // is globalized as the bare us#1234567. A ca number is filed under us, and for kr the leading 82
  // becomes 0.
  const Row rows[] = {
      {"us", "5550000000", "+1 555 123 4567", "5551234567", "us#5551234567"},
      {"us", "5551234567", "123-4567", "5551234567", "us#1234567"},
      {"ca", "5550000000", "1-555-123-4567", "5551234567", "us#5551234567"},
      {"kr", "01011112222", "+82 10-4444-5555", "01044445555", "kr#01044445555"},
      {"gb", "7599000000", "+44 7599 123 456", "7599123456", "gb#7599123456"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.number);
    PhoneContacts::setMyCountryCode(r.country);
    PhoneContacts::setPhoneNumber(r.own);
    const PhoneForms forms = phoneFormsFor(r.number, OwnIdentity::current());
    EXPECT_EQ(forms.stripped, r.stripped);
    EXPECT_EQ(forms.globalized, r.globalized);
    // The hash is taken over the globalized form and kept in lower-case hex, so the digest is
    // lowered before comparing.
    std::string lower = md5HexString(r.globalized);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(forms.hash, lower);
    EXPECT_EQ(forms.hash.size(), 32u);
  }
}

TEST(PhoneFormsTest, WithoutAStoredCountryTheLocaleRegionIsUsed) {
  zuvo::testing::TempDir dir;
  platform::ScopedHome home(dir.path());
  platform::ScopedLocale locale("fr_FR");
  EXPECT_EQ(OwnIdentity::current().country, "fr");
  EXPECT_EQ(phoneFormsFor("06 11 22 23 33", OwnIdentity::current()).globalized, "fr#0611222333");
}

}  // namespace
}  // namespace zuvo

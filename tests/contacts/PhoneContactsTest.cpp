#include "contacts/PhoneContacts.h"

#include <gtest/gtest.h>

#include <random>

#include "contacts/PhoneNumberEntry.h"
#include "platform/base/Text.h"
#include "platform/foundation/Preferences.h"
#include "platform/foundation/ScopedHome.h"
#include "tests/support/TempDir.h"

namespace zuvo {
namespace {

using platform::Preferences;

TEST(PhoneContactsTest, StripKeepsOnlyPhonePadDigits) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"(555) 123-4567", "5551234567"},
      {"", ""},
      {"+1 555 123 4567", "15551234567"},
      {"abc", ""},
      {"\xD9\xA1\xD9\xA2\xD9\xA3"
       "4",
       "4"},  // Arabic-Indic one, two, three are not pad digits
      {"\xEF\xBC\x91\xEF\xBC\x92"
       "34",
       "34"},  // full-width one, two
      {"0#*9", "09"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(PhoneContacts::strip(c.in), c.out);
  }
  EXPECT_EQ(PhoneContacts::strip(std::optional<std::string>()), "");
  EXPECT_TRUE(PhoneContacts::canBeInputByPhonePad(U'0'));
  EXPECT_TRUE(PhoneContacts::canBeInputByPhonePad(U'9'));
  EXPECT_FALSE(PhoneContacts::canBeInputByPhonePad(U'+'));
  EXPECT_FALSE(PhoneContacts::canBeInputByPhonePad(U'\x0661'));
}

TEST(PhoneContactsTest, SanityChecksCountCharacters) {
  EXPECT_TRUE(PhoneContacts::sanityCheckCountryCode(std::string("us")));
  EXPECT_TRUE(PhoneContacts::sanityCheckCountryCode(std::string("\xC3\xA9x")));  // two characters, three bytes
  EXPECT_FALSE(PhoneContacts::sanityCheckCountryCode(std::string("usa")));
  EXPECT_FALSE(PhoneContacts::sanityCheckCountryCode(std::string("u")));
  EXPECT_FALSE(PhoneContacts::sanityCheckCountryCode(std::nullopt));
  EXPECT_TRUE(PhoneContacts::sanityCheckNumber(std::string("1")));
  EXPECT_FALSE(PhoneContacts::sanityCheckNumber(std::string()));
  EXPECT_FALSE(PhoneContacts::sanityCheckNumber(std::nullopt));
  EXPECT_EQ(PhoneContacts::toStringWithCountry("gb", "123"), "gb#123");
}

// Every worked example, and for each trimming row the digit count one below, at and one above the
// count the row asks for (and a wrong leading prefix at the right count).
TEST(PhoneContactsTest, GlobalizedFormByCountryRows) {
  struct Case {
    const char* country;
    const char* number;
    const char* globalized;
  };
  const Case cases[] = {
      // Worked examples.
      {"US", "+1 555 123 4567", "us#5551234567"},
      {"ca", "1-555-123-4567", "us#5551234567"},
      {"gb", "+44 7599 123 456", "gb#7599123456"},
      {"kr", "+82 10-4444-5555", "kr#01044445555"},
      {"br", "7123-4567", "br#1171234567"},
      {"sa", "+966 50 123 4567", "sa#501234567"},
      {"fr", "06 11 22 23 33", "fr#0611222333"},
      // No trimming when a sanity check fails; "ca" stays "ca" then.
      {"usa", "555-123-4567", "usa#5551234567"},
      {"ca", "no digits", "ca#"},
      {"", "15551234567", "#15551234567"},
      // us: 11 digits starting with 1.
      {"us", "1555123456", "us#1555123456"},
      {"us", "15551234567", "us#5551234567"},
      {"us", "155512345678", "us#155512345678"},
      {"us", "25551234567", "us#25551234567"},
      {"ca", "155512345678", "us#155512345678"},
      // gb: 10 or more digits keep the last 10.
      {"gb", "759912345", "gb#759912345"},
      {"gb", "7599123456", "gb#7599123456"},
      {"gb", "07599123456", "gb#7599123456"},
      {"gb", "00447599123456", "gb#7599123456"},
      // kr: 12 digits starting with 82 become "0" and the rest.
      {"kr", "82104444555", "kr#82104444555"},
      {"kr", "821044445555", "kr#01044445555"},
      {"kr", "8210444455556", "kr#8210444455556"},
      {"kr", "831044445555", "kr#831044445555"},
      // mx: 12 digits starting with 52.
      {"mx", "52123456789", "mx#52123456789"},
      {"mx", "521234567890", "mx#1234567890"},
      {"mx", "5212345678901", "mx#5212345678901"},
      {"mx", "531234567890", "mx#531234567890"},
      // sg: 10 digits starting with 65.
      {"sg", "658333444", "sg#658333444"},
      {"sg", "6583334444", "sg#83334444"},
      {"sg", "65833344445", "sg#65833344445"},
      {"sg", "6683334444", "sg#6683334444"},
      // es: 11 digits starting with 34.
      {"es", "3461122233", "es#3461122233"},
      {"es", "34611222333", "es#611222333"},
      {"es", "346112223334", "es#346112223334"},
      {"es", "35611222333", "es#35611222333"},
      // it: 12 digits starting with 39.
      {"it", "39312345678", "it#39312345678"},
      {"it", "393123456789", "it#3123456789"},
      {"it", "3931234567890", "it#3931234567890"},
      {"it", "383123456789", "it#383123456789"},
      // in: 12 digits starting with 91.
      {"in", "91989123456", "in#91989123456"},
      {"in", "919891234567", "in#9891234567"},
      {"in", "9198912345678", "in#9198912345678"},
      {"in", "929891234567", "in#929891234567"},
      // br: 8 digits gain "11"; 12 digits starting with 55 lose it; 10 digits stay whole.
      {"br", "7123456", "br#7123456"},
      {"br", "71234567", "br#1171234567"},
      {"br", "712345678", "br#712345678"},
      {"br", "1171234567", "br#1171234567"},
      {"br", "55117123456", "br#55117123456"},
      {"br", "551171234567", "br#1171234567"},
      {"br", "5511712345678", "br#5511712345678"},
      {"br", "561171234567", "br#561171234567"},
      // sa: 10 digits starting with 0; 12 digits starting with 966.
      {"sa", "050123456", "sa#050123456"},
      {"sa", "0501234567", "sa#501234567"},
      {"sa", "05012345678", "sa#05012345678"},
      {"sa", "5501234567", "sa#5501234567"},
      {"sa", "96650123456", "sa#96650123456"},
      {"sa", "966501234567", "sa#501234567"},
      {"sa", "9665012345678", "sa#9665012345678"},
      {"sa", "967501234567", "sa#967501234567"},
      // cn: 13 digits starting with 86.
      {"cn", "861390123456", "cn#861390123456"},
      {"cn", "8613901234567", "cn#13901234567"},
      {"cn", "86139012345678", "cn#86139012345678"},
      {"cn", "8713901234567", "cn#8713901234567"},
      // Countries without a row keep every digit.
      {"fr", "+33 6 11 22 23 33", "fr#33611222333"},
      {"jp", "+81 90-4444-5555", "jp#819044445555"},
      {"DE", "0049 30 1234", "de#0049301234"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.country) + " " + c.number);
    EXPECT_EQ(PhoneContacts::canonicalizeWithCountry(c.country, c.number), c.globalized);
  }
}

TEST(PhoneContactsTest, StrippedFormCompletesFromTheOwnNumber) {
  struct Case {
    const char* ownCountry;
    std::optional<std::string> ownNumber;
    const char* number;
    const char* stripped;
  };
  const Case cases[] = {
      // Worked examples.
      {"us", "5551234567", "123-4567", "5551234567"},
      {"us", "5551234567", "+1 555 123 4567", "5551234567"},
      {"us", "5551234567", "090-4444-5555", "09044445555"},
      {"kr", "01044445555", "+82 10-4444-5555", "01044445555"},
      {"kr", "01044445555", "4444-5555", "01044445555"},
      // A number without digits is the whole own number.
      {"us", "5551234567", "call me", "5551234567"},
      // Longer than the own number: the digits alone.
      {"gb", "7599123456", "+44 7599 123 456", "7599123456"},
      {"us", "5551234567", "55512345678", "55512345678"},
      // No own number, or one not longer than the digits: unchanged.
      {"us", std::nullopt, "123-4567", "1234567"},
      {"us", "1234567", "765-4321", "7654321"},
      // kr: more than nine digits are kept as they are; nine are completed.
      {"kr", "01044445555", "1044445555", "1044445555"},
      {"kr", "01044445555", "044445555", "01044445555"},
      {"KR", "01044445555", "1044445555", "1044445555"},
      // br: eight digits gain the area code first, then need no completion.
      {"br", "1171234567", "7123-4567", "1171234567"},
      // No own country stored: the digits are kept whole, none is cut off.
      {"", "5551234567", "123-4567", "5551234567"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.ownCountry) + " " + c.ownNumber.value_or("-") + " " + c.number);
    EXPECT_EQ(PhoneContacts::canonicalize(c.number, c.ownNumber, std::string(c.ownCountry)), c.stripped);
  }
}

// Chats are found by their participants' stripped numbers, so stripping a stripped number again
// must give it back. Checked for every region's example own number and for random own numbers of
// the lengths the entry rules accept, against numbers of every length.
TEST(PhoneContactsTest, StrippedFormIsIdempotentForOwnNumbersOfTheEntryRules) {
  const char* regions[] = {"us", "ca", "gb", "kr", "jp", "mx", "sg", "es", "fr", "it", "br", "in", "sa", "cn"};
  std::mt19937 rng(20260101);
  auto randomDigits = [&](int count) {
    std::string s;
    for (int i = 0; i < count; ++i) s.push_back(static_cast<char>('0' + rng() % 10));
    return s;
  };
  for (const char* region : regions) {
    const PhoneNumberEntryRule rule = phoneNumberEntryRuleForCountry(region);
    ASSERT_TRUE(rule.supported) << region;
    std::vector<std::string> ownNumbers{*rule.placeHolder};
    for (int i = 0; i < 20; ++i) {
      std::string own = randomDigits(rule.allowedDigits);
      // The entry rules refuse a leading 0 or 1 for "us".
      if (std::string(region) == "us" && (own[0] == '0' || own[0] == '1')) own[0] = '5';
      ownNumbers.push_back(own);
    }
    for (const std::string& own : ownNumbers) {
      std::vector<std::string> inputs{own, "+" + own, "", "no digits"};
      for (int length = 1; length <= 14; ++length) {
        for (int i = 0; i < 6; ++i) inputs.push_back(randomDigits(length));
        inputs.push_back(own.substr(own.size() > static_cast<size_t>(length) ? own.size() - length : 0));
      }
      for (const char* prefix : {"1", "44", "82", "52", "65", "34", "39", "91", "55", "966", "86", "0", "11"}) {
        inputs.push_back(prefix + own);
      }
      for (const std::string& input : inputs) {
        const std::string once = PhoneContacts::canonicalize(input, own, std::string(region));
        const std::string twice = PhoneContacts::canonicalize(once, own, std::string(region));
        ASSERT_EQ(twice, once) << region << " own " << own << " input " << input;
        // The stripped form holds digits only.
        ASSERT_EQ(PhoneContacts::strip(once), once);
      }
    }
  }
}

TEST(PhoneContactsTest, IdentityLivesDurablyInThePreferences) {
  testing::TempDir dir;
  {
    platform::ScopedHome home(dir.path());
    EXPECT_FALSE(PhoneContacts::isPhoneContactsEnabled());
    EXPECT_EQ(PhoneContacts::getMyNumber(), std::nullopt);
    EXPECT_EQ(PhoneContacts::getMyCountryCode(), std::nullopt);

    PhoneContacts::setMyCountryCode("us");
    PhoneContacts::setPhoneNumber("5551234567");
    PhoneContacts::setFirstName("Ada");
    PhoneContacts::setLastName("Lee");
    EXPECT_TRUE(PhoneContacts::isPhoneContactsEnabled());
    EXPECT_EQ(PhoneContacts::getMyNumber(), "5551234567");
    EXPECT_EQ(PhoneContacts::getMyCountryCode(), "us");
    // The stored country and number are the context of the stripped form.
    EXPECT_EQ(PhoneContacts::canonicalize("123-4567", PhoneContacts::getMyNumber()), "5551234567");

    // Each setter made the file durable before it returned: a second store reads it all back.
    Preferences copy;
    ASSERT_TRUE(copy.open(Preferences::standard().path()));
    EXPECT_EQ(copy.stringForKey("myPhoneNumber"), "5551234567");
    EXPECT_EQ(copy.boolForKey("phoneContacts"), true);
    EXPECT_EQ(copy.stringForKey("myFirstName"), "Ada");
    EXPECT_EQ(copy.stringForKey("myLastName"), "Lee");
    EXPECT_EQ(copy.stringForKey("myCountryCode"), "us");
    copy.close();
  }
}

TEST(PhoneContactsTest, GuessedCountryIsTheLocaleRegionInLowerCase) {
  {
    platform::ScopedLocale locale("en_GB");
    EXPECT_EQ(PhoneContacts::guessMyCountryCode(), "gb");
  }
  {
    platform::ScopedLocale locale("en");
    EXPECT_EQ(PhoneContacts::guessMyCountryCode(), std::nullopt);
  }
}

}  // namespace
}  // namespace zuvo

/*
 * Checks how phone number entry depends on a region, in three layers. A lookup turns a region code
 * into a rule with an example number and a digit limit. A judging function takes that limit, the
 * region and the text typed so far, and answers accept, complete or refuse. The entry object ties
 * both to a source for the stored region, which may be empty, and takes up a changed region when
 * it is told to recalculate.
 */
#include "contacts/PhoneNumberEntry.h"

#include <gtest/gtest.h>

#include "contacts/PhoneContacts.h"
#include "platform/base/Log.h"
#include "platform/foundation/ScopedHome.h"
#include "tests/support/TempDir.h"

namespace zuvo {
namespace {

TEST(PhoneNumberEntryTest, EveryRegionOfThePickerHasItsExampleAndLength) {
  struct Row {
    const char* region;
    const char* placeHolder;
    std::int32_t allowedDigits;
  };
  const Row rows[] = {
      {"us", "5551234567", 10},  {"ca", "5551234567", 10},  {"gb", "7599123456", 10}, {"kr", "01044445555", 11},
      {"jp", "09044445555", 11}, {"mx", "1234567890", 10},  {"sg", "83334444", 8},    {"es", "611222333", 9},
      {"fr", "0611222333", 10},  {"it", "3123456789", 10},  {"br", "1171234567", 10}, {"in", "9891234567", 10},
      {"sa", "501234567", 9},    {"cn", "13901234567", 11},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.region);
    // Each region is tried as written and in capitals. Subtracting 32 turns a lower-case ASCII
    // letter into its capital, so "us" becomes "US"; a new row therefore needs a two-letter
    // lower-case code.
    for (std::string code :
         {std::string(row.region), std::string{char(row.region[0] - 32), char(row.region[1] - 32)}}) {
      const PhoneNumberEntryRule rule = phoneNumberEntryRuleForCountry(code);
      EXPECT_TRUE(rule.supported);
      EXPECT_EQ(rule.placeHolder, row.placeHolder);
      EXPECT_EQ(rule.allowedDigits, row.allowedDigits);
      // The example itself is a complete number; one more digit is refused.
      EXPECT_EQ(checkPhoneNumberKeyStroke(rule.allowedDigits, code, row.placeHolder), kKeyStrokeComplete);
      EXPECT_EQ(checkPhoneNumberKeyStroke(rule.allowedDigits, code, std::string(row.placeHolder) + "9"),
                kKeyStrokeRefuse);
    }
  }
  // Codes of the wrong length are refused along with unlisted ones: "u" and "usa" must not match
  // "us" by a shared beginning.
  for (const char* unsupported : {"de", "", "u", "usa", "xx"}) {
    SCOPED_TRACE(unsupported);
    const PhoneNumberEntryRule rule = phoneNumberEntryRuleForCountry(unsupported);
    EXPECT_FALSE(rule.supported);
    EXPECT_EQ(rule.allowedDigits, 0);
    EXPECT_FALSE(rule.placeHolder.has_value());
  }
}

TEST(PhoneNumberEntryTest, KeyStrokesAreJudgedByCountAndTheUsPrefixRule) {
  struct Case {
    const char* country;
    const char* text;
    std::int32_t expected;
  };
  // Two checks overlap here. The count is compared with the limit, so for "us" nine digits are
  // accepted, ten complete the number and eleven are refused. A limit of 0, as for "de", makes the
  // empty text complete and one character too many.
  const Case cases[] = {
      {"us", "0", kKeyStrokeRefuse},
      {"us", "1", kKeyStrokeRefuse},
      {"US", "1", kKeyStrokeRefuse},
      {"us", "2", kKeyStrokeAccept},
      {"us", "", kKeyStrokeAccept},
      {"us", "555123456", kKeyStrokeAccept},
      {"us", "5551234567", kKeyStrokeComplete},
      {"us", "55512345678", kKeyStrokeRefuse},
      {"us", "10", kKeyStrokeAccept},  // the prefix rule looks at a one-character text only
      {"ca", "1", kKeyStrokeAccept},
      {"ca", "0", kKeyStrokeAccept},
      {"sg", "8333444", kKeyStrokeAccept},
      {"sg", "83334444", kKeyStrokeComplete},
      {"es", "611222333", kKeyStrokeComplete},
      {"kr", "0104444555", kKeyStrokeAccept},
      {"de", "", kKeyStrokeComplete},
      {"de", "1", kKeyStrokeRefuse},
      {"us", "٥٥٥١٢٣٤٥٦٧", kKeyStrokeComplete},  // characters are counted, not bytes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.country) + " '" + c.text + "'");
    // The region is passed beside its limit because the limit alone can't decide: "us" and "ca"
    // both allow 10 digits, yet a lone "1" is refused for the first and accepted for the second.
    EXPECT_EQ(checkPhoneNumberKeyStroke(phoneNumberEntryRuleForCountry(c.country).allowedDigits, c.country, c.text),
              c.expected);
  }
}

TEST(PhoneNumberEntryTest, RecalculatingSwitchesBothValuesAndKeepsThePlaceholderForUnknownRegions) {
  std::optional<std::string> stored = "us";
  platform::LogCapture log;
  // The lambda holds `stored` by reference, so each later assignment is what the next
  // recalculation reads. The log capture is created first because the support line is expected
  // without an explicit recalculation.
  PhoneNumberEntry entry([&] { return stored; });
  EXPECT_EQ(entry.getPlaceHolder(), "5551234567");
  EXPECT_EQ(entry.allowedDigits(), 10);
  EXPECT_EQ(entry.checkKeyStroke("1"), kKeyStrokeRefuse);
  EXPECT_TRUE(log.contains("us: Supported:1"));

  stored = "sg";
  entry.calculatePhoneNumberByCountry();
  EXPECT_EQ(entry.getPlaceHolder(), "83334444");
  EXPECT_EQ(entry.allowedDigits(), 8);
  // The same "1" was refused under "us", so this shows that the region used for judging changed
  // along with the limit.
  EXPECT_EQ(entry.checkKeyStroke("1"), kKeyStrokeAccept);
  EXPECT_EQ(entry.checkKeyStroke("83334444"), kKeyStrokeComplete);

  stored = "de";
  entry.calculatePhoneNumberByCountry();
  EXPECT_EQ(entry.getPlaceHolder(), "83334444");  // the example of the region set before
  EXPECT_EQ(entry.allowedDigits(), 0);
  EXPECT_EQ(entry.checkKeyStroke(""), kKeyStrokeComplete);
  EXPECT_EQ(entry.checkKeyStroke("4"), kKeyStrokeRefuse);
  EXPECT_TRUE(log.contains("de: Supported:0"));

  stored.reset();  // nothing stored at all
  // A new entry has no earlier region whose example it could keep, so its placeholder is empty,
  // unlike that of the entry above after "de".
  PhoneNumberEntry fresh([&] { return stored; });
  EXPECT_FALSE(fresh.getPlaceHolder().has_value());
  EXPECT_EQ(fresh.allowedDigits(), 0);
}

TEST(PhoneNumberEntryTest, DefaultEntryReadsTheStoredOwnCountry) {
  zuvo::testing::TempDir dir;
  // Set before the first country code is stored, so that the test works on its own home. Locals
  // are destroyed in reverse order, so the directory outlasts both the home override and the
  // entry.
  platform::ScopedHome home(dir.path());
  PhoneContacts::setMyCountryCode("gb");
  PhoneNumberEntry entry;
  EXPECT_EQ(entry.getPlaceHolder(), "7599123456");
  PhoneContacts::setMyCountryCode("us");
  entry.calculatePhoneNumberByCountry();
  EXPECT_EQ(entry.checkKeyStroke("0"), kKeyStrokeRefuse);
}

}  // namespace
}  // namespace zuvo

/*
 * Checks small text helpers: MD5 digests in both letter cases, random identifiers, date texts and
 * the translation of a fixed set of server texts. Each group compares exact strings, so a change
 * in letter case, spacing or punctuation fails. Results that depend on surroundings get those set
 * by the test: a locale and time zone for dates, and a table written to a temporary directory for
 * translations. The last test instead reads the application's own table, to find keys that have no
 * entry there.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <regex>
#include <set>

#include "contacts/DateTimeUtilities.h"
#include "contacts/Localizer.h"
#include "contacts/Md5HexString.h"
#include "contacts/PhoneForms.h"
#include "contacts/StringWithUUID.h"
#include "platform/base/Log.h"
#include "platform/base/Text.h"
#include "platform/foundation/Localized.h"
#include "tests/support/TempDir.h"

namespace zuvo {
namespace {

TEST(Md5HexStringTest, KnownDigestsInUpperCase) {
  // The text is a std::string because two cases hold a zero byte, which only an explicit length
  // can carry into the row. The seven bytes of "abc\0def" must give the digest of "abc", and
  // "\0abc" that of the empty text.
  struct Case {
    std::string text;
    const char* hex;
  };
  const Case cases[] = {
      {"", "D41D8CD98F00B204E9800998ECF8427E"},
      {"abc", "900150983CD24FB0D6963F7D28E17F72"},
      {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
      {"us#5551234567", "3B662EF0F076B112589C690B803DD700"},
      {"Zo\xC3\xAB", "FB44AF73417CF03C023D098E7F07C114"},                // UTF-8 bytes of "Zoë"
      {std::string("abc\0def", 7), "900150983CD24FB0D6963F7D28E17F72"},  // hashed up to the zero
      {std::string("\0abc", 4), "D41D8CD98F00B204E9800998ECF8427E"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hex);
    EXPECT_EQ(md5HexString(c.text), c.hex);
    std::string lower = c.hex;
    // std::tolower is defined only for EOF and values that fit an unsigned char, hence the inner
    // cast.
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_EQ(lowerCaseMd5(c.text), lower);
  }
}

TEST(StringWithUuidTest, FreshUpperCaseUuidsInStandardForm) {
  // The third group must start with 4, the mark of a random UUID, and the fourth with 8, 9, A or
  // B, its variant. Lower-case hex digits don't match.
  const std::regex form("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    const std::string id = stringWithUUID();
    ASSERT_EQ(id.size(), 36u);
    ASSERT_TRUE(std::regex_match(id, form)) << id;
    seen.insert(id);
  }
  // A set drops duplicates, so a size of 1000 means that no identifier came twice.
  EXPECT_EQ(seen.size(), 1000u);
}

TEST(DateTimeUtilitiesTest, MediumDateShortTimeInTheZoneOfEachCall) {
  platform::ScopedLocale locale("en_US", "UTC");
  const platform::Date date{1767268800.0};  // 2026-01-01 12:00 UTC
  // ICU puts a narrow no-break space before AM/PM.
  EXPECT_EQ(DateTimeUtilities::dateToLocalTimeString(date), "Jan 1, 2026, 12:00\u202FPM");
  // The date value stays the same while the zone changes: noon UTC is 21:00 in Tokyo (+9) and 4:00
  // in Los Angeles (-8 in January). A zone remembered from the first call would still print 12:00.
  platform::setTimeZoneOverride("Asia/Tokyo");
  EXPECT_EQ(DateTimeUtilities::dateToLocalTimeString(date), "Jan 1, 2026, 9:00\u202FPM");
  platform::setTimeZoneOverride("America/Los_Angeles");
  EXPECT_EQ(DateTimeUtilities::dateToLocalTimeString(date), "Jan 1, 2026, 4:00\u202FAM");
}

class LocalizerTest : public ::testing::Test {
protected:
  zuvo::testing::TempDir dir_;
};

TEST_F(LocalizerTest, OnlyTheFourServerTextsAreLookedUp) {
  // "Hello" has an entry although it is no server text. Without it, the "Hello" case below would
  // pass even if every text were looked up.
  zuvo::testing::TempDir::writeFile(dir_ / "de.json", R"({
    "This version of ZuVO is no longer supported. Please upgrade to the latest version.": "Veraltet",
    "Please upgrade ZuVO ASAP": "Bitte aktualisieren",
    "Last Incoming Call": "Letzter Anruf",
    "Selected Contacts": "Ausgewählte Kontakte",
    "Hello": "Hallo"
  })");
  const platform::Localized table(dir_ / "de.json");
  struct Case {
    const char* text;
    const char* expected;
  };
  // Lookup needs an exact match: a lower-case first letter or one trailing space is enough to get
  // the text back untranslated.
  const Case cases[] = {
      {"This version of ZuVO is no longer supported. Please upgrade to the latest version.", "Veraltet"},
      {"Please upgrade ZuVO ASAP", "Bitte aktualisieren"},
      {"Last Incoming Call", "Letzter Anruf"},
      {"Selected Contacts", "Ausgewählte Kontakte"},
      {"please upgrade ZuVO ASAP", "please upgrade ZuVO ASAP"},  // case matters
      {"Selected Contacts ", "Selected Contacts "},
      {"Hello", "Hello"},  // in the table, but not a server text
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Localizer::localize(c.text, table), c.expected);
  }
  // A known text without an entry shows the English text.
  EXPECT_EQ(Localizer::localize("Last Incoming Call", platform::Localized()), "Last Incoming Call");
  EXPECT_EQ(Localizer::localizeOptional(std::optional<std::string>()), std::nullopt);
}

TEST_F(LocalizerTest, TheApplicationsTableHoldsEveryKey) {
  const platform::Localized& table = platform::Localized::main();
  // The keys come from the localizer itself, so a server text added there without a table entry
  // fails here and is named.
  for (std::string_view key : Localizer::serverTexts()) EXPECT_TRUE(table.contains(key)) << key;
  EXPECT_TRUE(table.contains(Localizer::kFriendJoinedText));
  platform::LogCapture log;
  Localizer::localizedStringPlaceHolder();
  EXPECT_TRUE(log.contains("One of your friends has just joined ZuVO"));
}

}  // namespace
}  // namespace zuvo

/*
 * Checks how favourites and the country code of an older client are taken over from the
 * preferences. Favourites lie in two dictionaries joined by key, one with lists of numbers and one
 * with types, and an accepted entry becomes one call to the chat registry. The last test drives
 * the same takeover through the contacts manager's import.
 */
#include "contacts/LegacyClientFavoriteImporter.h"

#include <gtest/gtest.h>

#include "contacts/PhoneContacts.h"
#include "contacts/RecordingContactsChats.h"
#include "platform/base/Text.h"
#include "platform/foundation/Preferences.h"
#include "platform/foundation/ScopedHome.h"
#include "tests/contacts/ContactsTestSupport.h"
#include "tests/support/TempDir.h"

namespace zuvo {
namespace {

using platform::Value;
using platform::ValueArray;
using platform::ValueDict;

// The member order matters: home needs the directory's path, and prefs is bound once the temporary
// home is in place.
class LegacyClientFavoriteImporterTest : public ::testing::Test {
protected:
  zuvo::testing::TempDir dir;
  platform::ScopedHome home{dir.path()};
  RecordingContactsChats chats;
  platform::Preferences& prefs = platform::Preferences::standard();
};

// A takeover that finds nothing still counts as done.
TEST_F(LegacyClientFavoriteImporterTest, WithoutFavouritesOnlyTheFlagIsSet) {
  EXPECT_FALSE(LegacyClientFavoriteImporter::alreadyImportedFavorites());
  LegacyClientFavoriteImporter::importFavorites(&chats);
  EXPECT_TRUE(LegacyClientFavoriteImporter::alreadyImportedFavorites());
  EXPECT_TRUE(chats.numberCalls().empty());
}

TEST_F(LegacyClientFavoriteImporterTest, FavouritesBecomeChatsAndTheOddOnesAreSkipped) {
  // Only a and h pass. The type Facebook is refused in either spelling, d has no type, e has no
  // numbers and g is text instead of a list. One element that is not text, the 17 in f, rejects
  // the whole entry and not just that element.
  prefs.setDictionary(LegacyClientFavoriteImporter::kSavedFavListKey,
                      ValueDict{{"a", Value::array({"5551112222", "5553334444"})},
                                {"b", Value::array({"5550001111"})},
                                {"c", Value::array({"5550002222"})},
                                {"d", Value::array({"5550003333"})},
                                {"e", Value(ValueArray{})},
                                {"f", Value::array({"5550004444", 17})},
                                {"g", Value("5550005555")},
                                {"h", Value::array({"5553334444", "5551112222"})}});
  prefs.setDictionary(LegacyClientFavoriteImporter::kSavedFavTypeKey, ValueDict{{"a", "group"},
                                                                                {"b", "Facebook"},
                                                                                {"c", "FACEBOOK"},
                                                                                {"e", "group"},
                                                                                {"f", "group"},
                                                                                {"g", "group"},
                                                                                {"h", "phone"}});
  LegacyClientFavoriteImporter::importFavorites(&chats);
  // Numbers are handed over in their listed order, which is why a and h give two different calls
  // although their members are the same.
  EXPECT_EQ(chats.numberCalls(),
            (std::vector<std::vector<std::string>>{{"5551112222", "5553334444"}, {"5553334444", "5551112222"}}));
  EXPECT_EQ(chats.chats().size(), 1u);  // the same members end in one chat
  // The older client's dictionaries stay.
  EXPECT_TRUE(prefs.contains(LegacyClientFavoriteImporter::kSavedFavListKey));
}

TEST_F(LegacyClientFavoriteImporterTest, TheCountryCodeComesFromATwoLetterRegionOnly) {
  struct Case {
    const char* locale;
    std::optional<std::string> stored;
  };
  // A region that is not two letters, such as 419, is treated like no region: nothing is stored
  // and importCountryCode returns false.
  for (const Case& c : {Case{"fr_FR", "fr"}, Case{"es_419", std::nullopt}, Case{"en", std::nullopt}}) {
    SCOPED_TRACE(c.locale);
    // The fr case leaves its code behind, and the check that nothing is imported yet would fail in
    // the next round without this.
    prefs.remove(PhoneContacts::kMyCountryCodeKey);
    platform::ScopedLocale locale(c.locale);
    EXPECT_FALSE(LegacyClientFavoriteImporter::alreadyImportedCountryCode());
    EXPECT_EQ(LegacyClientFavoriteImporter::importCountryCode(), c.stored.has_value());
    EXPECT_EQ(PhoneContacts::getMyCountryCode(), c.stored);
    EXPECT_EQ(LegacyClientFavoriteImporter::alreadyImportedCountryCode(), c.stored.has_value());
  }
}

using FavouritesWithImportTest = zuvo::testing::ContactsFixture;

TEST_F(FavouritesWithImportTest, OnlyTheFirstFullImportTakesThemOver) {
  // Both dictionaries must be in place before the first import, which is the one that reads them.
  platform::Preferences::standard().setDictionary(LegacyClientFavoriteImporter::kSavedFavListKey,
                                                  ValueDict{{"a", Value::array({"5551112222"})}});
  platform::Preferences::standard().setDictionary(LegacyClientFavoriteImporter::kSavedFavTypeKey,
                                                  ValueDict{{"a", "group"}});
  makeManager();
  importNow(1);
  importNow(1);
  importNow(2);
  // Calls are counted, not chats: a repeated takeover would end in the same chat and go unnoticed
  // there. Each importNow settles the background work first, so the count is final.
  EXPECT_EQ(chats->numberCalls().size(), 1u);
}

}  // namespace
}  // namespace zuvo

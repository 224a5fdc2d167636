/*
 * Checks how a locale's collation sorts keys into titled index sections, with "#" last for keys
 * that fit no letter, and that the current collation follows the locale in force.
 */
#include "platform/addressbook/IndexedCollation.h"

#include <gtest/gtest.h>

#include "platform/base/Text.h"

namespace zuvo::platform {
namespace {

TEST(IndexedCollationTest, EnglishHasTheLettersThenHash) {
  IndexedCollation collation("en_US");
  const auto& titles = collation.sectionTitles();
  ASSERT_EQ(titles.size(), 27u);
  EXPECT_EQ(titles.front(), "A");
  EXPECT_EQ(titles[25], "Z");
  EXPECT_EQ(titles.back(), "#");
  EXPECT_EQ(collation.sectionIndexTitles(), titles);
}

TEST(IndexedCollationTest, KeysFallIntoTheirSections) {
  IndexedCollation collation("en_US");
  struct Case {
    const char* key;
    const char* title;
  };
  // Accented and stroked letters go to their base letter. Digits, signs, the empty key and letters
  // of a script that the locale doesn't list go to "#".
  const Case cases[] = {
      {"A", "A"}, {"M", "M"}, {"Z", "Z"}, {"É", "E"}, {"Ø", "O"}, {"Ł", "L"},
      {"1", "#"}, {"+", "#"}, {"#", "#"}, {"", "#"},  {"@", "#"}, {"Ж", "#"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(collation.sectionTitleForKey(c.key).value_or("<none>"), c.title) << c.key;
  }
}

TEST(IndexedCollationTest, OtherAlphabetsKeepTheirLettersAndLatin) {
  IndexedCollation russian("ru_RU");
  EXPECT_EQ(russian.sectionTitleForKey("Ж").value_or(""), "Ж");
  EXPECT_EQ(russian.sectionTitleForKey("B").value_or(""), "B");
  EXPECT_EQ(russian.sectionTitles().back(), "#");
}

TEST(IndexedCollationTest, CurrentFollowsTheLocale) {
  {
    // This override ends with the block, so the Russian one below isn't nested inside it.
    ScopedLocale locale("en_US");
    EXPECT_EQ(IndexedCollation::current()->localeIdentifier(), "en_US");
  }
  ScopedLocale locale("ru_RU");
  // The English collation handed out a moment ago must not be returned again.
  EXPECT_EQ(IndexedCollation::current()->localeIdentifier(), "ru_RU");
  EXPECT_EQ(IndexedCollation::current()->sectionTitleForKey("Ж").value_or(""), "Ж");
}

}  // namespace
}  // namespace zuvo::platform

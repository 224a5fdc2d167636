/*
 * Checks the layout of the home folder on disk, the clean-up that runs when it is created, and the
 * switch of the process from one home to another. The tests build their folders inside a TempDir.
 * HomeFolder is a value over a path, while ScopedHome changes shared state: the current home, the
 * current settings and the standard preferences. The last test nests two such scopes, so their
 * destructors must run in reverse order for each outer state to come back.
 */
#include "platform/foundation/HomeFolder.h"

#include <gtest/gtest.h>

#include "platform/foundation/Preferences.h"
#include "platform/foundation/ScopedHome.h"
#include "platform/foundation/Settings.h"
#include "tests/support/TempDir.h"

using namespace zuvo::platform;
using zuvo::testing::TempDir;

TEST(HomeFolderTest, CreateMakesTheFoldersAndPathsFollowTheLayout) {
  TempDir dir;
  HomeFolder home(dir / "home");
  ASSERT_TRUE(home.create());
  for (const char* sub : {"Documents", "tmp", "logs"}) EXPECT_TRUE(std::filesystem::is_directory(dir / "home" / sub));
  EXPECT_EQ(home.settingsPath(), dir / "home" / "settings.json");
  EXPECT_EQ(home.preferencesPath(), dir / "home" / "preferences.json");
  EXPECT_EQ(home.addressBookPath(), dir / "home" / "addressbook.json");
  EXPECT_EQ(home.analyticsPath(), dir / "home" / "analytics.jsonl");
  EXPECT_TRUE(home.create());  // again: nothing to do

  // With a regular file where the root should be, no folder can be made there, and create answers
  // false.
  TempDir::writeFile(dir / "file", "x");
  EXPECT_FALSE(HomeFolder(dir / "file").create());
}

// A process killed in the middle of an atomic write leaves its temporary behind, a readable copy of
// the data; creating the home at start removes them, and nothing else.
TEST(HomeFolderTest, CreateSweepsLeftOverTemporariesOfAtomicWrites) {
  TempDir dir;
  HomeFolder home(dir / "home");
  ASSERT_TRUE(home.create());
  const std::vector<std::filesystem::path> leftOvers = {
      dir / "home" / ".preferences.json.tmp-Ab12Cd", dir / "home" / ".addressbook.json.tmp-x9Y8z7",
      dir / "home" / "Documents" / ".notes.tmp-QQQQQQ"};
  // Near misses of the swept pattern: a suffix of five characters instead of six, a name without
  // the leading dot, a dot file without the ".tmp-" part, and a full match inside the tmp folder.
  const std::vector<std::filesystem::path> kept = {
      dir / "home" / "preferences.json", dir / "home" / ".preferences.json.tmp-short",
      dir / "home" / "preferences.json.tmp-Ab12Cd", dir / "home" / ".hidden",
      dir / "home" / "tmp" / ".voice.tmp-Ab12Cd"};  // voice notes being recorded are not ours to touch
  for (const auto& p : leftOvers) TempDir::writeFile(p, "secret copy");
  for (const auto& p : kept) TempDir::writeFile(p, "x");
  // The name fits the pattern, but this is a folder; the sweep takes files only.
  std::filesystem::create_directory(dir / "home" / ".folder.tmp-Ab12Cd");

  ASSERT_TRUE(home.create());
  for (const auto& p : leftOvers) EXPECT_FALSE(std::filesystem::exists(p)) << p;
  for (const auto& p : kept) EXPECT_TRUE(std::filesystem::exists(p)) << p;
  EXPECT_TRUE(std::filesystem::is_directory(dir / "home" / ".folder.tmp-Ab12Cd"));
}

TEST(HomeFolderTest, DefaultHomeIsDotZuvoInTheUsersHome) {
  EXPECT_EQ(HomeFolder::defaultPath().filename(), ".zuvo");
  // Without a current home, current() falls back to the default path. The guard skips this when a
  // home is already set in the process.
  if (!HomeFolder::hasCurrent()) {
    EXPECT_EQ(HomeFolder::current().root(), HomeFolder::defaultPath());
  }
}

TEST(HomeFolderTest, ScopedHomeSetsHomeSettingsAndPreferencesAndRestoresThem) {
  TempDir outer, inner;
  TempDir::writeFile(inner / "settings.json", R"({"discoveryHost": "127.0.0.1:51000"})");
  // The later check that the store is closed again means something only if it was closed at the
  // start.
  ASSERT_FALSE(Preferences::standard().isOpen());
  const auto settingsBefore = Settings::current();
  {
    ScopedHome a(outer.path());
    // Left without a synchronize, so the value reaches the disk only if entering the inner scope
    // saves the outer store.
    Preferences::standard().setString("myPhoneNumber", "5550001");
    {
      ScopedHome b(inner.path());
      EXPECT_EQ(HomeFolder::current().root(), inner.path());
      EXPECT_TRUE(std::filesystem::is_directory(inner / "Documents"));
      EXPECT_EQ(Settings::current()->discoveryHost(), "127.0.0.1:51000");
      EXPECT_EQ(Preferences::standard().path(), inner / "preferences.json");
      EXPECT_FALSE(Preferences::standard().contains("myPhoneNumber"));
      Preferences::standard().setBool("phoneNumberVerified", true);
    }
    // Back on the outer home, its unsaved value written on the way and read back.
    EXPECT_EQ(HomeFolder::current().root(), outer.path());
    // The outer folder has no settings.json, so this is the built-in value, not the one from the
    // inner file.
    EXPECT_EQ(Settings::current()->discoveryHost(), "127.0.0.1:47100");
    EXPECT_EQ(Preferences::standard().stringForKey("myPhoneNumber"), "5550001");
    EXPECT_FALSE(Preferences::standard().contains("phoneNumberVerified"));
    Preferences inner2;
    inner2.open(inner / "preferences.json");
    EXPECT_EQ(inner2.boolForKey("phoneNumberVerified"), true);
  }
  EXPECT_FALSE(Preferences::standard().isOpen());
  EXPECT_FALSE(HomeFolder::hasCurrent());
  EXPECT_EQ(Settings::current(), settingsBefore);
  Preferences check;
  check.open(outer / "preferences.json");
  EXPECT_EQ(check.stringForKey("myPhoneNumber"), "5550001");
}

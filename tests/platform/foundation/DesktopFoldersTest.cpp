/*
 * Checks how the pictures folder is chosen from the home folder, the configuration folder and an
 * environment value, all passed in as arguments. Each case lays out its own user-dirs.dirs file,
 * or none, and compares the resulting path.
 */
#include "platform/foundation/DesktopFolders.h"

#include <gtest/gtest.h>

#include "tests/support/TempDir.h"

namespace zuvo::platform {
namespace {

TEST(DesktopFoldersTest, ThePicturesFolderIsTheDesktopsOwnElseHomePictures) {
  zuvo::testing::TempDir dir;
  const std::string home = (dir / "home").string();
  const std::string config = (dir / "config").string();
  struct Case {
    const char* name;
    const char* userDirs;  // the file's text; nullptr: no file
    std::string env;
    std::string configHome;
    std::filesystem::path expected;
  };
  // Where the environment value is set, the file names another folder, so the result shows which
  // one wins. A value equal to the home folder and a relative path both fall back to Pictures
  // under home.
  const Case cases[] = {
      {"no file", nullptr, "", "", std::filesystem::path(home) / "Pictures"},
      {"the file under HOME/.config",
       "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
       "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n",
       "", "", std::filesystem::path(home) / "Bilder"},
      {"the file under XDG_CONFIG_HOME", "XDG_PICTURES_DIR=\"/srv/photos\"\n", "", config, "/srv/photos"},
      {"the environment first", "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n", "/data/pics", "", "/data/pics"},
      {"switched off (the home folder)", "XDG_PICTURES_DIR=\"$HOME/\"\n", "", "",
       std::filesystem::path(home) / "Pictures"},
      {"a relative value", "XDG_PICTURES_DIR=\"Pictures\"\n", "", "", std::filesystem::path(home) / "Pictures"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both places are emptied first, or a file left by the previous case could answer for this
    // one.
    std::filesystem::remove_all(dir / "home");
    std::filesystem::remove_all(dir / "config");
    if (c.userDirs) {
      const auto base =
          c.configHome.empty() ? std::filesystem::path(home) / ".config" : std::filesystem::path(c.configHome);
      std::filesystem::create_directories(base);
      zuvo::testing::TempDir::writeFile(base / "user-dirs.dirs", c.userDirs);
    }
    EXPECT_EQ(DesktopFolders::picturesFolder(home, c.configHome, c.env), c.expected);
  }
}

}  // namespace
}  // namespace zuvo::platform

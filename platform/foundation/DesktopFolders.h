#pragma once
// Folders of the desktop user: the pictures folder as the desktop names it (XDG_PICTURES_DIR from
// the environment, else from user-dirs.dirs in the user's configuration folder, as xdg-user-dir
// reads it), else ~/Pictures.

#include <filesystem>
#include <string>

namespace zuvo::platform {

class DesktopFolders {
public:
  // From the process environment (HOME, XDG_CONFIG_HOME, XDG_PICTURES_DIR).
  static std::filesystem::path picturesFolder();

  // The same from given values (an empty text counts as unset), for tests.
  static std::filesystem::path picturesFolder(const std::string& home, const std::string& configHome,
                                              const std::string& picturesEnv);
};

}  // namespace zuvo::platform

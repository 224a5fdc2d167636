/*
 * Finds the user's pictures folder. A given environment value wins, then the last matching line of
 * user-dirs.dirs, then Pictures under the home; a value that is relative or names the home itself
 * also ends at that fallback. Whether the folder exists is not checked.
 */
#include "platform/foundation/DesktopFolders.h"

#include <cstdlib>
#include <fstream>

namespace zuvo::platform {
namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// A value of user-dirs.dirs: "$HOME/Pictures" or "/abs/path", in double quotes.
std::string expand(std::string value, const std::string& home) {
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
  // 5 is the length of "$HOME": with the home /home/u, "$HOME/Pictures" becomes /home/u/Pictures.
  if (value.rfind("$HOME", 0) == 0) value = home + value.substr(5);
  return value;
}

std::string fromUserDirs(const std::filesystem::path& file, const std::string& home) {
  std::ifstream in(file);
  std::string line;
  std::string found;
  // A later line overrides an earlier one, so the loop does not stop at the first match. A missing
  // file yields no lines and an empty result.
  for (int lines = 0; lines < 1000 && std::getline(in, line); ++lines) {
    if (line.empty() || line[0] == '#') continue;
    const std::string key = "XDG_PICTURES_DIR=";
    if (line.rfind(key, 0) == 0) found = expand(line.substr(key.size()), home);
  }
  return found;
}

}  // namespace

std::filesystem::path DesktopFolders::picturesFolder() {
  return picturesFolder(env("HOME"), env("XDG_CONFIG_HOME"), env("XDG_PICTURES_DIR"));
}

std::filesystem::path DesktopFolders::picturesFolder(const std::string& home, const std::string& configHome,
                                                     const std::string& picturesEnv) {
  const std::filesystem::path homePath = home.empty() ? std::filesystem::path("/") : std::filesystem::path(home);
  std::string folder = picturesEnv;
  if (folder.empty()) {
    const std::filesystem::path config = configHome.empty() ? homePath / ".config" : std::filesystem::path(configHome);
    folder = fromUserDirs(config / "user-dirs.dirs", homePath.string());
  }
  // A relative value, or the home folder itself (how the file switches a folder off), means none.
  std::filesystem::path p = std::filesystem::path(folder).lexically_normal();
  // Normalising keeps a trailing slash, so the home is compared in both forms: "$HOME/" gives
  // /home/u/, which only the second comparison matches.
  if (folder.empty() || p.is_relative() || p == homePath.lexically_normal() ||
      p == (homePath / "").lexically_normal()) {
    return homePath / "Pictures";
  }
  return p;
}

}  // namespace zuvo::platform

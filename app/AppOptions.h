#pragma once
// Command-line options of the zuvo client.

#include <optional>
#include <string>
#include <vector>

namespace zuvo {

struct AppOptions {
  std::string home;          // the home folder; empty means the default (~/.zuvo)
  bool headless = false;     // never open a window, even when a display is there
  std::string snapshotDir;   // headless: write the current screen as PNG here after each change
  bool showHelp = false;
};

struct AppOptionsResult {
  std::optional<AppOptions> options;
  std::string error;
};

AppOptionsResult parseAppOptions(const std::vector<std::string>& args);
std::string appUsage();

}  // namespace zuvo

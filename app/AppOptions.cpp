/*
 * Reads the argument list in one left-to-right pass and returns either the filled options or the
 * error text of the first argument it cannot accept.
 */
#include "app/AppOptions.h"

namespace zuvo {

AppOptionsResult parseAppOptions(const std::vector<std::string>& args) {
  AppOptions o;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // On success this moves i onto the value, so the loop does not read it as an option; a missing
    // or empty value leaves i alone.
    auto value = [&](std::string& out) {
      if (i + 1 >= args.size() || args[i + 1].empty()) return false;
      out = args[++i];
      return true;
    };
    if (a == "-h" || a == "--help") {
      o.showHelp = true;
    } else if (a == "--headless") {
      o.headless = true;
    } else if (a == "--home") {
      if (!value(o.home)) return {std::nullopt, "--home needs a folder"};
    } else if (a == "--snapshot") {
      if (!value(o.snapshotDir)) return {std::nullopt, "--snapshot needs a folder"};
    } else {
      return {std::nullopt, "unknown option: " + a};
    }
  }
  return {o, {}};
}

std::string appUsage() { return "usage: zuvo [--home DIR] [--headless] [--snapshot DIR]\n"; }

}  // namespace zuvo

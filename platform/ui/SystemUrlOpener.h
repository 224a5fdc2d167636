#pragma once
// Hands a web address to the desktop's opener (xdg-open), started directly with an argument vector,
// never through a shell. Only http and https addresses of printable characters are handed on.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zuvo::platform::ui {

class SystemUrlOpener {
public:
  // The opener program found on PATH, or nullopt.
  static std::optional<std::filesystem::path> findOpener(std::string_view program = "xdg-open");
  // Whether `url` may be handed to an opener: http:// or https://, no blanks or control characters.
  static bool isOpenableURL(std::string_view url);
  // Starts `opener url` without waiting for it (the child is reaped in the background). False when
  // the address is refused or the program could not be started.
  static bool open(const std::filesystem::path& opener, const std::string& url);
};

}  // namespace zuvo::platform::ui

#pragma once
// Localizes the few texts that arrive from the server and are shown to the user; every other text
// is shown as the server sent it.

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace zuvo::platform {
class Localized;
}

namespace zuvo {

class Localizer {
public:
  // The server texts that have an entry in the strings table, in the order they are compared.
  static const std::array<std::string_view, 4>& serverTexts();
  // The text logged by localizedStringPlaceHolder(); a key of the strings table as well.
  static constexpr std::string_view kFriendJoinedText = "One of your friends has just joined ZuVO";

  // The table's text for a known server text (compared exactly, case included); any other text is
  // returned unchanged, and no text stays no text.
  static std::string localize(std::string_view text);
  static std::optional<std::string> localizeOptional(const std::optional<std::string>& text);
  // The same against a given table (tests).
  static std::string localize(std::string_view text, const platform::Localized& table);

  // Writes the localized friend-joined text to the log.
  static void localizedStringPlaceHolder();
};

}  // namespace zuvo

/*
 * Compares a text with four fixed keys and replaces a match by its entry in a strings table;
 * anything else is copied through. The overloads without a table argument use the main table.
 */
#include "contacts/Localizer.h"

#include "platform/base/Log.h"
#include "platform/foundation/Localized.h"

namespace zuvo {

const std::array<std::string_view, 4>& Localizer::serverTexts() {
  static constexpr std::array<std::string_view, 4> kTexts = {
      "This version of ZuVO is no longer supported. Please upgrade to the latest version.",
      "Please upgrade ZuVO ASAP",
      "Last Incoming Call",
      "Selected Contacts",
  };
  return kTexts;
}

std::string Localizer::localize(std::string_view text, const platform::Localized& table) {
  for (std::string_view known : serverTexts()) {
    // The keys double as the texts to compare, so a changed letter breaks the match: "last
    // incoming call" is returned as it came.
    if (text == known) return table.lookup(known);
  }
  return std::string(text);
}

std::string Localizer::localize(std::string_view text) { return localize(text, platform::Localized::main()); }

std::optional<std::string> Localizer::localizeOptional(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return localize(std::string_view(*text));
}

void Localizer::localizedStringPlaceHolder() { platform::logInfo("Localizer", platform::localized(kFriendJoinedText)); }

}  // namespace zuvo

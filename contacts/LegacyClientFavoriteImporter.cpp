/*
 * Runs two independent imports from the preferences, one for the own country code and one for the
 * favourites. Neither import asks whether it ran before: callers check the matching "already
 * imported" method first, or a stored country code is overwritten and the favourites are gone
 * through again.
 */
#include "contacts/LegacyClientFavoriteImporter.h"

#include <string>
#include <vector>

#include "contacts/ContactsChats.h"
#include "contacts/PhoneContacts.h"
#include "platform/base/Log.h"
#include "platform/foundation/Preferences.h"

namespace zuvo {

namespace {

constexpr std::string_view kTag = "contacts";

bool isTwoLetters(const std::string& s) {
  if (s.size() != 2) return false;
  for (char c : s)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  return true;
}

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

}  // namespace

bool LegacyClientFavoriteImporter::alreadyImportedCountryCode() {
  return PhoneContacts::getMyCountryCode().has_value();
}

bool LegacyClientFavoriteImporter::importCountryCode() {
  auto region = PhoneContacts::guessMyCountryCode();
  // A locale may name a numeric region such as "419", which is no country code and is refused
  // here.
  if (!region || !isTwoLetters(*region)) {
    platform::logWarning(kTag, "the locale names no two-letter region: no country code taken over");
    return false;
  }
  PhoneContacts::setMyCountryCode(lower(*region));
  return true;
}

bool LegacyClientFavoriteImporter::alreadyImportedFavorites() {
  return platform::Preferences::standard().boolForKey(kAlreadyImportedFavoritesKey).value_or(false);
}

void LegacyClientFavoriteImporter::importFavorites(ContactsChats* chats) {
  auto& prefs = platform::Preferences::standard();
  prefs.setBool(kAlreadyImportedFavoritesKey, true);
  // Written out before any chat is requested, and also when there is no list at all, so a later
  // check finds the import done either way.
  prefs.synchronize();

  const auto lists = prefs.dictionaryForKey(kSavedFavListKey);
  if (!lists) return;
  const auto types = prefs.dictionaryForKey(kSavedFavTypeKey).value_or(platform::ValueDict{});
  std::shared_ptr<ContactsChats> installed;
  // The shared pointer lives to the end of the method and keeps the installed registry alive while
  // the loop uses the raw one.
  if (!chats) {
    installed = contactsChats();
    chats = installed.get();
  }
  std::size_t imported = 0, skipped = 0;
  for (const auto& [key, list] : *lists) {
    const platform::Value* type = types.count(key) ? &types.find(key)->second : nullptr;
    // The null and text checks must come before the comparison, which reads the text. Without a
    // type dictionary every favourite ends here.
    if (!type || !type->isText() || lower(*type->asText()) == "facebook") {
      ++skipped;
      continue;
    }
    const platform::ValueArray* entries = list.asArray();
    std::vector<std::string> numbers;
    bool wellFormed = entries != nullptr;
    if (entries) {
      for (const auto& e : *entries) {
        // One bad entry drops the whole favourite: a list of "5550100" and "" yields no chat, not
        // a chat with one participant.
        if (!e.isText() || e.asText()->empty()) {
          wellFormed = false;
          break;
        }
        numbers.push_back(*e.asText());
      }
    }
    if (!wellFormed || numbers.empty()) {
      ++skipped;
      continue;
    }
    chats->chatWithParticipantNumbers(numbers);
    ++imported;
  }
  platform::logInfo(kTag, "favourites of an older client: " + std::to_string(imported) + " imported, " +
                              std::to_string(skipped) + " skipped");
}

}  // namespace zuvo

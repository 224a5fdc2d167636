#pragma once
// Takes over what an older client of the service left in the preferences, once per installation:
// an own country code when it stored none, and its favourites (groups of numbers with a type) as
// chats of the chat registry.
//
// "savedfavlist": favourite key -> list of number texts; "savedfavtype": favourite key -> type.
// A favourite without a type, of type "facebook" (any case), without numbers, or whose list is not
// a list of texts is skipped; its numbers are passed on as stored.

#include <string_view>

namespace zuvo {

class ContactsChats;

class LegacyClientFavoriteImporter {
public:
  static constexpr std::string_view kSavedFavListKey = "savedfavlist";
  static constexpr std::string_view kSavedFavTypeKey = "savedfavtype";
  static constexpr std::string_view kAlreadyImportedFavoritesKey = "alreadyImportedFavorites";

  // An own country code is stored.
  static bool alreadyImportedCountryCode();
  // Stores the locale's region, lower-cased, as the own country code; a region that is not two
  // letters is not stored. True when one was stored.
  static bool importCountryCode();
  static bool alreadyImportedFavorites();
  // Marks the favourites imported first (so a half-done import is not repeated), then asks the
  // chat registry (the installed one when null) for each favourite's chat.
  static void importFavorites(ContactsChats* chats = nullptr);
};

}  // namespace zuvo

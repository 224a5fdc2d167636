/*
 * Swaps the process-wide home, settings and preferences store for those of one folder, and puts
 * the previous ones back on destruction.
 */
#include "platform/foundation/ScopedHome.h"

#include "platform/foundation/Preferences.h"

namespace zuvo::platform {

ScopedHome::ScopedHome(const std::filesystem::path& root)
    : home_(root),
      previousHome_(HomeFolder::hasCurrent() ? std::optional(HomeFolder::current()) : std::nullopt),
      previousSettings_(Settings::current()),
      previousPreferences_(Preferences::standard().path()) {
  home_.create();
  HomeFolder::setCurrent(home_);
  Preferences::standard().open(home_.preferencesPath());
}

ScopedHome::~ScopedHome() {
  auto& prefs = Preferences::standard();
  // An empty path means no file was open before, so there is nothing to reopen.
  if (previousPreferences_.empty()) {
    prefs.close();
  } else {
    prefs.open(previousPreferences_);
  }
  if (previousHome_) {
    HomeFolder::setCurrent(*previousHome_);
  } else {
    HomeFolder::clearCurrent();
  }
  // Comes last, because making a home current also replaces the settings.
  Settings::setCurrent(previousSettings_);
}

}  // namespace zuvo::platform

#pragma once
// For tests: makes a folder (usually a TempDir) the current home for a scope. It creates the home,
// loads its settings, opens Preferences::standard() on its preferences.json, and afterwards closes the
// store (writing it), then restores the previous home, settings and preferences file.

#include <filesystem>
#include <memory>
#include <optional>

#include "platform/foundation/HomeFolder.h"
#include "platform/foundation/Settings.h"

namespace zuvo::platform {

class ScopedHome {
public:
  explicit ScopedHome(const std::filesystem::path& root);
  ~ScopedHome();
  ScopedHome(const ScopedHome&) = delete;
  ScopedHome& operator=(const ScopedHome&) = delete;

  const HomeFolder& home() const { return home_; }
  const HomeFolder* operator->() const { return &home_; }

private:
  HomeFolder home_;
  std::optional<HomeFolder> previousHome_;
  std::shared_ptr<const Settings> previousSettings_;
  std::filesystem::path previousPreferences_;
};

}  // namespace zuvo::platform

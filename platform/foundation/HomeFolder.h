#pragma once
// The client's home folder (`zuvo --home DIR`, default ~/.zuvo):
//   settings.json  preferences.json  addressbook.json  analytics.jsonl
//   Documents/  tmp/  logs/
// One home is current per process: set once at start-up (and by tests, see ScopedHome).

#include <filesystem>

namespace zuvo::platform {

class HomeFolder {
public:
  explicit HomeFolder(std::filesystem::path root);

  // ~/.zuvo ($HOME, else the user's entry in the password database).
  static std::filesystem::path defaultPath();

  // The current home: the default path until setCurrent() is called (then not created by this call).
  static HomeFolder current();
  // Makes `home` current and loads its settings.json as the current Settings. Does not create it.
  static void setCurrent(const HomeFolder& home);
  // Whether setCurrent() was called (and not undone by clearCurrent()).
  static bool hasCurrent();
  // Forgets the current home (current() gives the default path again); settings are left alone.
  static void clearCurrent();

  // Creates the root and its Documents/, tmp/ and logs/ folders; false (with a log line) on failure.
  // Left-over temporaries of interrupted atomic writes in the root and Documents/ are removed.
  bool create() const;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path documentsPath() const { return root_ / "Documents"; }
  std::filesystem::path tmpPath() const { return root_ / "tmp"; }
  std::filesystem::path logsPath() const { return root_ / "logs"; }
  std::filesystem::path settingsPath() const { return root_ / "settings.json"; }
  std::filesystem::path preferencesPath() const { return root_ / "preferences.json"; }
  std::filesystem::path addressBookPath() const { return root_ / "addressbook.json"; }
  std::filesystem::path analyticsPath() const { return root_ / "analytics.jsonl"; }

  bool operator==(const HomeFolder&) const = default;

private:
  std::filesystem::path root_;
};

}  // namespace zuvo::platform

/*
 * Keeps the process's current home folder in one slot guarded by gMutex and works out the default
 * when the slot is empty. setCurrent pairs the home with its settings; create makes the folders on
 * disk and is a separate call.
 */
#include "platform/foundation/HomeFolder.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/base/Log.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Settings.h"

namespace zuvo::platform {
namespace {

std::mutex gMutex;
// Allocated once and never freed, so it still works while statics are destroyed at exit. Callers
// hold gMutex.
std::optional<HomeFolder>& currentSlot() {
  static auto* slot = new std::optional<HomeFolder>();
  return *slot;
}

std::filesystem::path userHome() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* result = nullptr;
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &result) == 0 && result && result->pw_dir) {
    // pw_dir points into buf, so it has to become a path before this function returns.
    return result->pw_dir;
  }
  return ".";
}

}  // namespace

HomeFolder::HomeFolder(std::filesystem::path root) : root_(std::move(root)) {}

std::filesystem::path HomeFolder::defaultPath() { return userHome() / ".zuvo"; }

HomeFolder HomeFolder::current() {
  std::lock_guard l(gMutex);
  if (!currentSlot()) return HomeFolder(defaultPath());
  return *currentSlot();
}

void HomeFolder::setCurrent(const HomeFolder& home) {
  // Loaded before the lock is taken, so reading the file does not hold up current().
  auto settings = std::make_shared<const Settings>(Settings::load(home.settingsPath()));
  {
    std::lock_guard l(gMutex);
    currentSlot() = home;
  }
  Settings::setCurrent(std::move(settings));
}

bool HomeFolder::hasCurrent() {
  std::lock_guard l(gMutex);
  return currentSlot().has_value();
}

void HomeFolder::clearCurrent() {
  std::lock_guard l(gMutex);
  currentSlot().reset();
}

bool HomeFolder::create() const {
  for (const auto& dir : {root_, documentsPath(), tmpPath(), logsPath()}) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    // A path that exists as something other than a folder fails here.
    if (ec || !std::filesystem::is_directory(dir, ec)) {
      logError("HomeFolder", "cannot create " + dir.string());
      return false;
    }
  }
  AtomicFile::sweepTemporaries(root_);
  AtomicFile::sweepTemporaries(documentsPath());
  return true;
}

}  // namespace zuvo::platform

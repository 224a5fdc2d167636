/*
 * Finds a program in the PATH directories and spawns it with one web address as its argument. The
 * path from findOpener can go straight to open, which runs isOpenableURL itself before it spawns
 * anything and returns without waiting for the child. No state is kept between calls.
 */
#include "platform/ui/SystemUrlOpener.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/base/CrashReporter.h"
#include "platform/base/Log.h"

extern char** environ;

namespace zuvo::platform::ui {

std::optional<std::filesystem::path> SystemUrlOpener::findOpener(std::string_view program) {
  const char* path = std::getenv("PATH");
  if (!path || program.empty() || program.find('/') != std::string_view::npos) return std::nullopt;
  std::string_view rest(path);
  while (!rest.empty()) {
    auto colon = rest.find(':');
    std::string_view dir = rest.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
    // An empty PATH entry, as in "/usr/bin::/bin", is skipped; by POSIX it would mean the current
    // directory.
    if (dir.empty()) continue;
    std::filesystem::path candidate = std::filesystem::path(dir) / program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

bool SystemUrlOpener::isOpenableURL(std::string_view url) {
  if (!(url.starts_with("http://") || url.starts_with("https://"))) return false;
  for (unsigned char c : url) {
    if (c <= 0x20 || c == 0x7F) return false;
  }
  return true;
}

bool SystemUrlOpener::open(const std::filesystem::path& opener, const std::string& url) {
  if (!isOpenableURL(url)) {
    logWarning("ui", "refused to hand an address to the system opener");
    return false;
  }
  std::string program = opener.string();
  std::vector<char*> argv{program.data(), const_cast<char*>(url.c_str()), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
    logWarning("ui", "cannot start the system opener");
    return false;
  }
  // A child that has ended stays a zombie until it is waited for, so a detached thread waits, and
  // waits again when a signal interrupts it.
  std::thread([pid] {
    CrashReporter::prepareThread();
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

}  // namespace zuvo::platform::ui
